/*
 * Checks cBlockControlMask and its variants against a recording bridge that logs the calls it
 * receives. Edits change only the requested grid; SendChanges passes them to the bridge and brings
 * the grid that IsBlocked tests up to date. Save follows Encode, SendChanges or Load here and
 * writes a run-length form that Load can read back. Load returns false when the form equals the
 * one already held, and sends nothing unless the grid size differs. A second thread may call
 * IsBlocked while the mask changes.
 */
#include "camera/cBlockControlMask.h"

#include "camera/cBlockControlRLE.h"
#include "camera/cBlockControlUSBBurst.h"
#include "core/cSerializer.h"
#include "tests/camera/CameraTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using CameraLibrary::cBlockControlMask;
using TarvexTest::RecordingBridge;

// A 640 x 480 mask with 3-pixel blocks (214 x 160 blocks, 27 row bytes) and
// the bridge it owns.
struct Mask640 {
    // Must stay declared before mask: members are initialized in this order and the mask's
    // initializer reads the pointer. The mask deletes the bridge, so it is not freed here.
    RecordingBridge* bridge = new RecordingBridge();
    cBlockControlMask mask{bridge, 640, 480, 3};
};

std::vector<unsigned char> Blocks(cBlockControlMask& mask) {
    std::vector<unsigned char> blocks(mask.BlockWidth() * mask.BlockHeight());
    mask.CopyTo(blocks.data(), static_cast<int>(blocks.size()));
    return blocks;
}

std::vector<unsigned char> Bytes(const Core::cSerializer& s) {
    Core::cSerializer copy;
    copy.WriteSerializer(s);
    std::vector<unsigned char> bytes(copy.Size());
    copy.ReadBytes(bytes.data(), copy.Size());
    return bytes;
}

TEST(cBlockControlMask, RectangleEndsRoundUpAndStayInsideTheGrid) {
    Mask640 m;
    ASSERT_EQ(m.mask.BlockWidth(), 214);
    ASSERT_EQ(m.mask.RowBytes(), 27);
    // 7 / 3 rounds up to 3 and block 3 is included, so 4 x 4 blocks are set.
    m.mask.BlockRect(0, 0, 7, 7);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(m.mask.IsRequested(x, y), x <= 3 && y <= 3) << x << "," << y;
    m.mask.BlockRect(630, 470, 5000, 5000);  // reaches past the grid
    EXPECT_TRUE(m.mask.IsRequested(213, 159));
    m.mask.UnblockRect(0, 0, 3, 3);
    EXPECT_FALSE(m.mask.IsRequested(1, 1));
    EXPECT_TRUE(m.mask.IsRequested(2, 2));
    EXPECT_TRUE(m.bridge->calls.empty()) << "edits send nothing";
}

TEST(cBlockControlMask, SendsOnlyChangedWordsAndWidensTheFilterOffTheBorder) {
    Mask640 m;
    const int wordsPerRow = 12;  // 214 blocks / 18, rounded up
    m.mask.SetBlock(0, 0, true);
    m.mask.SetBlock(18, 0, true);
    m.mask.SetBlock(1, 1, true);
    m.mask.SetBlock(213, 2, true);  // last block: bit 17 - (213 - 198)
    m.mask.SendChanges();
    // A word holds 18 blocks, the leftmost in bit 17. Block (1, 1) is bit 16 of word 12, and for
    // block (213, 2), 213 = 11 * 18 + 15 gives word 2 * 12 + 11 = 35 and bit 2.
    EXPECT_EQ(m.bridge->words, (std::vector<std::pair<int, int>>{
                                   {0, 0x20000}, {1, 0x20000}, {wordsPerRow, 0x10000},
                                   {2 * wordsPerRow + 11, 1 << (17 - 15)}}));
    // (0, 0) is on the border: it does not grow; (1, 1) masks its 3 x 3.
    EXPECT_TRUE(m.mask.IsBlocked(0, 0));
    EXPECT_TRUE(m.mask.IsBlocked(6, 6));  // block (2, 2)
    EXPECT_TRUE(m.mask.IsBlocked(0, 6));  // block (0, 2)
    EXPECT_FALSE(m.mask.IsBlocked(9, 9));
    EXPECT_FALSE(m.mask.IsBlocked(-1, 0));
    EXPECT_FALSE(m.mask.IsBlocked(9000, 0));

    m.bridge->Reset();
    m.mask.SendChanges();
    EXPECT_TRUE(m.bridge->words.empty());
    m.mask.SetBlock(18, 0, false);
    m.mask.SendChanges();
    // The whole word goes out again with its new content, here 0 since block 18 was its only set
    // bit.
    EXPECT_EQ(m.bridge->words, (std::vector<std::pair<int, int>>{{1, 0}}));

    m.mask.Disable();
    EXPECT_FALSE(m.mask.IsBlocked(0, 0));
    m.mask.Disable();
    m.mask.Enable();
    // The one word comes from the send that freed block 18; the send without changes left no call.
    // Disable is passed on even when the mask is already disabled.
    EXPECT_EQ(m.bridge->calls,
              (std::vector<std::string>{"word", "disable", "disable", "enable"}));
}

