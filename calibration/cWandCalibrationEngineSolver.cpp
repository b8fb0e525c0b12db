// The solver thread of the first calibration variant: initial position,
// refinement of the poses camera by camera, global phases at rising quality
// levels and the final phase against the global cost, with the per-camera
// pattern searches shared out among eight worker threads.

#include "calibration/LensPresets.h"
#include "calibration/cWandCalibrationEngine.h"
#include "calibration/WandGeometry.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// Thread control

std::uint32_t cWandCalibrationEngine::WorkerThread(Core::cThread* thread) {
    Worker* worker = static_cast<Worker*>(thread->Argument());
    worker->engine->SolverWorkerLoop(worker->index);
    thread->ClearRunning();
    return 0;
}

// Takes one camera at a time from RunSlot through the start flag, under mWorkerMutex. The wait
// ends after 100 ms even without work, so that a stop request is noticed by an idle worker.
void cWandCalibrationEngine::SolverWorkerLoop(int index) {
    Worker& worker = mWorkers[index];
    while (!worker.thread.IsStopRequested()) {
        int camera = -1;
        {
            std::unique_lock<std::mutex> lock(mWorkerMutex);
            worker.started.wait_for(lock, std::chrono::milliseconds(100), [&] { return worker.start; });
            if (!worker.start) continue;
            worker.start = false;
            camera = worker.camera;
        }
        // Runs without the mutex, otherwise the workers would refine one after another.
        RefineCamera(camera);
        {
            std::lock_guard<std::mutex> lock(mWorkerMutex);
            worker.busy = false;
        }
        mWorkerChanged.notify_all();
    }
}

void cWandCalibrationEngine::StartWorkers() {
    for (Worker& worker : mWorkers) {
        // Cleared before the thread runs, as the loop reads start at once and a leftover flag
        // would refine an old camera.
        worker.busy = false;
        worker.start = false;
        worker.thread.Start(&cWandCalibrationEngine::WorkerThread, &worker);
        worker.thread.SetPriorityHighest();
    }
}

void cWandCalibrationEngine::StopWorkers() {
    for (Worker& worker : mWorkers) worker.thread.Stop();
}

// Blocks the solver thread until the camera can be handed out. A camera still being refined makes
// it wait for all workers, after which any of them may take it.
void cWandCalibrationEngine::RunSlot(int camera) {
    std::unique_lock<std::mutex> lock(mWorkerMutex);
    auto cameraBusy = [&] {
        for (const Worker& w : mWorkers)
            if (w.busy && w.camera == camera) return true;
        return false;
    };
    auto allIdle = [&] {
        for (const Worker& w : mWorkers)
            if (w.busy) return false;
        return true;
    };
    // A camera is never given to two workers at once.
    if (cameraBusy()) mWorkerChanged.wait(lock, allIdle);
    // The wait's predicate also makes the choice: when it returns true, idle points to the free
    // worker, so it is never null past the wait.
    Worker* idle = nullptr;
    mWorkerChanged.wait(lock, [&] {
        for (Worker& w : mWorkers)
            if (!w.busy) {
                idle = &w;
                return true;
            }
        return false;
    });
    idle->camera = camera;
    // Set here and not by the worker, so that the next RunSlot or WaitWorkersIdle sees the slot as
    // taken even before the worker has woken up.
    idle->busy = true;
    idle->mode = 0;
    idle->start = true;
    lock.unlock();
    idle->started.notify_one();
}

void cWandCalibrationEngine::WaitWorkersIdle() {
    std::unique_lock<std::mutex> lock(mWorkerMutex);
    mWorkerChanged.wait(lock, [&] {
        for (const Worker& w : mWorkers)
            if (w.busy) return false;
        return true;
    });
}

// ---------------------------------------------------------------------------
// Solve

int cWandCalibrationEngine::SampleTarget(int level) {
    switch (level) {
    case 1: return 40;
    case 2: return 60;
    case 3: return 80;
    // Level 0 and any level above 3 end here; InitialPosition asks for level 0 whatever the
    // settings say.
    default: return 32;
    }
}

