/*
 * Checks cBlockControlUSBBurst, which sends a clear and then the blocked runs as 32-bit records,
 * high byte first, in chunks of up to 127 records. The last chunk carries a flag, and for a free
 * mask no chunk follows the clear.
 */
#include "camera/cBlockControlUSBBurst.h"

#include "tests/camera/CameraTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using CameraLibrary::cBlockControlUSBBurst;
using TarvexTest::RecordingBridge;

TEST(cBlockControlUSBBurst, ClearsThenSendsBigEndianRunRecords) {
    auto* bridge = new RecordingBridge();
    cBlockControlUSBBurst mask(bridge, 1280, 1024, 2);
    mask.SetBlock(2, 1, true);
    mask.SetBlock(3, 1, true);
    mask.SetBlock(639, 511, true);
    mask.SendChanges();
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{"clear", "chunk"}));
    ASSERT_EQ(bridge->chunks.size(), 1u);
    EXPECT_EQ(bridge->chunks[0].last, 1);
    // A record is row << 22 | first << 11 | last. Row 1 with blocks 2 to 3 gives 0x00401003; this
    // one is the last block of the 640 x 512 grid.
    const uint32_t second = (511u << 22) | (639u << 11) | 639u;
    EXPECT_EQ(bridge->chunks[0].bytes,
              (std::vector<unsigned char>{0x00, 0x40, 0x10, 0x03, uint8_t(second >> 24),
                                          uint8_t(second >> 16), uint8_t(second >> 8),
                                          uint8_t(second)}));
    EXPECT_FALSE(mask.IsBlocked(4, 2)) << "the host never tests against this mask";
}

TEST(cBlockControlUSBBurst, ChunksHold127RecordsAndAFreeMaskSendsOnlyTheClear) {
    auto* bridge = new RecordingBridge();
    cBlockControlUSBBurst mask(bridge, 1280, 1024, 2);
    mask.SendChanges();
    EXPECT_EQ(bridge->calls, (std::vector<std::string>{"clear"}));

    bridge->Reset();
    // The gaps keep 128 separate runs: 127 * 4 = 508 bytes fill the first chunk and one record is
    // left.
    for (int i = 0; i < 128; ++i) mask.SetBlock(i * 2, 0, true);
    mask.SendChanges();
    ASSERT_EQ(bridge->chunks.size(), 2u);
    EXPECT_EQ(bridge->chunks[0].bytes.size(), 508u);
    EXPECT_EQ(bridge->chunks[0].last, 0);
    EXPECT_EQ(bridge->chunks[1].index, 1);
    EXPECT_EQ(bridge->chunks[1].bytes.size(), 4u);
    EXPECT_EQ(bridge->chunks[1].last, 1);

    bridge->Reset();
    // Frees only the block at i = 127, so exactly 127 records remain.
    for (int i = 0; i < 128; ++i) mask.SetBlock(i * 2, 0, i < 127);
    mask.SendChanges();
    ASSERT_EQ(bridge->chunks.size(), 2u) << "a full chunk, then an empty last one";
    EXPECT_EQ(bridge->chunks[1].bytes.size(), 0u);
}

}  // namespace
