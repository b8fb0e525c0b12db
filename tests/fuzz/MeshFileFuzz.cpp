// libFuzzer target: the renderer's mesh file. A file that reads must be a
// whole, valid mesh: written again it gives the same bytes.

#include "render/CDXMesh.h"
#include "render/MeshFile.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    CDXMesh* mesh = ReadMeshFile(bytes, &error);
    if (mesh == nullptr) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(WriteMeshFile(*mesh) == bytes);
    mesh->Release();
    return 0;
}
