#pragma once

// The Wavefront OBJ and MTL reader of the static model renderable: text in,
// vertex, index and material lists out. It knows nothing of GL, files or the
// working directory, so the renderable resolves every path against the OBJ
// file's own folder and hands this reader the text.
//
// What it reads (one keyword per line, leading blanks and tabs skipped, "#"
// lines ignored, a line read whole, a trailing carriage return dropped):
//   OBJ  "v x y z", "vt u v", "vn x y z", "f" with 3 to 5 groups of "p",
//        "p/t" or "p/t/n", "mtllib name", "usemtl name"
//   MTL  "newmtl name", "Ka", "Kd", "Ks" (r g b), "Ns" (power), "map_Kd name"
// Files are right-handed: x of positions and normals is negated, v of texture
// coordinates becomes 1 - v, and each face's winding is reversed. Numbers are
// read the same in every locale.
//
// Bad input is refused, never trusted: a malformed "v", "vt", "vn" or "f" line,
// a face number beyond the lines read so far, an empty material file name and
// more than the bounds below make ParseObj answer false with a reason. Position
// number 0 or below gives the origin; texture-coordinate or normal number 0 or
// below gives the defaults (0, 0) and (0, 1, 0).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ObjLoader {

// Bounds of one model.
constexpr std::size_t kMaxFileBytes = 64u << 20;
constexpr std::size_t kMaxElements = 1u << 20;  // positions, coordinates and normals, each
constexpr std::size_t kMaxFaceVertices = 3u << 20;
constexpr std::size_t kMaxMaterials = 1024;
constexpr std::size_t kMaxNameLength = 99;

struct sVertex {  // 32 bytes: the mesh layout
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(sVertex) == 32);

struct sMaterial {
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float specular[4] = {1, 1, 1, 1};
    float emissive[4] = {1, 1, 1, 1};
    float power = 0.0f;
    std::string textureFile;  // as the MTL file names it; empty when none
    std::string name;         // at most kMaxNameLength characters
};

struct ObjModel {
    std::vector<sVertex> vertices;        // one per face corner, never shared
    std::vector<std::uint32_t> indices;   // three per triangle
    std::vector<std::uint32_t> triangleMaterials;  // one per triangle
    std::vector<sMaterial> materials;     // in order of first "usemtl"
    std::string materialFile;             // from "mtllib", empty when none
    bool computeNormals = false;          // a face came without normals
};

// Parses OBJ text into model (replacing what it held). False, with a reason in
// error when one is given, on the first bad line or bound.
bool ParseObj(std::string_view text, ObjModel* model, std::string* error = nullptr);

// Applies MTL text to the model's materials: "newmtl" selects the material of
// that name (case-insensitive) or none, and the following lines set it. Lines
// it does not know are skipped; it never fails.
void ParseMtl(std::string_view text, ObjModel* model);

// True when a "map_Kd" name may be opened inside the model's folder: relative,
// not empty, and no ".." part (separators "/" or "\").
bool IsSafeTextureName(std::string_view name);

// Appends one default material when the model has none.
void EnsureMaterial(ObjModel* model);

// Smooth normals: each vertex gets the normalised sum of the face normals of
// every triangle that has a corner at the same position (within 1e-6), faces
// seen clockwise from their front.
void ComputeNormals(ObjModel* model);

}  // namespace ObjLoader
