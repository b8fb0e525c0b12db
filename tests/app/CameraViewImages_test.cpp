#include "app/cameras/TrackerCamera.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/SyncGroupSettings.h"
#include "app/core/cAppCore.h"
#include "camera/Bitmap.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/FrameSegment.h"
#include "camera/cBlockControlMask.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// Counts the mask words that reach the device.
class CountingBridge : public CameraLibrary::cCameraBridge {
public:
    explicit CountingBridge(std::vector<int>* words) : mWords(words) {}
    void SendMaskWord(int wordIndex, int bits) override { mWords->push_back(wordIndex); }

private:
    std::vector<int>* mWords;
};

// A 320 x 240 camera with a mask of 8-pixel blocks (40 x 30).
class MaskedCamera : public TarvexTest::AppTestCamera {
public:
    MaskedCamera(int serial, bool ethernet, std::vector<int>* words)
        : AppTestCamera(serial, 11, ethernet, 320, 240) {
        SetMask(new CameraLibrary::cBlockControlMask(new CountingBridge(words), 320, 240, 8));
    }
    // The command thread applies the decimation; a test waits for it.
    void ApplyGrayscaleDecimation(int value) override {
        AppTestCamera::ApplyGrayscaleDecimation(value);
        std::lock_guard<std::mutex> guard(mMutex);
        mDecimationApplied.notify_all();
    }
    bool WaitForDecimation(int value) {
        std::unique_lock<std::mutex> guard(mMutex);
        return mDecimationApplied.wait_for(guard, std::chrono::seconds(10),
                                           [&] { return GrayscaleDecimation() == value; });
    }

private:
    std::condition_variable mDecimationApplied;
};

class CameraViewImagesTest : public ::testing::Test {
protected:
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    std::vector<int> words;
    double now = 100.0;

    TrackerCamera* Camera(int serial, bool ethernet = true) {
        auto* camera = new TrackerCamera(*core, new MaskedCamera(serial, ethernet, &words));
        core->AddCamera(camera, true);
        camera->SetClock([this] { return now; });
        return camera;
    }

    std::vector<unsigned char> DeviceMask(TrackerCamera* camera) {
        std::vector<unsigned char> mask(40 * 30);
        camera->Device()->GetBlockingMask(mask.data(), static_cast<int>(mask.size()));
        return mask;
    }

    // A frame of the camera holding one object of the given runs (first
    // column, last column, row), handed over to the camera.
    void Feed(TrackerCamera* camera, const std::vector<std::array<int, 3>>& runs) {
        auto frame = std::make_unique<CameraLibrary::Frame>();
        frame->SetFrameType(0);
        frame->SetObjectCount(1);
        frame->SetSegmentCount(static_cast<int>(runs.size()));
        for (size_t i = 0; i < runs.size(); ++i) {
            CameraLibrary::FrameSegment* segment = frame->Segment(static_cast<int>(i));
            segment->Set(runs[i][0], runs[i][2], runs[i][1]);
            frame->Object(0)->AppendSegment(segment);
        }
        frame->AddRef();
        camera->ProcessFrame(frame.get());
        frames.push_back(std::move(frame));
    }
    std::vector<std::unique_ptr<CameraLibrary::Frame>> frames;

    void TearDown() override {
        core.reset();  // the cameras release their frames first
    }
};

struct LabelCase {
    const char* name;
    int syncIndex;
    bool ethernet;
    const char* number;
    const char* role;
};

class LabelTest : public CameraViewImagesTest, public ::testing::WithParamInterface<LabelCase> {};

// The label image holds exactly the name, number and role texts at their
// places, as the same texts drawn into a reference bitmap.
TEST_P(LabelTest, ShowsNameNumberAndRole) {
    const LabelCase& c = GetParam();
    TrackerCamera* camera = Camera(7, c.ethernet);
    camera->SetSyncIndex(c.syncIndex);
    camera->RenderLabelIfStale();
    CameraLibrary::Bitmap expected(512, 64, 0, 32);
    expected.Clear(0);
    expected.DrawTextLarge(0, 0, camera->Device()->Name(), 0xFFFFFF);
    expected.DrawTextLarge(64, 32, c.number, 0xFFFFFF);
    expected.DrawTextLarge(128, 32, c.role, 0xFFFFFF);
    const CameraImage* label = camera->LabelImage();
    ASSERT_NE(label, nullptr);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 512; ++x)
            ASSERT_EQ(label->Bitmap().GetPixel(x, y), expected.GetPixel(x, y)) << x << ", " << y;
    EXPECT_EQ(camera->LabelTextWidth(0), 10 * static_cast<int>(std::strlen(camera->Device()->Name())));
    EXPECT_EQ(camera->LabelTextWidth(1), 10 * static_cast<int>(std::strlen(c.number)));
    EXPECT_EQ(camera->LabelTextWidth(2), 10 * static_cast<int>(std::strlen(c.role)));
    EXPECT_TRUE(label->Dirty());
}

