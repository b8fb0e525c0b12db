// The marker trajectorizer and the marker history on the live path, without
// hardware: four emulated Ethernet cameras film a synthetic scene of three
// swinging markers; the core, with the modules' sources linked in (the
// cModuleSource objects of ModuleSources.cpp), reconstructs them and hands
// them to its modules.

#include "app/core/cAppCore.h"
#include "app/core/cApplicationModule.h"
#include "app/core/cModuleFactory.h"
#include "camera/CameraManager.h"
#include "camera/transport/InputManagerEthernet.h"
#include "camera/transport/NetworkAdapters.h"
#include "modules/ModuleSources.h"
#include "modules/markers/cModuleHistory.h"
#include "modules/markers/cModuleIdentify.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/EmulatedSceneCameras.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tools/device_emulator/SceneCameras.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace E = TarvexEmulator;
namespace S = SyntheticScene;

const TarvexTest::AppTestEnvironment kEnvironment;

const std::vector<Eigen::Vector3d> kCentres{{-0.4, 1.0, 0.1}, {0.3, 1.3, -0.2}, {0.1, 0.7, 0.4}};

// Keeps every frame's records as the modules' last hook sees them; it comes
// after the marker modules in module order.
class FrameProbe : public cApplicationModule {
public:
    static inline FrameProbe* sLatest = nullptr;
    FrameProbe() { sLatest = this; }
    ~FrameProbe() override {
        if (sLatest == this) sLatest = nullptr;
    }
    int ModuleType() override { return 903; }
    void OnFrame(double, int, cFrameMarkerList& markers) override { frames.push_back(markers); }
    std::vector<cFrameMarkerList> frames;  // the test's own thread processes the frames
};

class FrameProbeSource : public cModuleSource {
public:
    FrameProbeSource() : cModuleSource("FrameProbe") {}
    cApplicationModule* CreateModule() override { return new FrameProbe(); }
};
cModuleSource* const kProbeSource = new FrameProbeSource();

// The scene centre a position swings about; -1 when none is near.
int CentreOf(const cFrameMarker& m) {
    for (std::size_t c = 0; c < kCentres.size(); ++c)
        if ((Eigen::Vector3d(m.x, m.y, m.z) - kCentres[c]).norm() < 0.12) return static_cast<int>(c);
    return -1;
}

// A frame that shows the three markers, each once: a loaded machine sends
// some frame groups on without every camera, whose frames may lack a marker or
// show a ghost of two cameras' rays.
bool ShowsTheScene(const cFrameMarkerList& frame) {
    if (frame.size() != 3) return false;
    std::set<int> centres;
    for (const cFrameMarker& m : frame) {
        const int centre = CentreOf(m);
        if (centre < 0) return false;
        centres.insert(centre);
    }
    return centres.size() == 3;
}

TEST(MarkerModulesEndToEnd, TrajectoryIdsStayWithTheirMarkersAndTheHistoryTrailsThem) {
    LinkApplicationModules();
    TarvexTest::UseTestPorts();
    const std::string subnet = TarvexTest::TestSubnet(27);
    CameraLibrary::SetNetworkAdapterSource([subnet] {
        return std::vector<CameraLibrary::NetworkAdapter>{{"test0", subnet + ".10", "255.255.255.0"}};
    });
    std::shared_ptr<S::Scene> scene = TarvexTest::FourCameraScene(41, kCentres);
    E::SceneCameraRigOptions options;
    options.subnet = subnet;
    options.maxStreamRate = 100;
    E::SceneCameraRig rig(scene, options);
    ASSERT_TRUE(rig.Start());
    {
        CameraLibrary::InputManagerEthernet* ethernet = CameraLibrary::InputManagerEthernet::Instance();
        CameraLibrary::CameraManager manager({ethernet}, CameraLibrary::CameraManager::DefaultFactory());
        ethernet->WatchAdaptersOnce();
        // The process-wide core: the one the modules read their settings from.
        std::unique_ptr<cAppCore> core{cAppCore::Instance()};
        core->DisplaySettings().ShowMarkerHistory = 1;
        core->DisplaySettings().SelectedHistoryOnly = 0;
        core->ApplicationSettings().ActiveMarkerLabeling = 0;
        core->SetGroupThreadingEnabled(false);
        TarvexTest::UseSceneCameras(*core, *scene);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        core->StartAllDevices();

        auto* history = dynamic_cast<Fennick::cModuleHistory*>(core->ModuleByID(2));
        ASSERT_NE(history, nullptr);
        ASSERT_NE(dynamic_cast<cModuleIdentify*>(core->ModuleByID(1)), nullptr);
        FrameProbe* probe = FrameProbe::sLatest;
        ASSERT_NE(probe, nullptr);

        // Frames on this thread (the modules' frame thread) until 60 in a row
        // show the three markers, or two minutes have passed.
        int fullInARow = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (fullInARow < 60 && std::chrono::steady_clock::now() < deadline) {
            const std::size_t before = probe->frames.size();
            if (!core->ProcessPendingFrames(true, true)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            for (std::size_t f = before; f < probe->frames.size(); ++f)
                fullInARow = ShowsTheScene(probe->frames[f]) ? fullInARow + 1 : 0;
        }
        ASSERT_GE(fullInARow, 60);

        // An id never moves to another marker.
        std::map<int, int> centreOfId;
        for (const cFrameMarkerList& frame : probe->frames)
            for (const cFrameMarker& m : frame) {
                const int centre = CentreOf(m);
                EXPECT_GE(m.ID, 1000);
                if (centre < 0) continue;  // a ghost
                const auto [it, added] = centreOfId.emplace(m.ID, centre);
                EXPECT_EQ(it->second, centre) << "id " << m.ID;
            }
        // Over the last 40 of those frames each marker kept one id (the first
        // frames of the run may still link against a ghost's motion before it).
        std::set<int> lastIds;
        for (std::size_t f = probe->frames.size() - 40; f < probe->frames.size(); ++f)
            for (const cFrameMarker& m : probe->frames[f]) lastIds.insert(m.ID);
        EXPECT_EQ(lastIds.size(), 3u);

        // The history trails those ids, one position per frame they were seen.
        std::vector<Fennick::cModuleHistory::TrailCopy> trails;
        history->CopyTrails(trails);
        ASSERT_EQ(trails.size(), 3u);
        for (const auto& trail : trails) {
            EXPECT_TRUE(lastIds.count(trail.label)) << trail.label;
            EXPECT_GE(trail.newestFirst.size(), 40u);
            for (const cFrameMarker& m : trail.newestFirst) EXPECT_EQ(CentreOf(m), centreOfId[trail.label]);
        }

        core.reset();
        rig.Kill();
    }
    CameraLibrary::InputManagerEthernet::Destroy();
    CameraLibrary::SetNetworkAdapterSource({});
}

}  // namespace
