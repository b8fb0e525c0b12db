#include "app/core/cAppCore.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cApplicationModule.h"
#include "app/core/cModuleFactory.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/outputs/cStreamingService.h"
#include "core/cPersistentSettings.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeletonSolver.h"
#include "skeleton/ScopedLock.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/AppTestRigidBodies.h"
#include "tests/support/TempFolder.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tools/synthetic_scene/Walk.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

// Modules registered for every core of this program: two of type 42, so that
// ModuleByID shows that the first wins, and one whose source declines.
std::atomic<int> gModulesDeleted{0};

class TypedModule : public cApplicationModule {
public:
    TypedModule(const char* name, int type) : mName(name), mType(type) {}
    ~TypedModule() override { ++gModulesDeleted; }
    const char* Name() override { return mName; }
    int ModuleType() override { return mType; }

private:
    const char* mName;
    int mType;
};

class TypedSource : public cModuleSource {
public:
    TypedSource(const char* moduleClass, int type) : cModuleSource(moduleClass), mType(type) {}
    cApplicationModule* CreateModule() override {
        return mType < 0 ? nullptr : new TypedModule(ModuleClassName().c_str(), mType);
    }

private:
    int mType;
};

// Registered in an order other than the fixed one.
cModuleSource* const kSources[] = {
    new TypedSource("cModuleSynchronization", 42),
    new TypedSource("cModuleIdentify", -1),
    new TypedSource("cModuleHistory", 42),
    new TypedSource("cModuleVexoCalibration", 7),
};

class RecordingListener : public cAppCoreListener {
public:
    void OnDeviceListChanged() override { ++deviceList; }
    void OnCameraSettingsChanged() override { ++cameraSettings; }
    void OnCameraStateChanged() override { ++cameraState; }
    void OnFrameGroupReady() override { ++frameGroups; }
    void OnDeviceConnectionChanged() override { ++connections; }
    void OnDirectConnectedCameraRejected() override { ++directlyConnected; }
    std::atomic<int> directlyConnected{0};
    std::atomic<int> deviceList{0}, cameraSettings{0}, cameraState{0}, frameGroups{0},
        connections{0};
    int Total() const {
        return deviceList + cameraSettings + cameraState + frameGroups + connections;
    }
};

class cAppCoreTest : public ::testing::Test {
protected:
    // No buses: the core sees no devices.
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
};

TEST_F(cAppCoreTest, ListenerGetsNotificationsAndNullSilencesThem) {
    core->NotifyCameraSettingsChanged();  // the built-in listener: nothing to see
    RecordingListener listener;
    core->SetListener(&listener);
    core->NotifyCameraSettingsChanged();
    core->NotifyFrameGroupReady();
    core->OnDevicesArrived();
    EXPECT_EQ(listener.cameraSettings, 1);
    EXPECT_EQ(listener.cameraState, 1);
    EXPECT_EQ(listener.frameGroups, 1);
    EXPECT_EQ(listener.connections, 1);
    core->SetListener(nullptr);
    core->NotifyDevicesChanged();
    core->SetListener(&listener);
    const int before = listener.Total();
    core.reset();
    EXPECT_EQ(listener.Total(), before);
}

TEST_F(cAppCoreTest, ModulesFollowRegistrationOrderAndLookupTakesTheFirst) {
    ASSERT_EQ(core->ModuleCount(), 3);
    EXPECT_STREQ(core->ModuleAt(0)->Name(), "cModuleHistory");
    EXPECT_STREQ(core->ModuleAt(1)->Name(), "cModuleVexoCalibration");
    EXPECT_STREQ(core->ModuleAt(2)->Name(), "cModuleSynchronization");
    EXPECT_EQ(core->ModuleAt(3), nullptr);
    EXPECT_EQ(core->ModuleAt(-1), nullptr);
    EXPECT_EQ(core->ModuleByID(42), core->ModuleAt(0));
    EXPECT_EQ(core->FindModule(7), core->ModuleAt(1));
    EXPECT_EQ(core->ModuleByID(3), nullptr);
    const int deletedBefore = gModulesDeleted;
    core.reset();
    EXPECT_EQ(gModulesDeleted - deletedBefore, 3);
}

