// libFuzzer target: stored object-mask forms fed to every mask variant's Load.
//
// The first input byte chooses the grid (its low bits) and whether a valid
// header for that grid goes in front (bit 7), so that the token decoder is
// reached as often as the header checks; the rest is the stored form.
// Whatever is loaded must encode, load into a fresh mask and give the same
// blocks back.

#include "camera/cBlockControlMask.h"
#include "camera/cBlockControlRLE.h"
#include "core/cSerializer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Grid {
    int width, height, blockSize;
};
constexpr Grid kGrids[] = {{64, 8, 4}, {54, 30, 3}, {200, 40, 1}, {640, 480, 3}};

std::vector<unsigned char> Blocks(CameraLibrary::cBlockControlMask& mask) {
    std::vector<unsigned char> blocks(mask.BlockWidth() * mask.BlockHeight());
    mask.CopyTo(blocks.data(), static_cast<int>(blocks.size()));
    return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const Grid& grid = kGrids[data[0] % (sizeof(kGrids) / sizeof(kGrids[0]))];
    CameraLibrary::cBlockControlRLE mask(nullptr, grid.width, grid.height, grid.blockSize);
    Core::cSerializer form;
    if (data[0] & 0x80) {
        form.WriteByte(1);
        form.WriteInt(mask.BlockWidth());
        form.WriteInt(mask.BlockHeight());
        form.WriteInt(grid.blockSize);
        form.WriteInt(mask.GridBytes());
    }
    form.WriteBytes(data + 1, static_cast<int>(size - 1));

    mask.Load(form);
    mask.SendChanges();
    Core::cSerializer stored;
    mask.Save(stored);

    CameraLibrary::cBlockControlMask copy(nullptr, grid.width, grid.height, grid.blockSize);
    copy.Load(stored);
    if (Blocks(copy) != Blocks(mask)) std::abort();
    return 0;
}
