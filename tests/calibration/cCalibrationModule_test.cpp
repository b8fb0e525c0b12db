#include "calibration/cCalibrationModule.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/calibration/WandFixture.h"
#include "tests/calibration/WandFrames.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

// The process-wide core, which makes the calibration module through its
// registration, with one test camera per camera of the eight-camera wand rig.
class CalibrationModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        core = cAppCore::Instance();
        module = dynamic_cast<cModuleVexoCalibration*>(core->ModuleByID(cModuleVexoCalibration::kModuleType));
        ASSERT_NE(module, nullptr);
        devices = WandFrames::AddCameras(*core, rig);
        WandFrames::StoreLenses(*core, rig);
        module->Holder().settings.lensType = -1;  // start from each camera's stored lens
        module->Holder().settings.samplingSpeed = 100;
    }
    void TearDown() override { delete core; }

    // Rig frames [first, last) through the core's hand-over of camera-group
    // frames to the modules.
    void Wave(int first, int last, double noise = 0.0) {
        for (int f = first; f < last; ++f) {
            group.Reset();
            WandFrames::Fill(group, rig, devices, f, noise);
            core->DispatchGroupFrameToModules(f, core->CameraGroupAt(0), group.Count(), group.Frames());
        }
    }
    cWandCalibrationEngine& Engine() { return *module->Holder().engine; }
    int State() {
        module->Holder().lock.Lock();
        const int state = module->Holder().engine ? Engine().State() : kStateReady;
        module->Holder().lock.Unlock();
        return state;
    }

    CameraLibrary::CameraManager cameras{{}};
    cAppCore* core = nullptr;
    cModuleVexoCalibration* module = nullptr;
    SyntheticScene::WandRig rig = WandFixture::EightCameraRig();
    std::vector<TarvexTest::AppTestCamera*> devices;
    WandFrames::Group group;  // reused from group to group
};

TEST_F(CalibrationModuleTest, RegisteredWithTheCoreAsTypeSeven) {
    EXPECT_STREQ(module->Name(), "Camera Calibration");
    EXPECT_STREQ(module->Version(), "1.00");
    EXPECT_TRUE(module->HasPane());
    EXPECT_EQ(module->PaneWidth(), 318);
    EXPECT_EQ(module->PaneHeight(), 400);
    // The core clears the pending result before a calibration file is loaded.
    module->SetPendingResult(std::string(300, 'x'));
    EXPECT_EQ(module->PendingResult().size(), 127u);
    core->ResetCalibrationModuleState();
    EXPECT_EQ(module->PendingResult(), "");
}

TEST_F(CalibrationModuleTest, StartWandingPausesAndResumesKeepingTheSamples) {
    for (auto* device : devices) device->SetVideoType(1);
    Wave(0, 5);  // no engine yet: nothing is collected
    EXPECT_EQ(State(), kStateReady);
    module->Holder().StartWanding();
    ASSERT_EQ(State(), kStateWanding);
    Wave(0, 20);
    for (auto* device : devices) EXPECT_EQ(device->VideoType(), 4);
    const size_t collected = Engine().Camera(0).raw.size();
    EXPECT_GT(collected, 10u);
    module->Holder().StartWanding();
    EXPECT_EQ(State(), kStateWandingComplete);
    Wave(20, 30);  // paused
    EXPECT_EQ(Engine().Camera(0).raw.size(), collected);
    module->Holder().StartWanding();
    EXPECT_EQ(State(), kStateWanding);
    Wave(30, 40);
    EXPECT_GT(Engine().Camera(0).raw.size(), collected);

    // Reset gives the cameras their video types back and forgets the engine.
    module->Holder().Reset();
    EXPECT_EQ(State(), kStateReady);
    for (auto* device : devices) EXPECT_EQ(device->VideoType(), 1);
}

TEST_F(CalibrationModuleTest, FrameGroupFindingTheHolderBusyIsDropped) {
    module->Holder().StartWanding();
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, release = false;
    std::thread dialog([&] {
        module->Holder().lock.Lock();
        {
            std::unique_lock<std::mutex> guard(mutex);
            held = true;
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
        }
        module->Holder().lock.Unlock();
    });
    {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [&] { return held; });
    }
    Wave(0, 1);
    {
        std::lock_guard<std::mutex> guard(mutex);
        release = true;
    }
    changed.notify_all();
    dialog.join();
    EXPECT_EQ(Engine().FrameGroupsReceived(), 0);
    Wave(1, 2);
    EXPECT_EQ(Engine().FrameGroupsReceived(), 1);
}

