// libFuzzer target: the ".skl" skeleton-set file reader. A file that reads
// must write to bytes that read back to as many skeletons and write the same
// bytes again.

#include "skeleton/SkeletonSetFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<char> Written(const SkeletonSolver::CSkeletonSet& set) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) std::abort();
    if (!SkeletonSolver::WriteSkeletonSetFile(f, set, -1, nullptr)) std::abort();
    std::vector<char> bytes(static_cast<std::size_t>(std::ftell(f)));
    std::rewind(f);
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return bytes;
}

int Read(const void* data, std::size_t size, SkeletonSolver::CSkeletonSet& set) {
    std::FILE* f = fmemopen(const_cast<void*>(data), size, "rb");
    if (f == nullptr) return -2;
    const int n = SkeletonSolver::ReadSkeletonSetFile(f, set, -1, nullptr);
    std::fclose(f);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 1 << 20) return 0;
    SkeletonSolver::CSkeletonSet set;
    const int n = Read(data, size, set);
    if (n < 0) {
        if (set.GetSize() != 0) std::abort();  // a refused file adds nothing
        return 0;
    }
    if (n != set.GetSize()) std::abort();
    const std::vector<char> first = Written(set);
    SkeletonSolver::CSkeletonSet again;
    if (Read(first.data(), first.size(), again) != n) std::abort();
    if (Written(again) != first) std::abort();
    return 0;
}
