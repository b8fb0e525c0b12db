/*
 * Checks that the emulated cameras show what the synthetic scene says they see, first by comparing
 * blob lists directly and then end to end through the camera library. In the end-to-end tests a
 * rig streams on a test subnet, a CameraManager finds its cameras through the Ethernet input
 * manager, and each compared frame is held against the scene computed for the same frame id. The
 * frame id is therefore the only clock both sides share. The made-up network adapter has to be in
 * place before the cameras are searched for, and teardown goes from the cameras to the rig, the
 * manager, the input manager and the adapter source.
 */
#include "tools/device_emulator/SceneCameras.h"

#include "camera/CameraLibraryInfo.h"
#include "camera/CameraManager.h"
#include "camera/cCameraModule.h"
#include "camera/devices/CameraRev11.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "tests/camera/transport/EthernetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

namespace E = TarvexEmulator;
namespace S = SyntheticScene;
using namespace CameraLibrary;

// Two cameras facing each other across three markers that move slowly.
std::shared_ptr<S::Scene> TwoCameraScene() {
    auto scene = std::make_shared<S::Scene>(7, 100.0);
    scene->AddCameraRing(2, 4.0, 1.5, {0, 1, 0}, 1000,
                         E::EmulatedCameraIntrinsics(S::LensModel::Division),
                         E::EmulatedCameraIntrinsics(S::LensModel::Polynomial));
    const Eigen::Vector3d centres[] = {{-0.3, 1.0, 0.0}, {0.3, 1.3, 0.2}, {0.0, 0.7, -0.3}};
    // The markers move at 0.5, 0.6 and 0.7 Hz, out of step with each other, so their arrangement
    // changes from frame to frame and not only its place.
    for (int i = 0; i < 3; ++i) {
        S::MarkerTrack track;
        track.centre = centres[i];
        track.amplitude = {0.05, 0.05, 0.05};
        track.frequency_hz = 0.5 + 0.1 * i;
        scene->AddMarker(track);
    }
    return scene;
}

TEST(SceneBlobs, AreTheSceneCamerasObjectsWithAtLeastTheMinimumRadius) {
    auto scene = TwoCameraScene();
    S::FrameOptions options;
    options.distractors = 2;
    for (int camera = 0; camera < 2; ++camera) {
        for (int frame : {0, 37}) {
            // The scene is computed once here and once inside SceneBlobs, and the results are
            // compared index by index. This needs Frame to give the same objects, distractors
            // included, in the same order for the same frame and options.
            const auto expected = scene->Frame(frame, options)[camera].objects;
            const auto blobs = E::SceneBlobs(*scene, camera, frame, options, 2.5f);
            ASSERT_EQ(blobs.size(), expected.size());
            ASSERT_EQ(blobs.size(), 5u);  // every marker is in view, plus the distractors
            for (size_t i = 0; i < blobs.size(); ++i) {
                EXPECT_FLOAT_EQ(blobs[i].x, static_cast<float>(expected[i].x));
                EXPECT_FLOAT_EQ(blobs[i].y, static_cast<float>(expected[i].y));
                // The radius is that of a circle with the object's area. An area of 12.57 gives
                // 2.0, which is raised to the minimum of 2.5, while 28.27 gives 3.0 and stays.
                const double radius = std::sqrt(expected[i].area / 3.14159265358979);
                EXPECT_NEAR(blobs[i].radius, std::max(radius, 2.5), 1e-4);
            }
        }
    }
    EXPECT_TRUE(E::SceneBlobs(*scene, 2, 0).empty());  // no such camera
}

