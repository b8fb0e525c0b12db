#pragma once

// CPointCloudEngine2: the second reconstruction engine. Per frame it makes a
// ray of fixed length from every camera's 2D objects, pairs the rays of camera
// pairs whose lines pass close to each other at a sufficient angle, merges the
// pairs into tracks (points seen by two or more cameras), lets every ray belong
// to one track only, attaches single rays to near tracks, drops weak tracks and
// labels the tracks by frame-to-frame prediction. The previous frame's pairs and
// tracks are tried first.
//
// Calling order per frame, all on one thread: BeginFrame; AddObject on the
// cameras; ProcessFrame; then TrackCount, Track and GetTrackPoint. The engine
// takes no lock. ProcessFrame runs two parallel loops (the 2D tracking of the
// cameras and the pairing of camera pairs) on the OpenMP run time; their results
// are those of the serial order for every thread count.
//
// Limits are silent: the 257th camera, the 513th object and the 513th local
// candidate of a camera, the 10,001st track and the 10,001st candidate of the
// repeated groups are not made.
//
// Lengths metres, angles degrees, image positions pixels, times seconds.

#include "core/CameraModel.h"
#include "reconstruction/CCameraParam.h"
#include "reconstruction/EpipolarRayIndex.h"
#include "reconstruction/PointGrid.h"
#include "reconstruction/TrackableFrameMarker.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Predictive {
class cObjectTracker2D;
class cTrajectorizer3D;
}  // namespace Predictive

class CPointCloudEngine2;
class CPointCloudEngine2Camera;

// What the camera group knows of a camera's lens. Of the two imager values,
// the width and the height, nothing is read (they enter the marker size only as
// a ratio that cancels).
struct CameraCalibrationBlock {
    float cx = 0, cy = 0;  // principal point, pixels
    float fx = 0, fy = 0;  // focal lengths, pixels (the engine keeps their absolute values)
    float k1 = 0, k2 = 0, k3 = 0;  // radial terms of the polynomial lens model
    float p1 = 0, p2 = 0;          // its tangential terms
    float imager[2] = {0, 0};
    float width = 0, height = 0;
    // 1: `model` holds a camera model with a non-zero lens coefficient, and rays
    // are made through it (projection and division model); 0: rays are made from
    // the values above and the camera's pose.
    std::int32_t modelFlag = 0;
    Core::CameraModel model;
};

// The settings block, written by the camera group by position.
struct PointCloudEngine2Settings {
    float correlationDistance;  // pairing and merging distance, metres
    float unused1;
    float unused2;
    float rayLength;  // metres
    float unused4;
    float minimumAngle;         // rays must meet at more than this and less than 180 minus this
    std::int32_t minimumRays;   // tracks with fewer rays are dropped
    std::uint8_t sizeCheck;     // compare the marker sizes two rays imply

    PointCloudEngine2Settings();
};

struct EngineRay {
    static constexpr int kMaxTracks = 32;

    float origin[3] = {};  // the camera position
    float end[3] = {};     // origin + rayLength * direction; later the point nearest a partner
    float distance = 0;    // rayLength when made, later the distance to its 3D point
    std::uint8_t used = 0;  // in a track
    std::int32_t id = 0;
    std::int16_t index = 0;  // position in its camera
    std::uint8_t paired = 0;
    float area = 0;  // of the 2D object, pixels
    CPointCloudEngine2Camera* camera = nullptr;
    int trackCount = 0;
    int tracks[kMaxTracks] = {};      // indices into the engine's tracks
    float trackScores[kMaxTracks] = {};  // per track: summed squared gaps to its other rays
};

// A pair candidate: the first fields of a track, all that a candidate uses
// (a record of its own, so that the candidates of a frame take a few hundred
// kilobytes rather than megabytes).
struct EngineCandidate {
    float sum[3] = {};
    float position[3] = {};
    float size = 0;  // marker radius estimate, metres
    float weight = 0;
    float cameraDistanceSquared = 0;  // candidate: of its point from the first ray's camera
    float gapSquared = 0;             // candidate: of its two rays
    std::int32_t label = 0;
    float meanGap = 0;
    EngineRay* pair[2] = {nullptr, nullptr};  // candidate: its two rays
    int rayCount = 0;
};

