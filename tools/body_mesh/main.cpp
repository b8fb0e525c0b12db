// Builds the skeleton renderer's body model: a low-polygon figure standing
// with its arms stretched sideways, 1.75 m tall, made of tapered eight-sided
// pieces. Subset k - 1 is the segment of bone type k (1 .. 51), placed around
// the joint positions that the renderer's bind matrices imply (left side at
// negative x, toes towards positive z); subsets 51 to 65 are the darker joint
// pieces of bone types 2, 3, 4, 7, 8, 9, 11, 12, 13, 14, 15, 16, 18, 19, 20.
//
// Usage: body_mesh <output file>   (the program keeps it as resources/meshes/Body.tvxmesh)

#include "render/CDXMesh.h"
#include "render/MeshFile.h"

#include <QFile>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

struct Vec {
    float x, y, z;
};

struct Builder {
    std::vector<DXMeshVertex> vertices;
    struct Face {
        unsigned a, b, c, subset;
    };
    std::vector<Face> faces;

    // A piece along one axis (0 x, 1 y, 2 z) from `from` to `to` on that axis,
    // centred at `centre` in the other two, with elliptic radii r0 at the start
    // and r1 at the end (first radius along the next axis after `axis`,
    // cyclically). mirror negates x.
    void Piece(int subset, int axis, float from, float to, Vec centre, const float r0[2], const float r1[2],
               bool mirror) {
        constexpr int kSides = 8;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        auto point = [&](float along, float a, float b) {
            float p[3] = {centre.x, centre.y, centre.z};
            p[axis] = along;
            p[u] += a;
            p[v] += b;
            if (mirror) p[0] = -p[0];
            return Vec{p[0], p[1], p[2]};
        };
        auto direction = [&](float along, float a, float b) {
            float n[3] = {0, 0, 0};
            n[axis] = along;
            n[u] = a;
            n[v] = b;
            if (mirror) n[0] = -n[0];
            const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            return Vec{n[0] / l, n[1] / l, n[2] / l};
        };
        const float sign = to > from ? 1.0f : -1.0f;
        const float length = std::fabs(to - from);
        // Sides: two rings with smooth normals (tilted by the taper).
        const unsigned base = static_cast<unsigned>(vertices.size());
        for (int ring = 0; ring < 2; ++ring) {
            const float* r = ring == 0 ? r0 : r1;
            const float along = ring == 0 ? from : to;
            for (int k = 0; k < kSides; ++k) {
                const float t = 2.0f * 3.14159265f * k / kSides;
                const float c = std::cos(t), s = std::sin(t);
                const float slope = ((r0[0] + r0[1]) - (r1[0] + r1[1])) / 2.0f / length;
                const Vec p = point(along, r[0] * c, r[1] * s);
                const Vec n = direction(sign * slope, c / r[0] * (r[0] + r[1]) / 2, s / r[1] * (r[0] + r[1]) / 2);
                vertices.push_back({p.x, p.y, p.z, n.x, n.y, n.z, 0, 0});
            }
        }
        for (int k = 0; k < kSides; ++k) {
            const unsigned a = base + k, b = base + (k + 1) % kSides;
            Add(subset, a, b, b + kSides);
            Add(subset, a, b + kSides, a + kSides);
        }
        // Caps, flat.
        for (int ring = 0; ring < 2; ++ring) {
            const float* r = ring == 0 ? r0 : r1;
            const float along = ring == 0 ? from : to;
            const Vec n = direction(ring == 0 ? -sign : sign, 0, 0);
            const unsigned centreIndex = static_cast<unsigned>(vertices.size());
            const Vec c = point(along, 0, 0);
            vertices.push_back({c.x, c.y, c.z, n.x, n.y, n.z, 0, 0});
            for (int k = 0; k < kSides; ++k) {
                const float t = 2.0f * 3.14159265f * k / kSides;
                const Vec p = point(along, r[0] * std::cos(t), r[1] * std::sin(t));
                vertices.push_back({p.x, p.y, p.z, n.x, n.y, n.z, 0, 0});
            }
            for (int k = 0; k < kSides; ++k)
                Add(subset, centreIndex, centreIndex + 1 + k, centreIndex + 1 + (k + 1) % kSides);
        }
    }

