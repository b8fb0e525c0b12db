#pragma once

// The engine's seven vertex layouts (one stream each, offsets in bytes) and
// the vertex records of the ones the drawing code fills.
//
//   Mesh           position float3 at 0, normal float3 at 12, texture coordinate float2 at 24
//   LitColour      position float3 at 0, normal float3 at 12, colour float4 at 24
//   Colour         position float3 at 0, colour float4 at 12
//   Skinned        position float3 at 0, blend weights float4 at 12, blend indices 4 bytes
//                  at 28, normal float3 at 44, texture coordinate float2 at 56
//   ScreenQuad     pre-transformed position float4 (x, y pixels, z, 1/w) at 0, texture
//                  coordinates 0 and 1 (float2) at 16 and 24
//   ScreenColour   pre-transformed position float4 at 0, colour float4 at 16
//   NormalMapMesh  position float3 at 0, normal float3 at 12, texture coordinate float2 at
//                  24, tangent float3 at 32, binormal float3 at 44
//
// Blend indices are the four bytes in memory order. The attribute locations in
// the programs: 0 position, 1 normal, 2 texture coordinate 0, 3 colour,
// 4 tangent, 5 binormal, 6 blend weights, 7 blend indices, 8 texture
// coordinate 1.

enum class DXDecl { Mesh, LitColour, Colour, Skinned, ScreenQuad, ScreenColour, NormalMapMesh };

inline int DeclStride(DXDecl decl) {
    switch (decl) {
        case DXDecl::Mesh: return 32;
        case DXDecl::LitColour: return 40;
        case DXDecl::Colour: return 28;
        case DXDecl::Skinned: return 64;
        case DXDecl::ScreenQuad: return 32;
        case DXDecl::ScreenColour: return 32;
        case DXDecl::NormalMapMesh: return 56;
    }
    return 0;
}

struct DXColourVertex {  // Colour layout, 28 bytes
    float x, y, z;
    float r, g, b, a;
};

struct DXScreenColourVertex {  // ScreenColour layout, 32 bytes
    float x, y, z, rhw;
    float r, g, b, a;
};

struct DXScreenQuadVertex {  // ScreenQuad layout, 32 bytes
    float x, y, z, rhw;
    float u0, v0, u1, v1;
};

struct DXMeshVertex {  // Mesh layout, 32 bytes
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

static_assert(sizeof(DXColourVertex) == 28);
static_assert(sizeof(DXScreenColourVertex) == 32);
static_assert(sizeof(DXScreenQuadVertex) == 32);
static_assert(sizeof(DXMeshVertex) == 32);
