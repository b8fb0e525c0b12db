// Vertex colours lit by lights 1 to 3 at half strength.

//@technique TechRenderColorVert
//@vertex
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec3 inNormal;
layout(location = 3) in vec4 inColor;
out vec4 vColor;
void main() {
    gl_Position = ToGLClip(g_mWorldViewProj * vec4(inPos, 1.0));
    vec3 N = normalize(mat3(g_mWorld) * inNormal);
    vec3 c = (inColor.rgb * g_Light1.Diffuse.rgb * max(0.0, dot(N, g_Light1.Dir.xyz))
            + inColor.rgb * g_Light2.Diffuse.rgb * max(0.0, dot(N, g_Light2.Dir.xyz))
            + inColor.rgb * g_Light3.Diffuse.rgb * max(0.0, dot(N, g_Light3.Dir.xyz))) * 0.5;
    vColor = clamp(vec4(c, inColor.a), 0.0, 1.0);
}
//@fragment
in vec4 vColor;
out vec4 outColor;
void main() { outColor = vColor; }
//@end
