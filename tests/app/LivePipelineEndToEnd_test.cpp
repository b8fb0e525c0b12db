// The live road end to end, without hardware: eight emulated Ethernet cameras
// on loopback film one synthetic scene (free markers and a rigid body); the
// core discovers, settles and groups them, takes the scene's calibration,
// reconstructs, and its live markers and rigid body follow the scene's truth.

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/core/cModuleFactory.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "camera/Camera.h"
#include "camera/CameraManager.h"
#include "camera/Frame.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "core/cCalibrationData.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/AppTestRigidBodies.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tools/device_emulator/SceneCameras.h"
#include "tools/synthetic_scene/MarkerSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace E = TarvexEmulator;
namespace S = SyntheticScene;

const TarvexTest::AppTestEnvironment kEnvironment;

constexpr int kCameras = 8;
constexpr int kFreeMarkers = 10;

// One processed live frame as the modules saw it, with the frame id of the
// frame group it came from, how many cameras that group held, and the rigid
// body's state at that moment.
struct SeenFrame {
    int frameID = 0;
    int groupFrames = 0;
    cFrameMarkerList markers;
    cTrackableFrameState body;
    bool hasBody = false;
};

// Keeps every live frame while the test asks for them and wakes the test.
class LiveFrameRecorder : public cApplicationModule {
public:
    static inline std::atomic<LiveFrameRecorder*> sLatest{nullptr};
    LiveFrameRecorder() { sLatest = this; }
    ~LiveFrameRecorder() override {
        LiveFrameRecorder* self = this;
        sLatest.compare_exchange_strong(self, nullptr);
    }
    int ModuleType() override { return 901; }

    // Frame groups reach the modules before they are reconstructed; a frame id
    // delivered twice (a late camera's frame after a partial group) counts by
    // its last delivery, the one reconstructed last. Only object frames count:
    // the cameras take the switch to object mode through their command queues,
    // which a loaded machine works through late, and until then a camera sends
    // frames of the mode before, whose centroids the host finds in a drawn
    // image, a millimetre or so off.
    void OnFrameGroup(int frameID, int, int frameCount, CameraLibrary::Frame** frames) override {
        int objectFrames = 0;
        for (int i = 0; i < frameCount; ++i)
            if (frames[i]->FrameType() == CameraLibrary::kFrameObject) ++objectFrames;
        std::lock_guard<std::mutex> guard(mMutex);
        mGroupFrames[frameID] = objectFrames;
    }

    void OnFrame(double, int, cFrameMarkerList& markers) override {
        cAppCore* core = mCore.load();
        if (core == nullptr || !mRecording.load()) return;
        SeenFrame frame;
        frame.markers = markers;
        if (SyncGroup* group = core->CameraGroupAt(0)) frame.frameID = group->MarkersFrameID();
        {
            std::lock_guard<std::mutex> guard(mMutex);
            const auto found = mGroupFrames.find(frame.frameID);
            frame.groupFrames = found == mGroupFrames.end() ? 0 : found->second;
        }
        cSkeletonResidualMarkerListener& residual = *core->ResidualMarkerListener();
        residual.Lock();
        if (const cTrackable* body = core->TrackableEngine()->Trackable(0)) {
            frame.body = body->CurrentState();
            frame.hasBody = true;
        }
        residual.Unlock();
        std::lock_guard<std::mutex> guard(mMutex);
        if (frame.groupFrames == mGroupSize) ++mComplete;
        mFrames.push_back(std::move(frame));
        mChanged.notify_all();
    }

    // Starts keeping frames of core from now on (earlier ones are dropped); a
    // complete frame group holds groupSize frames.
    void Record(cAppCore* core, int groupSize) {
        std::lock_guard<std::mutex> guard(mMutex);
        mFrames.clear();
        mComplete = 0;
        mGroupSize = groupSize;
        mCore = core;
        mRecording = true;
    }
    void Stop() { mRecording = false; }
    // Waits until count frames of complete frame groups were kept; false
    // after the time-out.
    bool WaitForCompleteFrames(int count, std::chrono::seconds timeout = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> guard(mMutex);
        return mChanged.wait_for(guard, timeout, [&] { return mComplete >= count; });
    }
    std::vector<SeenFrame> Frames() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mFrames;
    }

