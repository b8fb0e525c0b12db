// The packets of a spot image are those of the whole rendered image, byte for
// byte, frame after frame (the image is kept and only the spots' pixels are
// cleared and read).

#include "tools/device_emulator/FramePackets.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace E = TarvexEmulator;

TEST(SpotImage, PacketsEqualThoseOfTheRenderedImageFrameAfterFrame) {
    constexpr int kWidth = 120, kHeight = 90;
    E::FrameHeader header;
    header.frameCounter = 7;
    header.timeStampValid = true;
    // Spots inside, overlapping, on the edges and corners, balls, and none.
    const std::vector<std::vector<E::Blob>> frames = {
        {{30.0f, 20.0f, 4.0f, 255}, {33.5f, 22.0f, 3.0f, 180}, {90.0f, 60.0f, 6.0f, 200, true}},
        {{0.2f, 0.4f, 5.0f, 255}, {119.6f, 89.5f, 4.0f, 255}, {60.0f, 0.0f, 2.5f, 90, true}},
        {},
        {{10.0f, 80.0f, 8.0f, 255}, {12.0f, 82.0f, 2.0f, 255}, {-3.0f, 45.0f, 4.0f, 255}},
        {{64.3f, 44.7f, 12.0f, 140}},
    };
    E::SpotImage image(kWidth, kHeight);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const E::Bytes rendered = E::RenderImage(frames[f], kWidth, kHeight);
        image.Draw(frames[f]);
        EXPECT_EQ(image.Pixels(), rendered) << "frame " << f;
        for (int threshold : {0, 100, 250}) {
            EXPECT_EQ(E::PrecisionPacket(image, threshold, header),
                      E::PrecisionPacket(rendered, kWidth, kHeight, threshold, header))
                << "frame " << f << ", threshold " << threshold;
            EXPECT_EQ(E::SegmentPacket(image, threshold, header),
                      E::SegmentPacket(rendered, kWidth, kHeight, threshold, header))
                << "frame " << f << ", threshold " << threshold;
        }
    }
}

}  // namespace
