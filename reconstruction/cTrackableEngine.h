#pragma once

// cTrackableEngine: the defined rigid bodies and, one frame at a time, that
// frame's 3D markers. The live solve (SolveFrame) finds each enabled body among
// the markers within the body's time budget and lets it take its markers; the
// labelled solve (SolveLabeledFrame) places each body from markers that already
// carry rigid-body labels (playback).
//
// Per frame: ClearFrameMarkers, AddFrameMarker for each marker, then SolveFrame
// or SolveLabeledFrame; afterwards read each body's current state.
//
// Threads: no lock. All calls on one engine come from one thread at a time.
// The search deadline reads the camera manager's clock
// (CameraLibrary::CameraManagerTimeStamp).

#include "mocapcore/Observer.h"
#include "reconstruction/TrackableFrameMarker.h"
#include "reconstruction/cTrackable.h"

#include <cstdint>
#include <random>

class cTrackableEngine;

class IRigidBodySolverObserver {
public:
    virtual ~IRigidBodySolverObserver() = default;
    // After AddTrackable and RemoveTrackable.
    virtual void OnRigidBodiesChanged(cTrackableEngine* engine) = 0;
};

class cTrackableEngine : public MoCapCore::Observed<IRigidBodySolverObserver, cTrackableEngine> {
public:
    static constexpr int kMaxTrackables = 32;
    static constexpr int kMaxFrameMarkers = 512;
    static constexpr int kMaxEvaluations = 100000;

    cTrackableEngine();
    // Deletes every body; observers are detached without being told.
    ~cTrackableEngine() override;

    cTrackableEngine(const cTrackableEngine&) = delete;
    cTrackableEngine& operator=(const cTrackableEngine&) = delete;

    int TrackableCount() const { return mCount; }
    // Null out of range.
    cTrackable* Trackable(int index) const;
    // -1 when not held.
    int IndexOf(const cTrackable* trackable) const;
    // The first body with that asset ID, or null.
    cTrackable* FindTrackable(int assetID) const;
    // Takes ownership. False, nothing changed (the caller keeps the body), when
    // 32 bodies are held. With replace and a body of the same asset ID held,
    // the first such body is replaced in place and deleted; otherwise the body
    // is appended. Observers are told.
    bool AddTrackable(cTrackable* trackable, bool replace);
    // Deletes the body at index and closes the gap; observers are told.
    // Nothing for an index out of range.
    void RemoveTrackable(int index);
    // Deletes every body; observers are not told.
    void DeleteAllTrackables();
    // Empties every body's pose history.
    void ClearHistories();

    void ClearFrameMarkers() { mMarkerCount = 0; }
    // Appends a copy; ignored when 512 markers are held.
    void AddFrameMarker(const TrackableFrameMarker& marker);
    int FrameMarkerCount() const { return mMarkerCount; }
    const TrackableFrameMarker& FrameMarker(int index) const { return mMarkers[index]; }

    // Live solve of every body from the frame markers.
    void SolveFrame();
    // Places every body from legacy-labelled markers (upper number = asset ID,
    // lower number = template marker number from 1).
    void SolveLabeledFrame();

    // Smoothed duration of one solve call, seconds.
    float solveTime = 0.0f;

    // Seeds the pseudo-random source of the re-acquisition and seed choice.
    void SetRandomSeed(std::uint32_t seed) { mRandom.seed(seed); }
    // Candidate evaluations made for the last body searched.
    int EvaluationCount() const { return mEvaluationCount; }

private:
    bool PastDeadline() const;
    int RandomBelow(int count);
    void CandidateSearch(cTrackable& body);
    void SearchCombinations(cTrackable& body);
    void SearchPermutations(cTrackable& body, int depth);
    void Evaluate(cTrackable& body, const int* candidate);

    cTrackable* mTrackables[kMaxTrackables] = {};
    int mCount = 0;
    TrackableFrameMarker mMarkers[kMaxFrameMarkers];
    int mMarkerCount = 0;
    bool mUsed[kMaxFrameMarkers] = {};
    bool mSeeded[kMaxFrameMarkers] = {};
    int mPermutation[kMaxFrameMarkers] = {};
    int mPermutationLength = 0;
    int mCandidates[kMaxFrameMarkers] = {};
    int mCandidateCount = 0;
    int mCombination[kMaxFrameMarkers] = {};
    int mEvaluationCount = 0;
    double mDeadline = 0.0;
    std::mt19937 mRandom;
};
