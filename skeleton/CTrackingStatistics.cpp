/*
 * Measures how long frames and assignment attempts take and counts how the attempts end. A frame
 * runs from BeginFrame to EndFrame, with StartStage and StageResult around each attempt between
 * them; the closing call measures from the start time that the opening call stored. The per-bone
 * result list is separate, with its own switch and its own lock.
 */
#include "skeleton/CTrackingStatistics.h"

#include "skeleton/ScopedLock.h"

namespace SkeletonSolver {

CTrackingStatistics::CTrackingStatistics()
    : CPointerArray<CBoneTrackResult*>(true), mStart(std::chrono::steady_clock::now()) {}

CTrackingStatistics::~CTrackingStatistics() { ClearResults(); }

float CTrackingStatistics::Now() const {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - mStart;
    return static_cast<float>(elapsed.count());
}

int CTrackingStatistics::StageIndex(int stage) {
    switch (stage) {
        case 2: return 0;
        case 3: return 1;
        case 4: return 2;
        case 5: return 3;
        case 7: return 4;
        case 8: return 5;
        default: return -1;
    }
}

void CTrackingStatistics::BeginFrame(float time, int number) {
    if (!enabled) return;
    frameNumber = number;
    for (int k = 0; k < kCountedStages; ++k) frameAttempts[k] = frameSolved[k] = frameFailed[k] = 0;
    timeStep = time - lastFrameTime;
    lastFrameTime = time;
    frameStart = Now();
}

void CTrackingStatistics::EndFrame() {
    if (!enabled) return;
    const float now = Now();
    const int before = frames;
    ++frames;
    const float duration = now - frameStart;
    lastDuration = duration;
    consumableDuration = duration;
    // Running mean without a stored sum: a mean of 4 ms over 3 frames and a new 8 ms give (4 x 3 +
    // 8) / 4 = 5 ms.
    meanDuration = (meanDuration * static_cast<float>(before) + duration) / static_cast<float>(before + 1);
    ++windowFrames;
    const float window = now - windowStart;
    // The rate changes only when a window of at least one second closes: 121 frames in 1.1 s give
    // 110.
    if (window >= 1.0f) {
        rate = static_cast<float>(windowFrames) / window;
        windowStart = now;
        windowFrames = 0;
    }
}

void CTrackingStatistics::StartStage() {
    if (enabled) stageStart = Now();
}

void CTrackingStatistics::StageResult(int stage, bool solved) {
    if (!enabled) return;
    const float x = Now() - stageStart;
    ++allAttempts;
    ++(solved ? allSolved : allFailed);
    // Stage 1 has no counters of its own: it adds to the overall totals above, sets its time and
    // leaves.
    if (stage == 1) {
        kdTreeTime = x;
        return;
    }
    const int k = StageIndex(stage);
    if (k < 0) return;
    if (k < 5 && solved) {
        const float n = static_cast<float>(frameAttempts[k]);
        meanSolvedTime[k] = (meanSolvedTime[k] * n + x) / (n + 1.0f);
    }
    if (stage == 8) reassignmentTime = x;
    ++frameAttempts[k];
    ++totalAttempts[k];
    ++(solved ? frameSolved[k] : frameFailed[k]);
    ++(solved ? totalSolved[k] : totalFailed[k]);
}

void CTrackingStatistics::RecordBoneResult(int skeletonId, int boneId, int stage, int pass,
                                           bool solved, int code) {
    if (!perBoneRecords) return;
    auto* r = new CBoneTrackResult();
    r->skeletonId = skeletonId;
    r->boneId = boneId;
    r->stage = stage;
    r->pass = pass;
    r->code = code;
    r->solved = solved;
    // The record is filled before this point, so resultLock is held only while the list changes.
    ScopedLock guard(resultLock);
    Add(r);
}

void CTrackingStatistics::ClearResults() {
    ScopedLock guard(resultLock);
    RemoveAll();
}

float CTrackingStatistics::ConsumeSolveDuration() {
    // Reads and zeroes in one atomic step, so a duration that EndFrame stores at the same moment
    // is not lost.
    return consumableDuration.exchange(0.0f);
}

}  // namespace SkeletonSolver
