/*
 * Checks the wand solver one piece at a time against a synthetic rig whose camera poses are known.
 * Most tests fill an engine with wand samples, give it the true poses, disturb one thing (valid
 * flags, lenses, the clock, positions) and compare what the engine makes of it with the rig. The
 * order matters: samples and poses go in first, then the state is set where a phase is tested,
 * then SelectSamples, then Triangulate, because each step reads what the one before left in the
 * engine. The last tests start the solver itself and wait for it to finish or reach a phase.
 */
#include "calibration/cWandCalibrationEngine.h"

#include "tests/calibration/WandFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using WandFixture::EightCameraRig;

using WandFixture::PerturbedLenses;

// Only the rig is shared. Each test owns its settings and must keep them alive as long as the
// engine, which goes on reading them through the pointer it was given.
class SolverPieces : public ::testing::Test {
protected:
    SolverPieces() : rig(EightCameraRig()) {}

    // The engine starts with the true poses but disturbed lenses, so it is near the solution
    // without being at it. Every third frame is sampled: the default 1800 frames give 600 raw
    // entries a camera.
    std::unique_ptr<cWandCalibrationEngine> MakeEngine(cCalibrationSettings& settings, int frames = 1800) {
        auto engine = std::make_unique<cWandCalibrationEngine>(&settings);
        WandFixture::Fill(*engine, rig, frames, 3, 0.0, PerturbedLenses(rig));
        WandFixture::SetTruePoses(*engine, rig);
        return engine;
    }

    SyntheticScene::WandRig rig;
};

TEST_F(SolverPieces, SelectionKeepsTheListsAlignedAndClampsTheTarget) {
    cCalibrationSettings settings;
    auto engine = MakeEngine(settings);
    // Entry k of every camera's list must be the same frame, since triangulation combines the
    // cameras entry by entry. A camera that did not see the wand still gets an entry, with its
    // valid flag at 0, so list length and valid count differ.
    ASSERT_TRUE(engine->SelectSamples(80));
    const size_t selected = engine->Camera(0).selected.size();
    EXPECT_GE(selected, 80u);
    for (int c = 1; c < engine->CameraCount(); ++c) {
        ASSERT_EQ(engine->Camera(c).selected.size(), selected);
        for (size_t k = 0; k < selected; ++k)
            EXPECT_EQ(engine->Camera(c).selected[k]->frameCounter, engine->Camera(0).selected[k]->frameCounter);
    }
    // Every camera gets at least the target of valid entries where it can.
    for (int c = 0; c < engine->CameraCount(); ++c) {
        int valid = 0;
        for (auto& s : engine->Camera(c).selected) valid += s->valid;
        EXPECT_GT(valid, 20) << "camera " << c;
    }
    // A target above the lists' limit is clamped to it instead of failing.
    settings.maxSelectedSamples = 20;
    // Asks for 264 samples with the limit now at 20, so the lists must come out at exactly 20. The
    // limit was changed after the engine was built, which works only because the settings are not
    // copied.
    EXPECT_TRUE(engine->SelectSamples(8 * 8 + 200));
    EXPECT_EQ(engine->Camera(0).selected.size(), 20u);
}

TEST_F(SolverPieces, SelectionFailures) {
    cCalibrationSettings settings;
    cWandCalibrationEngine empty(&settings);
    EXPECT_FALSE(empty.SelectSamples(32));
    EXPECT_EQ(empty.Error(), kErrorNoCameras);

    // A camera with fewer than five valid samples cannot be topped up.
    auto engine = MakeEngine(settings, 300);
    // Camera 5 keeps its 100 raw entries, but none of them is usable any more.
    for (auto& s : engine->Camera(5).raw) s->valid = 0;
    EXPECT_FALSE(engine->SelectSamples(32));
    // This failure is told by the return value alone and does not put the engine in the error
    // state, so a caller has to check the result.
    EXPECT_NE(engine->State(), kStateError);
}