// A track (a 3D point and its rays).
struct EngineTrack : EngineCandidate {
    static constexpr int kMaxRays = 40;

    EngineRay* rays[kMaxRays] = {};
    // Per ray, its camera's index: the merging asks "does the track hold another
    // ray of this camera?" for every candidate, without visiting the rays.
    std::int16_t rayCameras[kMaxRays] = {};
    // Bit c set: the track holds a ray of the camera of index c (a track holds
    // at most one ray of each camera).
    std::uint64_t cameraMask[4] = {};
    // Its position, size and gap are those of its rays as they are (the track
    // update's values, nothing added or taken since).
    bool updated = false;

    bool HoldsCamera(int c) const { return (cameraMask[c >> 6] >> (c & 63)) & 1u; }
    void MarkCamera(int c) { cameraMask[c >> 6] |= std::uint64_t(1) << (c & 63); }
    void MarkCamerasOfRays() {
        cameraMask[0] = cameraMask[1] = cameraMask[2] = cameraMask[3] = 0;
        for (int i = 0; i < rayCount; ++i) MarkCamera(rayCameras[i]);
    }
};

class CPointCloudEngine2Camera {
public:
    static constexpr int kMaxRays = 512;
    static constexpr int kMaxCandidates = 512;

    // A pair of ray ids (this camera's, the later camera's) that formed a track.
    struct RayIdPair {
        std::int32_t first;
        std::int32_t second;
    };

    // A ray's line as the closest points take it: its origin, its end less its
    // origin and that vector's squared length, in doubles.
    struct RayLine {
        double origin[3], along[3], lengthSquared;
    };

    CPointCloudEngine2Camera(CPointCloudEngine2& engine, int cameraId);
    ~CPointCloudEngine2Camera();
    CPointCloudEngine2Camera(const CPointCloudEngine2Camera&) = delete;
    CPointCloudEngine2Camera& operator=(const CPointCloudEngine2Camera&) = delete;

    // Makes the ray of a 2D object at (x, y) pixels with the given area; nothing
    // once the camera holds 512 rays this frame. An id above 0 marks the camera
    // as one that reports ids.
    void AddObject(int id, float x, float y, float area);

    int ObjectCount() const { return rayCount; }
    // The rays of this frame; null out of range.
    const EngineRay* Object(int index) const;

    // The first ray of this frame with that id, or null.
    EngineRay* FindRay(int id);

    // Takes a new calibration and pose (row-order rotation carrying camera
    // directions into the world).
    void SetCalibration(const float position_[3], const float rotation_[9],
                        const CameraCalibrationBlock& block);

    CameraCalibrationBlock calibration;
    float position[3] = {};
    float rotation[9] = {};
    int cameraId = 0;
    int cameraIndex = 0;
    CPointCloudEngine2* engine = nullptr;

    std::array<EngineRay, kMaxRays> rays;
    int rayCount = 0;
    int usedCount = 0;
    // The paired flags of the rays as they were before the camera-pair loop
    // began, read by the iterations of other cameras.
    std::array<std::uint8_t, kMaxRays> pairedBefore{};

    // Per later camera index: the pairs of the previous frame, as the plain
    // steps and the exhaustive search record them (the other steps keep them
    // as the engine's pair records: CPointCloudEngine2::PairList gives both).
    std::vector<std::vector<RayIdPair>> pairLists;

    std::array<EngineCandidate, kMaxCandidates> candidates;
    int candidateCount = 0;

    bool noIds = true;
    std::unique_ptr<Predictive::cObjectTracker2D> tracker;

private:
    friend class CPointCloudEngine2;
    // Gives every ray the id of its 2D trajectory (cameras that report no ids).
    void TrackObjects2D();
    // Once the frame's ids are final: the rays by id for FindRay, their
    // unit directions and common origin for the pairing's index.
    void PrepareSearch();

    CCameraParam mModelCamera;  // built from calibration.model when its flag is set

