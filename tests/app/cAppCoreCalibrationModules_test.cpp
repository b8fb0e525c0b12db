/*
 * Records a short wanding run with two cameras, saves it as a timeline file and replays it in a
 * second core where only one of those cameras is connected. The stub module with ID 16 keeps the
 * frame groups it is given, so the test can compare them with what was recorded. The recording
 * core is gone before the replay starts, so the file is the only link between the two.
 */
#include "app/takes/Project.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "core/cSerializer.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/support/StubCalibrationModules.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;
// The call is what counts, not the stored value: as a namespace-scope initialiser it registers the
// stubs before a test creates a core and asks for module 16.
const bool kStubsRegistered = TarvexTest::RegisterStubCalibrationModules();

// A wanding run of three frame groups of two cameras, frame f of camera c
// holding c + f + 1 objects, saved as a timeline file.
std::string RecordWandingTimeline(const TarvexTest::TempFolder& folder) {
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core(new cAppCore());
    std::vector<TrackerCamera*> tracker;
    for (int serial : {61, 62}) tracker.push_back(core->AddCameraDevice(new TarvexTest::AppTestCamera(serial, 11, true), true));
    for (int f = 0; f < 3; ++f) {
        // Owns the frames past the call that receives their raw pointers, then frees them at the
        // end of this pass. The timeline is saved only after all of them are gone.
        std::vector<std::unique_ptr<CameraLibrary::Frame>> owned;
        std::vector<CameraLibrary::Frame*> frames;
        for (int c = 0; c < 2; ++c) {
            auto frame = std::make_unique<CameraLibrary::Frame>();
            frame->SetCamera(tracker[c]->Device());
            frame->SetFrameType(2);
            frame->SetObjectCount(c + f + 1);
            for (int i = 0; i < c + f + 1; ++i) frame->Object(i)->SetCentroid(100.0f + 10 * i, 200.0f, 9.0f, 256);
            frames.push_back(frame.get());
            owned.push_back(std::move(frame));
        }
        // The groups get the times 10.00, 10.01 and 10.02.
        core->AddCalibrationTimelineFrame(10.0 + f / 100.0, 2, frames.data());
    }
    Fennick::Project project(*core);
    const std::string path = folder.PathOf("wand.tim");
    EXPECT_EQ(project.SaveTimeline(path.c_str()), 0);
    return path;
}

TEST(cAppCoreCalibrationModules, ASavedWandingRunReplaysIntoTheSecondCalibrationModuleOnly) {
    TarvexTest::TempFolder folder{"replay"};
    const std::string path = RecordWandingTimeline(folder);

    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core(new cAppCore());
    core->AddCameraDevice(new TarvexTest::AppTestCamera(61, 11, true), true);  // 62 is not connected
    // The cast gives null if module 16 is absent or is not the stub, which the next check turns
    // into a clear failure.
    auto* replayed = dynamic_cast<TarvexTest::StubWandCalibrationModule2*>(core->ModuleByID(16));
    ASSERT_NE(replayed, nullptr);

    core->ReplayCalibrationTimeline(7, path.c_str());  // the first variant takes no replay
    core->ReplayCalibrationTimeline(16, folder.PathOf("missing.tim").c_str());
    EXPECT_TRUE(replayed->Groups().empty());
    EXPECT_EQ(core->CameraCount(), 1);

    core->ReplayCalibrationTimeline(16, path.c_str());
    const std::vector<TarvexTest::ReplayedFrameGroup> groups = replayed->Groups();
    ASSERT_EQ(groups.size(), 3u);
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(groups[f].frameIndex, f);
        EXPECT_EQ(groups[f].serials, (std::vector<int>{61, 62}));
        // Camera 61 has f + 1 objects and camera 62 one more, so group 1 must hold 2 and 3.
        // Differing counts would reveal swapped cameras or groups.
        EXPECT_EQ(groups[f].objectCounts, (std::vector<int>{f + 1, f + 2}));
    }
    // The camera that was not connected stands in as one virtual camera.
    EXPECT_EQ(core->CameraCount(), 2);
    ASSERT_NE(core->CameraBySerial(62), nullptr);
}

}  // namespace
