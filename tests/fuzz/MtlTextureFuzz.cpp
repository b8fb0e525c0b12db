// libFuzzer target: a model's MTL file and the texture images it names. The
// input is MTL text, a 0 byte and the bytes of the image file that every
// "map_Kd" of the text names (without a 0 byte, no MTL text); the model is a fixed OBJ whose faces
// use three materials.
//
// The MTL text sets only materials the model uses, with names and texture
// names within bounds and texture names that stay inside the model's folder;
// a texture image decodes to nothing or to an image within the texture
// bounds.

#include "render/ObjLoader.h"
#include "render/TextureImage.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kModel =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
    "usemtl skin\nf 1 2 3\nusemtl Cloth\nf 1 2 4\nusemtl metal.dull\nf 2 3 4\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TarvexFuzz::Bytes image;
    const std::string mtl = TarvexFuzz::SplitAtZeros(data, size, 1, image)[0];

    ObjLoader::ObjModel model;
    FUZZ_CHECK(ObjLoader::ParseObj(kModel, &model));
    FUZZ_CHECK(model.materials.size() == 3);
    ObjLoader::ParseMtl(mtl, &model);
    FUZZ_CHECK(model.materials.size() == 3);
    bool textured = false;
    for (const ObjLoader::sMaterial& m : model.materials) {
        FUZZ_CHECK(m.name.size() <= ObjLoader::kMaxNameLength);
        FUZZ_CHECK(m.textureFile.size() <= ObjLoader::kMaxNameLength);
        FUZZ_CHECK(m.textureFile.empty() || ObjLoader::IsSafeTextureName(m.textureFile));
        textured = textured || !m.textureFile.empty();
    }
    if (!textured || image.empty()) return 0;

    QByteArray bytes(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size()));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    QImageReader reader(&file);
    const QImage decoded = DecodeTextureImage(reader);
    if (decoded.isNull()) return 0;
    FUZZ_CHECK(decoded.width() > 0 && decoded.height() > 0);
    FUZZ_CHECK(decoded.width() <= kLargestTextureImage && decoded.height() <= kLargestTextureImage);
    return 0;
}