// A camera's reader thread tests every object against the mask while the
// application edits and sends it (ThreadSanitizer reports unguarded grids).
TEST(cBlockControlMask, ObjectsAreTestedWhileTheApplicationEditsTheMask) {
    using Make = std::unique_ptr<cBlockControlMask> (*)();
    const Make variants[] = {
        [] { return std::make_unique<cBlockControlMask>(new RecordingBridge(), 640, 480, 3); },
        [] {
            return std::unique_ptr<cBlockControlMask>(
                new CameraLibrary::cBlockControlRLE(new RecordingBridge(), 640, 480, 3));
        },
    };
    for (Make make : variants) {
        std::unique_ptr<cBlockControlMask> mask = make();
        std::atomic<bool> done{false};
        std::atomic<long> tests{0};
        std::thread reader([&] {
            while (!done) {
                for (int y = 0; y < 120; y += 2)
                    for (int x = 0; x < 120; x += 2) mask->IsBlocked(x, y);
                ++tests;
            }
        });
        // The loop runs on past 50 rounds until the reader has finished two full passes, so edits
        // and tests overlap even if the thread starts late.
        for (int i = 0; i < 50 || tests < 2; ++i) {
            mask->BlockRect(30, 30, 60, 60);
            mask->SendChanges();
            mask->UnblockRect(30, 30, 60, 60);
            mask->BlockRect(90, 0, 100, 10);
            mask->SendChanges();
            mask->Disable();
            mask->Enable();
            mask->Clear();
        }
        mask->BlockRect(30, 30, 60, 60);
        mask->SendChanges();
        done = true;
        reader.join();
        EXPECT_TRUE(mask->IsBlocked(45, 45));
        EXPECT_FALSE(mask->IsBlocked(95, 5));
    }
}

// MayBlock, which frames ask before testing their objects, is false exactly when
// no pixel is blocked, through every change of the mask, in every variant.
TEST(cBlockControlMask, MayBlockIsFalseExactlyWhenNoPixelIsBlocked) {
    using Make = std::unique_ptr<cBlockControlMask> (*)();
    const Make variants[] = {
        [] { return std::make_unique<cBlockControlMask>(new RecordingBridge(), 640, 480, 3); },
        [] {
            return std::unique_ptr<cBlockControlMask>(
                new CameraLibrary::cBlockControlRLE(new RecordingBridge(), 640, 480, 3));
        },
        [] {
            return std::unique_ptr<cBlockControlMask>(
                new CameraLibrary::cBlockControlUSBBurst(new RecordingBridge(), 640, 480, 3));
        },
    };
    // The steps build on each other, so their order matters: a step starts from the mask the
    // previous one left.
    const struct {
        const char* name;
        std::function<void(cBlockControlMask&)> change;
    } steps[] = {
        {"new", [](cBlockControlMask&) {}},
        {"requested, not sent", [](cBlockControlMask& m) { m.BlockRect(30, 30, 40, 40); }},
        {"sent", [](cBlockControlMask& m) { m.SendChanges(); }},
        {"disabled", [](cBlockControlMask& m) { m.Disable(); }},
        {"enabled", [](cBlockControlMask& m) { m.Enable(); }},
        {"unblocked, not sent", [](cBlockControlMask& m) { m.UnblockRect(30, 30, 40, 40); }},
        {"unblocked and sent", [](cBlockControlMask& m) { m.SendChanges(); }},
        {"a border block sent", [](cBlockControlMask& m) {
             m.SetBlock(0, 159, true);
             m.SendChanges();
         }},
        {"cleared", [](cBlockControlMask& m) { m.Clear(); }},
    };
    for (Make make : variants) {
        std::unique_ptr<cBlockControlMask> mask = make();
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            step.change(*mask);
            // The expected value comes from trying the pixels one by one, so a single step list
            // serves the three variants, including the burst one, whose IsBlocked stays false.
            bool blocked = false;
            for (int y = 0; y < 480 && !blocked; ++y)
                for (int x = 0; x < 640 && !blocked; ++x) blocked = mask->IsBlocked(x, y);
            EXPECT_EQ(mask->MayBlock(), blocked);
        }
    }
}

