// Unlit vertex and material colours.

//@technique TechRenderColorVertNoLight
//@vertex
layout(location = 0) in vec3 inPos;
layout(location = 3) in vec4 inColor;
out vec4 vColor;
void main() {
    gl_Position = ToGLClip(g_mWorldViewProj * vec4(inPos, 1.0));
    vColor = clamp(inColor, 0.0, 1.0);
}
//@fragment
in vec4 vColor;
out vec4 outColor;
void main() { outColor = vColor; }
//@end

//@technique TechRenderMaterialVertNoLight
//@vertex
layout(location = 0) in vec3 inPos;
void main() { gl_Position = ToGLClip(g_mWorldViewProj * vec4(inPos, 1.0)); }
//@fragment
out vec4 outColor;
void main() { outColor = g_Material.Diffuse; }
//@end

//@technique TechRenderMaterialVertNormalNoLight
//@vertex
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec3 inNormal;
out vec4 vColor;
void main() {
    gl_Position = ToGLClip(g_mWorldViewProj * vec4(inPos, 1.0));
    vec3 n = mat3(g_mWorldView) * inNormal;
    float shade = dot(n, vec3(0.0, 0.0, -1.0)) * 0.4 + 0.6;
    vColor = clamp(vec4(g_Material.Diffuse.rgb * shade, g_Material.Diffuse.a), 0.0, 1.0);
}
//@fragment
in vec4 vColor;
out vec4 outColor;
void main() { outColor = vColor; }
//@end