TEST_F(SolverPieces, ParameterListsByScopeAndState) {
    cCalibrationSettings settings;
    cWandCalibrationEngine engine(&settings);
    struct Case {
        int scope, state, singleFocal, lock, third;
        std::vector<int> expected;
    };
    // The third row turns on all three switches: against the second row it loses 8, 11 and 12 and
    // gains 13. With third at 2, parameter 13 waits for the final phase, as rows four and five
    // show. Scope 1 stays at 0 to 6 whatever the other switches say.
    const Case cases[] = {
        {0, kStateRefineInitial, 0, 0, 0, {0, 1, 2, 3, 4, 5, 6}},
        {0, kStateGlobalInitial, 0, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {0, kStateGlobalInitial, 1, 1, 1, {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 13}},
        {0, kStateGlobalInitial, 0, 0, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {0, kStateGlobalFinal, 0, 0, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {1, kStateGlobalFinal, 0, 0, 1, {0, 1, 2, 3, 4, 5, 6}},
        {2, kStateGlobalInitial, 0, 0, 0, {7, 8, 9, 10, 11, 12}},
        {3, kStateGlobalInitial, 0, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    // One engine serves all rows, so every row sets all four settings again, and SelectParameters
    // has to replace the previous list, not add to it.
    for (const Case& c : cases) {
        settings.solverScope = c.scope;
        settings.singleFocal = c.singleFocal;
        settings.lockPrincipalPoint = c.lock;
        settings.thirdOrder = c.third;
        engine.SetState(c.state);
        engine.SelectParameters();
        EXPECT_EQ(engine.Parameters(), c.expected) << "scope " << c.scope << " state " << c.state;
    }
}

TEST(CameraParameterVector, AFocalChangeMovesTheCameraAlongItsPosition) {
    cLensRecord lens;
    lens.fx = 1000;
    lens.fy = 1010;
    cCalibrationCamera camera(1, 1, lens);
    camera.position = {1, 2, -3};
    cCameraParameterVector vector;
    vector.Load(camera, true, false);
    // Going from 1000 to 1250 scales the position by 1.25, so (1, 2, -3) becomes (1.25, 2.5,
    // -3.75). The vector writes straight through to the camera it was loaded from.
    vector.Set(7, 1250);
    EXPECT_EQ(camera.lens.fx, 1250);
    EXPECT_EQ(camera.lens.fy, 1010);
    EXPECT_LT((camera.position - Eigen::Vector3d(1.25, 2.5, -3.75)).norm(), 1e-12);
    // Equal focal lengths follow fx.
    vector.Load(camera, false, true);
    // Loaded with the first flag off, the position must stay put: 900 / 1250 would otherwise
    // shrink it by 0.72. The second flag makes fy take the value of fx.
    vector.Set(7, 900);
    EXPECT_EQ(camera.lens.fy, 900);
    EXPECT_LT((camera.position - Eigen::Vector3d(1.25, 2.5, -3.75)).norm(), 1e-12);
}

// A global phase ends when its error gained nothing for six seconds on the
// solver's clock, however long the wall clock took.
TEST_F(SolverPieces, GlobalPhaseStallsAfterSixSecondsOnTheSolverClock) {
    cCalibrationSettings settings;
    settings.desiredQuality = 0;
    auto engine = MakeEngine(settings);
    double now = 100.0;
    // The lambda reads now by reference, so the test moves the solver's time by changing the
    // variable and needs no sleeping.
    engine->solverClock = [&] { return now; };
    engine->SetState(kStateGlobalInitial);
    ASSERT_TRUE(engine->SelectSamples(32));
    ASSERT_TRUE(engine->Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild));
    // Time still stands at 100.0 here, so the stall is counted from this point: 105.9 is 5.9
    // seconds on and keeps the phase, 106.1 is past six and ends it.
    engine->SaveBest();
    now += 5.9;
    engine->CheckConvergence();
    EXPECT_EQ(engine->State(), kStateGlobalInitial);
    now += 0.2;
    engine->CheckConvergence();
    // At quality level 0 the first global phase hands over directly to the final one.
    EXPECT_EQ(engine->State(), kStateGlobalFinal);
}

// The outlier cut judges each raw sample by its error with the cameras as
// they stand: errors published while the cameras were worse would cut most of
// the samples for good.
TEST_F(SolverPieces, OutlierCutJudgesSamplesWithTheCurrentCameras) {
    cCalibrationSettings settings;
    cWandCalibrationEngine engine(&settings);
    WandFixture::Fill(engine, rig, 1800, 3, 0.2);  // true lenses, 0.2 px noise
    WandFixture::SetTruePoses(engine, rig);
    ASSERT_TRUE(engine.SelectSamples(80));
    // Published while every principal point was 4 px off.
    for (int c = 0; c < engine.CameraCount(); ++c) engine.Camera(c).lens.cx += 4.0;
    // Leaves errors of about 4 px on the raw samples. The Rebuild further down runs on the
    // selected samples with the lenses put right, so the cut cannot rely on the errors stored in
    // the raw ones.
    ASSERT_TRUE(engine.Triangulate(cWandCalibrationEngine::TriangulateMode::Publish));
    for (int c = 0; c < engine.CameraCount(); ++c) engine.Camera(c).lens.cx -= 4.0;
    ASSERT_TRUE(engine.Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild));
    // A few real outliers: one end 10 px off.
    std::vector<cWandSample*> corrupted;
    // The cap grows by four with each camera, so the outliers are spread over the rig and number
    // at most 32. Starting at 7 and stepping by 101 gives six candidates among 600 raw entries.
    for (int c = 0; c < engine.CameraCount(); ++c)
        for (size_t k = 7; k < engine.Camera(c).raw.size() && corrupted.size() < 4u * (c + 1); k += 101)
            if (engine.Camera(c).raw[k]->valid) {
                engine.Camera(c).raw[k]->image[0][0] += 10.0;
                corrupted.push_back(engine.Camera(c).raw[k].get());
            }
    auto validCount = [&] {
        int valid = 0;
        for (int c = 0; c < engine.CameraCount(); ++c)
            for (auto& s : engine.Camera(c).raw) valid += s->valid;
        return valid;
    };
    // Counted after the corruption, so the outliers are part of both the total and the loss. With
    // 4000 valid samples, fewer than 200 may go.
    const int before = validCount();
    engine.RejectOutlierSamples();
    // The cut clears the flag and leaves the sample in its raw list, so these pointers still hold.
    for (const cWandSample* s : corrupted) EXPECT_EQ(s->valid, 0);
    // A cut at the mean + 3 spreads of the noise takes a few per cent at most.
    EXPECT_LT(before - validCount(), before / 20);
}

TEST_F(SolverPieces, ARoundWithEveryErrorZeroEnds) {
    // No samples: every camera's error is exactly 0 and no camera ever gains
    // priority, so the schedule cannot fill.
    cCalibrationSettings settings;
    cWandCalibrationEngine engine(&settings);
    for (int c = 0; c < 3; ++c) {
        cLensRecord lens = WandFixture::LensOf(rig.Cameras()[c]);
        engine.AddCalibrationCamera(std::make_unique<cCalibrationCamera>(c, c + 1, lens));
    }
    engine.SetState(kStateGlobalInitial);
    // The main check is that this call returns at all: a schedule that waited for a camera to gain
    // priority would loop forever.
    engine.RefineRound(false);
    EXPECT_EQ(engine.Camera(0).position, Eigen::Vector3d::Zero());
}

TEST_F(SolverPieces, OneAndEightWorkersGiveOneResult) {
    cCalibrationSettings single, multi;
    single.concurrency = 0;
    multi.concurrency = 1;
    auto a = MakeEngine(single);
    auto b = MakeEngine(multi);
    // Both engines get the same shift, which grows in x with the camera's index: camera 7 moves by
    // 7 cm, -2 cm and 1.5 cm.
    for (auto* engine : {a.get(), b.get()}) {
        // Start from a disturbed pose of every camera.
        for (int c = 0; c < engine->CameraCount(); ++c)
            engine->Camera(c).position += Eigen::Vector3d(0.01 * c, -0.02, 0.015);
        engine->SetState(kStateGlobalInitial);
        ASSERT_TRUE(engine->SelectSamples(32));
        ASSERT_TRUE(engine->Triangulate(cWandCalibrationEngine::TriangulateMode::Rebuild));
    }
    b->StartWorkers();
    const double before = a->MeanError();
    for (int round = 0; round < 2; ++round) {
        a->RefineRound(false);
        b->RefineRound(false);
    }
    // The workers must be stopped before the cameras are read below, so that no thread can still
    // be writing to them.
    b->StopWorkers();
    a->Retriangulate();
    EXPECT_LT(a->MeanError(), before);
    for (int c = 0; c < a->CameraCount(); ++c) {
        // Compared exactly, with no tolerance. Floating-point sums depend on their order, so the
        // workers' results must be combined in an order that does not depend on which thread
        // finishes first.
        EXPECT_EQ(a->Camera(c).position, b->Camera(c).position) << "camera " << c;
        EXPECT_EQ(a->Camera(c).orientation, b->Camera(c).orientation) << "camera " << c;
        EXPECT_EQ(a->Camera(c).lens.fx, b->Camera(c).lens.fx) << "camera " << c;
        EXPECT_EQ(a->Camera(c).lens.k1, b->Camera(c).lens.k1) << "camera " << c;
    }
}

TEST_F(SolverPieces, VisualizeOnlyEndsInCompleteAndRefineStartsGlobal) {
    cCalibrationSettings settings;
    settings.calibrationType = 2;
    auto engine = MakeEngine(settings, 900);
    engine->SetState(kStateWandingComplete);
    ASSERT_TRUE(engine->StartSolver());
    // With this calibration type the run ends by itself, so the test waits for the solver to
    // finish and not for a state.
    ASSERT_TRUE(engine->WaitFor([&] { return !engine->IsSolverRunning(); }, 120.0));
    engine->StopSolver();
    EXPECT_EQ(engine->State(), kStateComplete);
    // The stored poses were kept and the wand triangulates from them.
    EXPECT_LT((engine->Camera(4).position - rig.Cameras()[4].position).norm(), 1e-12);
    cCalibrationDisplay* display = new cCalibrationDisplay;
    engine->CopyDisplay(*display);
    EXPECT_GT(display->wandPointCount, 0);
    EXPECT_EQ(display->state, kStateComplete);
    delete display;

    cCalibrationSettings refine;
    refine.calibrationType = 1;
    auto second = MakeEngine(refine, 900);
    second->SetState(kStateWandingComplete);
    ASSERT_TRUE(second->StartSolver());
    // The solver would go on refining from here, so it is stopped as soon as the first global
    // phase is seen. A few passes may already have run, hence the 0.1 m tolerance below where the
    // kept poses above allowed 1e-12.
    ASSERT_TRUE(second->WaitFor([&] { return second->State() >= kStateGlobalInitial; }, 120.0));
    second->StopSolver();
    EXPECT_EQ(second->State(), kStateGlobalInitial);
    EXPECT_EQ(second->CurrentPreset(), -1);
    // No reset to the origin and no recentring: the stored poses are refined in place.
    for (int c = 0; c < second->CameraCount(); ++c)
        EXPECT_LT((second->Camera(c).position - rig.Cameras()[c].position).norm(), 0.1) << "camera " << c;
}

TEST(SolverErrors, TooFewSamplesAndNoOverlapEndTheRun) {
    cCalibrationSettings settings;
    auto rig = EightCameraRig(7, 3);
    cWandCalibrationEngine engine(&settings);
    // Thirty frames at every third leave ten samples for each of the three cameras.
    WandFixture::Fill(engine, rig, 30, 3, 0.0);
    engine.SetState(kStateWandingComplete);
    ASSERT_TRUE(engine.StartSolver());
    ASSERT_TRUE(engine.WaitFor([&] { return !engine.IsSolverRunning(); }, 60.0));
    engine.StopSolver();
    EXPECT_EQ(engine.State(), kStateError);
    // Either error will do: which check fails first depends on how the few samples are shared
    // among the cameras.
    EXPECT_TRUE(engine.Error() == kErrorNoHierarchy || engine.Error() == kErrorInsufficientWanding)
        << engine.Error();
}

}  // namespace
