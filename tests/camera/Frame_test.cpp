/*
 * Covers what a Frame stores and what it draws: object list, image and packet buffers, telemetry,
 * sharpness and overlay. Two helpers build a virtual camera and a grayscale frame on it; tests
 * that use a camera first install a FakeCameraManager, whose time also becomes the frame's time
 * stamp on Reset. Drawing goes through DrawInfo into a Bitmap, which is compared with a stored
 * image or probed at single pixels. Frames get a bare camera pointer, so cameras are declared
 * before their frames.
 */
#include "camera/Frame.h"

#include "camera/Bitmap.h"
#include "camera/Camera.h"
#include "tests/camera/CameraTestSupport.h"
#include "tests/support/ImageFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

using CameraLibrary::Bitmap;
using CameraLibrary::Camera;
using CameraLibrary::Frame;
using TarvexTest::FakeCameraManager;
using TarvexTest::RgbImage;

// The size given here is what a frame falls back on when its image has no recorded size. Name and
// serial are fixed, so anything drawn from them is the same in each run.
std::unique_ptr<Camera> VirtualCamera(int width, int height, int cameraID = 0) {
    auto camera = std::make_unique<Camera>();
    CameraLibrary::VirtualCameraInfo info;
    std::snprintf(info.name, sizeof(info.name), "Cam 3");
    info.imageWidth = width;
    info.imageHeight = height;
    info.serial = 3;
    info.cameraID = cameraID;
    camera->InitializeVirtual(info);
    return camera;
}

// A grayscale frame of camera whose image holds pixels.
std::unique_ptr<Frame> GrayscaleFrame(Camera* camera, const std::vector<unsigned char>& pixels) {
    auto frame = std::make_unique<Frame>();
    frame->SetCamera(camera);
    frame->Reset();
    frame->SetFrameType(1);
    // Allocation must come first: SetImageData gets no length and copies into the buffer sized
    // here. A byte count alone records no width or height.
    frame->AllocateImage(static_cast<int>(pixels.size()), false);
    frame->SetImageData(pixels.data());
    return frame;
}

TEST(Frame, NewAndResetStates) {
    FakeCameraManager manager(42.5);
    // Before Reset a frame has type 101 and counts as corrupt; Reset makes it an empty type 0
    // frame.
    auto frame = std::make_unique<Frame>();
    EXPECT_EQ(frame->FrameType(), 101);
    EXPECT_TRUE(frame->IsCorrupt());
    EXPECT_EQ(frame->RefCount(), 0);
    EXPECT_EQ(frame->PacketData(), nullptr);
    EXPECT_EQ(frame->ImageData(), nullptr);
    // 1999 and 2000 are the two sides of the object limit; past it the accessor returns null.
    EXPECT_EQ(frame->Object(1999)->OwnerFrame(), frame.get());
    EXPECT_EQ(frame->Object(2000), nullptr);
    EXPECT_EQ(frame->Segment(4000), nullptr);
    frame->SetObjectCount(3);
    frame->Reset();
    EXPECT_EQ(frame->FrameType(), 0);
    EXPECT_FALSE(frame->IsCorrupt());
    EXPECT_TRUE(frame->IsEmpty());
    EXPECT_DOUBLE_EQ(frame->TimeStamp(), 42.5);
}

// The gap is filled from the end, so the order is not kept: X values 0, 1, 2, 3 become 0, 3, 2. A
// loop that removes while walking forward must look at the same index again.
TEST(Frame, RemoveObjectMovesTheLastOneIn) {
    auto frame = std::make_unique<Frame>();
    for (int i = 0; i < 4; ++i) frame->Object(i)->SetCentroid(static_cast<float>(i), 0, 1, 256);
    frame->SetObjectCount(4);
    frame->RemoveObject(1);
    ASSERT_EQ(frame->ObjectCount(), 3);
    EXPECT_FLOAT_EQ(frame->Object(1)->X(), 3.0f);
    frame->RemoveObject(2);  // the last one: nothing moves
    EXPECT_EQ(frame->ObjectCount(), 2);
    EXPECT_FLOAT_EQ(frame->Object(1)->X(), 3.0f);
    frame->RemoveObject(5);
    frame->RemoveObject(-1);
    EXPECT_EQ(frame->ObjectCount(), 2);
}

