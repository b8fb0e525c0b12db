#pragma once

// SkeletonSolver::CTrackingStatistics: times each solved frame (rate and
// durations the solver reports) and counts the attempts of the assignment
// stages of the live step, per frame and in total.
//
// SkeletonSolver::CFPSCounter: the frame-rate window under it.
//
// Written by the solving thread with the solver lock held; only the per-bone
// result list has a lock of its own (resultLock), and the two durations are
// atomic. Times are seconds on the steady clock since construction, stored as
// float.

#include "core/CPointerArray.h"
#include "core/cLock.h"

#include <atomic>
#include <chrono>

namespace SkeletonSolver {

class CFPSCounter {
public:
    float rate = 0.0f;         // frames per second
    float windowStart = 0.0f;  // seconds
    int windowFrames = 0;
};

// One per-bone outcome (only while perBoneRecords is on).
struct CBoneTrackResult {
    int reserved0 = 0;
    int skeletonId = 0;
    int boneId = 0;
    int stage = 0;
    int pass = 0;
    int code = 0;
    int reserved1 = 0;
    bool solved = false;
};

class CTrackingStatistics : public CPointerArray<CBoneTrackResult*>, public CFPSCounter {
public:
    // Stages with their own counters: 2, 3, 4, 5, 7 and 8 (in that order).
    static constexpr int kCountedStages = 6;

    CTrackingStatistics();
    ~CTrackingStatistics() override;

    void BeginFrame(float time, int frameNumber);
    void EndFrame();
    // Marks the start of one assignment attempt.
    void StartStage();
    void StageResult(int stage, bool solved);
    void RecordBoneResult(int skeletonId, int boneId, int stage, int pass, bool solved, int code);
    void ClearResults();

    float LastDuration() const { return lastDuration; }
    // The last frame's duration once; 0 until the next frame ends.
    float ConsumeSolveDuration();
    float Rate() const { return rate; }

    // Seconds since construction.
    // Seconds since construction (virtual so that tests can set the time).
    virtual float Now() const;

    bool enabled = true;
    bool perBoneRecords = false;
    mutable Core::cLock resultLock;  // guards the result list

    int frameAttempts[kCountedStages] = {};
    int frameSolved[kCountedStages] = {};
    int frameFailed[kCountedStages] = {};
    int allAttempts = 0;
    int allSolved = 0;
    int allFailed = 0;
    int totalAttempts[kCountedStages] = {};
    int totalSolved[kCountedStages] = {};
    int totalFailed[kCountedStages] = {};

    float lastFrameTime = 0.0f;
    float timeStep = 0.0f;
    int frameNumber = 0;
    int frames = 0;
    float frameStart = 0.0f;
    // Read by the solver's caller (the application core's statistics) while
    // the solving thread writes them.
    std::atomic<float> lastDuration{0.0f};
    std::atomic<float> consumableDuration{0.0f};
    float meanDuration = 0.0f;
    float stageStart = 0.0f;
    float kdTreeTime = 0.0f;
    float meanSolvedTime[5] = {};  // stages 2, 3, 4, 5, 7
    float reassignmentTime = 0.0f;

private:
    // Index of a counted stage; -1 for the others.
    static int StageIndex(int stage);

    std::chrono::steady_clock::time_point mStart;
};

}  // namespace SkeletonSolver
