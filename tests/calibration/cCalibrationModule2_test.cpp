#include "calibration/cCalibrationModule2.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "calibration/cCalibrationModule.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/calibration/WandFixtureVariant2.h"
#include "tests/calibration/WandFrames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The second variant's eight-camera rig, whose wanding keeps every third
// frame group. Under the sanitizers, where the eight take minutes (each
// bundle-adjustment pass alone a quarter of one), four of the ring's cameras
// and every ninth frame group of the same path: the same phases, held to the
// same bounds.
#ifdef TARVEX_SANITIZED_BUILD
constexpr int kCameras = 4;
constexpr int kSamplingSpeed = 20;
#else
constexpr int kCameras = 8;
constexpr int kSamplingSpeed = 80;
#endif

const TarvexTest::AppTestEnvironment kEnvironment;

// The process-wide core, which makes both calibration modules through their
// registrations, with one test camera per camera of the second variant's rig.
class CalibrationModule2Test : public ::testing::Test {
protected:
    void SetUp() override {
        core = cAppCore::Instance();
        module = dynamic_cast<cModuleVexoCalibration2*>(core->ModuleByID(cModuleVexoCalibration2::kModuleType));
        first = dynamic_cast<cModuleVexoCalibration*>(core->ModuleByID(cModuleVexoCalibration::kModuleType));
        ASSERT_NE(module, nullptr);
        ASSERT_NE(first, nullptr);
        devices = WandFrames::AddCameras(*core, rig);
        WandFrames::StoreLenses(*core, rig);
        module->Holder().settings.samplingSpeed = 100;
    }
    void TearDown() override { delete core; }

    void Wave(int firstFrame, int last, double noise = 0.0) {
        for (int f = firstFrame; f < last; ++f) {
            group.Reset();
            WandFrames::Fill(group, rig, devices, f, noise);
            core->DispatchGroupFrameToModules(f, core->CameraGroupAt(0), group.Count(), group.Frames());
        }
    }
    cWandCalibrationEngine2& Engine() { return *module->Holder().engine; }

    CameraLibrary::CameraManager cameras{{}};
    cAppCore* core = nullptr;
    cModuleVexoCalibration2* module = nullptr;
    cModuleVexoCalibration* first = nullptr;
    SyntheticScene::WandRig rig = WandFixtureVariant2::Rig(7, kCameras);
    std::vector<TarvexTest::AppTestCamera*> devices;
    WandFrames::Group group;
};

TEST_F(CalibrationModule2Test, RegisteredBesideTheFirstVariantEachWithItsOwnEngine) {
    EXPECT_STREQ(module->Name(), "Rodel Calibration");
    EXPECT_EQ(module->ModuleType(), 16);
    EXPECT_TRUE(module->HasPane());
    EXPECT_EQ(module->Holder().settings.level, 2);
    EXPECT_EQ(module->Holder().settings.maxObjectSize, 500);

    // Wanding in this module leaves the first variant without an engine.
    module->Holder().StartWanding();
    Wave(0, 30);
    EXPECT_EQ(first->Holder().engine, nullptr);
    EXPECT_EQ(Engine().FrameGroupsReceived(), 30);
    EXPECT_EQ(Engine().CameraCount(), kCameras);
    // And wanding in the first leaves this one's samples alone.
    module->Holder().StartWanding();
    EXPECT_EQ(Engine().State(), kStateWandingComplete);
    first->Holder().StartWanding();
    Wave(30, 40);
    EXPECT_EQ(Engine().FrameGroupsReceived(), 30);
    EXPECT_EQ(first->Holder().engine->FrameGroupsReceived(), 10);
    module->Holder().Reset();
    EXPECT_EQ(module->Holder().engine, nullptr);
}

struct EndToEndCase {
    const char* name;
    double noise_px;
    bool stopAndRestart;
    double angleBound_deg;
    double cornerBound_px;  // 0: not checked
};

class CalibrationModule2EndToEnd : public CalibrationModule2Test,
                                   public testing::WithParamInterface<EndToEndCase> {};

