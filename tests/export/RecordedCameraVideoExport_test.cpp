// Camera video of a take recorded from emulated Ethernet cameras that film a
// synthetic scene, one camera of them in MJPEG mode: the export writes that
// camera's recorded frames, which ffprobe reads back.

#include "export/CameraVideoExport.h"

#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "mocapcore/TimeManager.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/EmulatedSceneCameras.h"
#include "tests/export/ExportTestTake.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

namespace E = TarvexEmulator;

const TarvexTest::AppTestEnvironment kEnvironment;

constexpr int kMJPEG = 6;

// The number of video frames ffprobe counts in the file, -1 when it finds no
// video stream.
int FramesReadByFfprobe(const std::string& path) {
    // With -count_frames ffprobe decodes the stream and counts what it gets instead of relying on
    // the container's header. The csv=p=0 format prints the bare number, and the quotes keep a
    // path with blanks in one piece.
    const std::string out = TarvexTest::RunCommand(std::string(TARVEX_FFPROBE) +
                                                   " -v error -count_frames -select_streams v:0 -show_entries "
                                                   "stream=nb_read_frames -of csv=p=0 '" + path + "'");
    try {
        // stoi stops at the line end after the number. Empty output or "N/A" makes it throw, which
        // becomes -1.
        return std::stoi(out);
    } catch (const std::exception&) {
        return -1;
    }
}

TEST(RecordedCameraVideoExport, AnMJPEGCameraOfARecordedTakeExportsItsFramesLiveAndInEditMode) {
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(29);
    // The source is stored beyond this statement, so the lambda holds its own copy of subnet. It
    // has to be set before the adapters are looked at below.
    CameraLibrary::SetNetworkAdapterSource([subnet] {
        return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    auto scene = TarvexTest::FourCameraScene(33, {{-0.3, 1.0, 0.0}, {0.3, 1.2, 0.2}});
    E::SceneCameraRigOptions options;
    options.subnet = subnet;
    options.maxStreamRate = 100;
    E::SceneCameraRig rig(scene, options);
    ASSERT_TRUE(rig.Start());
    TarvexTest::TempFolder folder("tarvex-recorded-video");
    {
        // The manager and the core live in this inner block so that both are gone before the
        // Ethernet input they use is destroyed after it.
        CameraLibrary::InputManagerEthernet* ethernet = CameraLibrary::InputManagerEthernet::Instance();
        CameraLibrary::CameraManager manager({ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        std::unique_ptr<cAppCore> core{new cAppCore()};
        core->SetGroupThreadingEnabled(false);
        TarvexTest::UseSceneCameras(*core, *scene);
        // A fatal assertion inside a helper returns only from that helper, so the test has to ask
        // here whether to go on.
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        CameraLibrary::Camera* video = core->CameraAt(0)->Device();
        video->SetVideoType(kMJPEG);
        core->StartAllDevices();
        // The mode change travels to the camera as a command and takes effect later. Recording
        // waits for the reported mode and an empty queue, since frames of another type would not
        // be counted below.
        ASSERT_TRUE(TarvexTest::Eventually(
            [&] { return video->VideoType() == kMJPEG && video->IsCommandQueueEmpty(); }));

        core->TimeManager()->StartRecording();
        auto* take = dynamic_cast<cTake*>(core->TakeManager()->CurrentTake());
        ASSERT_NE(take, nullptr);
        // Recorded frames that hold the MJPEG camera's frame.
        int videoFrames = 0;
        TarvexTest::RecordCompleteFrames(*core, *take, 40, 4, [&](int recorded) {
            const cTimelineFrame* frame = take->Timeline()->TrackAt(0)->FrameAtIndex(recorded);
            for (int i = 0; i < frame->Count(); ++i)
                if (frame->FrameAt(i)->CameraSerial() == video->Serial() && frame->FrameAt(i)->Type() == kMJPEG)
                    ++videoFrames;
            return true;
        });
        core->TimeManager()->GoLive();
        // Without this floor the later checks could pass on nothing: with no video frames their
        // bound would be -2, which even the -1 for an unreadable file meets.
        ASSERT_GE(videoFrames, 20);
        ASSERT_TRUE(take->HasVideoData());

        std::string error;
        const std::string live = folder.PathOf("live.avi");
        ASSERT_TRUE(ExportCameraVideo(*core, live, take->ID(), 1, nullptr, &error)) << error;
        // The last frame of the range is not written.
        EXPECT_GE(FramesReadByFfprobe(live), videoFrames - 2) << "exported live";

        // This leaves live mode, so the second export runs with the same arguments on the same
        // take and only the mode differs.
        core->TimeManager()->Pause(false);
        const std::string edit = folder.PathOf("edit.avi");
        ASSERT_TRUE(ExportCameraVideo(*core, edit, take->ID(), 1, nullptr, &error)) << error;
        EXPECT_GE(FramesReadByFfprobe(edit), videoFrames - 2) << "exported in edit mode";
        core->TimeManager()->GoLive();
        // The core goes before the rig is killed, so the emulated cameras are still there while it
        // shuts down.
        core.reset();
        rig.Kill();
    }
    CameraLibrary::InputManagerEthernet::Destroy();
    // The adapter source is global; an empty one removes the test adapter for whatever runs next
    // in the process.
    CameraLibrary::SetNetworkAdapterSource({});
}

}  // namespace
