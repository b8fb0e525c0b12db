/*
 * Writes a small mesh to bytes, reads it back and compares, then checks that damaged bytes are
 * refused with an error text. Both tests build on the same four-vertex mesh. The refusal cases
 * each change a fresh copy of a good file in one way, so a failure names the one change that the
 * reader let through.
 */
#include "render/MeshFile.h"

#include "render/CDXMesh.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Two triangles over four vertices, in subsets 0 and 3.
CDXMesh* SmallMesh() {
    auto* mesh = new CDXMesh(DXDecl::Mesh, 4, 2);
    for (int v = 0; v < 4; ++v) {
        float* p = reinterpret_cast<float*>(mesh->Vertices().data() + 32 * v);
        // Gives the floats of a vertex eight different values that are exact in binary, so the
        // read-back can be compared for equality: float 2 of vertex 1 is 0.5 + 0.25 = 0.75.
        for (int k = 0; k < 8; ++k) p[k] = 0.5f * v + 0.125f * k;
    }
    const std::uint32_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(mesh->Indices().data(), indices, sizeof(indices));
    mesh->Attributes()[0] = 0;
    mesh->Attributes()[1] = 3;
    return mesh;
}

TEST(MeshFile, WrittenMeshReadsBackEqual) {
    CDXMesh* mesh = SmallMesh();
    const QByteArray bytes = WriteMeshFile(*mesh);
    ASSERT_EQ(16 + 4 * 32 + 2 * 16, bytes.size());
    QString error;
    CDXMesh* read = ReadMeshFile(bytes, &error);
    ASSERT_NE(nullptr, read) << error.toStdString();
    EXPECT_EQ(mesh->Vertices(), read->Vertices());
    EXPECT_EQ(mesh->Indices(), read->Indices());
    EXPECT_EQ(mesh->Attributes(), read->Attributes());
    // The count runs to the highest subset number in use plus one, so subsets 1 and 2 count
    // although no face has them.
    EXPECT_EQ(4, read->NumSubsets());
    read->Release();
    mesh->Release();
}

TEST(MeshFile, DamagedOrOversizedFilesAreRefused) {
    CDXMesh* mesh = SmallMesh();
    const QByteArray good = WriteMeshFile(*mesh);
    mesh->Release();
    auto put = [](QByteArray& bytes, int offset, std::uint32_t value) {
        qToLittleEndian<std::uint32_t>(value, bytes.data() + offset);
    };
    // Header and vertices take 16 + 128 = 144 bytes. In a 16-byte face the second index lies at
    // byte 4 and the subset at byte 12.
    const int firstFace = 16 + 4 * 32;
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> damage;
    };
    const std::vector<Case> cases = {
        {"wrong magic", [](QByteArray& b) { b[7] = '2'; }},
        {"header only", [](QByteArray& b) { b.truncate(16); }},
        {"shorter than the counts say", [](QByteArray& b) { b.chop(1); }},
        {"bytes after the faces", [](QByteArray& b) { b.append('\0'); }},
        {"no vertices", [&](QByteArray& b) { put(b, 8, 0); }},
        {"vertex count beyond the bound", [&](QByteArray& b) { put(b, 8, kMaxMeshVertices + 1); }},
        {"face count beyond the bound", [&](QByteArray& b) { put(b, 12, kMaxMeshFaces + 1); }},
        {"counts whose size overflows 32 bits", [&](QByteArray& b) { put(b, 8, 0xFFFFFFFFu); }},
        {"index of a missing vertex", [&](QByteArray& b) { put(b, firstFace + 4, 4); }},
        {"subset beyond the bound", [&](QByteArray& b) { put(b, firstFace + 12, kMaxMeshSubsets); }},
        {"position not a number",
         [&](QByteArray& b) {
             // The bits are copied because put writes integers; offset 16 + 32 + 4 = 52 is the y
             // of vertex 1.
             const float nan = std::numeric_limits<float>::quiet_NaN();
             std::uint32_t bits;
             std::memcpy(&bits, &nan, 4);
             put(b, 16 + 32 + 4, bits);
         }},
    };
    for (const Case& c : cases) {
        QByteArray bytes = good;
        c.damage(bytes);
        QString error;
        EXPECT_EQ(nullptr, ReadMeshFile(bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    QString error;
    EXPECT_EQ(nullptr, LoadMeshFile(QStringLiteral("/nonexistent/mesh"), &error));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