TEST(Frame, ImageAndPacketBuffers) {
    auto frame = std::make_unique<Frame>();
    frame->AllocateImage(16, true);
    ASSERT_EQ(frame->ImageDataSize(), 16);
    EXPECT_TRUE(frame->IsImageBlank());
    const unsigned char* first = frame->ImageData();
    std::vector<unsigned char> pixels(16, 7);
    frame->SetImageData(pixels.data());
    EXPECT_FALSE(frame->IsImageBlank());
    // The clear request is not carried out when the size already fits, so old pixels stay. A
    // caller that needs a blank image has to use ClearImage.
    frame->AllocateImage(16, true);  // same size: kept as it is
    EXPECT_EQ(frame->ImageData(), first);
    EXPECT_EQ(frame->ImageData()[5], 7);
    frame->ClearImage();
    EXPECT_TRUE(frame->IsImageBlank());
    EXPECT_EQ(frame->ImageData()[5], 0);

    const unsigned char packet[5] = {1, 2, 3, 4, 5};
    frame->SetPacketData(packet, 5);
    ASSERT_EQ(frame->PacketDataSize(), 5);
    EXPECT_EQ(frame->PacketData()[4], 5);
    // The array has only 5 bytes, so the length has to be refused before a byte is read. The
    // earlier packet stays in place.
    frame->SetPacketData(packet, Frame::kPacketCopyCapacity + 1);  // too long: not kept
    EXPECT_EQ(frame->PacketDataSize(), 5);
    frame->SetPacketData(nullptr, 0);
    EXPECT_EQ(frame->PacketData(), nullptr);
    EXPECT_EQ(frame->PacketDataSize(), 0);
}

TEST(Frame, TelemetryAndTimecode) {
    auto frame = std::make_unique<Frame>();
    frame->SetTimecode(0x04030201, 0x80000005u);
    EXPECT_FALSE(frame->Timecode().valid);  // telemetry flags not set yet
    // 0x0B is binary 1011: bits 0, 1 and 3 are set and bit 2 is clear.
    frame->SetTelemetryFlags(0x0B);
    const CameraLibrary::Timecode tc = frame->Timecode();
    EXPECT_TRUE(tc.valid);
    EXPECT_EQ(tc.Frames(), 1);
    EXPECT_EQ(tc.Seconds(), 2);
    EXPECT_EQ(tc.Minutes(), 3);
    EXPECT_EQ(tc.Hours(), 4);
    EXPECT_EQ(tc.Subframe(), 5);
    EXPECT_EQ(tc.timecodeFlag, 1);
    EXPECT_FALSE(frame->TelemetryBit2());
    EXPECT_TRUE(frame->TelemetryBit3());
    const int values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight values are offered but six are kept; index 6 then reads as 0.
    frame->SetTelemetryValues(8, values);
    EXPECT_EQ(frame->TelemetryValue(5), 6);
    EXPECT_EQ(frame->TelemetryValue(6), 0);
    frame->SetSyncValues(3, 400000, true);
    // 100,000,000 / 400,000 = 250. A period of 0 gives 0 below instead of a division by zero.
    EXPECT_FLOAT_EQ(frame->SyncInputFrequency(), 250.0f);
    frame->SetSyncValues(3, 0, false);
    EXPECT_FLOAT_EQ(frame->SyncInputFrequency(), 0.0f);
    EXPECT_FALSE(frame->HasHardwareTimeStamp());
    // Setting the tick rate alone is enough for a hardware time stamp to count as present.
    frame->SetHardwareTimeStampFrequency(1000000);
    EXPECT_TRUE(frame->HasHardwareTimeStamp());
}