TEST_F(cAppCoreTest, ShutdownRestoresDefaultsAndStoredSettings) {
    // A stored display default that differs from the built-in one.
    {
        cDisplaySettings stored(false);
        stored.GridSize = 7.5;
    }  // saved to the store on destruction
    core->DisplaySettings().GridSize = 99.0;
    core->SetGroupThreadingEnabled(false);
    core->Shutdown();
    EXPECT_DOUBLE_EQ(core->DisplaySettings().GridSize, 7.5);
    EXPECT_TRUE(core->IsGroupThreadingEnabled());
    const cStreamingSettings& streaming = core->Streaming().Settings();
    EXPECT_EQ(streaming.multicastAddress, inet_addr("239.255.42.99"));
    EXPECT_EQ(streaming.commandPort, 1510);
    EXPECT_EQ(streaming.dataPort, 1511);

    EXPECT_FALSE(streaming.streamingEnabled);
    Core::cPersistentSettings::Instance()->ClearAll();
}

// Takes whose session folder can no longer be made cannot be saved when the core goes: the
// destructor says so and ends normally (an exception out of it ended the program).
TEST_F(cAppCoreTest, DestroyingTheCoreWithATakeThatCannotBeSavedEndsNormally) {
    TarvexTest::TempFolder folder;
    const std::string data = folder.Path() + "/data";
    ASSERT_TRUE(core->TakeManager()->SetDataFolder(MoCapCore::FilePath(data + "/")));
    MoCapCore::Take* take = core->TakeManager()->CreateTake("Walk", true);
    ASSERT_NE(take, nullptr);
    take->SetModified(true);
    ASSERT_TRUE(take->NeedsSave());
    std::filesystem::remove_all(data);
    std::ofstream(data) << "a file where the data folder was";
    testing::internal::CaptureStderr();
    core.reset();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be saved"), std::string::npos);
}

// A reset lets go of the cameras it holds (dropping only the count left them
// running on).
TEST_F(cAppCoreTest, AResetReleasesTheCamerasItHolds) {
    auto* device = new TarvexTest::AppTestCamera(31, 11, true);
    device->AddRef();  // the one the core takes over
    device->AddRef();  // the test's own
    ASSERT_NE(core->AddCameraDevice(device, true), nullptr);
    core->ResetToDefaults();
    EXPECT_EQ(core->CameraCount(), 0);
    EXPECT_EQ(device->RefCount(), 1) << "the core still holds the camera";
    device->Release();
}

// The frame worker's device rescan running while virtual cameras are made:
// each device becomes one camera of the core, never two.
TEST_F(cAppCoreTest, ARescanWhileACameraIsMadeLeavesOneCameraPerDevice) {
    std::atomic<bool> stop{false};
    std::thread rescans([&] {
        while (!stop.load()) {
            core->LockFrameProcessing();
            core->UpdateConnectedDevices();
            core->UnlockFrameProcessing();
        }
    });
    constexpr int kCameras = 24;
    for (int i = 0; i < kCameras; ++i) ASSERT_NE(core->CreateVirtualCamera(12, 7000 + i), nullptr);
    stop = true;
    rescans.join();
    ASSERT_EQ(core->CameraCount(), kCameras);
    std::set<int> devices;
    for (int i = 0; i < kCameras; ++i) devices.insert(core->CameraAt(i)->Device()->UID());
    EXPECT_EQ(devices.size(), static_cast<size_t>(kCameras));
}

