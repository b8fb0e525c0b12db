/*
 * Checks the IPP decompressor against two references. Scan data sent through OnPacket must give
 * the same frame as the IJG decompressor makes from the same packet, and a whole JPEG passed to
 * DecodeStream must give the bytes libjpeg gives. The second test also pins that a destination too
 * small for the image is refused and left untouched.
 */
#include "camera/modules/cModuleIPPDecompressor.h"

#include "camera/Frame.h"
#include "camera/modules/cModuleIJGDecompressor.h"
#include "tests/camera/modules/MJPEGTestImages.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace CameraLibrary;
using TarvexTest::Bytes;

TEST(cModuleIPPDecompressor, An832By832ImageDecodesWithItsPaddingLikeTheFirstDecoder) {
    const int side = 832;
    const Bytes gray = TarvexTest::GrayTestImage(side, side);
    const Bytes jpeg = TarvexTest::EncodeJPEG(gray, side, side, nullptr);
    const Bytes packet = TarvexTest::ScanData(jpeg);
    auto a = std::make_unique<Frame>();
    auto b = std::make_unique<Frame>();
    // OnPacket takes no quality argument, so both frames must be given the same one beforehand for
    // their pixels to be comparable.
    a->SetMJPEGQuality(60);
    b->SetMJPEGQuality(60);
    cModuleIPPDecompressor ipp;
    cModuleIJGDecompressor ijg;
    // The libjpeg default table at quality 75 is not the host's, so the pixels
    // differ from the encoder's; both decoders still agree on them.
    ipp.OnPacket(nullptr, packet.data(), int(packet.size()), a.get(), side, side);
    ijg.OnPacket(nullptr, packet.data(), int(packet.size()), b.get(), side, side);
    ASSERT_EQ(a->ImageDataSize(), side * side);
    EXPECT_FALSE(a->IsImageBlank());
    EXPECT_EQ(Bytes(a->ImageData(), a->ImageData() + side * side),
              Bytes(b->ImageData(), b->ImageData() + side * side));
}

TEST(cModuleIPPDecompressor, RefusesAStreamLargerThanTheDestination) {
    const Bytes gray = TarvexTest::GrayTestImage(32, 32);
    const Bytes jpeg = TarvexTest::EncodeJPEG(gray, 32, 32, nullptr);
    cModuleIPPDecompressor decoder;
    // One byte short of the 1024 pixels; the 0xAB fill shows that a refused decode writes nothing.
    Bytes out(32 * 32 - 1, 0xAB);
    EXPECT_FALSE(decoder.DecodeStream(jpeg.data(), int(jpeg.size()), out.data(), int(out.size())));
    EXPECT_EQ(out, Bytes(32 * 32 - 1, 0xAB));
    Bytes fits(32 * 32);
    EXPECT_TRUE(decoder.DecodeStream(jpeg.data(), int(jpeg.size()), fits.data(), int(fits.size())));
    EXPECT_EQ(fits, TarvexTest::DecodeWithLibjpeg(jpeg));
}

}  // namespace