    // The rays by id for FindRay: an open-addressed table of ray index + 1
    // (0: empty), each id with its first ray.
    static constexpr std::uint32_t kIdSlots = 2 * kMaxRays;
    static std::uint32_t IdSlot(std::int32_t id) {
        return (std::uint32_t(id) * 0x9E3779B1u) >> 22;  // the top 10 bits: kIdSlots slots
    }
    std::array<std::int16_t, kIdSlots> mIdSlots{};
    bool mIdOrderValid = false;
    double mDirections[kMaxRays][3] = {};
    double mOrigin[3] = {};
    bool mSearchReady = false;  // directions made, and every ray starts at mOrigin
    // Per ray, for the pairing's closest points (RayLine). Made with the
    // search's records; valid until the pairing ends (nothing moves a ray's
    // end before the track updates).
    std::array<RayLine, kMaxRays> mLines;
    bool mLinesReady = false;
    // The pairing of this camera with the later ones (one thread per camera).
    // Two indexes of the later camera's rays: all of them, and those not
    // paired (all a paired ray of this camera may still pair with).
    EpipolarRayIndex mIndex, mUnpairedIndex;
    std::array<std::int16_t, kMaxRays> mNearRays{};
    std::array<std::int16_t, kMaxRays> mAllRays{}, mUnpairedRays{};
    // The engine's pair records holding a ray of this camera, in order: the
    // record and the place of this camera's ray in it; and, for the pairing,
    // those whose ray is here and in no track, with the ray and the place of
    // the next later camera's ray.
    struct PairRecordEntry {
        int record;
        int place;
        EngineRay* ray;
    };
    std::vector<PairRecordEntry> mPairRecordEntries, mOpenPairRecords;
    // The pairing of this camera with one later camera: per ray of this
    // camera, the later camera's ray it was tried with from the pair records
    // and that pair's geometry (its squared gap and midpoint) and whether it
    // passed, and the rays that hold one.
    struct RecordPair {
        std::int16_t partner = -1;
        bool passes = false;  // below the limit, and TryPair's tests passed
        float gap = 0;
        float M[3] = {};
    };
    std::array<RecordPair, kMaxRays> mRecordPairs{};
    std::array<std::int16_t, kMaxRays> mRecordPairRays{};
    int mRecordPairCount = 0;
    void ForgetRecordPairs() {
        for (int k = 0; k < mRecordPairCount; ++k) mRecordPairs[std::size_t(mRecordPairRays[std::size_t(k)])].partner = -1;
        mRecordPairCount = 0;
    }
};

class CPointCloudEngine2 {
public:
    static constexpr int kMaxCameras = 256;
    static constexpr int kMaxTracks = 10000;

    // One record per ray of every track of the last frame, track after track.
    struct GroupRecord {
        CPointCloudEngine2Camera* camera;
        std::int32_t rayId;
        std::int16_t track;
        std::int16_t rayCount;
    };

    CPointCloudEngine2();
    ~CPointCloudEngine2();
    CPointCloudEngine2(const CPointCloudEngine2&) = delete;
    CPointCloudEngine2& operator=(const CPointCloudEngine2&) = delete;

    PointCloudEngine2Settings& Settings() { return mSettings; }
    const PointCloudEngine2Settings& Settings() const { return mSettings; }

    // The camera with that id takes the new pose and block; otherwise a new camera
    // is appended (while fewer than 256 are held), the cameras are renumbered and
    // every pair list and the group list are emptied.
    void SetCamera(int cameraId, const float position[3], const float rotation[9],
                   const CameraCalibrationBlock& block);
    CPointCloudEngine2Camera* FindCamera(int cameraId);
    CPointCloudEngine2Camera* Camera(int index);
    int CameraCount() const { return int(mCameras.size()); }

    // Threads of the two parallel loops; 0 (the default) leaves the number to the
    // OpenMP run time. Without OpenMP the loops run serially.
    void SetThreadCount(int threads) { mThreadCount = threads < 0 ? 0 : threads; }

