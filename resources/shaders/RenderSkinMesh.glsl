// Skinned mesh: position and normal blended over g_CurNumBones bone matrices.

//@technique TechRenderSkinMesh
//@vertex
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTex0;
layout(location = 6) in vec4 inWeights;
layout(location = 7) in uvec4 inIndices;
out vec4 vColor;
out vec2 vTex;
void main() {
    int count = clamp(g_CurNumBones.x, 1, 4);
    vec3 pos = vec3(0.0);
    vec3 normal = vec3(0.0);
    float last = 1.0;
    for (int i = 0; i < count; ++i) {
        float w = i == count - 1 ? last : inWeights[i];
        last -= inWeights[i];
        mat4 bone = g_mWorldArray[min(int(inIndices[i]), 25)];
        pos += (bone * vec4(inPos, 1.0)).xyz * w;
        normal += (mat3(bone) * inNormal) * w;
    }
    vec3 N = normalize(normal);
    gl_Position = ToGLClip(g_mViewProj * vec4(pos, 1.0));
    vec4 lit = g_Light1.Diffuse * max(0.0, dot(N, g_Light1.Dir.xyz))
             + g_Light2.Diffuse * max(0.0, dot(N, g_Light2.Dir.xyz))
             + g_Light3.Diffuse * max(0.0, dot(N, g_Light3.Dir.xyz));
    vec4 c = g_Material.Diffuse * lit + g_Light1.Ambient;
    vColor = clamp(vec4(c.rgb, 1.0), 0.0, 1.0);
    vTex = inTex0;
}
//@fragment
in vec4 vColor;
in vec2 vTex;
out vec4 outColor;
void main() { outColor = texture(g_MeshSampler, vTex) * vColor; }
//@end
