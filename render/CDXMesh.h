#pragma once

// CDXMesh: an indexed triangle mesh in one of the engine's vertex layouts, with
// a subset (attribute) id per face and a reference count. The vertices and
// indices live in memory; the GL buffers of the share group are made (again)
// from them at the first draw after a change. GUI thread only.

#include "render/DXVertexLayouts.h"

#include <cstdint>
#include <vector>

class CDXMesh {
public:
    // A mesh with vertexCount zeroed vertices and faceCount faces of indices 0.
    CDXMesh(DXDecl declaration, int vertexCount, int faceCount);

    CDXMesh(const CDXMesh&) = delete;
    CDXMesh& operator=(const CDXMesh&) = delete;

    unsigned long AddRef() { return ++mReferences; }
    unsigned long Release();

    DXDecl Declaration() const { return mDeclaration; }
    int Stride() const { return DeclStride(mDeclaration); }
    int NumVertices() const { return static_cast<int>(mVertices.size()) / Stride(); }
    int NumFaces() const { return static_cast<int>(mIndices.size()) / 3; }
    int NumSubsets() const;

    // The vertex bytes (NumVertices x Stride), the indices (3 per face, clockwise
    // for a front face) and the subset id of each face. After changing them,
    // call Invalidate.
    std::vector<std::uint8_t>& Vertices() { return mVertices; }
    std::vector<std::uint32_t>& Indices() { return mIndices; }
    std::vector<std::uint32_t>& Attributes() { return mAttributes; }
    const std::vector<std::uint8_t>& Vertices() const { return mVertices; }
    const std::vector<std::uint32_t>& Indices() const { return mIndices; }
    const std::vector<std::uint32_t>& Attributes() const { return mAttributes; }
    float* Position(int vertex) { return reinterpret_cast<float*>(mVertices.data() + vertex * Stride()); }
    void Invalidate() { mDirty = true; }

    // Draws the faces of one subset with the engine's current technique.
    void DrawSubset(int subset);

    // A copy in another layout: position, normal and texture coordinate 0 are
    // carried over where both layouts have them; the rest is zero.
    CDXMesh* CloneTo(DXDecl declaration) const;
    // Faces reordered so that each subset is contiguous (stable within a subset).
    void SortFacesByAttribute();

    // A sphere of the given radius around the origin in the mesh layout (normals
    // outwards, texture coordinates by longitude and latitude), one subset.
    static CDXMesh* CreateSphere(float radius, int slices, int stacks);

private:
    ~CDXMesh();
    void Upload();

    DXDecl mDeclaration;
    std::vector<std::uint8_t> mVertices;
    std::vector<std::uint32_t> mIndices;
    std::vector<std::uint32_t> mAttributes;
    // Per subset: first index and index count in the uploaded index buffer.
    std::vector<std::pair<int, int>> mSubsetRanges;
    unsigned mVertexBuffer = 0;
    unsigned mIndexBuffer = 0;
    bool mDirty = true;
    unsigned long mReferences = 1;
};