// Drives the phases through State(): each step below runs only while the state calls for it, and
// the steps themselves move it on. A calibration that skips refinement thus passes straight over
// the first loop.
void cWandCalibrationEngine::Solve() {
    BeginSolving();
    StartWorkers();
    std::fill(mCooldown.begin(), mCooldown.end(), 0.0);
    std::fill(mPriority.begin(), mPriority.end(), 0.0);

    if (State() <= kStateWandingComplete) InitialPosition();

    // Kept outside the loop because RefinementIteration toggles it for the rounds that follow.
    bool includeFocal = false;
    for (int n = 0; State() == kStateRefineInitial && !StopRequested(); ++n)
        RefinementIteration(n, includeFocal);

    mRepublishTimer.Restart();
    while (!StopRequested() && State() >= kStateGlobalInitial && State() <= kStateGlobalFinal)
        GlobalPass();

    StopWorkers();
    EndSolving();
}

void cWandCalibrationEngine::InitialPosition() {
    cCalibrationSettings& s = *mSettings;
    mCurrentPreset = s.lensType;
    mLevel = s.level;
    SetState(kStateInitialPosition);
    ResetCounters();
    // Means that no state has been saved yet; RefinementIteration checks for it before restoring
    // one.
    mBestMaxCost = 1e20;
    // So large that the first stall check, at iteration 0, sees a big improvement and cannot end
    // the phase.
    mLastRefinementError = 9999999.0;
    mLastRefinementCost = 0.0;

    auto updateAll = [&](bool all) {
        for (auto& camera : mCameras) camera->UpdateSamplePositions(all, s);
    };
    // Types 1 and 2 start from the poses and lenses the cameras already have, so nothing is reset
    // and no preset is current.
    if (s.calibrationType == 1 || s.calibrationType == 2) {
        mCurrentPreset = -1;
        updateAll(false);
        ComputeOverlap();
        if (!BuildOverlapHierarchy()) return;
    } else {
        ResetPoses();
        updateAll(false);
        ComputeOverlap();
        if (!BuildOverlapHierarchy()) return;
        SelectRootSamples();
        // The order matters: the sample positions depend on the lens, and the pose hierarchy is
        // built from those positions.
        auto poseWith = [&](int preset) {
            ResetPoses();
            ApplyLensPreset(preset, -1);
            updateAll(true);
            BuildPoseHierarchy();
        };
        if (s.lensType == kLensPresetAuto) {
            double errors[6] = {};
            // Counts down so that preset 0 is the one left in place; only another winner has to be
            // posed again.
            for (int preset = 5; preset >= 0; --preset) {
                poseWith(preset);
                Triangulate(TriangulateMode::Rebuild);
                errors[preset] = MeanSquaredWandError();
            }
            // Preset 5 is tried in any case but may win only with lensHistory set. Ties go to the
            // lower number: errors 4, 3, 3, 5, 6, 2 choose preset 1 without it and preset 5 with
            // it.
            const int last = s.lensHistory == 1 ? 5 : 4;
            int best = 0;
            for (int preset = 1; preset <= last; ++preset)
                if (errors[preset] < errors[best]) best = preset;
            if (best != 0) poseWith(best);
            mCurrentPreset = best;
        } else {
            poseWith(mCurrentPreset);
        }
    }
    if (!SelectSamples(SampleTarget(0))) {
        // An error raised inside SelectSamples is kept and not replaced by the general one.
        if (State() != kStateError) RaiseError(kErrorInsufficientWanding);
        return;
    }
    SetState(kStateRefineInitial);
    Triangulate(TriangulateMode::Rebuild);
    // Type 0 goes on to the refinement, type 1 jumps to the global phases, and the rest finish
    // here with the poses they have.
    switch (s.calibrationType) {
    case 0:
        RecentreCameras();
        Triangulate(TriangulateMode::Publish);
        Triangulate(TriangulateMode::Rebuild);
        break;
    case 1:
        SetState(kStateGlobalInitial);
        ResetCounters();
        Triangulate(TriangulateMode::Publish);
        PublishResults();
        break;
    default:
        Triangulate(TriangulateMode::Publish);
        SetState(kStateComplete);
        ResetCounters();
        PublishResults();
        break;
    }
}

