// Textured mesh with a normal map and a specular map, lit by lights 1 to 3.

//@technique TechRenderMeshNMapSMap3Lights
//@vertex
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTex0;
layout(location = 4) in vec3 inTangent;
layout(location = 5) in vec3 inBinormal;
out vec2 vTex;
out vec3 vL1;
out vec3 vL2;
out vec3 vL3;
out vec3 vH1;
out vec3 vH2;
out vec3 vH3;
vec3 ToTangent(vec3 v, vec3 t, vec3 b, vec3 n) { return vec3(dot(v, t), dot(v, b), dot(v, n)); }
void main() {
    gl_Position = ToGLClip(g_mWorldViewProj * vec4(inPos, 1.0));
    mat3 toWorld = mat3(g_mWorldInvTrans);
    vec3 n = toWorld * normalize(inNormal);
    vec3 t = toWorld * normalize(inTangent);
    vec3 b = toWorld * normalize(inBinormal);
    vec3 world = (g_mWorld * vec4(inPos, 1.0)).xyz;
    vec3 V = normalize(g_vEye.xyz - world);
    vL1 = ToTangent(g_Light1.Dir.xyz, t, b, n);
    vL2 = ToTangent(g_Light2.Dir.xyz, t, b, n);
    vL3 = ToTangent(g_Light3.Dir.xyz, t, b, n);
    vH1 = ToTangent(normalize(g_Light1.Dir.xyz + V), t, b, n);
    vH2 = ToTangent(normalize(g_Light2.Dir.xyz + V), t, b, n);
    vH3 = ToTangent(normalize(g_Light3.Dir.xyz + V), t, b, n);
    vTex = inTex0;
}
//@fragment
in vec2 vTex;
in vec3 vL1;
in vec3 vL2;
in vec3 vL3;
in vec3 vH1;
in vec3 vH2;
in vec3 vH3;
out vec4 outColor;
void Accumulate(vec3 n, vec3 l, vec3 h, Light L, float specIntensity, inout vec4 diffuse, inout vec4 specular) {
    float d = sat(dot(n, normalize(l)));
    float s = sat(dot(n, normalize(h)));
    float p = d == 0.0 ? 0.0 : pow(s, L.SpecPow.x * g_Material.SpecPow.x) * specIntensity;
    diffuse += g_Material.Diffuse * L.Diffuse * vec4(d, d, d, 1.0);
    specular += g_Material.Specular * L.Specular * vec4(p, p, p, 1.0);
}
void main() {
    vec3 n = normalize(texture(g_NormalSampler, vTex).rgb * 2.0 - 1.0);
    float specIntensity = texture(g_SpecularSampler, vTex).r * 11.0 - 1.0;
    vec4 diffuse = g_Light1.Ambient;
    vec4 specular = vec4(0.0);
    Accumulate(n, vL1, vH1, g_Light1, specIntensity, diffuse, specular);
    Accumulate(n, vL2, vH2, g_Light2, specIntensity, diffuse, specular);
    Accumulate(n, vL3, vH3, g_Light3, specIntensity, diffuse, specular);
    vec4 c = texture(g_MeshSampler, vTex) * diffuse + specular;
    outColor = vec4(c.rgb, 1.0);
}
//@end
