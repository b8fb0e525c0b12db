// Textured mesh lit per pixel by lights 1 to 3 with specular highlights.

vec3 SpecularTerm(vec3 N, vec3 V, Light L) {
    vec3 H = normalize(L.Dir.xyz + V);
    float nh = sat(dot(N, H));
    return pow(clamp(nh * g_Material.Specular.rgb, 0.0, 1.0), vec3(g_Material.SpecPow.x));
}

//@technique TechRenderMeshSpec
//@vertex
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTex0;
out vec3 vNormal;
out vec3 vWorld;
out vec2 vTex;
void main() {
    gl_Position = ToGLClip(g_mWorldViewProj * vec4(inPos, 1.0));
    vNormal = normalize(mat3(g_mWorld) * inNormal);
    vWorld = (g_mWorld * vec4(inPos, 1.0)).xyz;
    vTex = inTex0;
}
//@fragment
in vec3 vNormal;
in vec3 vWorld;
in vec2 vTex;
out vec4 outColor;
void main() {
    vec3 N = normalize(vNormal);
    vec3 V = normalize(g_vEye.xyz - vWorld);
    vec4 lit = g_Light1.Diffuse * sat(dot(N, g_Light1.Dir.xyz))
             + g_Light2.Diffuse * sat(dot(N, g_Light2.Dir.xyz))
             + g_Light3.Diffuse * sat(dot(N, g_Light3.Dir.xyz));
    vec4 sum = g_Material.Diffuse * lit + g_Material.Diffuse * g_Light1.Ambient;
    vec4 T = texture(g_MeshSampler, vTex);
    vec4 c = vec4(T.rgb * sum.rgb, T.a * g_Material.Diffuse.a);
    c.rgb += SpecularTerm(N, V, g_Light1) + SpecularTerm(N, V, g_Light2) + SpecularTerm(N, V, g_Light3);
    outColor = c;
}
//@end
