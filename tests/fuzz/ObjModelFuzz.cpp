// libFuzzer target: the OBJ and MTL reader of the static model renderable.
// The input is OBJ text, then optionally a 0 byte and MTL text. Whatever the
// text, a model the reader accepts is whole: three indices per triangle, each
// naming a vertex, one material per triangle that exists, counts within the
// bounds, texture names that stay inside the model's folder, and computed
// normals of unit length or the default.

#include "render/ObjLoader.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view obj = input.substr(0, split);
    const std::string_view mtl = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    ObjLoader::ObjModel model;
    std::string error;
    if (!ObjLoader::ParseObj(obj, &model, &error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(model.vertices.empty() && model.indices.empty() && model.materials.empty());
        return 0;
    }
    ObjLoader::ParseMtl(mtl, &model);
    ObjLoader::EnsureMaterial(&model);
    if (model.computeNormals) ObjLoader::ComputeNormals(&model);

    FUZZ_CHECK(model.indices.size() % 3 == 0);
    FUZZ_CHECK(model.triangleMaterials.size() == model.indices.size() / 3);
    FUZZ_CHECK(model.vertices.size() <= ObjLoader::kMaxFaceVertices);
    FUZZ_CHECK(model.materials.size() <= ObjLoader::kMaxMaterials);
    for (std::uint32_t index : model.indices) FUZZ_CHECK(index < model.vertices.size());
    for (std::uint32_t material : model.triangleMaterials) FUZZ_CHECK(material < model.materials.size());
    for (const ObjLoader::sMaterial& m : model.materials) {
        FUZZ_CHECK(m.name.size() <= ObjLoader::kMaxNameLength);
        FUZZ_CHECK(m.textureFile.empty() || ObjLoader::IsSafeTextureName(m.textureFile));
        FUZZ_CHECK(m.textureFile.size() <= ObjLoader::kMaxNameLength);
    }
    if (model.computeNormals) {
        for (const ObjLoader::sVertex& v : model.vertices) {
            const float length = v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2];
            FUZZ_CHECK(std::fabs(length - 1.0f) < 1e-3f);
        }
    }
    return 0;
}
