// The scene effect of the 3D views: declarations shared by every technique.
// Each technique below is one program; its vertex and fragment stages are the
// text between "//@vertex", "//@fragment" and "//@end" after its
// "//@technique <name>" line, compiled after everything outside the technique
// blocks (these declarations and the helpers of the included files).
//
// Matrices arrive as the renderer keeps them (row vectors, left-handed, depth
// 0..1) and so act as M * v here; ToGLClip maps that depth range onto the one
// OpenGL clips against.

struct Light {
    vec4 Dir;       // xyz: direction towards the light
    vec4 Diffuse;
    vec4 Ambient;
    vec4 Specular;
    vec4 SpecPow;   // x
};

struct Material {
    vec4 Diffuse;
    vec4 Ambient;
    vec4 Specular;
    vec4 Emissive;
    vec4 SpecPow;   // x
};

layout(std140) uniform EffectParameters {
    mat4 g_mWorld;
    mat4 g_mView;
    mat4 g_mProj;
    mat4 g_mWorldView;
    mat4 g_mViewProj;
    mat4 g_mWorldViewProj;
    mat4 g_mWorldInvTrans;
    mat4 g_mScreenToClip;   // window pixels (pixel centres at whole numbers) to clip space
    vec4 g_vEye;            // xyz
    Light g_Light1;
    Light g_Light2;
    Light g_Light3;
    Light g_SpecLight1;
    Light g_SpecLight2;
    Material g_Material;
    vec4 g_rimParam;        // intensity, start, end
    vec4 g_colRim;
    vec4 g_ScreenSize;      // xy, never set
    ivec4 g_CurNumBones;    // x
};

layout(std140) uniform SkinParameters {
    mat4 g_mWorldArray[26];
};

uniform sampler2D g_MeshSampler;        // g_txMesh (texture stage 0)
uniform sampler2D g_QuadSampler;        // g_txQuad, linear, wrapping
uniform sampler2D g_QuadPointSampler;   // g_txQuad, point, clamped
uniform sampler2D g_NormalSampler;      // g_txNormal
uniform sampler2D g_SpecularSampler;    // g_txSpecular

vec4 ToGLClip(vec4 p) { return vec4(p.x, p.y, 2.0 * p.z - p.w, p.w); }

// Pre-transformed vertices: x, y in window pixels, z in 0..1, reciprocal w.
vec4 ScreenToClip(vec4 p) {
    vec4 c = ToGLClip(g_mScreenToClip * vec4(p.xyz, 1.0));
    return c / p.w;
}

float sat(float x) { return clamp(x, 0.0, 1.0); }

#include "RenderMesh.fx"
#include "RenderMeshSpec.fx"
#include "RenderMeshSpecRim.fx"
#include "RenderMeshNoLight.fx"
#include "RenderColorVert.fx"
#include "RenderColorVertNoLight.fx"
#include "RenderMeshNMapSMap3Lights.fx"
#include "RenderSkinMesh.fx"
#include "RenderQuad.fx"
#include "RenderColorQuad.fx"