INSTANTIATE_TEST_SUITE_P(Roles, LabelTest,
                         ::testing::Values(LabelCase{"Master", 1, false, "1", "Master (#1)"},
                                           LabelCase{"Slave", 3, false, "3", "Slave (#3)"},
                                           LabelCase{"Ethernet", 3, true, "3", "#3"},
                                           LabelCase{"NoSync", -1, true, "", "No Sync"}),
                         [](const ::testing::TestParamInfo<LabelCase>& info) { return info.param.name; });

TEST_F(CameraViewImagesTest, PaintingSetsOneBlockOnceAndCommitSendsItOnce) {
    TrackerCamera* camera = Camera(1);
    ASSERT_NE(camera->MaskImage(), nullptr);
    EXPECT_EQ(camera->MaskImage()->Width(), 40);
    EXPECT_EQ(camera->MaskImage()->Height(), 30);
    // (0.5, 0.25) of 320 x 240 is pixel (160, 60): block (20, 7).
    camera->PaintBlockingMask(0.5f, 0.25f, true);
    camera->PaintBlockingMask(0.5f, 0.25f, true);
    EXPECT_TRUE(camera->MaskChanged());
    EXPECT_TRUE(camera->IsMaskPixelSet(0.5f, 0.25f));
    EXPECT_TRUE(camera->IsMaskPixelSet(0.52f, 0.26f));   // (166, 62): same block
    EXPECT_FALSE(camera->IsMaskPixelSet(0.53f, 0.25f));  // (169, 60): next block
    EXPECT_EQ(camera->MaskImage()->At(20, 7), 255);
    EXPECT_EQ(DeviceMask(camera)[7 * 40 + 20], 1);
    camera->CommitBlockingMask();
    EXPECT_EQ(words.size(), 1u);
    EXPECT_FALSE(camera->MaskChanged());
    camera->CommitBlockingMask();  // nothing changed since
    EXPECT_EQ(words.size(), 1u);

    // Freeing it again changes the block back.
    camera->PaintBlockingMask(0.5f, 0.25f, false);
    EXPECT_FALSE(camera->IsMaskPixelSet(0.5f, 0.25f));
    EXPECT_EQ(DeviceMask(camera)[7 * 40 + 20], 0);
}

TEST_F(CameraViewImagesTest, PaintingInARotatedOrDecimatedViewChangesNothing) {
    TrackerCamera* camera = Camera(1);
    camera->SetViewRotation(90.0f);
    camera->PaintBlockingMask(0.5f, 0.5f, true);
    EXPECT_FALSE(camera->MaskChanged());
    camera->SetViewRotation(0.0f);
    camera->Device()->SetVideoType(1);
    camera->Device()->SetGrayscaleDecimation(2);
    ASSERT_TRUE(static_cast<MaskedCamera*>(camera->Device())->WaitForDecimation(2));
    camera->PaintBlockingMask(0.5f, 0.5f, true);
    EXPECT_FALSE(camera->MaskChanged());
    EXPECT_FALSE(camera->IsMaskPixelSet(0.5f, 0.5f));
    for (unsigned char block : DeviceMask(camera)) ASSERT_EQ(block, 0);
}

TEST_F(CameraViewImagesTest, ClearBlockingClearsDeviceAndImageAndTheDigestFollows) {
    TrackerCamera* camera = Camera(1);
    const Core::cSha1Digest empty = [&] {
        Core::cSha1Digest d;
        d.Assign(camera->MaskDigest());
        return d;
    }();
    camera->PaintBlockingMask(0.1f, 0.1f, true);
    camera->CommitBlockingMask();
    camera->LoadMaskFromCamera();
    EXPECT_FALSE(camera->MaskDigest().Equals(empty));
    EXPECT_TRUE(camera->IsMaskPixelSet(0.1f, 0.1f));
    camera->ClearBlockingMask();
    EXPECT_FALSE(camera->IsMaskPixelSet(0.1f, 0.1f));
    for (unsigned char block : DeviceMask(camera)) ASSERT_EQ(block, 0);
    EXPECT_TRUE(camera->MaskDigest().Equals(empty));
}

