/*
 * Stores several skeletons in one stdio file and reads them back. The file is a four-letter mark,
 * a version and a block count, followed by the blocks, whose content CSkeleton itself writes and
 * reads. Blocks carry no length, so they can be found only by reading them in order from the
 * first.
 */
#include "skeleton/SkeletonSetFile.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace SkeletonSolver {
namespace {

constexpr int kFileVersion = 104;

bool WriteInt(std::FILE* file, std::int32_t value) {
    const auto u = static_cast<std::uint32_t>(value);
    const unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    return std::fwrite(b, 1, 4, file) == 4;
}

bool ReadInt(std::FILE* file, std::int32_t& value) {
    unsigned char b[4];
    if (std::fread(b, 1, 4, file) != 4) return false;
    // The top byte is widened to unsigned first, because shifting 0x80 or more by 24 would
    // overflow an int.
    value = static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
    return true;
}

}  // namespace

// A count of -1 writes all skeletons. Otherwise the listed ones go out in list order and indices
// out of range are dropped: with 3 skeletons, {2, 5, 0} writes 2 blocks.
bool WriteSkeletonSetFile(std::FILE* file, const CSkeletonSet& skeletons, int count,
                          const int* indices) {
    std::vector<const CSkeleton*> chosen;
    if (count == -1) {
        for (int i = 0; i < skeletons.GetSize(); ++i) chosen.push_back(skeletons[i]);
    } else if (indices != nullptr) {
        for (int i = 0; i < count; ++i) {
            const int index = indices[i];
            if (index >= 0 && index < skeletons.GetSize()) chosen.push_back(skeletons[index]);
        }
    }
    bool ok = std::fwrite("ASKL", 1, 4, file) == 4;
    ok = ok && WriteInt(file, kFileVersion);
    ok = ok && WriteInt(file, static_cast<std::int32_t>(chosen.size()));
    for (const CSkeleton* skeleton : chosen) ok = ok && skeleton->WriteFileBlock(file);
    // Flushing brings out write errors that buffering has held back.
    return ok && std::fflush(file) == 0;
}

int ReadSkeletonSetFile(std::FILE* file, CSkeletonSet& skeletons, int count, const int* indices) {
    char magic[4];
    if (std::fread(magic, 1, 4, file) != 4 || magic[0] != 'A' || magic[1] != 'S' || magic[2] != 'K' ||
        magic[3] != 'L') {
        return -1;
    }
    std::int32_t version = 0;
    std::int32_t n = 0;
    if (!ReadInt(file, version) || version < 100 || version > 104) return -1;
    if (!ReadInt(file, n) || n < 0) return -1;
    std::vector<std::unique_ptr<CSkeleton>> taken;
    // A count larger than the file holds ends with -1 at the first missing block.
    for (int i = 0; i < n; ++i) {
        const bool take = count == -1 || (indices != nullptr && i < count && indices[i] == i);
        auto skeleton = std::make_unique<CSkeleton>(0);
        // A block that is not taken is still read whole, so that the next one
        // starts at its own beginning.
        if (!skeleton->ReadFileBlock(file, version)) return -1;
        if (take) taken.push_back(std::move(skeleton));
    }
    // Skeletons join the set only after every block was read, so a failure leaves the set
    // unchanged and frees those already taken.
    for (auto& skeleton : taken) skeletons.Add(skeleton.release());
    return static_cast<int>(taken.size());
}

}  // namespace SkeletonSolver
