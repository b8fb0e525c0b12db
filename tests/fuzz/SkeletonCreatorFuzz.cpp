// libFuzzer target: skeleton creation from any frame of up to 500 markers,
// non-finite positions included, through every template code. It must answer
// only the creation's result codes, and a skeleton created with 0 must be
// finite.

#include "skeleton/CBoneSet.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/creator/TemplateTables.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Little-endian reads that run out quietly at the end of the input.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    float Float() {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const auto templates = SkeletonSolver::Templates();
    const int pick = in.Byte();
    // Mostly codes of the table, sometimes any code.
    const int code = pick < 240 ? templates[pick % templates.size()].code
                                : static_cast<int>(static_cast<std::int8_t>(in.Byte()));
    const int count = (in.Byte() | in.Byte() << 8) % 501;
    std::vector<SkeletonSolver::CMarker> records(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        records[i].id = i + 1;
        records[i].position = CVector3(in.Float(), in.Float(), in.Float());
        records[i].size = in.Byte() < 32 ? 0.02f : 0.008f;
    }
    SkeletonSolver::CSkeleton skeleton(7);
    skeleton.CreateBones(SkeletonSolver::FindTemplate(code) != nullptr ? code : -37, 1.8f);
    SkeletonSolver::CSkeletonCreator creator;
    const int result = creator.CreateSkeletonFromMarkers(&skeleton, code, count, records.data());
    if (result > 0 || result < -16 || result == -13) std::abort();
    if (result == 0) {
        if (!std::isfinite(skeleton.height)) std::abort();
        for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
            for (float e : skeleton.bones[i]->worldMatrix) {
                if (!std::isfinite(e)) std::abort();
            }
        }
    }
    return 0;
}