TEST(cBlockControlMask, CopyToAndCopyFromCheckTheSize) {
    Mask640 m;
    std::vector<unsigned char> blocks(214 * 160, 0);
    // A block's byte is at row * 214 + column. A value other than 0 sets the block, and CopyTo
    // gives it back as 1.
    blocks[214 * 3 + 5] = 7;
    m.mask.CopyFrom(blocks.data(), static_cast<int>(blocks.size()));
    EXPECT_TRUE(m.mask.IsRequested(5, 3));
    std::vector<unsigned char> out(5, 9);
    m.mask.CopyTo(out.data(), 5);
    EXPECT_EQ(out, std::vector<unsigned char>(5, 9)) << "a wrong size leaves the buffer";
    EXPECT_EQ(Blocks(m.mask)[214 * 3 + 5], 1);
    m.mask.CopyFrom(blocks.data(), 5);
    EXPECT_FALSE(m.mask.IsRequested(5, 3)) << "a wrong size clears the grid";
}

TEST(cBlockControlMask, AnEmptyGridEncodesAsOneZeroRunAndLoadingItAgainIsANoOp) {
    Mask640 m;
    m.mask.Encode();
    Core::cSerializer stored;
    m.mask.Save(stored);
    const int n = 27 * 160;
    // 26 bytes: a leading byte, four ints for width, height, block size and grid bytes, then one
    // run (value byte and int count) and a closing int.
    EXPECT_EQ(stored.Size(), 1 + 4 * 4 + 1 + 4 + 4);
    EXPECT_EQ(stored.ReadByte(), 1);
    EXPECT_EQ(stored.ReadInt(), 214);
    EXPECT_EQ(stored.ReadInt(), 160);
    EXPECT_EQ(stored.ReadInt(), 3);
    EXPECT_EQ(stored.ReadInt(), n);
    EXPECT_EQ(stored.ReadByte(), 0);
    EXPECT_EQ(stored.ReadInt(), n);
    EXPECT_EQ(stored.ReadInt(), 0xBEEF);
    stored.Rewind();
    EXPECT_FALSE(m.mask.Load(stored));
}

TEST(cBlockControlMask, RandomMasksRoundTripThroughTheStoredForm) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 20; ++trial) {
        Mask640 a, b;
        std::vector<unsigned char> blocks(214 * 160);
        const int density = trial % 4;  // empty, sparse, half, full
        // Density 1 sets about one block in 50 and density 2 about one in two; the fixed seed
        // repeats the same masks on each run.
        for (auto& block : blocks)
            block = density == 3 ? 1 : density == 0 ? 0 : (random() % (density == 1 ? 50 : 2)) == 0;
        a.mask.CopyFrom(blocks.data(), static_cast<int>(blocks.size()));
        a.mask.SendChanges();
        Core::cSerializer stored;
        a.mask.Save(stored);
        ASSERT_TRUE(b.mask.Load(stored));
        EXPECT_EQ(Blocks(b.mask), blocks) << "trial " << trial;
        EXPECT_TRUE(b.bridge->calls.empty()) << "loading sends nothing";
    }
}