void cWandCalibrationEngine::RefinementIteration(int n, bool& includeFocal) {
    const int cameras = CameraCount();
    RefineRound(includeFocal);
    // The state may have changed during the round; going on could overwrite it with the global
    // phase.
    if (State() != kStateRefineInitial) return;

    double largest = 0.0;
    for (int i = 0; i < cameras; ++i) {
        mCameras[i]->cost = CameraCost(i);
        largest = std::max(largest, mCameras[i]->cost);
    }
    // The best state is the one whose worst camera is cheapest, not the one with the lowest
    // average.
    if (largest < mBestMaxCost) {
        SaveBestState();
        mBestMaxCost = largest;
    }
    // The three periods grow with the number of cameras. With 16 of them they are 5, 18 and 26
    // iterations, and the phase ends once the counter passes 131. All three fall due at n = 0.
    if (n % (cameras / 8 + 3) == 0) ReseatCameras(-1);
    if (n % (cameras / 2 + 10) == 0) {
        // Takes effect from the next round: with 16 cameras round 0 runs without the extra
        // parameters, rounds 1 to 18 with them and 19 to 36 without.
        includeFocal = !includeFocal;
        // The refined lenses are thrown away and only the poses carry over, so the points are
        // rebuilt before the cameras are seated on them.
        for (auto& camera : mCameras) camera->lens = camera->initialLens;
        ApplyLensPreset(mCurrentPreset, -1);
        Triangulate(TriangulateMode::Rebuild);
        for (int i = 0; i < cameras && !StopRequested(); ++i) {
            ReseatFromPoints(i);
            PublishTrials(i);
        }
        for (int i = 0; i < cameras && !StopRequested(); ++i)
            if (mCameras[i]->behind) ReseatCameras(i);
    }
    if (n % (cameras + 10) == 0) {
        const double e = MeanError();
        // Stalled when the mean error fell by less than 0.001 while the worst cost rose, such as
        // 0.5000 to 0.4995 with the cost going from 2.0 to 2.1. The huge count makes the limit
        // test below succeed in this same iteration.
        if (mLastRefinementError - e < 0.001 && largest > mLastRefinementCost) mPhaseCounter = 999999;
        mLastRefinementError = e;
        mLastRefinementCost = largest;
    }
    ++mPhaseCounter;
    if (mPhaseCounter > cameras * 5 + 51) {
        if (mBestMaxCost < 1e20) {
            mDisplayLock.Lock();
            RestoreBestState();
            mDisplayLock.Unlock();
        }
        SelectSamples(SampleTarget(mLevel));
        Triangulate(TriangulateMode::Rebuild);
        RejectOutlierSamples();
        Triangulate(TriangulateMode::Rebuild);
        SetState(kStateGlobalInitial);
        ResetCounters();
        Triangulate(TriangulateMode::Rebuild);
        RecentreCameras();
        Triangulate(TriangulateMode::Rebuild);
        RejectOutlierSamples();
        Triangulate(TriangulateMode::Publish);
    }
}

void cWandCalibrationEngine::GlobalPass() {
    cCalibrationSettings& s = *mSettings;
    SelectParameters();
    const int spacing = std::max(1, s.sampleSpacing);
    // Integer division: a spacing of 3 gives 2, 3 and 5, and a spacing above 15 gives 0.
    const int period = (State() == kStateGlobalInitial ? 8 : State() == kStateGlobalPhase2 ? 10 : 15) / spacing;
    if ((s.showSolver == 1 && s.showProjectionError == 1 && mRepublishTimer.Elapsed() > period) ||
        s.displayChanged) {
        s.displayChanged = 0;
        Triangulate(TriangulateMode::Publish);
        mRepublishTimer.Restart();
    }
    if (s.calibrationType == 0 && s.lensType >= 0 && s.lensType != mCurrentPreset) {
        mCurrentPreset = s.lensType;
        ApplyLensPreset(mCurrentPreset, -1);
    }
    if (State() == kStateGlobalFinal) {
        // Raising the level sends the state back to the first global phase, so the block below
        // runs in this same pass. Single cameras are refined against the global cost only at the
        // desired quality.
        if (mLevel < s.desiredQuality) {
            ++mLevel;
            s.level = mLevel;
            RaiseLevel();
        } else {
            RefineCameraGlobal();
        }
    }
    if (State() == kStateGlobalInitial || State() == kStateGlobalPhase2) {
        // The first pass of a phase, or one after a settings change, only records a new baseline;
        // comparing with the old best would mix errors of different conditions.
        if (mPhaseCounter == 0 || s.settingsChanged) {
            if (s.level != mLevel) {
                mLevel = s.level;
                RaiseLevel();
            }
            SaveBest();
            s.settingsChanged = 0;
        } else {
            CheckConvergence();
        }
        // CheckConvergence may just have moved on to the final phase, which has no rounds.
        if (State() < kStateGlobalFinal) RefineRound(false);
    }
    if (State() >= kStateGlobalInitial && State() <= kStateGlobalFinal) {
        if (mPhaseCounter % (CameraCount() + 10) == 0) RejectOutlierSamples();
        ++mPhaseCounter;
    }
}