private:
    std::atomic<cAppCore*> mCore{nullptr};
    std::atomic<bool> mRecording{false};
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<SeenFrame> mFrames;  // guarded by mMutex
    int mComplete = 0;               // guarded by mMutex
    int mGroupSize = 0;              // guarded by mMutex
    std::map<int, int> mGroupFrames;  // guarded by mMutex: frames per frame id
};

class RecorderSource : public cModuleSource {
public:
    RecorderSource() : cModuleSource("cModuleHistory") {}
    cApplicationModule* CreateModule() override { return new LiveFrameRecorder(); }
};
cModuleSource* const kRecorderSource = new RecorderSource();

// The main window's frame worker: waits up to 100 ms for the core's
// frame-group signal, then runs ProcessPendingFrames; the test waits on what
// each pass changed. It stays the core's listener until the core is gone: the
// core's threads raise notifications until its destructor has stopped them.
class FrameWorker : public cAppCoreListener {
public:
    explicit FrameWorker(cAppCore& core) : mCore(core) {
        mCore.SetListener(this);
        mThread = std::thread([this] { Loop(); });
    }
    ~FrameWorker() override { Stop(); }

    // Ends the worker's passes; the core may be deleted after this.
    void Stop() {
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        if (mThread.joinable()) mThread.join();
    }

    void OnFrameGroupReady() override {
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mSignalled = true;
        }
        mWake.notify_all();
    }

    // Waits until predicate holds after some pass of the worker.
    bool WaitUntil(const std::function<bool()>& predicate,
                   std::chrono::seconds timeout = std::chrono::seconds(30)) {
        std::unique_lock<std::mutex> guard(mMutex);
        return mPassed.wait_for(guard, timeout, predicate);
    }

private:
    void Loop() {
        std::unique_lock<std::mutex> guard(mMutex);
        while (!mStop) {
            mWake.wait_for(guard, std::chrono::milliseconds(100), [this] { return mSignalled || mStop; });
            mSignalled = false;
            guard.unlock();
            mCore.ProcessPendingFrames(false, true);
            guard.lock();
            mPassed.notify_all();
        }
    }

    cAppCore& mCore;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mPassed;
    bool mSignalled = false;  // guarded by mMutex
    bool mStop = false;       // guarded by mMutex
    std::thread mThread;
};

const Eigen::Vector3d kBodyCentre(0.1, 1.55, -0.1);

// Eight cameras round the volume, free markers moving below and a still
// rigid body of five markers above them.
std::shared_ptr<S::Scene> MakeScene(std::vector<Eigen::Vector3d>& bodyMarkers) {
    auto scene = std::make_shared<S::Scene>(23, 100.0);
    scene->AddCameraRing(kCameras, 4.0, 2.2, {0, 1, 0}, 1000,
                         E::EmulatedCameraIntrinsics(S::LensModel::Division),
                         E::EmulatedCameraIntrinsics(S::LensModel::Polynomial));
    S::Random random(5);
    bodyMarkers = S::MakeRigidTemplate(random, 5, 0.08, 0.03);
    for (Eigen::Vector3d& point : bodyMarkers) point += kBodyCentre;
    S::AddMarkerSet(*scene, bodyMarkers);
    scene->AddRandomMarkers(kFreeMarkers, {0, 0.9, 0}, {0.8, 0.35, 0.8}, 0.15);
    return scene;
}

// The scene's calibration as calibration data: written by a core of its own
// whose cameras carry the scene cameras' models, one group reconstructing.
// The residual is that of a good calibration: the emulated objects are exact,
// and a wide one lets rays of a marker passing behind another join it.
void WriteSceneCalibration(const S::Scene& scene, cCalibrationData& data) {
    CameraLibrary::CameraManager noBuses{{}};
    std::unique_ptr<cAppCore> core(new cAppCore());
    for (const S::SyntheticCamera& sceneCamera : scene.Cameras()) {
        const S::Intrinsics& lens = sceneCamera.GetIntrinsics();
        TrackerCamera* camera = core->AddCameraDevice(
            new TarvexTest::AppTestCamera(sceneCamera.Serial(), 11, true, lens.width, lens.height), true);
        ASSERT_NE(camera, nullptr);
        camera->SetCameraModel(sceneCamera.Model());
    }
    SyncGroup* group = core->CameraGroupAt(0);
    ASSERT_EQ(group->CameraCount(), kCameras);
    SyncGroupSettings settings = group->GetSettings();
    settings.enabled = 1;
    settings.residual = 2.0;
    group->ApplySettings(settings);
    core->WriteCalibrationData(data);
}