    // The pairing searches indexes of the rays (the rays of a camera pair by
    // their epipolar planes) and the merging a grid of the tracks; both only
    // leave out what cannot pair or merge, and the 2D tracking links objects
    // through a grid of cells. With exhaustive search on, every ray pair, every
    // track and every previous 2D object is tried instead: the tests' reference,
    // which must give the same tracks.
    void SetExhaustiveSearch(bool on) { mExhaustiveSearch = on; }
    // With plain steps on, the indexed search runs without the shortcuts of
    // its steps (the 2D tracking's grid, the pairing's early refusals and its
    // angle test without an arc cosine, the track update's sums per ray
    // instead of pair after pair, ...): the same tracks with the same rays and
    // labels, their positions, sizes and gaps the same up to rounding; the
    // benchmarks' reference for what these save.
    void SetPlainSteps(bool on) { mPlainSteps = on; }

    void BeginFrame();
    void ProcessFrame();

    int TrackCount() const { return mTrackCount; }
    const EngineTrack* Track(int index) const;
    // Position, size, label (a legacy identifier of kind 0) and the mean gap as
    // the residual; false (record untouched) out of range.
    bool GetTrackPoint(int index, TrackableFrameMarker& out) const;

    // The pairs of camera a with the later camera b that the last frame's
    // tracks formed (ids of a's ray and of b's), in the order the pairing tries them.
    std::vector<CPointCloudEngine2Camera::RayIdPair> PairList(int a, int b) const;

    float SolveTime() const { return mSolveTime; }
    float MeanGap() const { return mMeanGap; }
    const std::vector<GroupRecord>& Groups() const { return mGroups; }

    // Track building (CPointCloudEngine2Tracks.cpp); public so that each step can
    // be checked on a small fixture.

    // Pairs two rays into a candidate when their lines pass within
    // sqrt(limitSquared) of each other. With no candidate record given, the rays
    // must also meet at an angle inside the minimum-angle band and the candidate
    // goes to the camera's next local candidate (while it holds fewer than 512).
    bool TryPair(CPointCloudEngine2Camera& camera, EngineRay& first, EngineRay& second,
                 float limitSquared, EngineCandidate* given);
    // Merges a candidate into the first track from `start` nearer than
    // sqrt(limitSquared) that holds no other ray of either ray's camera, or starts
    // a new track with it.
    void MergeCandidate(const EngineCandidate& candidate, float limitSquared, int start);
    void RepeatPreviousGroups();
    // The pairing of camera a with every later camera.
    void CorrelateCamera(int a);
    void ResolveSharedRay(EngineRay& ray);
    float UpdateTrack(int track, bool recordPairs);
    void AttachSingleRays();
    void DetachTrack(int track);
    // Removes tracks with fewer than minimum rays; the last track takes the
    // place of a removed one.
    void RemoveTracksBelow(int minimum);

private:
    // TryPair once the closest points gave the squared gap (below the limit)
    // and the midpoint M: the angle band and the room (without a given
    // record), the sizes, M on both segments (unless already known to be on
    // them), and the candidate's record.
    bool FinishPair(CPointCloudEngine2Camera& camera, EngineRay& first, EngineRay& second, float gap,
                    const float M[3], EngineCandidate* given, bool onSegments = false);
    // RepeatPreviousGroups' pairs of one group (the rays its records found,
    // null where none), computed several at once; false (nothing done) where
    // that does not apply: plain steps or exhaustive search, lines not prepared.
    bool PairGroupByRows(EngineRay* const* found, int count, float limitSquared);
    // TryPair without a given record, but for the plain steps and the
    // exhaustive search.
    bool TryLocalPair(CPointCloudEngine2Camera& camera, EngineRay& first, EngineRay& second, float limitSquared);
    // FinishPair's tests, which depend on the two rays alone (the angle band
    // when asked, the sizes, M on both segments unless known to be on them),
    // and its record of the candidate.
    bool PairPasses(const EngineRay& first, const EngineRay& second, const float M[3], bool angle,
                    bool onSegments) const;
    void RecordPair(EngineCandidate& candidate, EngineRay& first, EngineRay& second, float gap,
                    const float M[3]) const;
    // TryPair's closest points from the rays' lines: the squared gap and the
    // midpoint M; false when the gap is not below the limit.
    bool PairGeometry(const EngineRay& first, const EngineRay& second, float limitSquared, float& gap,
                      float M[3]) const;
    // The cosines of the minimum-angle band's ends, for the angle test.
    void PrepareAngleBand();
    bool InsideAngleBand(const float toFirst[3], const float toSecond[3]) const;
    void RenumberCameras();
    int ThreadsToUse() const;
    void TrackObjects2DOfAllCameras();
    void CorrelateCameraPairs();
    void AddTrackToRay(EngineRay& ray, int track);
    void AddRayToTrack(EngineTrack& track, EngineRay* ray);
    void RemoveRayFromTrack(EngineRay& ray, int track);
    void MoveTrack(int from, int to);
    void LabelTracks();
    void RebuildGroups();
    // The track grid for merging candidates with that limit: on (with the
    // tracks so far) or off.
    void BeginTrackGrid(float limitSquared);
    // UpdateTrack's sums from its pairs computed several at once (all but the
    // plain steps and the exhaustive search).
    float UpdateTrackFromRows(EngineTrack& track, bool recordPairs);
    // Records every pair of the track's rays as one pair record (its rays of
    // distinct cameras, all pairs with closest points), else each pair that
    // `accepted` (one per pair i < j in order, null: all) marks as its own.
    void RecordTrackPairs(const EngineTrack& track, const bool* accepted);
    // Each camera's entries of the pair records, before the pairing.
    void IndexPairRecords();
    void EndTrackGrid() { mTrackGridOn = false; }
    // Whether track t holds the ray (1), no ray of its camera (0), or another
    // ray of its camera (-1).
    int HeldIn(int t, const EngineRay* ray) const;
    // MergeCandidate's test and merge into track t (true when merged).
    bool MergeInto(const EngineCandidate& candidate, float limitSquared, int t);
    // A new track of the candidate's two rays; its index, or -1 when full.
    int StartTrack(const EngineCandidate& candidate);
    // MergeCandidate (from track 0) on the engine's candidates first .. end - 1 in order.
    void MergeCandidates(int first, int end, float limitSquared);