void cWandCalibrationEngine::RefineRound(bool includeFocal) {
    const cCalibrationSettings& s = *mSettings;
    const int cameras = CameraCount();
    Retriangulate();
    SelectParameters();
    mRoundCounter = (mRoundCounter + 1) % 50;
    PublishResults();
    const double poorLimit = QualityScale(mDisplay->qualityScale) * 0.55;
    mPoorRound = mDisplay->meanError > poorLimit;
    // Both routes to equal focal lengths need a poor round. With a quality scale of 1.0 that is a
    // mean error above 0.55. The workers read this flag and mParameters, so neither may change
    // while slots are running.
    mEqualFocalRound = (s.singleFocal == 1 || (State() < kStateGlobalFinal && s.level == 0)) && mPoorRound;
    // Replaces the choice SelectParameters made: parameters 0 to 6, or 0 to 8 when the focal
    // rounds are on.
    if (State() == kStateRefineInitial && s.solverScope == 0) {
        mParameters.clear();
        for (int i = 0; i <= (includeFocal ? 8 : 6); ++i) mParameters.push_back(i);
    }

    // The schedule: cameras with larger errors get more slots.
    int schedule[kScheduleSlots];
    int filled = 0;
    // Each pass adds the cameras' errors to their priorities and picks the highest, at most one
    // slot per camera. Priorities and cooldowns carry over from round to round; a camera with a
    // non-finite error gains nothing.
    while (filled < kScheduleSlots) {
        bool cooling = false;
        for (int i = 0; i < cameras; ++i) {
            if (mCooldown[i] > 0.0) {
                mCooldown[i] -= 1.0;
                cooling = true;
            } else if (std::isfinite(mCameras[i]->meanSquareError)) {
                mPriority[i] += mCameras[i]->meanSquareError;
            }
        }
        int picked = 0;
        for (int pick = 0; pick < std::min(cameras, kWorkers) && filled < kScheduleSlots; ++pick) {
            int best = -1;
            for (int i = 0; i < cameras; ++i)
                if (mCooldown[i] == 0.0 && mPriority[i] > 0.0 && (best < 0 || mPriority[i] > mPriority[best]))
                    best = i;
            if (best < 0) break;
            schedule[filled++] = best;
            // A camera picked in one pass sits out the next and can be picked again in the one
            // after. The values stay whole numbers, so the comparison with 0.0 is exact.
            mCooldown[best] = 2.0;
            ++picked;
        }
        // With every error 0 no camera ever gains priority: end with the slots so far.
        if (picked == 0 && !cooling) break;
    }

    if (s.concurrency == 1) {
        for (int k = 0; k < filled && !StopRequested(); ++k) RunSlot(schedule[k]);
        // Needed after a stop as well: workers may still be changing cameras that the code below
        // reads.
        WaitWorkersIdle();
    } else {
        for (int k = 0; k < filled && !StopRequested(); ++k) RefineCamera(schedule[k]);
    }
    if (mRoundCounter == 0) {
        Retriangulate();
        if (s.calibrationType != 1) RecentreCameras();
    }
}