// Every scene marker of the frame's id has a live marker within 1 mm, and
// there is no live marker besides them.
void ExpectSceneMarkers(const S::Scene& scene, const SeenFrame& frame) {
    const std::vector<Eigen::Vector3d> truth = scene.MarkerPositions(scene.FrameTime(frame.frameID));
    EXPECT_EQ(frame.markers.size(), truth.size()) << "frame id " << frame.frameID;
    for (std::size_t m = 0; m < truth.size(); ++m) {
        double best = 1e9;
        for (const cFrameMarker& marker : frame.markers)
            best = std::min(best, (Eigen::Vector3d(marker.x, marker.y, marker.z) - truth[m]).norm());
        EXPECT_LT(best, 0.001) << "frame id " << frame.frameID << " marker " << m;
    }
}

class LivePipelineEndToEnd : public ::testing::Test {
protected:
    // Starts the emulated cameras on a subnet of their own, the camera manager
    // on its Ethernet bus, the core and its frame worker.
    void Start(bool groupThreads, int subnetSalt) {
        TarvexTest::UseTestPorts();
        scene = MakeScene(bodyMarkers);
        WriteSceneCalibration(*scene, calibration);
        const std::string subnet = TarvexTest::TestSubnet(subnetSalt);
        CameraLibrary::SetNetworkAdapterSource([subnet] {
            return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
        });
        E::SceneCameraRigOptions options;
        options.subnet = subnet;
        rig = std::make_unique<E::SceneCameraRig>(scene, options);
        ASSERT_TRUE(rig->Start());
        ethernet = CameraLibrary::InputManagerEthernet::Instance();
        cameras = std::make_unique<CameraLibrary::CameraManager>(
            std::vector<CameraLibrary::InputManager*>{ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        core.reset(new cAppCore());
        core->SetGroupThreadingEnabled(groupThreads);
        worker = std::make_unique<FrameWorker>(*core);
        recorder = LiveFrameRecorder::sLatest.load();
        ASSERT_NE(recorder, nullptr);
    }
    void TearDown() override {
        if (recorder) recorder->Stop();
        if (worker) worker->Stop();
        core.reset();
        worker.reset();
        if (rig) rig->Kill();
        cameras.reset();
        CameraLibrary::InputManagerEthernet::Destroy();
        CameraLibrary::SetNetworkAdapterSource({});
    }

    // Waits for the rescan to take every emulated camera into group 0, then
    // applies the scene's calibration and switches the group to object frames.
    void DiscoverAndCalibrate() {
        ASSERT_TRUE(worker->WaitUntil([&] { return core->CameraCount() == kCameras; }))
            << core->CameraCount() << " cameras";
        SyncGroup* group = core->CameraGroupAt(0);
        ASSERT_EQ(group->CameraCount(), kCameras);
        for (int i = 0; i < kCameras; ++i) EXPECT_NE(core->CameraBySerial(rig->Serial(i)), nullptr);
        core->ApplyCalibrationData(calibration, true);
        ASSERT_TRUE(group->HasReconstruction());
        group->SetVideoType(2);
        core->ResidualMarkerListener()->Lock();
        core->TrackableEngine()->AddTrackable(TarvexTest::MakeRigidBody(bodyMarkers, 1, true), false);
        core->ResidualMarkerListener()->Unlock();
        // The frames are checked from when every camera has sent the switch
        // (see LiveFrameRecorder::OnFrameGroup) and the body has been found: an
        // unfound body is looked for at every fifth solve only, and the
        // solver's threads solve fewer frames than arrive on a loaded machine.
        for (int i = 0; i < group->CameraCount(); ++i) {
            CameraLibrary::Camera* device = group->Camera(i)->Device();
            ASSERT_TRUE(TarvexTest::Eventually([&] { return device->VideoType() == 2 && device->IsCommandQueueEmpty(); }))
                << "camera " << device->Serial();
        }
        ASSERT_TRUE(TarvexTest::Eventually([&] {
            core->ResidualMarkerListener()->Lock();
            const bool tracked = core->TrackableEngine()->Trackable(0)->CurrentState().tracked;
            core->ResidualMarkerListener()->Unlock();
            return tracked;
        }));
    }

    // Keeps the next frames after a warm-up of a few, and checks count of them
    // made from complete frame groups against the scene: markers, and the
    // rigid body tracked at its place. A loaded machine delivers some frames
    // late, and the synchroniser then hands on partial groups, which cannot
    // show every marker.
    void ExpectFramesFollowTheScene(int count, int cameraCount = kCameras) {
        constexpr int kWarmUp = 10;
        recorder->Record(core.get(), cameraCount);
        ASSERT_TRUE(recorder->WaitForCompleteFrames(kWarmUp + count));
        std::vector<SeenFrame> frames = recorder->Frames();
        frames.erase(frames.begin(), frames.begin() + kWarmUp);
        const Eigen::Vector3d centroid = [&] {
            Eigen::Vector3d sum = Eigen::Vector3d::Zero();
            for (const Eigen::Vector3d& p : bodyMarkers) sum += p;
            return Eigen::Vector3d(sum / double(bodyMarkers.size()));
        }();
        int completeInARow = 0;
        int bodiesChecked = 0;
        for (const SeenFrame& frame : frames) {
            completeInARow = frame.groupFrames == cameraCount ? completeInARow + 1 : 0;
            if (frame.groupFrames != cameraCount) continue;
            ExpectSceneMarkers(*scene, frame);
            ASSERT_TRUE(frame.hasBody);
            // The solver's threads solve the body a little after the frame,
            // from this frame's markers or those of the one or two before. A
            // partial group before may lack some of the body's markers (the
            // body is lost for its solve), and its markers' errors reach a
            // millimetre or two: over the template's few centimetres they turn
            // it by up to 2 degrees. So the body is checked from the third
            // complete frame in a row on.
            if (completeInARow < 3) continue;
            ++bodiesChecked;
            EXPECT_TRUE(frame.body.tracked) << "frame id " << frame.frameID;
            EXPECT_LT((Eigen::Vector3d(frame.body.x, frame.body.y, frame.body.z) - centroid).norm(), 0.002)
                << "frame id " << frame.frameID;
            for (float angle : {frame.body.yaw, frame.body.pitch, frame.body.roll})
                EXPECT_NEAR(angle, 0.0f, 2.0f) << "frame id " << frame.frameID;
        }
        EXPECT_GT(bodiesChecked, 0);
    }

    std::shared_ptr<S::Scene> scene;
    std::vector<Eigen::Vector3d> bodyMarkers;
    cCalibrationData calibration;
    std::unique_ptr<E::SceneCameraRig> rig;
    CameraLibrary::InputManagerEthernet* ethernet = nullptr;
    std::unique_ptr<CameraLibrary::CameraManager> cameras;
    std::unique_ptr<cAppCore> core;
    std::unique_ptr<FrameWorker> worker;
    LiveFrameRecorder* recorder = nullptr;
};

// Group threads (the default) reconstruct. Then a camera that stops answering
// is dropped by the next rescan, and the other seven go on reconstructing
// every marker.
TEST_F(LivePipelineEndToEnd, OnGroupThreadsLiveMarkersAndTheRigidBodyFollowTheSceneAndALostCameraGoes) {
    Start(true, 3);
    if (HasFatalFailure()) return;
    DiscoverAndCalibrate();
    if (HasFatalFailure()) return;
    ExpectFramesFollowTheScene(40);
    if (HasFatalFailure()) return;

    const int lost = rig->Serial(kCameras - 1);
    rig->Emulator(kCameras - 1).Kill();
    ASSERT_TRUE(worker->WaitUntil([&] { return core->CameraCount() == kCameras - 1; }));
    EXPECT_EQ(core->CameraBySerial(lost), nullptr);
    EXPECT_EQ(core->CameraGroupAt(0)->CameraCount(), kCameras - 1);
    ExpectFramesFollowTheScene(10, kCameras - 1);
}

// The same with group threading off: the frame worker reconstructs.
TEST_F(LivePipelineEndToEnd, OnTheFrameWorkerLiveMarkersAndTheRigidBodyFollowTheScene) {
    Start(false, 5);
    if (HasFatalFailure()) return;
    DiscoverAndCalibrate();
    if (HasFatalFailure()) return;
    ExpectFramesFollowTheScene(40);
}

}  // namespace