TEST_F(CameraViewImagesTest, MaskEnableIsKeptPerVideoFamily) {
    TrackerCamera* camera = Camera(1);
    camera->Device()->SetVideoType(2);
    EXPECT_TRUE(camera->BlockingMaskEnabled());  // object flag starts on
    camera->SetBlockingMaskEnabled(false);
    EXPECT_FALSE(camera->Device()->IsBlockingMaskEnabled());
    camera->Device()->SetVideoType(6);
    EXPECT_FALSE(camera->BlockingMaskEnabled());  // image flag starts off
    camera->SetBlockingMaskEnabled(true);
    EXPECT_TRUE(camera->BlockingMaskEnabled());
    camera->Device()->SetVideoType(0);
    EXPECT_FALSE(camera->BlockingMaskEnabled());  // the object flag was turned off
    // Switching through the camera re-applies the flag of the new family.
    camera->SetVideoType(1, 0);
    EXPECT_TRUE(camera->Device()->IsBlockingMaskEnabled());
}

// Margin 6, block 8: a run 40..47 on row 17 blocks columns 3..7 of row 2;
// k = 0 grows it one row up and one down. The mask image follows only on
// the GUI thread's tick.
TEST_F(CameraViewImagesTest, BlockVisibleMarkersWidensRunsGrowsRowsAndHandsTheMaskToTheGuiTick) {
    TrackerCamera* camera = Camera(1);
    camera->Device()->SetVideoType(2);
    camera->StartBlockVisibleMarkers(6, 6);
    EXPECT_EQ(camera->Device()->VideoType(), 0);
    for (int i = 0; i < 51; ++i) Feed(camera, {{40, 47, 17}});
    EXPECT_TRUE(camera->IsBlockingVisibleMarkers());  // 51 frames but no second yet
    now += 1.01;
    Feed(camera, {{40, 47, 17}});
    EXPECT_FALSE(camera->IsBlockingVisibleMarkers());
    std::vector<unsigned char> expected(40 * 30, 0);
    for (int row = 1; row <= 3; ++row)
        for (int column = 3; column <= 7; ++column) expected[row * 40 + column] = 1;
    const std::vector<unsigned char> mask = DeviceMask(camera);
    for (int i = 0; i < 40 * 30; ++i) ASSERT_EQ(mask[i] != 0, expected[i] != 0) << i % 40 << ", " << i / 40;

    // The frame thread left the image and the video type alone.
    EXPECT_EQ(camera->MaskImage()->At(5, 2), 0);
    EXPECT_EQ(camera->Device()->VideoType(), 0);
    core->RefreshCameraViewBitmaps();
    for (int i = 0; i < 40 * 30; ++i)
        ASSERT_EQ(camera->MaskImage()->At(i % 40, i / 40) != 0, expected[i] != 0) << i % 40 << ", " << i / 40;
    EXPECT_EQ(camera->Device()->VideoType(), 2);
}

TEST_F(CameraViewImagesTest, BlockVisibleMarkersInGrayscaleKeepsTheVideoType) {
    TrackerCamera* camera = Camera(1);
    camera->Device()->SetVideoType(1);
    camera->StartBlockVisibleMarkers(6, 6);
    EXPECT_EQ(camera->Device()->VideoType(), 1);
    for (int i = 0; i < 51; ++i) Feed(camera, {{0, 3, 0}});
    now += 2;
    Feed(camera, {{0, 3, 0}});
    core->RefreshCameraViewBitmaps();
    EXPECT_FALSE(camera->IsBlockingVisibleMarkers());
    EXPECT_EQ(camera->Device()->VideoType(), 1);
    EXPECT_NE(camera->MaskImage()->At(0, 0), 0);
}

// A disabled camera's frames reach nothing with their objects, "Block Visible
// Markers" included: its mask ends empty.
TEST_F(CameraViewImagesTest, BlockVisibleMarkersOfADisabledCameraBlocksNothing) {
    TrackerCamera* camera = Camera(1);
    camera->SetReconstructionMode(TrackerCamera::kDisabled);
    camera->StartBlockVisibleMarkers(6, 6);
    for (int i = 0; i < 51; ++i) Feed(camera, {{40, 47, 17}});
    now += 1.01;
    Feed(camera, {{40, 47, 17}});
    EXPECT_FALSE(camera->IsBlockingVisibleMarkers());
    for (unsigned char block : DeviceMask(camera)) ASSERT_EQ(block, 0);
}

