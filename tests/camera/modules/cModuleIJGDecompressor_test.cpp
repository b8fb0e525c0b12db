// Both MJPEG decoder modules against the same fixtures: camera packets made
// from gray images that libjpeg encoded with the host's tables.

#include "camera/modules/cModuleIJGDecompressor.h"

#include "camera/Frame.h"
#include "camera/JPEGQuantTables.h"
#include "camera/modules/cModuleIPPDecompressor.h"
#include "tests/camera/CameraTestSupport.h"
#include "tests/camera/modules/MJPEGTestImages.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace CameraLibrary;
using TarvexTest::Bytes;

// Lets a test choose the camera revision, which together with the frame's quality decides the
// quantisation table a decoder uses.
class RevisionCamera : public TarvexTest::TestCamera {
public:
    explicit RevisionCamera(int revision) { mRevision = revision; }
};

// The template's own table in natural order.
Bytes TemplateTable() {
    // The template stores its 64 table entries from offset 25 in zigzag order. The index gives the
    // zigzag position of each natural position, so entry i is fetched from 25 plus that position.
    Bytes table(64);
    for (int i = 0; i < 64; ++i) table[i] = MJPEGHeaderTemplate()[25 + JPEGZigzagIndex()[i]];
    return table;
}

// Each typed test is built once per decoder in Decoders, so both have to meet the same
// expectations. The manager is declared before the decoder and so outlives it.
template <typename Decoder>
class MJPEGDecoder : public testing::Test {
protected:
    TarvexTest::FakeCameraManager manager;
    Decoder decoder;
};

using Decoders = testing::Types<cModuleIJGDecompressor, cModuleIPPDecompressor>;
TYPED_TEST_SUITE(MJPEGDecoder, Decoders);

TYPED_TEST(MJPEGDecoder, DecodesCameraPacketsToTheEncodedPixels) {
    struct Case {
        int revision, quality;
        Bytes table;
    };
    const unsigned char* low = JPEGQuantTableLow();
    const unsigned char* medium = JPEGQuantTableMedium();
    const unsigned char* high = JPEGQuantTableHigh();
    // Each row names the table that its revision and quality must lead to. At revision 21 the
    // qualities 20, 30 and 60 select the low, medium and template tables. Quality 60 at revision
    // 12 selects the high table instead, so neither number is enough alone.
    const Case cases[] = {{21, 20, Bytes(low, low + 64)},
                          {21, 30, Bytes(medium, medium + 64)},
                          {21, 60, TemplateTable()},
                          {26, 90, Bytes(high, high + 64)},
                          {12, 40, TemplateTable()},
                          {12, 60, Bytes(high, high + 64)}};
    const int width = 64, height = 48;
    const Bytes gray = TarvexTest::GrayTestImage(width, height);
    for (const Case& c : cases) {
        const Bytes jpeg = TarvexTest::EncodeJPEG(gray, width, height, c.table.data());
        // JPEG loses detail, so the reference is libjpeg's decoding of the complete stream and not
        // the gray image it was made from.
        const Bytes expected = TarvexTest::DecodeWithLibjpeg(jpeg);
        // The decoder is given the scan data and has to supply the table itself. A wrong choice
        // would scale the coefficients differently and change the pixels.
        const Bytes packet = TarvexTest::ScanData(jpeg);
        RevisionCamera camera(c.revision);
        auto frame = std::make_unique<Frame>();
        frame->SetMJPEGQuality(c.quality);
        EXPECT_TRUE(this->decoder.OnPacket(&camera, packet.data(), int(packet.size()),
                                           frame.get(), width, height));
        ASSERT_EQ(frame->ImageDataSize(), width * height);
        EXPECT_EQ(Bytes(frame->ImageData(), frame->ImageData() + width * height), expected)
            << "revision " << c.revision << " quality " << c.quality;
        EXPECT_FALSE(frame->IsImageBlank());
    }
}

TYPED_TEST(MJPEGDecoder, MalformedPacketsLeaveTheImageClear) {
    const int width = 64, height = 48;
    const Bytes gray = TarvexTest::GrayTestImage(width, height);
    const Bytes good = TarvexTest::ScanData(TarvexTest::EncodeJPEG(gray, width, height, nullptr));
    const Bytes huge(2 * 1024 * 1024, 0x11);
    struct Case {
        const char* name;
        const Bytes* packet;
        int length, width, height;
    };
    // Each row spoils one thing and keeps the rest valid, so a failure points to a single check.
    // The negative length goes with a good packet, for example, so only the length can be the
    // reason for clearing.
    const Case cases[] = {{"too large", &huge, int(huge.size()), width, height},
                          {"negative length", &good, -5, width, height},
                          {"no width", &good, int(good.size()), 0, height},
                          {"too high", &good, int(good.size()), width, 70000}};
    RevisionCamera camera(21);
    for (const Case& c : cases) {
        auto frame = std::make_unique<Frame>();
        frame->SetMJPEGQuality(60);
        // A good picture is decoded first. The frame is then known not to be blank, and the zeros
        // found later must come from the malformed packet's handling and not from a new frame.
        ASSERT_TRUE(this->decoder.OnPacket(&camera, good.data(), int(good.size()), frame.get(),
                                           width, height));
        ASSERT_FALSE(frame->IsImageBlank());
        // Keeps what the decoder prints about the bad packet out of the test log. The capture has
        // to end before the assertions below, which may leave the test early.
        testing::internal::CaptureStdout();
        // The return value is true for a malformed packet as well, so a caller learns of the
        // failure from the blank image and not from the result.
        EXPECT_TRUE(this->decoder.OnPacket(&camera, c.packet->data(), c.length, frame.get(),
                                           c.width, c.height))
            << c.name;
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(frame->IsImageBlank()) << c.name;
        const unsigned char* image = frame->ImageData();
        // Reads the pixels too, so that the test does not depend on IsImageBlank alone.
        for (int i = 0; i < frame->ImageDataSize(); ++i) ASSERT_EQ(image[i], 0) << c.name;
    }
}