    PointCloudEngine2Settings mSettings;
    float mSolveTime = 0;
    float mMeanGap = 0;
    int mThreadCount = 0;
    std::unique_ptr<Predictive::cTrajectorizer3D> mLabeller;
    std::vector<std::unique_ptr<CPointCloudEngine2Camera>> mCameras;
    std::vector<EngineTrack> mTracks;  // kMaxTracks records
    int mTrackCount = 0;
    std::vector<EngineCandidate> mCandidates;  // kMaxTracks records
    int mCandidateCount = 0;
    std::vector<GroupRecord> mGroups;
    // The pairs the last frame's tracks formed, but for the plain steps and
    // the exhaustive search (each camera's pairLists): per recorded track
    // (or pair), its rays sorted by camera index. One record holds all pairs of
    // its rays; its pairs of cameras a < b are in the pair list of a for b,
    // records in order: the same lists with a record per track, not per pair.
    struct PairRecord {
        int begin, count;
    };
    struct PairRecordRay {
        int camera;
        std::int32_t id;
    };
    std::vector<PairRecord> mPairRecords;
    std::vector<PairRecordRay> mPairRecordRays;

    bool mExhaustiveSearch = false;
    bool mPlainSteps = false;
    // Every track holding a ray is in that ray's track list and the other way
    // round: no list was full when something was to be added this frame.
    bool mListsMatch = true;
    struct AngleBand {
        bool valid = false;
        float forAngle = 0;        // the minimum angle it was made for
        double cosineBelow = 1;    // of the minimum angle
        double cosineAbove = -1;   // of 180 degrees minus the minimum angle
    } mAngleBand;
    PointGrid mTrackGrid{kMaxTracks};
    bool mTrackGridOn = false;
    float mTrackGridLimit = 0;
    std::vector<int> mNearTracks;  // MergeCandidate's, reserved for every track
    std::vector<EngineRay*> mFoundRays;  // RepeatPreviousGroups': the ray of each group record
};