// The frame thread loads the finished mask into the device while the GUI
// thread paints, sends and reads the mask: under ThreadSanitizer this shows
// any device mask operation left outside the camera's lock. The clock stays
// short of a second until the GUI thread has worked alongside the frames.
TEST_F(CameraViewImagesTest, BlockVisibleMarkersFinishesOnTheFrameThreadWhileTheGuiThreadPaints) {
    TrackerCamera* camera = Camera(1);
    std::atomic<double> clock{100.0};
    camera->SetClock([&clock] { return clock.load(); });
    camera->LoadMaskFromCamera();
    camera->StartBlockVisibleMarkers(6, 6);
    std::atomic<int> fed{0};
    // One frame handed over again and again (it belongs to no camera, so the
    // camera's release of it frees nothing).
    auto frame = std::make_unique<CameraLibrary::Frame>();
    frame->SetFrameType(0);
    frame->SetObjectCount(1);
    frame->SetSegmentCount(1);
    frame->Segment(0)->Set(40, 17, 47);
    frame->Object(0)->AppendSegment(frame->Segment(0));
    std::thread frameThread([&] {
        while (camera->IsBlockingVisibleMarkers()) {
            frame->AddRef();
            camera->ProcessFrame(frame.get());
            ++fed;
        }
    });
    // Paint and clear one block far from the object, send it and read the
    // device's mask back, over and over, while the frames come.
    int rounds = 0;
    auto guiRound = [&] {
        const bool set = rounds++ % 2 == 0;
        camera->PaintBlockingMask(0.9f, 0.9f, set);
        camera->CommitBlockingMask();
        camera->LoadMaskFromCamera();
    };
    while (fed < 60) guiRound();
    clock = 102.0;
    for (int i = 0; i < 20; ++i) guiRound();  // the frame thread finishes meanwhile
    frameThread.join();
    ASSERT_FALSE(camera->IsBlockingVisibleMarkers());
    core->RefreshCameraViewBitmaps();
    // The finished mask holds what the frames covered, in the device and in
    // the image.
    EXPECT_NE(camera->MaskImage()->At(5, 2), 0);
    EXPECT_NE(DeviceMask(camera)[2 * 40 + 5], 0);
    frames.push_back(std::move(frame));  // the camera still holds it
}

// Cameras leave the core on another thread (a device unplugged) while the
// GUI thread clears and sends every camera's mask: the walk over the cameras
// holds the device list, so no camera is freed under it (ASan) and the list
// is not read while it changes (ThreadSanitizer).
TEST_F(CameraViewImagesTest, MasksOfAllCamerasAreClearedAndSentWhileCamerasLeave) {
    constexpr int kCount = 12;
    for (int i = 0; i < kCount; ++i) Camera(20 + i)->PaintBlockingMask(0.5f, 0.5f, true);
    std::atomic<bool> go{false}, gone{false};
    // Only this thread changes the list, so it reads the count without lock.
    std::thread unplug([&] {
        while (!go) std::this_thread::yield();
        while (core->CameraCount() > 0) core->RemoveCamera(core->CameraCount() - 1, true);
        gone = true;
    });
    go = true;
    do {
        core->CommitBlockingMasks();
        core->ClearAllBlockingMasks();
    } while (!gone);
    unplug.join();
    EXPECT_EQ(core->CameraCount(), 0);
}

TEST_F(CameraViewImagesTest, ViewBitmapRefreshesOncePerFrameAndTheFocusPeakOnlyGrows) {
    TrackerCamera* camera = Camera(1);
    EXPECT_FALSE(camera->UpdateViewBitmap());  // no frame arrived
    EXPECT_EQ(camera->ViewImage(), nullptr);

    frames.push_back(TarvexTest::StripedFrame(camera->Device(), 2, 200));
    CameraLibrary::Frame* sharp = frames.back().get();
    camera->ProcessFrame(sharp);
    EXPECT_TRUE(camera->UpdateViewBitmap());
    EXPECT_FALSE(camera->UpdateViewBitmap());  // once per frame
    const CameraImage* image = camera->ViewImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 320);
    EXPECT_EQ(image->TextureWidth(), 512);
    EXPECT_EQ(image->At(2, 100), 200);
    EXPECT_EQ(image->At(1, 100), 0);
    EXPECT_EQ(camera->FrameWidth(), 320);
    EXPECT_EQ(camera->FrameHeight(), 240);

    // Focus mode: the marker sits at the top of its scale at the sharpest
    // frame, lower for a blurrier one, and the peak does not fall.
    camera->EnterFocusMode();
    auto markerRow = [&] {
        for (int y = 0; y < 240; ++y)
            if (camera->ViewImage()->At(320 - 70, y) == 0x8C) return y;  // the marker's fill
        return -1;
    };
    auto feed = [&](CameraLibrary::Frame* frame) {
        frame->AddRef();
        camera->ProcessFrame(frame);
        ASSERT_TRUE(camera->UpdateViewBitmap());
    };
    for (int i = 0; i < 8; ++i) feed(sharp);  // the measure settles
    const double peak = camera->FocusPeak();
    EXPECT_GT(peak, 1.0);
    const int top = markerRow();
    EXPECT_NEAR(top, 170, 12);
    frames.push_back(TarvexTest::StripedFrame(camera->Device(), 16, 200));
    CameraLibrary::Frame* blurred = frames.back().get();
    for (int i = 0; i < 8; ++i) feed(blurred);
    EXPECT_EQ(camera->FocusPeak(), peak);
    EXPECT_GT(markerRow(), top + 20);
}

}  // namespace