// A camera the rescan finds joins the core's lists with its start-up settings
// (its peers' most common threshold), both under the device-list lock that the
// user interface reads them under: a reader holding that lock never finds the
// camera without them.
TEST_F(cAppCoreTest, ARescannedCameraIsReadWithItsStartupSettings) {
    TrackerCamera* peer = core->CreateVirtualCamera(12, 7100);
    ASSERT_NE(peer, nullptr);
    peer->SetThreshold(177);
    std::atomic<bool> stop{false};
    std::atomic<int> seenWithout{0};
    std::thread reader([&] {
        while (!stop.load()) {
            core->LockDeviceList();
            for (int i = 0; i < core->CameraCount(); ++i) {
                if (core->CameraAt(i)->Threshold() != 177) ++seenWithout;
            }
            core->UnlockDeviceList();
        }
    });
    constexpr int kFound = 12;
    for (int i = 0; i < kFound; ++i) {
        CameraLibrary::Camera* device = cameras.CreateVirtualCamera(12, false, 7200 + i);
        ASSERT_NE(device, nullptr);
        CameraLibrary::VirtualCameraInfo info;
        info.revision = 12;
        info.serial = 7200 + i;
        device->InitializeVirtual(info);
        device->SetInitialized();
        ASSERT_TRUE(cameras.AddCamera(device));
        core->LockFrameProcessing();
        core->UpdateConnectedDevices();
        core->UnlockFrameProcessing();
    }
    stop = true;
    reader.join();
    EXPECT_EQ(core->CameraCount(), kFound + 1);
    EXPECT_EQ(seenWithout.load(), 0) << "a camera was read before its start-up settings";
}

struct HubCase {
    const char* name;
    int revision;
    int hubType;
    int warnings;
};

class DirectlyConnectedCamera : public cAppCoreTest, public ::testing::WithParamInterface<HubCase> {};

