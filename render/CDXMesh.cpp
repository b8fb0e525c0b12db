/*
 * Holds triangle meshes as raw vertex bytes, 32-bit indices and a subset id per face, and draws
 * them one subset at a time. Building a sphere, cloning and sorting work on these arrays alone and
 * need no GL context. Changes only mark the mesh as dirty; the next draw regroups the indices by
 * subset, refills the GL buffers and records the range of each subset, from which the draw call is
 * made. Meshes live by their reference count and delete themselves when it reaches 0.
 */
#include "render/CDXMesh.h"

#include "render/CDXEngine.h"
#include "render/GL.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>

// Negative counts are taken as 0, since they would turn into huge sizes when cast. Faces all start
// in subset 0.
CDXMesh::CDXMesh(DXDecl declaration, int vertexCount, int faceCount)
    : mDeclaration(declaration),
      mVertices(static_cast<size_t>(std::max(vertexCount, 0)) * DeclStride(declaration)),
      mIndices(static_cast<size_t>(std::max(faceCount, 0)) * 3),
      mAttributes(static_cast<size_t>(std::max(faceCount, 0))) {}

// Buffers can be deleted only with a GL context current, so without an engine or device the names
// are just dropped. A mesh that was never drawn has no buffers and does not touch the device.
CDXMesh::~CDXMesh() {
    CDXEngine* engine = CDXEngine::Instance();
    if ((mVertexBuffer || mIndexBuffer) && engine && engine->MakeDeviceCurrent()) {
        glDeleteBuffers(1, &mVertexBuffer);
        glDeleteBuffers(1, &mIndexBuffer);
    }
}

// The count is kept in a local because the member is gone after the delete. The caller must not
// use the mesh once this returns 0.
unsigned long CDXMesh::Release() {
    const unsigned long left = --mReferences;
    if (left == 0) delete this;
    return left;
}

// Counts up to the highest id, gaps included: ids 0 and 3 give 4 subsets, of which 1 and 2 are
// empty. A mesh without faces has none.
int CDXMesh::NumSubsets() const {
    std::uint32_t largest = 0;
    for (std::uint32_t a : mAttributes) largest = std::max(largest, a + 1);
    return static_cast<int>(largest);
}

void CDXMesh::Upload() {
    // Indices regrouped by subset so that each subset is one draw.
    const int subsets = NumSubsets();
    std::vector<std::uint32_t> grouped;
    grouped.reserve(mIndices.size());
    mSubsetRanges.assign(subsets, {0, 0});
    // Goes through all faces once per subset, so high, sparse ids cost time. With ids 1, 0, 1 the
    // faces are uploaded in the order 1, 0, 2, and the ranges are (0, 3) and (3, 6). Only the copy
    // is regrouped; mIndices keeps its order.
    for (int s = 0; s < subsets; ++s) {
        mSubsetRanges[s].first = static_cast<int>(grouped.size());
        for (int f = 0; f < NumFaces(); ++f)
            if (mAttributes[f] == static_cast<std::uint32_t>(s))
                grouped.insert(grouped.end(), mIndices.begin() + 3 * f, mIndices.begin() + 3 * f + 3);
        mSubsetRanges[s].second = static_cast<int>(grouped.size()) - mSubsetRanges[s].first;
    }
    if (!mVertexBuffer) glGenBuffers(1, &mVertexBuffer);
    if (!mIndexBuffer) glGenBuffers(1, &mIndexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mVertices.size()), mVertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The element buffer is bound to a vertex array at draw time; keep it unbound here.
    GLint previous = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous);
    // The element buffer binding is part of the bound vertex array, so uploading with none bound
    // keeps the caller's vertex array unchanged.
    glBindVertexArray(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(grouped.size() * sizeof(std::uint32_t)),
                 grouped.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray(previous);
    mDirty = false;
}

void CDXMesh::DrawSubset(int subset) {
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr) return;
    // Has to precede the range check, because the upload is what fills mSubsetRanges.
    if (mDirty) Upload();
    if (subset < 0 || subset >= static_cast<int>(mSubsetRanges.size()) || mSubsetRanges[subset].second == 0) return;
    engine->FlushEffect();
    engine->BindVertexStream(mDeclaration, mVertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
    // GL wants the offset in bytes, at 4 per index: a subset starting at index 3 begins at byte
    // 12.
    glDrawElements(GL_TRIANGLES, mSubsetRanges[subset].second, GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<intptr_t>(mSubsetRanges[subset].first * 4)));
}

