#pragma once

// cTrackable: one rigid body. A template of up to 7 markers in the body's own
// coordinates (origin at the pivot), its settings, the current and previous
// frame states, six smoothing banks (x, y, z, yaw, pitch, roll) and a
// pose-history ring.
//
// The engine (cTrackableEngine) proposes candidate assignments of frame markers
// to template markers; EvaluateCandidate scores each against the template's pair
// distances and the motion constraints and keeps the best; FinishFrame turns
// the accepted assignment into output markers, a raw and a smoothed pose.
//
// Threads: none inside and no lock; a body is used by one thread at a time (the
// thread of the engine that owns it).

#include "reconstruction/TrackableFrameMarker.h"
#include "reconstruction/TrackableSettings.h"
#include "reconstruction/cTrackableFrameState.h"

#include <array>
#include <memory>

namespace Core {
class cSerializer;
}
class CSmoothingBank;
class cTrackable;

// Lets a module veto candidates of one body (the club-tracking jig).
class ITrackableCandidateValidator {
public:
    virtual ~ITrackableCandidateValidator() = default;
    // markers: the candidate's frame-marker records in template order, zeroed
    // where missing; present: which of them exist. False refuses the candidate.
    virtual bool ValidateCandidate(cTrackable* body, int templateCount,
                                   const TrackableFrameMarker markers[7], const bool present[7]) = 0;
};

struct TrackableHistoryEntry {
    bool valid = false;
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

class cTrackable {
public:
    static constexpr int kMaxMarkers = 7;
    // Pairs of a full template: 7 * 6 / 2.
    static constexpr int kMaxPairs = kMaxMarkers * (kMaxMarkers - 1) / 2;
    static constexpr int kHistorySize = TrackableSettings::kMaxHistoryLength;

    // A body from count marker records (the first 7 become the template, whole
    // records). With centre set the template is moved so that the pivot is the
    // markers' centroid. The settings take their defaults and the name
    // "Trackable", then minMarkerCount, minHitCount and acquisitionDelay are
    // adapted to the count. Throws std::invalid_argument when count is below 1
    // or markers is null: a body needs at least one template marker.
    cTrackable(int count, const TrackableFrameMarker* markers, bool centre);
    // A body from its block (see Save). A stored count above 7 is read whole,
    // so the enclosing file stays in step, but only 7 markers are kept.
    // Throws std::runtime_error("negative rigid-body marker count") for a
    // negative count and std::runtime_error("invalid rigid-body block") when
    // the data ends before the block's end word (cut short); the serializer is
    // then left inside or after the block. The end word's value is ignored.
    explicit cTrackable(Core::cSerializer& serializer);
    virtual ~cTrackable();

    cTrackable(const cTrackable&) = delete;
    cTrackable& operator=(const cTrackable&) = delete;

    // Writes the rigid-body block: version byte 1, int16 count, per marker a
    // byte 1, x, y, z, size, residual (float32) and the label's number
    // (int32), the settings block, the asset ID (int32), 0xDEADBEEF.
    void Save(Core::cSerializer& serializer) const;

    // Copies the record in whole (historyLength clamped to 1..1000); a new
    // historyLength empties the history. Rebuilds the template tables.
    virtual void SetSettings(const TrackableSettings& settings);
    const TrackableSettings& Settings() const { return mSettings; }

    int TemplateCount() const { return mTemplateCount; }
    // Null out of range.
    TrackableFrameMarker* TemplateMarker(int index);
    // Change one template record without rebuilding (ignored out of range); the
    // caller applies SetSettings or another rebuilding call afterwards.
    void SetTemplateMarkerLabel(int index, const MoCapCore::UID& label);
    void SetTemplateMarkerPosition(int index, float x, float y, float z);
    // "Marker %d" with index + 1.
    void FormatMarkerName(int index, char* buffer, int size) const;
    // Adds the offset to every template marker, then rebuilds.
    void TranslateTemplate(float x, float y, float z);
    // Rotates every template marker by SetEulerYZX(a, b, c) (degrees), then rebuilds.
    void RotateTemplate(float a, float b, float c);
    // Rotates the template by the transpose of the current smoothed
    // orientation, so that the present orientation reads as zero from the next
    // frame on; then rebuilds.
    void ApplyStoredRotation();
    // |template distance(a, b) - output distance(a, b)| / maxMarkerDeflection;
    // 0 for indices out of range.
    float MarkerPairDeviation(int a, int b) const;

