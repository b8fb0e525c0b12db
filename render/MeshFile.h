#pragma once

// The renderer's own mesh file: the meshes the program carries in its
// resources (the skeleton's body), written by tools/body_mesh.
//
// Layout, little-endian:
//   8 bytes   "TVXMESH1"
//   uint32    vertex count V (1 .. kMaxMeshVertices)
//   uint32    face count F (1 .. kMaxMeshFaces)
//   V x 32    vertices: position, normal (3 floats each), texture coordinate (2 floats)
//   F x 16    faces: three vertex indices (clockwise seen from the front) and the
//             face's subset (below kMaxMeshSubsets)
// Nothing may follow. Every number must be finite and every index below V.

#include <QByteArray>
#include <QString>

class CDXMesh;

constexpr int kMaxMeshVertices = 1 << 20;
constexpr int kMaxMeshFaces = 1 << 21;
constexpr int kMaxMeshSubsets = 4096;

// A new mesh in the Mesh layout (reference count 1), or null with a reason in
// error (may be null) when the bytes are not a whole, valid file.
CDXMesh* ReadMeshFile(const QByteArray& bytes, QString* error);
// The same for a file or a Qt resource path.
CDXMesh* LoadMeshFile(const QString& path, QString* error);
// The file's bytes of a mesh in the Mesh layout; empty for another layout.
QByteArray WriteMeshFile(const CDXMesh& mesh);