TEST(SceneBlobs, BallIsAUniformDiscOfItsProjectedRadius) {
    auto scene = TwoCameraScene();
    S::MarkerTrack ball;
    ball.centre = {0.0, 1.0, 0.0};
    ball.diameter_m = 0.002;  // smaller than the minimum radius would make a marker
    ball.ball = true;
    scene->AddMarker(ball);
    // Markers are numbered from zero in the order they are added, so the ball after the three
    // markers of the scene is number 3.
    const int number = scene->MarkerCount() - 1;
    EXPECT_TRUE(scene->IsBall(number));
    EXPECT_FALSE(scene->IsBall(0));
    // A number past the last marker is answered with false and is not an error.
    EXPECT_FALSE(scene->IsBall(number + 1));
    const auto objects = scene->Frame(0)[0].objects;
    const auto blobs = E::SceneBlobs(*scene, 0, 0, {}, 2.5f);
    ASSERT_EQ(blobs.size(), objects.size());
    for (size_t i = 0; i < blobs.size(); ++i) {
        // Only the blob that comes from the ball's marker number is a disc; the other markers keep
        // their usual spot.
        EXPECT_EQ(blobs[i].disc, objects[i].marker == number);
        if (!blobs[i].disc) continue;
        EXPECT_EQ(blobs[i].peak, E::kBallBrightness);
        // The minimum radius of 2.5 passed above does not apply to a ball, which keeps its
        // projected size however small.
        EXPECT_NEAR(blobs[i].radius, std::sqrt(objects[i].area / 3.14159265358979), 1e-4);
        // Drawn as a disc: uniform inside, nothing beyond its edge.
        const auto image = E::RenderImage({{100.0f, 100.0f, 6.0f, E::kBallBrightness, true}}, 200, 200);
        // Pixels are indexed as row * width + column. In row 100, column 104 is 4 pixels from the
        // centre and inside the radius of 6, while column 108 is 8 pixels away and outside it.
        EXPECT_EQ(image[100 * 200 + 104], E::kBallBrightness);
        EXPECT_EQ(image[100 * 200 + 108], 0);
    }
}

// Counts frames of every camera for waiting.
class FrameCounter : public cCameraListener {
public:
    // The count changes under the mutex, so that frames may be announced from other threads than
    // the one waiting.
    void OnFrameAvailable() override {
        std::lock_guard<std::mutex> guard(mMutex);
        ++mFrames;
        mChanged.notify_all();
    }
    // Returns as soon as the count differs from the one the caller read before emptying its frame
    // queues. A frame that arrives while the queues are being emptied has already changed the
    // count, so the wait ends at once and no wakeup is lost. The limit of 200 ms lets the caller's
    // loop look at its deadline even when no frame comes.
    void WaitForMore(int seen) {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait_for(lock, std::chrono::milliseconds(200), [&] { return mFrames != seen; });
    }
    int Frames() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mFrames;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mFrames = 0;
};

// Objects of a decoded frame against the scene's objects of that frame id.
void ExpectSceneObjects(Frame* frame, const std::vector<S::ImageObject>& expected,
                        double tolerance) {
    // A failed ASSERT leaves only this helper, so the calling test goes on and still releases the
    // frame.
    ASSERT_EQ(frame->ObjectCount(), static_cast<int>(expected.size()));
    for (const S::ImageObject& object : expected) {
        // Each scene object is matched with the nearest object of the frame, because the two lists
        // need not have the same order.
        double best = 1e9;
        for (int i = 0; i < frame->ObjectCount(); ++i) {
            best = std::min(best, std::hypot(frame->Object(i)->X() - object.x,
                                             frame->Object(i)->Y() - object.y));
        }
        EXPECT_LT(best, tolerance) << object.x << "," << object.y;
    }
}