    // Orders the triangle so that it is clockwise seen from the side its
    // vertices' normals point to (the front face in a left-handed view).
    void Add(unsigned subset, unsigned a, unsigned b, unsigned c) {
        const DXMeshVertex &A = vertices[a], &B = vertices[b], &C = vertices[c];
        const float e1[3] = {B.x - A.x, B.y - A.y, B.z - A.z}, e2[3] = {C.x - A.x, C.y - A.y, C.z - A.z};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        const float outward[3] = {A.nx + B.nx + C.nx, A.ny + B.ny + C.ny, A.nz + B.nz + C.nz};
        if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] < 0) std::swap(b, c);
        faces.push_back({a, b, c, subset});
    }
};

void Add(Builder& body, int boneId, int axis, float from, float to, Vec centre, float a0, float b0, float a1,
         float b1, bool mirror = false) {
    const float r0[2] = {a0, b0}, r1[2] = {a1, b1};
    body.Piece(boneId - 1, axis, from, to, centre, r0, r1, mirror);
}

// The joint piece of a bone type (subsets 51 ..).
int SecondarySubset(int boneId) {
    const int ids[] = {2, 3, 4, 7, 8, 9, 11, 12, 13, 14, 15, 16, 18, 19, 20};
    for (int i = 0; i < 15; ++i)
        if (ids[i] == boneId) return 51 + i;
    return -1;
}

void Joint(Builder& body, int boneId, int axis, float from, float to, Vec centre, float a, float b,
           bool mirror = false) {
    const float r[2] = {a, b};
    body.Piece(SecondarySubset(boneId), axis, from, to, centre, r, r, mirror);
}

constexpr int X = 0, Y = 1, Z = 2;