// A revision-21 camera found by the rescan without a hub is warned of, once
// per connection; behind a hub, or another revision, it is not.
TEST_P(DirectlyConnectedCamera, IsWarnedOfOncePerConnection) {
    RecordingListener listener;
    core->SetListener(&listener);
    CameraLibrary::Camera* device = cameras.CreateVirtualCamera(GetParam().revision, false, 4321);
    ASSERT_NE(device, nullptr);
    CameraLibrary::VirtualCameraInfo info;
    info.revision = GetParam().revision;
    info.serial = 4321;
    device->InitializeVirtual(info);
    device->SetInitialized();
    device->SetHubType(GetParam().hubType);
    ASSERT_TRUE(cameras.AddCamera(device));
    core->LockFrameProcessing();
    core->UpdateConnectedDevices();
    core->UpdateConnectedDevices();  // known by now: no second warning
    core->UnlockFrameProcessing();
    EXPECT_EQ(core->CameraCount(), 1);  // warned of, and still used
    EXPECT_EQ(listener.directlyConnected, GetParam().warnings);
    core->SetListener(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Hubs, DirectlyConnectedCamera,
                         ::testing::Values(HubCase{"NoHub", 21, 0, 1},
                                           HubCase{"FirstHub", 21, 1, 0}, HubCase{"NewerHub", 21, 2, 0},
                                           HubCase{"OtherRevision", 12, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(cAppCoreTest, StartupIsNotCompleteRightAfterConstructionOrADeviceEvent) {
    EXPECT_FALSE(core->IsStartupComplete());
    core->OnDevicesRemoved();
    EXPECT_FALSE(core->IsStartupComplete());
}

TEST_F(cAppCoreTest, CircleTables) {
    EXPECT_FLOAT_EQ(core->CircleCos(0), 1.0f);
    EXPECT_NEAR(core->CircleSin(9), 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(core->CircleCos(9), -1.0f);
}

// Counts the rigid-body solves that the skeleton solver's hand-offs cause,
// keeping the numbers of the markers each one was given; the test waits for
// them (the solver runs on its own threads).
class ResidualWatch {
public:
    explicit ResidualWatch(cAppCore& core) : mCore(core) {
        core.ResidualMarkerListener()->SetOutputHook([this] { OnSolved(); });
    }
    ~ResidualWatch() { mCore.ResidualMarkerListener()->SetOutputHook({}); }
    bool WaitForSolves(int count) {
        std::unique_lock<std::mutex> guard(mMutex);
        return mChanged.wait_for(guard, std::chrono::seconds(30), [&] { return mSolves >= count; });
    }
    // The marker numbers of the last solve.
    std::set<int> LastNumbers() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mNumbers;
    }

private:
    // Under the residual-marker listener's lock, on the solver's thread.
    void OnSolved() {
        std::set<int> numbers;
        const cTrackableEngine& engine = *mCore.TrackableEngine();
        for (int i = 0; i < engine.FrameMarkerCount(); ++i)
            numbers.insert(MoCapCore::LegacyIDValue(engine.FrameMarker(i).label));
        std::lock_guard<std::mutex> guard(mMutex);
        mNumbers = std::move(numbers);
        ++mSolves;
        mChanged.notify_all();
    }

    cAppCore& mCore;
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mSolves = 0;          // guarded by mMutex
    std::set<int> mNumbers;   // guarded by mMutex
};

// The core's skeleton solver hands every delivered frame's markers, none
// held by a skeleton here, to the rigid-body engine.
TEST_F(cAppCoreTest, DeliveredMarkersReachTheRigidBodyEngine) {
    const std::vector<Eigen::Vector3d> positions = {{0, 0, 0}, {0.1, 0, 0}, {0, 0.06, 0}, {0.02, 0.03, 0.08}};
    cTrackable* body = TarvexTest::MakeRigidBody(positions, 5, false);
    core->TrackableEngine()->AddTrackable(body, false);
    ResidualWatch watch(*core);

    std::vector<std::unique_ptr<MoCapCore::RealMarker>> owned;
    MoCapCore::MarkerList markers;
    for (int i = 0; i < 4; ++i) {
        owned.push_back(std::make_unique<MoCapCore::RealMarker>(MoCapCore::MakeLegacyID(1, 10 + i), false));
        owned.back()->SetPositionKey(INT_MIN, MoCapCore::Vector3<float>(float(positions[i].x()) + 1.0f,
                                                                       float(positions[i].y()) + 0.5f,
                                                                       float(positions[i].z())));
        markers.push_back(owned.back().get());
    }
    for (int frame = 0; frame < 10; ++frame) {
        core->DeliverFrame(frame, &markers, true);
        ASSERT_TRUE(watch.WaitForSolves(frame + 1));
    }
    EXPECT_EQ(watch.LastNumbers(), (std::set<int>{10, 11, 12, 13}));
    core->ResidualMarkerListener()->Lock();
    const cTrackableFrameState state = body->CurrentState();
    core->ResidualMarkerListener()->Unlock();
    EXPECT_TRUE(state.tracked);
    EXPECT_NEAR(state.x, 1.0f, 1e-3);
    EXPECT_NEAR(state.y, 0.5f, 1e-3);
}

// A walking subject's skeleton in the core's solver, and a rigid body among
// the strays. Frames go the live way (group markers, live markers, delivery):
// from a second on, every visible marker of the subject in the live frame is
// held by its own skeleton marker, and exactly the strays go on to the rigid
// bodies, which track them.
TEST_F(cAppCoreTest, ASkeletonLabelsAWalkingSubjectsMarkersInTheLiveFrame) {
    SyntheticScene::WalkingSceneOptions options;
    options.strays = 4;
    const SyntheticScene::WalkingScene scene(SyntheticScene::SideBySideWalkers(1), options);
    ASSERT_DOUBLE_EQ(core->TimeManager()->FramePeriod(), 1.0 / options.rate_hz);
    core->SkeletonSolver()->AddSkeleton(
        SkeletonSolver::testing::BodySkeletonOf(1, scene.SubjectAt(0, 0)).release(), false);
    cTrackable* body = TarvexTest::MakeRigidBody(scene.Strays(), 9, false);
    core->ResidualMarkerListener()->Lock();
    core->TrackableEngine()->AddTrackable(body, false);
    core->ResidualMarkerListener()->Unlock();
    ResidualWatch watch(*core);

    // A marker's number in the live frame: the subject's marker number, and
    // 1000 on for the strays.
    std::set<int> strayNumbers;
    for (int i = 0; i < options.strays; ++i) strayNumbers.insert(1000 + i);
    SyncGroup& group = *core->CameraGroupAt(0);
    int visible = 0, labelled = 0, wrong = 0;
    for (int frame = 0; frame < 2 * 120; ++frame) {
        std::vector<TrackableFrameMarker> points;
        int stray = 0;
        for (const SyntheticScene::WalkMarker& m : scene.Frame(frame)) {
            TrackableFrameMarker point;
            point.x = float(m.position.x());
            point.y = float(m.position.y());
            point.z = float(m.position.z());
            point.size = float(m.diameter_m);
            point.pointFlags = m.subject < 0 ? 1000 + stray++ : m.number;
            points.push_back(point);
        }
        group.SetMarkers(points);
        core->ProcessFrameGroup(frame);
        ASSERT_TRUE(watch.WaitForSolves(frame + 1)) << "frame " << frame;
        if (frame < 120) continue;

        EXPECT_EQ(watch.LastNumbers(), strayNumbers) << "frame " << frame;
        std::map<int, int> holder;  // live marker number -> the track marker holding it
        SkeletonSolver::CSkeleton* skeleton = core->SkeletonSolver()->FindSkeleton(1);
        {
            SkeletonSolver::ScopedLock guard(skeleton->skeletonLock);
            for (int t = 0; t < skeleton->trackMarkers.GetSize(); ++t) {
                const SkeletonSolver::CTrackMarker* marker = skeleton->trackMarkers[t];
                const SkeletonSolver::sAssignmentRecord& record = marker->AssignmentRecord();
                if (record.assigned && record.frameMarker != nullptr)
                    holder[record.frameMarkerNumber] = marker->id;
            }
        }
        for (const cFrameMarker& marker : core->FrameMarkers()) {
            if (marker.ID >= 1000) {
                EXPECT_EQ(holder.count(marker.ID), 0u) << "stray " << marker.ID << " frame " << frame;
                continue;
            }
            ++visible;
            const auto found = holder.find(marker.ID);
            if (found == holder.end()) continue;
            if (found->second == ((1 << 16) | marker.ID)) {
                ++labelled;
            } else {
                ++wrong;
            }
        }
    }
    ASSERT_GT(visible, 0);
    EXPECT_GE(double(labelled) / visible, 0.99) << labelled << " of " << visible;
    EXPECT_EQ(wrong, 0);
    core->ResidualMarkerListener()->Lock();
    const bool tracked = body->CurrentState().tracked;
    core->ResidualMarkerListener()->Unlock();
    EXPECT_TRUE(tracked);
}

// The point cloud's residual is the mean residual per ray of the frame's
// reconstructed markers, of every camera group; a frame without markers has none.
TEST_F(cAppCoreTest, PointCloudResidualIsTheMeanOfTheFramesMarkers) {
    SyncGroup& group = *core->CameraGroupAt(0);
    std::vector<TrackableFrameMarker> points(3);
    const float residuals[3] = {0.002f, 0.004f, 0.009f};
    for (int i = 0; i < 3; ++i) {
        points[i].x = 0.1f * i;
        points[i].pointFlags = i + 1;
        points[i].residual = residuals[i];
    }
    group.SetMarkers(points);
    core->ProcessFrameGroup(0);
    EXPECT_NEAR(core->Statistics().pointCloudResidual, 0.005, 1e-7);
    group.SetMarkers({});
    core->ProcessFrameGroup(1);
    EXPECT_EQ(core->Statistics().pointCloudResidual, 0.0);
}

TEST(cAppCoreSingleton, TwoThreadsCreateOneCore) {
    CameraLibrary::CameraManager cameras{{}};
    std::atomic<cAppCore*> seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = cAppCore::Instance(); });
    std::thread b([&] { seen[1] = cAppCore::Instance(); });
    a.join();
    b.join();
    EXPECT_NE(seen[0].load(), nullptr);
    EXPECT_EQ(seen[0].load(), seen[1].load());
    delete seen[0].load();
}

}  // namespace