// The test cameras see a 0.5 m wand waved at 120 Hz and one static
// reflection each; their frame groups reach the module through the core, it
// calibrates on its solver thread and the result reaches the cameras.
TEST_P(CalibrationModule2EndToEnd, WavedWandCalibratesTheCameras) {
    const EndToEndCase& c = GetParam();
    cCalibrationSettings2& settings = module->Holder().settings;
    settings.samplingSpeed = kSamplingSpeed;
    ASSERT_EQ(settings.calibrationType, 0);
    ASSERT_EQ(settings.lensType, -2);
    ASSERT_EQ(settings.applyResult, 1);  // continuous

    module->Holder().StartWanding();
    Engine().initialPause_s = 0.1;
    Wave(0, 3600, c.noise_px);
    ASSERT_EQ(Engine().Error(), kErrorNone) << cWandCalibrationEngine2::ErrorText(Engine().Error());
    EXPECT_GE(Engine().AcceptedFrameGroups(), 3600 / settings.FrameGroupInterval() * 2 / 3);
    EXPECT_EQ(core->CalibrationTimelineFrameCount(), 3600);
    module->Holder().StartWanding();  // wanding complete
    module->Holder().ToggleSolver();

    // The user interface's tick applies intermediate results while it solves.
    auto waitForPasses = [&](int passes) {
        for (int i = 0; i < 6000; ++i) {
            if (Engine().WaitFor(
                    [&] {
                        return Engine().State() == kStateError ||
                               (Engine().State() == kStateGlobalFinal && Engine().FinalPasses() >= passes);
                    },
                    0.2))
                return Engine().State() == kStateGlobalFinal;
            module->UpdateUI();
        }
        return false;
    };
    ASSERT_TRUE(waitForPasses(1)) << cWandCalibrationEngine2::ErrorText(Engine().Error());
    if (c.stopAndRestart) {
        // Stopped and started again, this variant begins with the initial position.
        module->Holder().ToggleSolver();
        EXPECT_FALSE(Engine().IsSolverRunning());
        EXPECT_EQ(Engine().State(), kStateWandingComplete);
        module->Holder().ToggleSolver();
        ASSERT_TRUE(Engine().WaitFor([&] { return Engine().State() != kStateWandingComplete; }, 60.0));
        EXPECT_LE(Engine().State(), kStateInitialPosition);
        ASSERT_TRUE(waitForPasses(1));
    }
    ASSERT_TRUE(waitForPasses(3));
    // This variant hands results over only while solving: the dialog applies
    // before it stops the solver, which returns to "Wanding Complete". The
    // published result follows the running pass (each evaluation of the
    // bundle adjustment), so what the cameras got trails the stopped solver.
    module->ApplyResult(0.004f);
    module->Holder().ToggleSolver();
    EXPECT_EQ(Engine().State(), kStateWandingComplete);
    EXPECT_NEAR(core->CameraGroupAt(0)->GetSettings().residual, 4.0, 1e-4);
    for (int i = 0; i < Engine().CameraCount(); ++i) {
        const cCalibrationCamera2& camera = Engine().Camera(i);
        const CameraCalibration applied = core->CameraBySerial(camera.serial)->Calibration();
        // Solved poses, not the identity pose the cameras started from: the
        // ring is 3 m across the volume's centre.
        EXPECT_GT(Eigen::Vector3d(applied.position[0], applied.position[1], applied.position[2]).norm(), 2.0);
        EXPECT_NEAR(applied.fx, camera.lens.fx, 0.01 * camera.lens.fx);
        EXPECT_NE(applied.p[0], 0.0);  // the tangential terms go over too
    }
    module->ApplyResult(0.009f);  // stopped: nothing more is applied
    EXPECT_NEAR(core->CameraGroupAt(0)->GetSettings().residual, 4.0, 1e-4);

    Engine().ComputeResidualStatistics();
    auto display = std::make_unique<cCalibrationDisplay2>();
    Engine().CopyDisplay(*display);
    const double limit = display->recommendedResidual;
    EXPECT_GT(limit, 0.0);
    EXPECT_LE(limit, 0.01);

    const WandFixtureVariant2::Deviation d = WandFixtureVariant2::Compare(Engine(), rig);
    const double reprojection = Engine().MeanError(), wand = Engine().MeanWandError();
    // The true cameras' errors on the same selection.
    std::vector<cLensModel> lenses;
    for (int i = 0; i < Engine().CameraCount(); ++i) {
        lenses.push_back(Engine().Camera(i).lens);
        Engine().Camera(i).lens = WandFixtureVariant2::LensOf(rig.Cameras()[i]);
    }
    WandFixtureVariant2::SetTruePoses(Engine(), rig);
    Engine().Retriangulate();
    const double trueReprojection = Engine().MeanError(), trueWand = Engine().MeanWandError();
    std::printf("%s: centres %.3f mm RMS, orientation %.4f deg, focal %.4f %%, corners %.3f px, reprojection "
                "%.4f px (true %.4f), wand %.4f mm (true %.4f), residual limit %.2f mm, %.1f s solving\n",
                c.name, d.centreRms_m * 1000.0, d.worstAngle_deg, d.worstFocal * 100.0, d.worstCornerDistortion,
                reprojection, trueReprojection, wand, trueWand, limit * 1000.0, Engine().SolvingTime());
    EXPECT_LT(d.centreRms_m, 0.005);
    EXPECT_LT(d.worstAngle_deg, c.angleBound_deg);
    EXPECT_LT(d.worstFocal, 0.005);
    if (c.cornerBound_px > 0.0) {
        EXPECT_LT(d.worstCornerDistortion, c.cornerBound_px);
    }
    EXPECT_LT(reprojection, std::max(1.5 * trueReprojection, 0.01));
    EXPECT_LT(wand, std::max(2.0 * trueWand, 0.05));
}

INSTANTIATE_TEST_SUITE_P(Runs, CalibrationModule2EndToEnd,
                         // With noise the corners lie outside where the wand went and the
                         // distortion extrapolates there; the orientations take up a few
                         // tenths of a degree of the principal point's uncertainty.
                         testing::Values(EndToEndCase{"NoiseFreeStoppedAndRestarted", 0.0, true, 0.05, 0.5},
                                         EndToEndCase{"Noise02px", 0.2, false, 0.5, 0.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