// The clone starts with one reference, owned by the caller, and gets GL buffers of its own at its
// first draw.
CDXMesh* CDXMesh::CloneTo(DXDecl declaration) const {
    auto* clone = new CDXMesh(declaration, NumVertices(), NumFaces());
    clone->mIndices = mIndices;
    clone->mAttributes = mAttributes;
    // Offsets of position, normal and texture coordinate 0 per layout (-1: none).
    auto offsets = [](DXDecl d) -> std::array<int, 3> {
        switch (d) {
            case DXDecl::Mesh: return {0, 12, 24};
            case DXDecl::LitColour: return {0, 12, -1};
            case DXDecl::Colour: return {0, -1, -1};
            case DXDecl::Skinned: return {0, 44, 56};
            case DXDecl::NormalMapMesh: return {0, 12, 24};
            // For other layouts nothing is carried over and the clone's vertices stay zero.
            default: return {-1, -1, -1};
        }
    };
    const auto from = offsets(mDeclaration), to = offsets(declaration);
    // Bytes of position, normal and texture coordinate. From Mesh to Skinned, for example, the
    // normal moves from offset 12 to 44 and the texture coordinate from 24 to 56, while bytes 12
    // to 43 stay zero.
    const int sizes[3] = {12, 12, 8};
    for (int v = 0; v < NumVertices(); ++v)
        for (int e = 0; e < 3; ++e)
            if (from[e] >= 0 && to[e] >= 0)
                std::memcpy(clone->mVertices.data() + v * clone->Stride() + to[e],
                            mVertices.data() + v * Stride() + from[e], sizes[e]);
    return clone;
}

// Sorts face numbers first and then moves indices and ids by the same order, so each face keeps
// its subset. Ids 1, 0, 1 give the order 1, 0, 2. Face numbers a caller has stored no longer fit
// afterwards.
void CDXMesh::SortFacesByAttribute() {
    std::vector<int> order(NumFaces());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return mAttributes[a] < mAttributes[b]; });
    std::vector<std::uint32_t> indices(mIndices.size()), attributes(mAttributes.size());
    for (size_t i = 0; i < order.size(); ++i) {
        std::copy_n(mIndices.begin() + 3 * order[i], 3, indices.begin() + 3 * i);
        attributes[i] = mAttributes[order[i]];
    }
    mIndices.swap(indices);
    mAttributes.swap(attributes);
    mDirty = true;
}

CDXMesh* CDXMesh::CreateSphere(float radius, int slices, int stacks) {
    slices = std::max(slices, 3);
    stacks = std::max(stacks, 2);
    // Each ring has one vertex more than slices: the last lies on the first but has u = 1 instead
    // of 0, so the texture does not run backwards across the seam. With 4 slices and 2 stacks that
    // makes 15 vertices and 16 faces.
    const int vertexCount = (slices + 1) * (stacks + 1);
    const int faceCount = 2 * slices * stacks;
    auto* mesh = new CDXMesh(DXDecl::Mesh, vertexCount, faceCount);
    auto* vertices = reinterpret_cast<DXMeshVertex*>(mesh->mVertices.data());
    const float pi = 3.14159265358979f;
    for (int i = 0; i <= stacks; ++i) {
        const float theta = pi * static_cast<float>(i) / static_cast<float>(stacks);  // from +y down
        for (int j = 0; j <= slices; ++j) {
            const float phi = 2.0f * pi * static_cast<float>(j) / static_cast<float>(slices);
            DXMeshVertex& v = vertices[i * (slices + 1) + j];
            // The unit normal is worked out first and scaled by the radius to give the position.
            v.nx = std::sin(theta) * std::cos(phi);
            v.ny = std::cos(theta);
            v.nz = std::sin(theta) * std::sin(phi);
            v.x = radius * v.nx, v.y = radius * v.ny, v.z = radius * v.nz;
            v.u = static_cast<float>(j) / static_cast<float>(slices);
            v.v = static_cast<float>(i) / static_cast<float>(stacks);
        }
    }
    // Clockwise seen from outside in the left-handed frame (front faces).
    int f = 0;
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            // a and b lie on ring i, c and d below them on the next; with 4 slices the first quad
            // is 0, 1, 5, 6. At each pole one triangle per quad collapses, but it is kept so that
            // the face count holds.
            const std::uint32_t a = i * (slices + 1) + j, b = a + 1, c = a + (slices + 1), d = c + 1;
            const std::uint32_t faces[2][3] = {{a, b, c}, {b, d, c}};
            for (const auto& face : faces) std::copy(face, face + 3, mesh->mIndices.begin() + 3 * f++);
        }
    return mesh;
}
