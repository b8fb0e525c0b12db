// Textured mesh tinted by the material's diffuse colour, without lights.

//@technique TechRenderMeshNoLight
//@vertex
layout(location = 0) in vec3 inPos;
layout(location = 2) in vec2 inTex0;
out vec2 vTex;
void main() {
    gl_Position = ToGLClip(g_mWorldViewProj * vec4(inPos, 1.0));
    vTex = inTex0;
}
//@fragment
in vec2 vTex;
out vec4 outColor;
void main() { outColor = texture(g_MeshSampler, vTex) * g_Material.Diffuse; }
//@end
