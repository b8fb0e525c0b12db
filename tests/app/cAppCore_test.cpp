#include "app/cAppCore.h"

#include "app/cApplicationModule.h"
#include "app/cModuleFactory.h"
#include "app/cSkeletonResidualMarkerListener.h"
#include "core/cPersistentSettings.h"
#include "mocapcore/RealMarker.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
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
    const cStreamingState& streaming = core->StreamingState();
    EXPECT_EQ(streaming.multicastAddress, "239.255.42.99");
    EXPECT_EQ(streaming.commandPort, 1510);
    EXPECT_EQ(streaming.dataPort, 1511);
    EXPECT_EQ(streaming.vrpnPort, 3883);
    EXPECT_FALSE(streaming.streaming);
    Core::cPersistentSettings::Instance()->ClearAll();
}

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

// The solver stand-in hands every frame's markers to the rigid-body engine
// through the residual-marker listener.
TEST_F(cAppCoreTest, DeliveredMarkersReachTheRigidBodyEngine) {
    const float positions[4][3] = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.06f, 0}, {0.02f, 0.03f, 0.08f}};
    TrackableFrameMarker templ[4];
    for (int i = 0; i < 4; ++i) {
        templ[i].x = positions[i][0];
        templ[i].y = positions[i][1];
        templ[i].z = positions[i][2];
        templ[i].size = 0.014f;
    }
    auto* body = new cTrackable(4, templ, false);
    body->SetID(5);
    core->TrackableEngine()->AddTrackable(body, false);

    std::vector<std::unique_ptr<MoCapCore::RealMarker>> owned;
    MoCapCore::MarkerList markers;
    for (int i = 0; i < 4; ++i) {
        owned.push_back(std::make_unique<MoCapCore::RealMarker>(MoCapCore::MakeLegacyID(1, 10 + i), false));
        owned.back()->SetPositionKey(INT_MIN, MoCapCore::Vector3<float>(positions[i][0] + 1.0f,
                                                                       positions[i][1] + 0.5f,
                                                                       positions[i][2]));
        markers.push_back(owned.back().get());
    }
    for (int frame = 0; frame < 10; ++frame) core->DeliverFrame(frame, &markers, true);
    EXPECT_EQ(core->TrackableEngine()->FrameMarkerCount(), 4);
    const cTrackableFrameState& state = body->CurrentState();
    EXPECT_TRUE(state.tracked);
    EXPECT_NEAR(state.x, 1.0f, 1e-3);
    EXPECT_NEAR(state.y, 0.5f, 1e-3);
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