// vector.camera must be one of mCameras, since its index is found by address. The global cost
// triangulates shared points, so that form belongs on the solver thread and not in the workers.
double cWandCalibrationEngine::PatternSearch(cCameraParameterVector& vector, double firstStep,
                                             int budget, double minimumStep, double divisor,
                                             bool global) {
    const int camera = static_cast<int>(std::find_if(mCameras.begin(), mCameras.end(),
                                                     [&](auto& c) { return c.get() == vector.camera; }) -
                                        mCameras.begin());
    return ::PatternSearch(
        vector, mParameters, firstStep, budget, minimumStep, divisor,
        [&] { return global ? GlobalCost() : CameraCost(camera); }, [&] { return StopRequested(); });
}

void cWandCalibrationEngine::RefineCamera(int index) {
    const cCalibrationSettings& s = *mSettings;
    cCalibrationCamera& camera = *mCameras[index];
    cCameraParameterVector vector;
    vector.Load(camera, true, mEqualFocalRound);
    if (s.thirdOrder != 1) vector.values[13] = 0.0;
    if (s.lockPrincipalPoint == 1 || (State() < kStateGlobalFinal && s.level == 0 && mPoorRound)) {
        vector.values[11] = camera.lens.imageWidth / 2.0;
        vector.values[12] = camera.lens.imageHeight / 2.0;
    }
    // Written back before the search, so that the camera holds the forced values even if the
    // search is stopped at once.
    vector.Store();
    PatternSearch(vector, 1.0, 1000, 1e-10, 10.0, false);
    if (!mEqualFocalRound && !StopRequested()) ChooseFocalPair(vector, index, false);
}

void cWandCalibrationEngine::ChooseFocalPair(cCameraParameterVector& vector, int index, bool global) {
    ::ChooseFocalPair(vector, [&] { return global ? GlobalCost() : CameraCost(index); });
}

void cWandCalibrationEngine::RefineCameraGlobal() {
    const cCalibrationSettings& s = *mSettings;
    const int cameras = CameraCount();
    if (cameras == 0) return;
    Retriangulate();
    PublishResults();
    // One camera per call, in turn. The modulo keeps the index in range, and wrapping to 0 counts
    // one completed pass over all cameras.
    const int index = mGlobalTurn % cameras;
    cCalibrationCamera& camera = *mCameras[index];
    cCameraParameterVector vector;
    vector.Load(camera, true, s.singleFocal == 1);
    if (s.thirdOrder == 0) vector.values[13] = 0.0;
    if (s.lockPrincipalPoint == 1) {
        vector.values[11] = camera.lens.imageWidth / 2.0;
        vector.values[12] = camera.lens.imageHeight / 2.0;
    }
    vector.Store();
    PatternSearch(vector, 0.1, 100, 1e-13, 10.0, true);
    mGlobalTurn = (index + 1) % cameras;
    if (mGlobalTurn == 0) CountFinalPass();
    if (index == 0 && s.calibrationType == 0) {
        RecentreCameras();
        Retriangulate();
    }
}

double cWandCalibrationEngine::CameraCost(int index) {
    const cCalibrationSettings& s = *mSettings;
    cCalibrationCamera& camera = *mCameras[index];
    // During the refinement any wand constraint adds its term; later only setting 2 does, in line
    // with GlobalCost.
    if (State() == kStateRefineInitial)
        return camera.RayCost(s.wandConstraint != 0, true, s.wandLength);
    return camera.RayCost(s.wandConstraint == 2, false, s.wandLength);
}

double cWandCalibrationEngine::GlobalCost() {
    const cCalibrationSettings& s = *mSettings;
    // Comes first because the terms below are read from the new points. The call therefore leaves
    // the shared points and errors as the last tried parameters made them.
    Retriangulate();
    double cost = 1e6 * MeanSquaredErrorSquared();
    if (s.wandConstraint == 2) cost += 1000.0 * MeanSquaredWandError();
    if (s.extraCostTerms == 1) cost += 1000.0 * SpreadFigure();
    return cost;
}