TEST(SceneCameraRig, CamerasAreFoundAndSendWhatTheySeeOfTheSceneWithSharedFrameIds) {
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(9);
    // The library is shown a single adapter inside the rig's subnet, so the search for cameras
    // does not depend on the network adapters of the machine running the test.
    SetNetworkAdapterSource([subnet] {
        return std::vector<NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    auto scene = TwoCameraScene();
    E::SceneCameraRigOptions options;
    options.subnet = subnet;
    options.maxStreamRate = 25;
    E::SceneCameraRig rig(scene, options);
    ASSERT_TRUE(rig.Start());
    ASSERT_EQ(rig.Count(), 2);

    InputManagerEthernet* ethernet = InputManagerEthernet::Instance();
    {
        // The inner scope destroys the manager before InputManagerEthernet::Destroy is called
        // below, since the manager works with that input manager.
        CameraManager manager({ethernet}, CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        // Each host camera (referenced until the end), by the serial of its
        // scene camera.
        std::map<int, Camera*> cameras;
        // GetCamera answers once a camera is Initialized.
        std::set<int> taken;
        ASSERT_TRUE(TarvexTest::Eventually([&] {
            CameraList list(manager);
            for (int i = 0; i < list.Count(); ++i) {
                // GetCamera hands out a reference, and each camera is released once at the end.
                // Asking again for a camera already held would leave a reference over.
                if (taken.count(list[i].uid)) continue;
                if (Camera* camera = manager.GetCamera(list[i].uid)) {
                    taken.insert(list[i].uid);
                    // The serial is the key because the order in which cameras are found need not
                    // be their order in the rig.
                    cameras[camera->Serial()] = camera;
                }
            }
            return cameras.size() == 2u;
        }, std::chrono::seconds(30)));
        // The lookups below use operator[], which would insert a null pointer for a missing
        // serial.
        for (int i = 0; i < 2; ++i) ASSERT_EQ(cameras.count(rig.Serial(i)), 1u) << rig.Serial(i);

        FrameCounter counter;
        for (int i = 0; i < 2; ++i) {
            Camera* camera = cameras[rig.Serial(i)];
            // The listener is added before Start so that the first frames are counted too.
            camera->AddListener(&counter);
            camera->SetVideoType(kFrameObject);
            camera->Start();
        }

        // Object frames of both cameras until they share three frame ids;
        // every frame shows the scene at its frame id.
        std::set<int> ids[2];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Counts the frame ids seen from both cameras. Ids 4, 5, 7, 8 and 5, 6, 7, 8 share three.
        // set_intersection needs sorted input, which the sets provide.
        auto shared = [&] {
            std::vector<int> both;
            std::set_intersection(ids[0].begin(), ids[0].end(), ids[1].begin(), ids[1].end(),
                                  std::back_inserter(both));
            return both.size();
        };
        while (shared() < 3 && std::chrono::steady_clock::now() < deadline) {
            // The count is read before the queues are emptied; WaitForMore relies on this order.
            const int seen = counter.Frames();
            for (int i = 0; i < 2; ++i) {
                while (Frame* frame = cameras[rig.Serial(i)]->NextFrame()) {
                    if (frame->FrameType() == kFrameObject) {
                        SCOPED_TRACE(frame->FrameID());
                        // Object frames carry the coordinates themselves, so a thousandth of a
                        // pixel is enough here. The precision frames below get 0.3, as their
                        // centres are found again from grey pixels.
                        ExpectSceneObjects(frame, scene->Frame(frame->FrameID())[i].objects, 1e-3);
                        ids[i].insert(frame->FrameID());
                    }
                    frame->Release();
                    frame->Release();
                }
            }
            counter.WaitForMore(seen);
        }
        EXPECT_GE(shared(), 3u);

        // Precision frames are rendered from the same spots.
        Camera* first = cameras[rig.Serial(0)];
        first->SetVideoType(kFramePrecision);
        bool checked = false;
        // The second part may run up to 30 seconds past the first deadline, however long the first
        // part took.
        while (!checked && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(30)) {
            const int seen = counter.Frames();
            while (Frame* frame = first->NextFrame()) {
                // Object frames queued before the change of video type can still arrive; they are
                // released without being compared.
                if (!checked && frame->FrameType() == kFramePrecision) {
                    ExpectSceneObjects(frame, scene->Frame(frame->FrameID())[0].objects, 0.3);
                    checked = true;
                }
                frame->Release();
                frame->Release();
            }
            if (!checked) counter.WaitForMore(seen);
        }
        EXPECT_TRUE(checked);
        for (auto& [serial, camera] : cameras) {
            // The counter is a local object, so it is taken off each camera before it goes out of
            // scope.
            camera->RemoveListener(&counter);
            camera->Release();
        }
        rig.Kill();
    }
    InputManagerEthernet::Destroy();
    // Clears the made-up adapter so that later tests do not inherit it.
    SetNetworkAdapterSource({});
}

// A camera whose stream thread is kept from the CPU for a short while (here
// its frame source stalls once, for two frames' time) sends the frames it
// owes when it runs again: the host sees every frame id, none skipped. The
// emulator used to go on from the frame due at that moment, so a loaded
// machine made its cameras lose frames no camera loses.
TEST(SceneCameraRig, AStalledCameraSendsEveryFrameItOwes) {
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(33);
    SetNetworkAdapterSource([subnet] {
        return std::vector<NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    auto scene = TwoCameraScene();
    E::SceneCameraRigOptions options;
    options.subnet = subnet;
    // At 50 frames a second a frame takes 20 ms, so the stall of 45 ms below covers a little more
    // than two frames.
    options.maxStreamRate = 50;
    E::SceneCameraRig rig(scene, options);
    ASSERT_TRUE(rig.Start());
    // Minus one means that no frame has been asked for yet. Both values are atomic because the
    // frame source writes them while the test reads them.
    std::atomic<int> firstFrame{-1};
    std::atomic<bool> stalled{false};
    // The wrapper passes every request on to the scene's own frame source, so only the timing
    // changes and not the picture.
    rig.Emulator(0).SetFrameSource([source = E::SceneFrameSource(scene, 0), &firstFrame, &stalled](int frame) {
        int expected = -1;
        // The exchange succeeds only while firstFrame is still -1, so the first frame asked for is
        // kept. A failed exchange overwrites expected, which is why it is set anew in each call.
        firstFrame.compare_exchange_strong(expected, frame);
        // exchange returns the old value, so the sleep happens once even if the same frame is
        // asked for again.
        if (frame == firstFrame + 20 && !stalled.exchange(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(45));
        return source(frame);
    });

    InputManagerEthernet* ethernet = InputManagerEthernet::Instance();
    {
        CameraManager manager({ethernet}, CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        Camera* camera = nullptr;
        ASSERT_TRUE(TarvexTest::Eventually([&] {
            CameraList list(manager);
            for (int i = 0; i < list.Count() && !camera; ++i)
                if (Camera* found = manager.GetCamera(list[i].uid)) {
                    if (found->Serial() == rig.Serial(0)) {
                        camera = found;
                    } else {
                        // A camera that is not the one sought is given back at once, so repeated
                        // polling does not pile up references.
                        found->Release();
                    }
                }
            return camera != nullptr;
        }, std::chrono::seconds(30)));
        FrameCounter counter;
        camera->AddListener(&counter);
        camera->SetVideoType(kFrameObject);
        camera->Start();
        std::vector<int> ids;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Reads on until 20 frames after the stall. With a first frame of 12 the stall is at 32
        // and reading ends at 52.
        while ((ids.empty() || ids.back() < firstFrame + 40) && std::chrono::steady_clock::now() < deadline) {
            const int seen = counter.Frames();
            while (Frame* frame = camera->NextFrame()) {
                if (frame->FrameType() == kFrameObject) ids.push_back(frame->FrameID());
                frame->Release();
                frame->Release();
            }
            counter.WaitForMore(seen);
        }
        // Without a stall the check for gaps would prove nothing.
        EXPECT_TRUE(stalled);
        ASSERT_FALSE(ids.empty());
        EXPECT_GE(ids.back(), firstFrame + 40);
        std::vector<int> gaps;
        // Each id must be one more than the id before it. Ids 30, 31, 34 record a gap after 31,
        // and a repeated or late id counts as a gap too. The first id received need not be
        // firstFrame.
        for (std::size_t i = 1; i < ids.size(); ++i)
            if (ids[i] != ids[i - 1] + 1) gaps.push_back(ids[i - 1]);
        EXPECT_EQ(gaps, std::vector<int>{}) << "frames after these ids were not sent; the stall was at "
                                            << firstFrame + 20;
        camera->RemoveListener(&counter);
        camera->Release();
        rig.Kill();
    }
    InputManagerEthernet::Destroy();
    SetNetworkAdapterSource({});
}

}  // namespace