TYPED_TEST(MJPEGDecoder, DecodesWithoutACamera) {
    const int width = 16, height = 16;
    const Bytes gray = TarvexTest::GrayTestImage(width, height);
    const Bytes jpeg = TarvexTest::EncodeJPEG(gray, width, height, TemplateTable().data());
    const Bytes packet = TarvexTest::ScanData(jpeg);
    auto frame = std::make_unique<Frame>();
    frame->SetMJPEGQuality(20);  // revision 0: the template's table up to 50
    this->decoder.OnPacket(nullptr, packet.data(), int(packet.size()), frame.get(), width, height);
    EXPECT_EQ(Bytes(frame->ImageData(), frame->ImageData() + width * height),
              TarvexTest::DecodeWithLibjpeg(jpeg));
}

TEST(cModuleIJGDecompressor, RefusesStreamsThatDoNotFitAGrayscaleDestination) {
    const Bytes gray = TarvexTest::GrayTestImage(32, 32);
    struct Case {
        const char* name;
        Bytes stream;
        int capacity;
        const char* message;
    };
    // The first stream has three colour components. The second is gray but needs 32 * 32 = 1024
    // bytes and is offered 1023, one too few.
    const Case cases[] = {
        {"colour", TarvexTest::EncodeJPEG(gray, 32, 32, nullptr, 3), 32 * 32,
         "Color JPG at other than 24bps\n"},
        {"larger than the destination", TarvexTest::EncodeJPEG(gray, 32, 32, nullptr),
         32 * 32 - 1, "out of memory\n"}};
    for (const Case& c : cases) {
        Bytes out(c.capacity, 0xAB);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(cModuleIJGDecompressor::DecodeStream(c.stream.data(), int(c.stream.size()),
                                                          out.data(), c.capacity))
            << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
        // The buffer was filled with 0xAB beforehand, so equality shows that the refusal came
        // before a single byte was written.
        EXPECT_EQ(out, Bytes(c.capacity, 0xAB)) << c.name;
    }
}

TEST(cModuleIJGDecompressor, AFatalErrorAfterTheRowsWereWrittenClearsTheImage) {
    TarvexTest::FakeCameraManager manager;
    const int width = 64, height = 48;
    const Bytes gray = TarvexTest::GrayTestImage(width, height);
    const Bytes good = TarvexTest::ScanData(TarvexTest::EncodeJPEG(gray, width, height, nullptr));
    // A second start-of-image marker: the rows are filled in, then finishing
    // the stream fails.
    Bytes secondStart = good;
    secondStart.insert(secondStart.begin() + 20, {0xFF, 0xD8});
    cModuleIJGDecompressor decoder;
    auto frame = std::make_unique<Frame>();
    decoder.OnPacket(nullptr, good.data(), int(good.size()), frame.get(), width, height);
    ASSERT_FALSE(frame->IsImageBlank());
    // The same frame is used again, so rows of the good image and of the failed one must both be
    // gone afterwards. The result is still true, as for other packets that cannot be decoded.
    EXPECT_TRUE(decoder.OnPacket(nullptr, secondStart.data(), int(secondStart.size()),
                                 frame.get(), width, height));
    EXPECT_TRUE(frame->IsImageBlank());
    EXPECT_EQ(Bytes(frame->ImageData(), frame->ImageData() + width * height),
              Bytes(width * height, 0));
}

TEST(cModuleIJGDecompressor, AFatalErrorReturnsInsteadOfEndingTheProcess) {
    const Bytes garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0x12, 0x34};
    Bytes out(64);
    // libjpeg's default handler for fatal errors ends the process. Getting false back shows that
    // the decoder replaces it and returns to its caller.
    EXPECT_FALSE(
        cModuleIJGDecompressor::DecodeStream(garbage.data(), int(garbage.size()), out.data(), 64));
}

TEST(cModuleIJGDecompressor, OneBytePastTheInitialBufferGrowsItTo128KiB) {
    cModuleIJGDecompressor decoder;
    auto frame = std::make_unique<Frame>();
    // The size is 65,536 - 329 = 65,207 bytes. The first call passes one byte less, which with the
    // 329 comes to 65,535 and leaves the buffer as it is. The second passes them all, reaches
    // 65,536 and doubles it, so growth starts when the sum equals the capacity and not only when
    // it exceeds it.
    Bytes packet(64 * 1024 - 329, 0);
    EXPECT_EQ(decoder.WorkBufferCapacity(), 64 * 1024);
    testing::internal::CaptureStdout();
    decoder.OnPacket(nullptr, packet.data(), int(packet.size()) - 1, frame.get(), 8, 8);
    EXPECT_EQ(decoder.WorkBufferCapacity(), 64 * 1024);
    decoder.OnPacket(nullptr, packet.data(), int(packet.size()), frame.get(), 8, 8);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(decoder.WorkBufferCapacity(), 128 * 1024);
}

}  // namespace