TEST_F(CalibrationModuleTest, WhileSolvingStartWandingChangesNothingAndDeletionStopsTheSolver) {
    module->Holder().StartWanding();
    Wave(0, 600);
    module->Holder().StartWanding();
    module->Holder().ToggleSolver();
    ASSERT_TRUE(Engine().WaitFor([&] { return Engine().State() >= kStateInitialPosition; }, 60.0));
    const int state = Engine().State();
    module->Holder().StartWanding();
    EXPECT_GE(Engine().State(), state);
    EXPECT_NE(Engine().State(), kStateWanding);
    EXPECT_TRUE(Engine().IsSolverRunning() || Engine().State() == kStateError);
    // TearDown deletes the core and with it the module while the solver runs.
}

// The solved cameras as the core holds them after the result was applied,
// against the rig after the rigid alignment (no scale) of the camera centres.
struct Deviation {
    double centreRms_m = 0.0;
    double worstAngle_deg = 0.0;
    double worstFocal = 0.0;
    double worstCornerDistortion = 0.0;  // pixels
};

Deviation CompareApplied(cAppCore& core, const SyntheticScene::WandRig& rig) {
    const int n = static_cast<int>(rig.Cameras().size());
    std::vector<CameraCalibration> applied;
    Eigen::Matrix3Xd solved(3, n), truth(3, n);
    for (int i = 0; i < n; ++i) {
        applied.push_back(core.CameraBySerial(rig.Cameras()[i].serial)->Calibration());
        for (int k = 0; k < 3; ++k) solved(k, i) = applied[i].position[k];
        truth.col(i) = rig.Cameras()[i].position;
    }
    const Eigen::Vector3d ms = solved.rowwise().mean(), mt = truth.rowwise().mean();
    const Eigen::Matrix3d h = (solved.colwise() - ms) * (truth.colwise() - mt).transpose();
    Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
    d(2, 2) = (svd.matrixV() * svd.matrixU().transpose()).determinant() < 0 ? -1 : 1;
    const Eigen::Matrix3d align = svd.matrixV() * d * svd.matrixU().transpose();
    Deviation dev;
    double squares = 0.0;
    for (int i = 0; i < n; ++i) {
        const CameraCalibration& c = applied[i];
        const SyntheticScene::WandCamera& t = rig.Cameras()[i];
        squares += (align * (solved.col(i) - ms) + mt - t.position).squaredNorm();
        Eigen::Matrix3d orientation;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) orientation(r, k) = c.orientation[r * 3 + k];
        const double angle = Eigen::AngleAxisd((align * orientation).transpose() * t.orientation).angle();
        dev.worstAngle_deg = std::max(dev.worstAngle_deg, angle * kDegrees);
        dev.worstFocal = std::max({dev.worstFocal, std::fabs(c.fx / t.fx - 1.0), std::fabs(c.fy / t.fy - 1.0)});
        for (double x : {0.0, double(t.width)})
            for (double y : {0.0, double(t.height)}) {
                const double xn = (x - c.cx) / c.fx, yn = (y - c.cy) / c.fy, r2 = xn * xn + yn * yn;
                const double f = 1 + c.k[0] * r2 + c.k[1] * r2 * r2 + c.k[2] * r2 * r2 * r2;
                const Eigen::Vector2d solvedShift(f * xn * c.fx + c.cx - x, f * yn * c.fy + c.cy - y);
                const Eigen::Vector2d trueShift = t.Correct({x, y}) - Eigen::Vector2d(x, y);
                dev.worstCornerDistortion = std::max(dev.worstCornerDistortion, (solvedShift - trueShift).norm());
            }
    }
    dev.centreRms_m = std::sqrt(squares / n);
    return dev;
}