void BuildBody(Builder& body) {
    const float z0 = -0.005f;
    // Trunk, neck and head along y; radii along z, then x.
    Add(body, 1, Y, 0.86f, 1.01f, {0, 0, z0}, 0.10f, 0.15f, 0.09f, 0.14f);
    Add(body, 2, Y, 1.01f, 1.24f, {0, 0, z0}, 0.09f, 0.14f, 0.10f, 0.155f);
    Add(body, 3, Y, 1.24f, 1.45f, {0, 0, z0}, 0.10f, 0.155f, 0.09f, 0.17f);
    Add(body, 4, Y, 1.45f, 1.56f, {0, 0, z0}, 0.05f, 0.05f, 0.045f, 0.045f);
    Add(body, 5, Y, 1.54f, 1.67f, {0, 0, 0.02f}, 0.09f, 0.075f, 0.105f, 0.09f);
    Add(body, 5, Y, 1.67f, 1.75f, {0, 0, 0.02f}, 0.105f, 0.09f, 0.06f, 0.05f);
    Joint(body, 2, Y, 1.0f, 1.03f, {0, 0, z0}, 0.10f, 0.15f);
    Joint(body, 3, Y, 1.23f, 1.255f, {0, 0, z0}, 0.105f, 0.16f);
    Joint(body, 4, Y, 1.44f, 1.47f, {0, 0, z0}, 0.06f, 0.06f);

    for (int side = 0; side < 2; ++side) {
        const bool m = side == 1;
        const int o = m ? 4 : 0;   // arm ids: 6..9 left, 10..13 right
        const int l = m ? 4 : 0;   // leg ids: 14..17 left, 18..21 right
        // Arms along -x (mirrored for the right side); radii: y then z.
        Add(body, 6 + o, X, -0.02f, -0.165f, {0, 1.43f, z0}, 0.05f, 0.06f, 0.055f, 0.055f, m);
        Add(body, 7 + o, X, -0.165f, -0.42f, {0, 1.46f, z0}, 0.05f, 0.05f, 0.04f, 0.04f, m);
        Add(body, 8 + o, X, -0.42f, -0.69f, {0, 1.46f, z0}, 0.04f, 0.04f, 0.03f, 0.035f, m);
        Add(body, 9 + o, X, -0.69f, -0.78f, {0, 1.455f, z0}, 0.015f, 0.045f, 0.014f, 0.05f, m);
        Joint(body, 7 + o, X, -0.14f, -0.19f, {0, 1.46f, z0}, 0.057f, 0.057f, m);
        Joint(body, 8 + o, X, -0.40f, -0.44f, {0, 1.46f, z0}, 0.045f, 0.045f, m);
        Joint(body, 9 + o, X, -0.68f, -0.70f, {0, 1.458f, z0}, 0.035f, 0.04f, m);
        // Legs along -y, radii: z then x.
        const float x = m ? 0.115f : -0.115f;
        Add(body, 14 + l, Y, 0.93f, 0.49f, {x, 0, z0}, 0.08f, 0.08f, 0.055f, 0.055f);
        Add(body, 15 + l, Y, 0.49f, 0.08f, {x, 0, z0}, 0.055f, 0.055f, 0.04f, 0.04f);
        Add(body, 16 + l, Z, -0.06f, 0.13f, {x, 0.04f, 0}, 0.045f, 0.04f, 0.045f, 0.03f);
        Add(body, 17 + l, Z, 0.13f, 0.20f, {x, 0.02f, 0}, 0.045f, 0.02f, 0.04f, 0.015f);
        Joint(body, 14 + l, Y, 0.95f, 0.89f, {x, 0, z0}, 0.085f, 0.085f);
        Joint(body, 15 + l, Y, 0.51f, 0.47f, {x, 0, z0}, 0.06f, 0.06f);
        Joint(body, 16 + l, Y, 0.10f, 0.06f, {x, 0, z0}, 0.045f, 0.045f);
    }

    // Fingers of the left hand (types 22 .. 36) from their joints to the next
    // joint or the tip; the right hand (37 .. 51) mirrored.
    struct Chain {
        float y, z, x[4];
    };
    const Chain chains[5] = {{1.445f, 0.048f, {-0.71f, -0.74f, -0.77f, -0.80f}},
                             {1.46f, 0.033f, {-0.775f, -0.82f, -0.85f, -0.875f}},
                             {1.465f, 0.009f, {-0.775f, -0.83f, -0.86f, -0.89f}},
                             {1.462f, -0.014f, {-0.78f, -0.83f, -0.855f, -0.88f}},
                             {1.455f, -0.037f, {-0.78f, -0.815f, -0.835f, -0.855f}}};
    for (int side = 0; side < 2; ++side)
        for (int c = 0; c < 5; ++c)
            for (int j = 0; j < 3; ++j) {
                const int id = 22 + 15 * side + 3 * c + j;
                const float r0 = j == 0 ? 0.009f : 0.008f, r1 = 0.007f;
                Add(body, id, X, chains[c].x[j], chains[c].x[j + 1], {0, chains[c].y, chains[c].z}, r0, r0, r1, r1,
                    side == 1);
            }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: body_mesh <output file>\n");
        return 2;
    }
    Builder body;
    BuildBody(body);
    CDXMesh* mesh = new CDXMesh(DXDecl::Mesh, static_cast<int>(body.vertices.size()),
                                static_cast<int>(body.faces.size()));
    std::memcpy(mesh->Vertices().data(), body.vertices.data(), body.vertices.size() * sizeof(DXMeshVertex));
    for (size_t f = 0; f < body.faces.size(); ++f) {
        mesh->Indices()[3 * f] = body.faces[f].a;
        mesh->Indices()[3 * f + 1] = body.faces[f].b;
        mesh->Indices()[3 * f + 2] = body.faces[f].c;
        mesh->Attributes()[f] = body.faces[f].subset;
    }
    mesh->SortFacesByAttribute();
    const QByteArray bytes = WriteMeshFile(*mesh);
    mesh->Release();
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu vertices, %zu faces\n", body.vertices.size(), body.faces.size());
    return 0;
}