// Reading the sharpness changes it: a call blends in the stored measure, so two calls on one image
// differ. Here the measure is 0.38 x 0.6 = 0.228, then 0.228 + 0.0912 = 0.3192, and the cube is
// returned.
TEST(Frame, SharpnessSmoothsTheEdgeMeasure) {
    FakeCameraManager manager;
    auto camera = VirtualCamera(40, 40);
    std::vector<unsigned char> stripes(40 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) stripes[y * 40 + x] = (x % 2) * 100;
    auto frame = GrayscaleFrame(camera.get(), stripes);
    // Rows 10..29, columns 11..29: 20 x 19 horizontal steps of 100.
    const double first = 38000.0 / 100000.0 * 0.6;
    EXPECT_NEAR(frame->Sharpness(), first * first * first, 1e-12);
    const double second = first + first * 0.4;  // new measure + 0.4 x the stored one
    EXPECT_NEAR(frame->Sharpness(), second * second * second, 1e-12);
    frame->SetFrameType(2);
    EXPECT_EQ(frame->Sharpness(), 0.0);
}

// An object frame with its numbers and status drawn, against the golden
// image kept in the tree. Set TARVEX_UPDATE_GOLDEN=1 to rewrite the golden
// image and TARVEX_TEST_IMAGE_DIR to also get a copy to look at.
TEST(Frame, OverlayMatchesTheGoldenImage) {
    FakeCameraManager manager(12.345);
    auto camera = VirtualCamera(320, 240, 4);
    camera->SetDrawImageStatus(true);
    camera->SetDrawObjectNumbers(true);
    camera->SetDisplayColor(0x40E0A0);
    auto frame = std::make_unique<Frame>();
    frame->SetCamera(camera.get());
    frame->Reset();
    frame->SetFrameType(2);
    frame->SetFrameID(7);
    // Away from the status texts: the left column ends near y 110, the right
    // one near y 70.
    const float objects[4][3] = {{60, 160, 30}, {160, 180, 200}, {260, 150, 12}, {230, 215, 3}};
    for (int i = 0; i < 4; ++i) {
        frame->Object(i)->Reset();
        frame->Object(i)->SetCentroid(objects[i][0], objects[i][1], objects[i][2], 256);
    }
    frame->SetObjectCount(4);
    frame->Segment(0)->Set(40, 130, 120);  // object frames draw their segments too
    frame->SetSegmentCount(1);

    Bitmap bitmap(320, 240, 0, 24);
    // Fills the bitmap with something other than black, so the check for a 0 background below
    // shows that DrawInfo clears it.
    bitmap.Clear(0x55);
    frame->DrawInfo(bitmap);
    RgbImage image{320, 240, std::vector<uint8_t>(320 * 240 * 3)};
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            const unsigned char* p = bitmap.Data() + y * bitmap.Stride() + x * 3;
            uint8_t* out = &image.rgb[(y * 320 + x) * 3];
            // The bitmap stores blue first and the image red first, so the outer bytes are
            // swapped.
            out[0] = p[2], out[1] = p[1], out[2] = p[0];
        }
    }
    // Written before the comparison, so the copy exists even when the test fails.
    if (const char* dir = std::getenv("TARVEX_TEST_IMAGE_DIR"))
        TarvexTest::WritePng(std::string(dir) + "/FrameOverlay.png", image);
    const std::string golden = TarvexTest::TestPath("TARVEX_CAMERA_TEST_DATA") + "/FrameOverlay.png";
    // With this variable set, the image is read back right after it was written, so the comparison
    // below cannot show a change in the drawing.
    if (std::getenv("TARVEX_UPDATE_GOLDEN")) {
        ASSERT_TRUE(TarvexTest::WritePng(golden, image));
    }

    RgbImage expected;
    ASSERT_TRUE(TarvexTest::ReadPng(golden, expected)) << golden;
    // The loop below indexes the expected bytes by the size of the drawn image, so a size mismatch
    // has to stop the test.
    ASSERT_EQ(expected.width, 320);
    ASSERT_EQ(expected.height, 240);
    int differing = 0;
    for (size_t i = 0; i < image.rgb.size(); ++i) differing += image.rgb[i] != expected.rgb[i];
    EXPECT_EQ(differing, 0);

    // Checks that hold whatever the glyph design: the cleared background,
    // the filled disc of object 1 (radius 7.98) and the segment, in the
    // display colour.
    auto colour = [&](int x, int y) {
        const unsigned char* p = bitmap.Data() + y * bitmap.Stride() + x * 3;
        return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    };
    EXPECT_EQ(colour(300, 230), 0u);
    // Offset (-6, 4) is 7.2 from the centre and so inside, as is 7, while 9 lies beyond the
    // radius.
    EXPECT_EQ(colour(160 - 6, 180 + 4), 0x40E0A0u);
    EXPECT_EQ(colour(160 + 7, 180), 0x40E0A0u);
    EXPECT_EQ(colour(160 + 9, 180), 0u);
    EXPECT_EQ(colour(40, 130), 0x40E0A0u);
    EXPECT_EQ(colour(120, 130), 0x40E0A0u);
    EXPECT_EQ(colour(121, 130), 0u);
}

