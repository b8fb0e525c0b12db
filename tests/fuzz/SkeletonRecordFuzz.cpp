// libFuzzer target: the skeleton record reader. A record that loads must save
// to bytes that load again and save to the same bytes.

#include "core/cSerializer.h"
#include "skeleton/CSkeleton.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

std::vector<std::uint8_t> Saved(const SkeletonSolver::CSkeleton& skeleton) {
    Core::cSerializer s;
    skeleton.Save(s);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s.Size()));
    if (!bytes.empty()) s.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    Core::cSerializer input;
    input.WriteBytes(data, static_cast<int>(size));
    SkeletonSolver::CSkeleton skeleton;
    try {
        skeleton.Load(input);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (skeleton.bones.GetSize() > 51) std::abort();
    if (std::strlen(skeleton.name) >= SkeletonSolver::CSkeleton::kNameSize) std::abort();
    const std::vector<std::uint8_t> first = Saved(skeleton);
    Core::cSerializer again;
    again.WriteBytes(first.data(), static_cast<int>(first.size()));
    SkeletonSolver::CSkeleton copy;
    copy.Load(again);  // a saved record always loads
    if (Saved(copy) != first) std::abort();
    return 0;
}
