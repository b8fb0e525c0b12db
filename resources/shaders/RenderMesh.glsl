// Textured mesh lit per vertex by lights 1 to 3.

//@technique TechRenderMesh
//@vertex
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTex0;
out vec4 vColor;
out vec2 vTex;
void main() {
    gl_Position = ToGLClip(g_mWorldViewProj * vec4(inPos, 1.0));
    vec3 N = normalize(mat3(g_mWorld) * inNormal);
    vec4 lit = g_Light1.Diffuse * max(0.0, dot(N, g_Light1.Dir.xyz))
             + g_Light2.Diffuse * max(0.0, dot(N, g_Light2.Dir.xyz))
             + g_Light3.Diffuse * max(0.0, dot(N, g_Light3.Dir.xyz));
    vec4 c = g_Material.Diffuse * lit + g_Material.Diffuse * g_Light1.Ambient;
    // Vertex colours are saturated before they are interpolated.
    vColor = clamp(vec4(c.rgb, g_Material.Diffuse.a), 0.0, 1.0);
    vTex = inTex0;
}
//@fragment
in vec4 vColor;
in vec2 vTex;
out vec4 outColor;
void main() { outColor = texture(g_MeshSampler, vTex) * vColor; }
//@end
