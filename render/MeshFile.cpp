/*
 * Converts between the little-endian mesh bytes and a CDXMesh in the Mesh layout. Reading checks
 * the header and exact size first, then allocates the mesh and fills it in one forward walk,
 * vertices before faces. A bad number met on the way releases the half-filled mesh and gives null
 * with a reason. Writing walks the same layout in the same order, so its output has the size the
 * reader demands.
 */
#include "render/MeshFile.h"

#include "render/CDXMesh.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kMagic[8] = {'T', 'V', 'X', 'M', 'E', 'S', 'H', '1'};
// The 8 magic bytes plus two 4-byte counts; the vertices start at this offset.
constexpr qsizetype kHeaderSize = 16;
constexpr qsizetype kVertexSize = 32;
constexpr qsizetype kFaceSize = 16;

std::uint32_t ReadU32(const char* p) { return qFromLittleEndian<std::uint32_t>(p); }

float ReadFloat(const char* p) {
    // The bits are brought to host order as an integer, then copied with memcpy, which needs
    // neither alignment nor a cast between pointer types.
    const std::uint32_t bits = ReadU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

CDXMesh* MeshFailure(QString* error, const QString& reason) {
    if (error) *error = reason;
    return nullptr;
}

}  // namespace

CDXMesh* ReadMeshFile(const QByteArray& bytes, QString* error) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.constData(), kMagic, sizeof(kMagic)) != 0)
        return MeshFailure(error, QStringLiteral("not a mesh file"));
    const char* data = bytes.constData();
    const std::uint32_t vertices = ReadU32(data + 8);
    const std::uint32_t faces = ReadU32(data + 12);
    if (vertices < 1 || vertices > kMaxMeshVertices || faces < 1 || faces > kMaxMeshFaces)
        return MeshFailure(error, QStringLiteral("vertex or face count out of range"));
    // Widened before multiplying. For 3 vertices and 1 face: 16 + 96 + 16 = 128 bytes. Because the
    // size must match exactly, p cannot run past the data in the loops below.
    const qsizetype expected = kHeaderSize + qsizetype(vertices) * kVertexSize + qsizetype(faces) * kFaceSize;
    if (bytes.size() != expected) return MeshFailure(error, QStringLiteral("file size does not match its counts"));

    CDXMesh* mesh = new CDXMesh(DXDecl::Mesh, static_cast<int>(vertices), static_cast<int>(faces));
    const char* p = data + kHeaderSize;
    auto* out = reinterpret_cast<float*>(mesh->Vertices().data());
    // Eight floats make a vertex, so i = 17 is reported as vertex 2.
    for (qsizetype i = 0; i < qsizetype(vertices) * 8; ++i, p += 4) {
        out[i] = ReadFloat(p);
        if (!std::isfinite(out[i])) {
            mesh->Release();
            return MeshFailure(error, QStringLiteral("vertex %1 is not finite").arg(i / 8));
        }
    }
    for (std::uint32_t f = 0; f < faces; ++f, p += kFaceSize) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t index = ReadU32(p + 4 * k);
            if (index >= vertices) {
                mesh->Release();
                return MeshFailure(error, QStringLiteral("face %1 names a missing vertex").arg(f));
            }
            mesh->Indices()[3 * f + k] = index;
        }
        const std::uint32_t subset = ReadU32(p + 12);
        if (subset >= kMaxMeshSubsets) {
            mesh->Release();
            return MeshFailure(error, QStringLiteral("face %1 has subset %2").arg(f).arg(subset));
        }
        mesh->Attributes()[f] = subset;
    }
    // Comes after the last write to the arrays; a mesh that failed a check is released before this
    // point.
    mesh->Invalidate();
    return mesh;
}

CDXMesh* LoadMeshFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return MeshFailure(error, QStringLiteral("cannot open %1").arg(path));
    const qint64 limit = kHeaderSize + qint64(kMaxMeshVertices) * kVertexSize + qint64(kMaxMeshFaces) * kFaceSize;
    // Tested before readAll, so a file above the largest valid size (64 MiB plus 16 bytes) is not
    // loaded into memory.
    if (file.size() > limit) return MeshFailure(error, QStringLiteral("%1 is too large").arg(path));
    return ReadMeshFile(file.readAll(), error);
}

QByteArray WriteMeshFile(const CDXMesh& mesh) {
    // The size and the float walk below hold for 32-byte vertices.
    if (mesh.Declaration() != DXDecl::Mesh) return {};
    const int vertices = mesh.NumVertices(), faces = mesh.NumFaces();
    QByteArray bytes(kHeaderSize + qsizetype(vertices) * kVertexSize + qsizetype(faces) * kFaceSize, '\0');
    char* p = bytes.data();
    std::memcpy(p, kMagic, sizeof(kMagic));
    qToLittleEndian<std::uint32_t>(vertices, p + 8);
    qToLittleEndian<std::uint32_t>(faces, p + 12);
    p += kHeaderSize;
    const auto* in = reinterpret_cast<const float*>(mesh.Vertices().data());
    for (qsizetype i = 0; i < qsizetype(vertices) * 8; ++i, p += 4) {
        std::uint32_t bits;
        std::memcpy(&bits, &in[i], sizeof(bits));
        qToLittleEndian<std::uint32_t>(bits, p);
    }
    const auto& attributes = mesh.Attributes();
    for (int f = 0; f < faces; ++f, p += kFaceSize) {
        for (int k = 0; k < 3; ++k) qToLittleEndian<std::uint32_t>(mesh.Indices()[3 * f + k], p + 4 * k);
        qToLittleEndian<std::uint32_t>(attributes[f], p + 12);
    }
    return bytes;
}