void cWandCalibrationEngine::RejectOutlierSamples() {
    // The raw samples' errors as the cameras now stand: those of the last
    // publication are from cameras the solver has improved since, and a limit
    // that shrinks with the solver would cut most of the samples for good,
    // the image's edges first, where the lens was worst.
    Triangulate(TriangulateMode::Refresh);
    for (auto& camera : mCameras) {
        // A mean of 0.4 and a spread of 0.1 give a limit of 0.7. One of the two errors above it is
        // enough to drop the whole sample.
        const double limit = camera->meanError + 3.0 * camera->spread;
        for (auto& s : camera->raw)
            if (s->valid && s->projectionValid &&
                (s->reprojectionError[0] > limit || s->reprojectionError[1] > limit))
                s->valid = 0;
    }
}

void cWandCalibrationEngine::CheckConvergence() {
    const cCalibrationSettings& s = *mSettings;
    const double e = MeanError();
    // Starting from 0 the smoothed error climbs slowly, 0.1, 0.19, 0.271 for a steady error of 1,
    // which holds back the divergence test below in the first passes.
    mSmoothed = 0.9 * mSmoothed + 0.1 * e;
    // Near ties go to the newer state, so mBest can also rise a little.
    if (e < mBest + 0.001) {
        mBest = e;
        SaveBestState();
    }
    const double h = State() == kStateGlobalInitial ? (mLevel == 0 ? 0.003 : mLevel == 1 ? 0.002 : 0.0) : 0.0;
    bool stalled = false;
    if (mConvergenceTimer.Elapsed() > 6.0) {
        // Both a relative and an absolute gain are required. At level 0 with a checkpoint of 0.200
        // the best must fall below 0.198 and 0.197, so 0.1975 counts as stalled.
        if (mBest < 0.99 * mCheckpoint && mBest < mCheckpoint - h) {
            mCheckpoint = mBest;
            mConvergenceTimer.Restart();
        } else {
            stalled = true;
        }
    }
    // The second way on is divergence: with a best of 0.200, a smoothed error of 0.215 and a
    // current one of 0.225 pass both tests.
    if (!stalled && !(mSmoothed > 1.05 * mBest && e > mSmoothed + 0.005)) return;
    RestoreBestState();
    if (State() == kStateGlobalInitial && mLevel < s.desiredQuality) {
        ++mLevel;
        mSettings->level = mLevel;
        RaiseLevel();
        SelectParameters();
        Retriangulate();
        // The new level uses other samples, so the old best is no measure for it.
        SaveBest();
        return;
    }
    if (State() == kStateGlobalInitial || State() == kStateGlobalPhase2) {
        // The lens is good enough to start the next calibration from.
        const double excellent = QualityScale(mDisplay->qualityScale) * 0.25;
        if (e < excellent)
            for (auto& camera : mCameras)
                if (!camera->lens.Save(camera->serial)) mCacheSaveFailures.fetch_add(1);
        SetState(kStateGlobalFinal);
        ResetCounters();
        SelectParameters();
        Triangulate(TriangulateMode::Rebuild);
    }
    mBest = mCheckpoint = e;
    mSmoothed = 0.0;
    mConvergenceTimer.Restart();
}

// Expects mLevel to be set already. The points are rebuilt before the rejection, which needs
// current errors, and again after it, to leave out the dropped samples.
void cWandCalibrationEngine::RaiseLevel() {
    SelectSamples(SampleTarget(mLevel));
    Triangulate(TriangulateMode::Rebuild);
    RejectOutlierSamples();
    Triangulate(TriangulateMode::Rebuild);
    SetState(kStateGlobalInitial);
    ResetCounters();
}

// A negative camera index applies the preset to all cameras.
void cWandCalibrationEngine::ApplyLensPreset(int preset, int camera) {
    std::vector<cLensPresetCamera> targets;
    for (int i = 0; i < CameraCount(); ++i) {
        if (camera >= 0 && i != camera) continue;
        cLensPresetCamera target;
        target.revision = mCameras[i]->revision;
        target.serial = mCameras[i]->serial;
        // Points into the camera itself, so the preset is written straight to its lens and nothing
        // has to be copied back.
        target.lens = &mCameras[i]->lens;
        targets.push_back(target);
    }
    ::ApplyLensPreset(preset, mCurrentPreset, *mSettings, targets,
                      longLensList.empty() ? LongLensListPath() : longLensList);
}
