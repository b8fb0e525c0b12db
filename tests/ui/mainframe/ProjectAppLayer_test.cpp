// The window's block of a project file: written, found again from the end of
// the file, and refused whole when any part of it is damaged.

#include "ui/mainframe/ProjectAppLayer.h"

#include "core/cSerializer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds small project files in memory and takes them apart again. File() writes a core content
// and then the window's block into one serializer, and Check() hands the raw bytes to
// SplitProjectFile, which gives a verdict and, where asked, the core length and the block's
// values. The tests compare what comes back with what went in, then try the size limits and
// overwrite single bytes. The offsets in the damage table rest on the 15 bytes that WriteCore
// produces.
Bytes ContentOf(Core::cSerializer& s) {
    s.Rewind();
    Bytes bytes(static_cast<std::size_t>(s.Size()));
    // Writing leaves the position at the end, hence the rewind above; an empty content skips the
    // read.
    if (!bytes.empty()) s.ReadBytes(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

// A stand-in core content: the project magic, a few bytes, the trailer.
void WriteCore(Core::cSerializer& s) {
    // Four bytes of magic, seven of filler and four of trailer make the 15 bytes the tests count
    // on.
    s.WriteInt(0x4A4F5250);
    for (int i = 0; i < 7; ++i) s.WriteByte(i * 37);
    s.WriteInt(0x444E4500);
}

// The layout bytes wrap at 256, so byte 37 is 259 - 256 = 3. There are 21 pane tags: 0 to 19 and
// one far outside that run. The negative left edge shows that the sign survives.
CProjectAppLayer SampleLayer(std::size_t layoutBytes) {
    CProjectAppLayer layer;
    for (std::size_t i = 0; i < layoutBytes; ++i) layer.layout.push_back(static_cast<std::uint8_t>(i * 7));
    for (int tag = 0; tag < 20; ++tag) layer.paneTags.push_back(tag);
    layer.paneTags.push_back(1007);
    layer.width = 1200;
    layer.height = 700;
    layer.left = -30;
    layer.top = 45;
    return layer;
}

// The block directly follows the core trailer. layoutKept receives the writer's answer whether the
// layout was stored.
Bytes File(const CProjectAppLayer& layer, bool* layoutKept = nullptr) {
    Core::cSerializer s(16);
    WriteCore(s);
    const bool kept = WriteProjectAppLayer(s, layer);
    if (layoutKept) *layoutKept = kept;
    return ContentOf(s);
}

// Both outputs may be null when a test needs the verdict alone.
ProjectFileCheck Check(const Bytes& bytes, std::size_t* core = nullptr, CProjectAppLayer* layer = nullptr) {
    return SplitProjectFile(bytes.data(), bytes.size(), core, layer);
}

TEST(ProjectAppLayer, WrittenBlockIsFoundWithItsValuesAndTheCoreLength) {
    // No layout, the smallest, a middling one, and 16384 bytes, the largest that is still kept.
    for (std::size_t layoutBytes : {std::size_t{0}, std::size_t{1}, std::size_t{300}, std::size_t{16384}}) {
        SCOPED_TRACE(layoutBytes);
        const CProjectAppLayer written = SampleLayer(layoutBytes);
        bool kept = false;
        const Bytes file = File(written, &kept);
        EXPECT_TRUE(kept);
        // core 15, head 14, layout, tags, window 16, viewports 224, end 4.
        EXPECT_EQ(file.size(), 15 + 14 + layoutBytes + 4 * 21 + 16 + 224 + 4);
        std::size_t core = 0;
        CProjectAppLayer read;
        ASSERT_EQ(Check(file, &core, &read), ProjectFileCheck::kValid);
        EXPECT_EQ(core, 15u);
        EXPECT_EQ(read.layout, written.layout);
        EXPECT_EQ(read.paneTags, written.paneTags);
        EXPECT_EQ(read.width, 1200);
        EXPECT_EQ(read.height, 700);
        EXPECT_EQ(read.left, -30);
        EXPECT_EQ(read.top, 45);
    }
}

TEST(ProjectAppLayer, ViewportRecordsAreFormatOneAndZero) {
    const Bytes file = File(SampleLayer(0));
    // Counted back from the end: 4 bytes of end magic and 4 records of 56 bytes. With no layout
    // the file has 357 bytes, so the records start at 129.
    const std::size_t records = file.size() - 4 - 224;
    for (int v = 0; v < 4; ++v) {
        EXPECT_EQ(file[records + 56 * v], 1);
        for (int i = 1; i < 56; ++i) EXPECT_EQ(file[records + 56 * v + i], 0) << v << " " << i;
    }
}

TEST(ProjectAppLayer, ALayoutTooLargeIsStoredEmptyAndTheFileStaysReadable) {
    // Starts as true so that the false expected below must come from the writer.
    bool kept = true;
    // One byte above the largest layout that is kept.
    const Bytes file = File(SampleLayer(16385), &kept);
    EXPECT_FALSE(kept);
    CProjectAppLayer read;
    ASSERT_EQ(Check(file, nullptr, &read), ProjectFileCheck::kValid);
    EXPECT_TRUE(read.layout.empty());
    EXPECT_EQ(read.width, 1200);
}

TEST(ProjectAppLayer, PaneTagsBeyondTheBoundAreNotStored) {
    CProjectAppLayer layer = SampleLayer(10);
    layer.paneTags.assign(300, 5);
    CProjectAppLayer read;
    ASSERT_EQ(Check(File(layer), nullptr, &read), ProjectFileCheck::kValid);
    EXPECT_EQ(read.paneTags.size(), 256u);
}

// Every file cut short, and each field damaged, is refused with its reason.
TEST(ProjectAppLayer, DamagedFilesAreRefused) {
    const Bytes good = File(SampleLayer(40));
    // A cut at 15 bytes leaves a whole core without a block, which has a verdict of its own, so
    // the loop asks just for anything but kValid.
    for (std::size_t length = 0; length < good.size(); ++length) {
        const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
        const ProjectFileCheck check = Check(cut);
        EXPECT_NE(check, ProjectFileCheck::kValid) << length;
    }
    struct Case {
        const char* name;
        std::size_t offset;  // from the start of the file
        std::uint8_t value;
        ProjectFileCheck expected;
    };
    // The block starts right after the 15 bytes of core.
    const std::size_t block = 15;
    // Each row overwrites one byte. The layout length 40 becomes 41, or 0x4000 + 40 = 16424 and so
    // beyond 16384; the pane count 21 becomes 22. The lengths then no longer agree with the bytes
    // that follow.
    const Case cases[] = {
        {"project magic", 0, 0x51, ProjectFileCheck::kNotProjectFile},
        {"core trailer", block - 1, 0x45, ProjectFileCheck::kIncomplete},
        {"block magic", block, 0x67, ProjectFileCheck::kIncomplete},
        {"layout length", block + 5, 41, ProjectFileCheck::kIncomplete},
        {"layout length beyond the bound", block + 6, 0x40, ProjectFileCheck::kIncomplete},
        {"pane count", block + 9 + 40 + 1, 22, ProjectFileCheck::kIncomplete},
        {"end magic", good.size() - 1, 0x01, ProjectFileCheck::kIncomplete},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so that damage does not add up.
        Bytes damaged = good;
        damaged[c.offset] = c.value;
        EXPECT_EQ(Check(damaged), c.expected) << c.name;
    }
    // The core content alone: there is no block.
    const Bytes coreOnly(good.begin(), good.begin() + 15);
    EXPECT_EQ(Check(coreOnly), ProjectFileCheck::kNoAppLayer);
    EXPECT_EQ(ProjectFileCheckText(ProjectFileCheck::kNoAppLayer),
              "Failed to load application layer project file contents");
    EXPECT_EQ(ProjectFileCheckText(ProjectFileCheck::kIncomplete), "Project load incomplete");
}

}  // namespace
