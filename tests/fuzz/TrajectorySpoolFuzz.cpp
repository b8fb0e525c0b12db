// libFuzzer target: the trajectory spool reader. Any bytes are written as a
// spool file and read back by closing the spool. A file that reads whole gives
// frames whose headers and points account for every byte; one that does not
// never gives more than its bytes hold.

#include "skeleton/CTrajectoryFrameSet.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    static const std::string path = "/tmp/tarvex-spool-fuzz-" + std::to_string(::getpid());
    SkeletonSolver::CTrajectoryFrameSet set;
    if (!set.OpenSpool(100.0f, path.c_str())) return 0;
    if (size > 0 && std::fwrite(data, 1, size, set.spoolFile) != size) std::abort();
    const bool whole = set.CloseSpool();
    std::size_t accounted = 0;
    for (int k = 0; k < set.GetSize(); ++k) {
        accounted += 12 + 28 * static_cast<std::size_t>(set[k]->GetSize());
        for (int i = 0; i < set[k]->GetSize(); ++i) {
            if (set[k]->GetAt(i)->frameIndex != k) std::abort();
        }
    }
    if (accounted > size || (whole && accounted != size)) std::abort();
    std::remove(path.c_str());
    return 0;
}