TEST_F(CalibrationModuleTest, WavedWandCalibratesTheCamerasEndToEnd) {
    // Every camera starts from a lens 4 % off in focal length, 8 pixels off in
    // principal point and without distortion, at the identity pose.
    std::vector<SyntheticScene::WandCamera> lenses = rig.Cameras();
    for (auto& lens : lenses) {
        lens.fx *= 1.04;
        lens.fy *= 1.04;
        lens.cx += 8.0;
        lens.cy -= 8.0;
        lens.k1 = lens.k2 = lens.k3 = 0.0;
    }
    WandFrames::StoreLenses(*core, rig, lenses);
    const CameraCalibration before = core->CameraBySerial(rig.Cameras()[1].serial)->Calibration();
    cCalibrationSettings& settings = module->Holder().settings;
    settings.desiredQuality = 0;
    settings.samplingSpeed = 80;
    ASSERT_EQ(settings.applyResult, 1);  // continuous

    module->Holder().StartWanding();
    Wave(0, 4500);
    ASSERT_EQ(Engine().Error(), kErrorNone) << cWandCalibrationEngine::ErrorText(Engine().Error());
    EXPECT_GE(Engine().AcceptedFrameGroups(), 1000);
    EXPECT_EQ(core->CalibrationTimelineFrameCount(), 4500);
    module->Holder().StartWanding();  // wanding complete
    auto readings = std::make_shared<std::atomic<long>>(0);
    Engine().solverClock = WandFixture::StepClock(WandFixture::kSolverClockStep, readings);
    module->Holder().ToggleSolver();

    // The user interface's tick applies intermediate results while it solves:
    // each 3D drawing asks for the apply, which the next tick runs (the tick
    // alone applies only once a second has passed since the last apply).
    auto drawAndTick = [&] {
        module->Holder().applyRequested = true;
        module->UpdateUI();
    };
    // A wait ends when the state is reached, when the solver's run `run` has
    // ended, or after 20000 readings of its clock (about 10000 passes of the
    // global phases; this run needs about 1200): bounded by the solver's work,
    // not by the wall clock, which a loaded machine stretches. A state
    // reached is drawn once more before the wait returns, so a state reached
    // within the first wait is applied too.
    auto waitForState = [&](int state, int run) {
        const long limit = readings->load() + 20000;
        for (;;) {
            if (Engine().WaitFor([&] { return Engine().State() >= state; }, 0.2)) {
                drawAndTick();
                return true;
            }
            drawAndTick();
            if (readings->load() > limit) return false;
            if (Engine().SolverRuns() >= run && !Engine().IsSolverRunning())
                return Engine().State() >= state;
        }
    };
    // Stopped in the middle and resumed, it goes on where it stood.
    ASSERT_TRUE(waitForState(kStateGlobalInitial, 1))
        << cWandCalibrationEngine::StateName(Engine().State());
    module->Holder().ToggleSolver();
    EXPECT_FALSE(Engine().IsSolverRunning());
    const int stoppedIn = Engine().State();
    EXPECT_GE(stoppedIn, kStateGlobalInitial);
    const CameraCalibration intermediate = core->CameraBySerial(rig.Cameras()[1].serial)->Calibration();
    double moved = 0.0;
    for (int k = 0; k < 3; ++k) moved += std::fabs(intermediate.position[k] - before.position[k]);
    EXPECT_GT(moved, 0.1) << "no intermediate result reached the cameras";
    module->Holder().ToggleSolver();
    EXPECT_GE(Engine().State(), stoppedIn);  // resumed, not started over
    ASSERT_TRUE(waitForState(kStateGlobalFinal, 2))
        << cWandCalibrationEngine::StateName(Engine().State());
    module->Holder().ToggleSolver();
    ASSERT_EQ(Engine().Error(), kErrorNone) << cWandCalibrationEngine::ErrorText(Engine().Error());

    Engine().ComputeResidualStatistics();
    cCalibrationDisplay* display = new cCalibrationDisplay();
    Engine().CopyDisplay(*display);
    const double limit = display->recommendedResidual;
    delete display;
    EXPECT_GT(limit, 0.0);
    EXPECT_LE(limit, 0.01);
    module->ApplyResult(static_cast<float>(limit));
    EXPECT_NEAR(core->CameraGroupAt(0)->GetSettings().residual, limit * 1000.0, 1e-3);

    const Deviation dev = CompareApplied(*core, rig);
    Engine().Retriangulate();
    std::printf("applied: centres %.2f mm RMS, orientation %.4f deg, focal %.3f %%, corner distortion %.3f px, "
                "reprojection %.4f px, wand %.4f mm, residual limit %.2f mm, %.1f s solving\n",
                dev.centreRms_m * 1000, dev.worstAngle_deg, dev.worstFocal * 100, dev.worstCornerDistortion,
                Engine().MeanError(), Engine().MeanWandError(), limit * 1000, Engine().SolvingTime());
    // Where the final phase begins (its passes refine further, minutes each
    // under the sanitizers). Noise-free, the true cameras' errors are nil: a
    // small floor stands in.
    EXPECT_LT(dev.centreRms_m, 0.005);
    EXPECT_LT(dev.worstAngle_deg, 0.05);
    EXPECT_LT(dev.worstFocal, 0.005);
    EXPECT_LT(dev.worstCornerDistortion, 0.5);
    EXPECT_LT(Engine().MeanError(), 0.01);
    EXPECT_LT(Engine().MeanWandError(), 0.05);
}

}  // namespace