// Stored forms of the 640 x 480 grid built by hand.
Core::cSerializer* Form(int n, const std::vector<unsigned char>& tokens) {
    // The caller owns the result. The fields follow the order in which Save writes them, but no
    // closing int is added, so these forms simply end after their tokens.
    auto* s = new Core::cSerializer();
    s->WriteByte(1);
    s->WriteInt(214);
    s->WriteInt(160);
    s->WriteInt(3);
    s->WriteInt(n);
    s->WriteBytes(tokens.data(), static_cast<int>(tokens.size()));
    return s;
}

TEST(cBlockControlMask, OutsideFormsStopAtTheirEndOrAtTheGrid) {
    const int n = 27 * 160;
    struct Case {
        const char* name;
        std::vector<unsigned char> tokens;
        int setByte;  // grid byte expected 0x5A, -1 none
    };
    // 0x00 and 0xFF open a run and are followed by a four-byte count, low byte first, while 0x5A
    // stands for itself as one grid byte. FF FF FF 7F is thus a count of 2147483647 against a grid
    // of 4320 bytes.
    const std::vector<Case> cases = {
        // a run with no count and nothing else: the stream ends, the grid stays free
        {"TruncatedRun", {0xFF}, -1},
        // one literal then the end: the rest is free
        {"ShortStream", {0x5A}, 0},
        // a run far longer than the grid is cut at N, then a literal never read
        {"OverlongRun", {0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x5A}, -1},
        // a zero-length run makes no progress but the stream still ends
        {"ZeroRuns", {0x00, 0, 0, 0, 0, 0x00, 0, 0, 0, 0, 0x5A}, 0},
    };
    for (const Case& c : cases) {
        Mask640 m;
        // Starts from a full mask, so a byte that Load fails to clear would show.
        m.mask.BlockRect(0, 0, 639, 479);
        std::unique_ptr<Core::cSerializer> form(Form(n, c.tokens));
        EXPECT_TRUE(m.mask.Load(*form)) << c.name;
        for (int i = 0; i < n; ++i) {
            const int x = (i % 27) * 8, y = i / 27;
            const bool expected = i == c.setByte;
            // 0x5A is 01011010 in binary. With the leftmost block in the top bit, block x is free
            // and x + 1 is set, so the test probes x + 1.
            if (m.mask.IsRequested(x + 1, y) != expected) {
                ADD_FAILURE() << c.name << ": grid byte " << i;
                break;
            }
        }
    }
}

TEST(cBlockControlMask, AFormOfAnotherGridSizeClearsTheMask) {
    Mask640 m;
    m.mask.BlockRect(0, 0, 30, 30);
    // The header claims 12 grid bytes instead of 4320. Unlike an ordinary load, this one reaches
    // the bridge, as a clear.
    std::unique_ptr<Core::cSerializer> form(Form(12, {0x00, 12, 0, 0, 0}));
    EXPECT_TRUE(m.mask.Load(*form));
    EXPECT_FALSE(m.mask.IsRequested(1, 1));
    EXPECT_EQ(m.bridge->calls, (std::vector<std::string>{"clear"}));
}

TEST(cBlockControlMask, ALoadedFormBecomesTheStoredFormAndDigest) {
    Mask640 source;
    Core::cSerializer a, b;
    source.mask.BlockRect(0, 0, 30, 30);
    source.mask.Encode();
    source.mask.Save(a);
    source.mask.BlockRect(300, 300, 330, 330);
    source.mask.Encode();
    source.mask.Save(b);

    Mask640 m;
    EXPECT_TRUE(m.mask.Load(a));
    EXPECT_TRUE(m.mask.Load(b));
    // The first Load has already read this form, so it must be rewound. Comparing with the first
    // form loaded instead of the latest would wrongly skip it.
    a.Rewind();
    EXPECT_TRUE(m.mask.Load(a)) << "A, B, A must end with A";
    EXPECT_TRUE(m.mask.IsRequested(1, 1));
    // Block 105 covers pixels 315 to 317, inside the rectangle that only b holds.
    EXPECT_FALSE(m.mask.IsRequested(105, 105));
    a.Rewind();
    EXPECT_FALSE(m.mask.Load(a)) << "the same form again is a no-op";

    Core::cSerializer saved;
    m.mask.Save(saved);
    EXPECT_EQ(Bytes(saved), Bytes(a)) << "Save after Load writes the loaded mask";
}

}  // namespace