    int HistoryCount() const { return mHistoryCount; }
    int HistoryUpdateCount() const { return mHistoryUpdates; }
    // The n-th most recent entry (0 newest); null when n < 0 or n >= HistoryCount().
    const TrackableHistoryEntry* HistoryEntry(int n) const;
    void ClearHistory() { mHistoryCount = 0; }

    void SetSelected(bool selected) { mSelected = selected; }
    bool IsSelected() const { return mSelected; }
    void SetID(int assetID) { mAssetID = assetID; }
    int ID() const { return mAssetID; }
    void SetCandidateValidator(ITrackableCandidateValidator* validator) { mValidator = validator; }

    const cTrackableFrameState& CurrentState() const { return mCurrent; }
    cTrackableFrameState& CurrentState() { return mCurrent; }
    const cTrackableFrameState& PreviousState() const { return mPrevious; }
    void CopyCurrentToPrevious() { mPrevious = mCurrent; }

    // The largest template pair distance squared, and the engine's search
    // radius around a seed: the largest (d + maxMarkerDeflection)^2.
    float MaxPairDistanceSq() const { return mMaxPairDistanceSq; }
    float SearchRadiusSq() const { return mSearchRadiusSq; }
    // Template distance of pair index k (pairs ordered (0,1), (0,2), ..., (1,2), ...).
    float PairDistance(int k) const { return mPairDistance[k]; }

    // ---- Called by the engine during a solve ----
    // Before a live search: bestScore 1,000,000 and not solved.
    void BeginSearch();
    bool IsSolved() const { return mSolved; }
    float BestScore() const { return mBestScore; }
    const int* Assignment() const { return mAssignment; }
    // Scores one candidate: candidate[k] is the index into frameMarkers of
    // template marker k, or -1. Keeps it when it is accepted (an equal score is
    // accepted) and returns true.
    bool EvaluateCandidate(const int* candidate, const TrackableFrameMarker* frameMarkers);
    // Labelled placement: matched marker k becomes record, its hit count hits.
    void ClearMatches();
    void SetMatchedMarker(int k, const TrackableFrameMarker& record, int hits);
    // Solved when at least three template markers have hits (labelled solve).
    void SolveFromHits();
    // Turns the accepted assignment into the current state (outputs, pose, smoothing).
    void FinishFrame();
    void PushHistory();

private:
    void Init();
    void RebuildTemplate();

    TrackableFrameMarker mMatched[kMaxMarkers];
    int mAssignment[kMaxMarkers];
    int mHitCounts[kMaxMarkers];
    bool mSolved = false;
    TrackableFrameMarker mTemplate[kMaxMarkers];
    int mTemplateCount = 0;
    float mBestScore = 1000000.0f;
    // Per template pair: d^2, (d - t)^2, (d + t)^2 and d (t = maxMarkerDeflection).
    float mPairDistanceSq[kMaxPairs];
    float mPairLowerSq[kMaxPairs];
    float mPairUpperSq[kMaxPairs];
    float mPairDistance[kMaxPairs];
    float mMaxPairDistanceSq = 0.0f;
    TrackableSettings mSettings;
    cTrackableFrameState mCurrent;
    cTrackableFrameState mPrevious;
    // x, y, z, yaw, pitch, roll; each set to its Kalman filter.
    std::array<std::unique_ptr<CSmoothingBank>, 6> mBanks;
    float mSearchRadiusSq = 0.0f;
    std::unique_ptr<TrackableHistoryEntry[]> mHistory;
    int mHistoryCount = 0;
    int mHistoryIndex = 0;
    int mHistoryUpdates = 0;
    bool mSelected = false;
    int mAssetID = 0;
    ITrackableCandidateValidator* mValidator = nullptr;
};
