/*
 * Checks cBlockControlRLE, which sends the whole mask as runs of blocked columns instead of
 * changed words. SendChanges turns the grid into three 16-bit words per run, packs them into
 * numbered chunks and flags the last one; with no run it sends only a clear. The grid sent last is
 * then the one IsBlocked tests.
 */
#include "camera/cBlockControlRLE.h"

#include "tests/camera/CameraTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using CameraLibrary::cBlockControlRLE;
using TarvexTest::RecordingBridge;

struct Case {
    const char* name;
    std::vector<std::array<int, 3>> runs;  // row, first, last (blocks)
    std::vector<std::string> calls;
    std::vector<size_t> chunkBytes;
};

class RLESend : public ::testing::TestWithParam<Case> {};

TEST_P(RLESend, SendsTheWholeMaskAsRunsInChunks) {
    auto* bridge = new RecordingBridge();
    cBlockControlRLE mask(bridge, 832, 832, 1);
    for (const auto& run : GetParam().runs)
        for (int x = run[1]; x <= run[2]; ++x) mask.SetBlock(x, run[0], true);
    mask.SendChanges();
    EXPECT_EQ(bridge->calls, GetParam().calls);
    std::vector<size_t> sizes;
    for (size_t i = 0; i < bridge->chunks.size(); ++i) {
        EXPECT_EQ(bridge->chunks[i].index, static_cast<int>(i));
        EXPECT_EQ(bridge->chunks[i].last, i + 1 == bridge->chunks.size() ? 1 : 0);
        sizes.push_back(bridge->chunks[i].bytes.size());
    }
    EXPECT_EQ(sizes, GetParam().chunkBytes);
}

std::vector<std::array<int, 3>> SingleBlockRuns(int count) {
    std::vector<std::array<int, 3>> runs;
    // Every second column is set, so neighbours do not merge into one run. A row takes 400 of
    // them, up to column 798, and run 400 starts row 1.
    for (int i = 0; i < count; ++i) runs.push_back({i / 400, (i % 400) * 2, (i % 400) * 2});
    return runs;
}

// A chunk closes once it holds more than 716 words: 238 runs make 714 and leave it open, the 239th
// makes 717. When the mask ends right there, an empty chunk still follows to carry the last flag.
INSTANTIATE_TEST_SUITE_P(
    Masks, RLESend,
    ::testing::Values(Case{"AllFreeSendsOnlyTheClear", {}, {"clear"}, {}},
                      Case{"OneRun", {{5, 10, 20}}, {"chunk"}, {6}},
                      // 239 runs make 717 words: the first chunk closes there
                      Case{"SplitAfterTheRunThatPasses716Words",
                           SingleBlockRuns(240),
                           {"chunk", "chunk"},
                           {717 * 2, 6}},
                      Case{"ExactlyOneFullChunkThenAnEmptyLast",
                           SingleBlockRuns(239),
                           {"chunk", "chunk"},
                           {717 * 2, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(cBlockControlRLE, RunWordsAreLittleEndianAndEndAtTheRowEnd) {
    auto* bridge = new RecordingBridge();
    cBlockControlRLE mask(bridge, 832, 832, 1);
    mask.BlockRect(10, 5, 20, 5);
    mask.BlockRect(830, 6, 831, 6);
    mask.SendChanges();
    ASSERT_EQ(bridge->chunks.size(), 1u);
    // The first word is 0x8000 plus the row, then come the first and last column, low byte first:
    // 830 is 0x033E, sent as 3E 03.
    EXPECT_EQ(bridge->chunks[0].bytes,
              (std::vector<unsigned char>{0x05, 0x80, 10, 0, 20, 0,  //
                                          0x06, 0x80, 0x3E, 0x03, 0x3F, 0x03}));
    // The host tests the sent grid, not a widened one.
    EXPECT_TRUE(mask.IsBlocked(15, 5));
    EXPECT_FALSE(mask.IsBlocked(15, 4));
    EXPECT_FALSE(mask.IsBlocked(5000, 5));
    mask.BlockRect(100, 100, 100, 100);
    EXPECT_FALSE(mask.IsBlocked(100, 100)) << "not sent yet";
}

}  // namespace