// A decoder records the size of the image it allocates (a decimated grey-scale
// frame is smaller than the camera's imager); a plain byte count leaves it
// unknown, and the camera's frame size stands in.
TEST(Frame, TheImageSizeIsTheDecodersWhenItRecordedOne) {
    FakeCameraManager manager;
    auto camera = VirtualCamera(8, 4);
    auto frame = std::make_unique<Frame>();
    frame->SetCamera(camera.get());
    frame->SetFrameType(1);
    EXPECT_FALSE(frame->HasImageSize());
    EXPECT_EQ(frame->ImageWidth(), 8);

    frame->AllocateImage(4, 2, true);
    ASSERT_TRUE(frame->HasImageSize());
    EXPECT_EQ(frame->ImageDataSize(), 8);
    EXPECT_EQ(frame->ImageWidth(), 4);
    EXPECT_EQ(frame->ImageHeight(), 2);
    Frame copy;
    copy.CopyFrom(*frame);
    EXPECT_EQ(copy.ImageWidth(), 4);
    EXPECT_EQ(copy.ImageHeight(), 2);

    // A byte count alone: the size is the camera's again.
    frame->AllocateImage(8, false);
    // The 4 x 2 image also had 8 bytes, so the old width and height must go even when the buffer
    // size does not change.
    EXPECT_FALSE(frame->HasImageSize());
    EXPECT_EQ(frame->ImageWidth(), 8);
    EXPECT_EQ(frame->ImageHeight(), 4);
    frame->AllocateImage(4, 2, false);
    frame->FreeImage();
    EXPECT_FALSE(frame->HasImageSize());

    // Sizes that make no image leave none and record nothing.
    struct Bad {
        int width, height;
    };
    // 70000 x 70000 is 4,900,000,000, which wraps in 32 bits to the positive 605,032,704; a test
    // of the wrapped product alone would let it pass.
    for (const Bad& b : {Bad{0, 5}, Bad{5, 0}, Bad{-2, 3}, Bad{3, -2}, Bad{70000, 70000}}) {
        // Starts each case from a good image, so that a bad size is seen to drop it.
        frame->AllocateImage(4, 2, false);
        frame->AllocateImage(b.width, b.height, false);
        EXPECT_EQ(frame->ImageData(), nullptr) << b.width << " x " << b.height;
        EXPECT_EQ(frame->ImageDataSize(), 0) << b.width << " x " << b.height;
        EXPECT_FALSE(frame->HasImageSize()) << b.width << " x " << b.height;
    }
}

TEST(Frame, GrayscaleImageIsDrawnOnlyWhenItsSizeMatches) {
    FakeCameraManager manager;
    auto camera = VirtualCamera(8, 4);
    std::vector<unsigned char> pixels(32);
    for (int i = 0; i < 32; ++i) pixels[i] = static_cast<unsigned char>(i * 8);
    auto frame = GrayscaleFrame(camera.get(), pixels);
    Bitmap bitmap(8, 4, 0, 8);
    bitmap.Clear(0xEE);
    frame->DrawInfo(bitmap);
    // Row 2, column 3 is index 2 x 8 + 3 = 19.
    EXPECT_EQ(bitmap.GetPixel(3, 2), 19u * 8);

    // 31 bytes do not fill 8 x 4 = 32, so the image is skipped and the bitmap ends up black
    // instead of 0xEE.
    frame->AllocateImage(31, false);  // no longer the frame size
    bitmap.Clear(0xEE);
    camera->SetDrawImageStatus(true);
    frame->DrawInfo(bitmap);
    EXPECT_EQ(bitmap.GetPixel(7, 0), 0u);  // cleared to black
}

}  // namespace
