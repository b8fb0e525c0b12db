/*
 * Turns the 2D objects of every camera into rays and runs the per-frame step that makes labelled
 * tracks of them. BeginFrame empties the cameras, AddObject fills them, and ProcessFrame takes the
 * rays through ids, repeated groups, pairing, merging, clean-up and labelling, each stage relying
 * on the one before. Frames are linked by ray ids: the groups and pair records name a ray by its
 * camera and id, because the ray records themselves are refilled each frame. A camera's id table,
 * lines and directions are valid only for the rays they were made from, so starting a frame or
 * adding an object clears their flags.
 */
#include "reconstruction/CPointCloudEngine2.h"

#include "camera/modules/cObjectTracker2D.h"
#include "camera/modules/cTrajectorizer3D.h"
#include "core/cTimer.h"
#include "mocapcore/UID.h"
#include "reconstruction/CRay.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#ifdef _OPENMP
#include <omp.h>
#endif

// The bit patterns give the exact single-precision values, independent of how a decimal literal
// would be rounded.
PointCloudEngine2Settings::PointCloudEngine2Settings()
    : correlationDistance(std::bit_cast<float>(0x3BB78034u)),  // 0.0056
      unused1(std::bit_cast<float>(0x3CB43958u)),              // 0.022
      unused2(std::bit_cast<float>(0x3C03126Fu)),              // 0.008
      rayLength(8.0f),
      unused4(0.5f),
      minimumAngle(10.0f),
      minimumRays(2),
      sizeCheck(0) {}

// ---------------------------------------------------------------------------------------------
// Cameras

CPointCloudEngine2Camera::CPointCloudEngine2Camera(CPointCloudEngine2& engine_, int cameraId_)
    : cameraId(cameraId_), engine(&engine_), tracker(std::make_unique<Predictive::cObjectTracker2D>()) {
    // Index and camera are set once here and left alone by AddObject. The camera cannot be copied,
    // so the back pointers stay valid.
    for (int i = 0; i < kMaxRays; ++i) {
        rays[i].index = std::int16_t(i);
        rays[i].camera = this;
    }
    // Room for the pair records of every ray twice (a track recorded when a
    // single ray joins it and again at the frame's end): no growth per frame.
    mPairRecordEntries.reserve(2 * kMaxRays);
    mOpenPairRecords.reserve(2 * kMaxRays);
}

// Defined here because the unique_ptr needs the complete tracker type to delete it; the header
// only declares that type.
CPointCloudEngine2Camera::~CPointCloudEngine2Camera() = default;

// The focal lengths are stored without sign because AddObject writes the axis directions out
// itself. With the model flag set, AddObject takes the pose from the camera model, not from
// position_ and rotation_. Rays already made this frame keep the old calibration.
void CPointCloudEngine2Camera::SetCalibration(const float position_[3], const float rotation_[9],
                                              const CameraCalibrationBlock& block) {
    calibration = block;
    calibration.fx = std::fabs(block.fx);
    calibration.fy = std::fabs(block.fy);
    std::memcpy(position, position_, sizeof(position));
    std::memcpy(rotation, rotation_, sizeof(rotation));
    if (calibration.modelFlag != 0) {
        mModelCamera.InitFromCameraModel(cameraId, calibration.model);
    } else {
        mModelCamera = CCameraParam();
    }
}

// The bound is rayCount, not the array size: records past it are left over from earlier frames.
const EngineRay* CPointCloudEngine2Camera::Object(int index) const {
    return index >= 0 && index < rayCount ? &rays[index] : nullptr;
}

// Probes the id table from the id's slot until the id or an empty slot turns up. The loop ends
// because at most 512 of the 1024 slots are filled. Without a valid table it scans the rays; both
// ways give the first ray with that id.
EngineRay* CPointCloudEngine2Camera::FindRay(int id) {
    if (mIdOrderValid) {
        for (std::uint32_t s = IdSlot(id);; s = (s + 1) & (kIdSlots - 1)) {
            const int entry = mIdSlots[s];
            if (entry == 0) return nullptr;
            if (rays[entry - 1].id == id) return &rays[entry - 1];
        }
    }
    for (int i = 0; i < rayCount; ++i) {
        if (rays[i].id == id) return &rays[i];
    }
    return nullptr;
}

// Must run after TrackObjects2D, since ids assigned later would not be in the table.
void CPointCloudEngine2Camera::PrepareSearch() {
    static_assert(kIdSlots == 1024, "IdSlot takes the top 10 bits");
    // Each id once, with its first ray (the table holds at most half its slots).
    mIdSlots.fill(0);
    for (int i = 0; i < rayCount; ++i) {
        // Id 1 starts at slot 632 and id 2 at slot 241; a slot taken by another id sends the
        // search to the next one, wrapping after 1023.
        std::uint32_t s = IdSlot(rays[i].id);
        while (mIdSlots[s] != 0 && rays[mIdSlots[s] - 1].id != rays[i].id) s = (s + 1) & (kIdSlots - 1);
        if (mIdSlots[s] == 0) mIdSlots[s] = std::int16_t(i + 1);
    }
    mIdOrderValid = true;

    for (int i = 0; i < rayCount; ++i) {
        RayLine& line = mLines[std::size_t(i)];
        for (int k = 0; k < 3; ++k) {
            line.origin[k] = rays[i].origin[k];
            line.along[k] = double(rays[i].end[k]) - line.origin[k];
        }
        line.lengthSquared = line.along[0] * line.along[0] + line.along[1] * line.along[1] + line.along[2] * line.along[2];
    }
    mLinesReady = true;

    // Stays true only if all rays start at exactly the same point and have a length above zero;
    // the loop stops at the first ray that fails. A camera without rays counts as ready, with its
    // own position as the origin.
    mSearchReady = true;
    for (int k = 0; k < 3; ++k) mOrigin[k] = rayCount > 0 ? double(rays[0].origin[k]) : double(position[k]);
    for (int i = 0; i < rayCount && mSearchReady; ++i) {
        const EngineRay& ray = rays[i];
        double d[3], length = 0;
        for (int k = 0; k < 3; ++k) {
            mSearchReady = mSearchReady && double(ray.origin[k]) == mOrigin[k];
            d[k] = double(ray.end[k]) - double(ray.origin[k]);
            length += d[k] * d[k];
        }
        length = std::sqrt(length);
        mSearchReady = mSearchReady && length > 0;
        for (int k = 0; k < 3; ++k) mDirections[i][k] = d[k] / length;
    }
}

void CPointCloudEngine2Camera::AddObject(int id, float x, float y, float area) {
    if (rayCount >= kMaxRays) return;
    // One positive id is enough to switch off the 2D tracking of the whole camera for this frame.
    if (id > 0) noIds = false;
    mIdOrderValid = mSearchReady = mLinesReady = false;
    const float rayLength = engine->Settings().rayLength;
    EngineRay& ray = rays[rayCount++];

    float direction[3];
    if (calibration.modelFlag != 0) {
        // The first engine's projection and division model on the camera model.
        CRay modelRay;
        modelRay.SetFromProjection(C2DPoint(id, x, y, 0), mModelCamera);
        for (int i = 0; i < 3; ++i) {
            direction[i] = modelRay.direction[i] * rayLength;
            ray.origin[i] = mModelCamera.position[i];
        }
    } else {
        const CameraCalibrationBlock& c = calibration;
        ApplyBrownDistortion(x, y, c.fx, c.fy, c.cx, c.cy, c.k1, c.k2, c.k3, c.p1, c.p2);
        // The camera looks along its negative z axis. With cx 320, fx 400, x 720 and y at cy, the
        // local direction is (-1, 0, -1) of length 1.414; a ray length of 8 makes the scale 5.657,
        // so the vector becomes (-5.657, 0, -5.657) before the rotation.
        const float local[3] = {-(x - c.cx) / c.fx, -(y - c.cy) / c.fy, -1.0f};
        const float length = std::sqrt(local[0] * local[0] + local[1] * local[1] + local[2] * local[2]);
        const float scale = rayLength / length;
        for (int i = 0; i < 3; ++i) {
            direction[i] = (rotation[3 * i] * local[0] + rotation[3 * i + 1] * local[1] +
                            rotation[3 * i + 2] * local[2]) *
                           scale;
            ray.origin[i] = position[i];
        }
    }
    for (int i = 0; i < 3; ++i) ray.end[i] = ray.origin[i] + direction[i];
    ray.distance = rayLength;
    ray.used = 0;
    ray.paired = 0;
    ray.trackCount = 0;
    ray.id = id;
    ray.area = area;
}

// Each ray's index travels as the tag, so the tracker's ids find their way back whatever order it
// keeps its objects in. A camera without rays still has noIds set and advances its tracker by an
// empty frame.
void CPointCloudEngine2Camera::TrackObjects2D() {
    if (!noIds) return;
    tracker->NextFrame();
    for (int i = 0; i < rayCount; ++i) {
        tracker->AddObject(rays[i].end[0] * 100.0f, rays[i].end[1] * 100.0f, 20.0f, 10, 10, rays[i].index);
    }
    tracker->LinkFrames();
    for (int i = 0; i < tracker->ObjectCount(); ++i) {
        const auto* object = tracker->Object(i);
        // Skips objects whose tag names no ray of this frame.
        if (object->tag >= 0 && object->tag < rayCount) rays[object->tag].id = object->id;
    }
}

// ---------------------------------------------------------------------------------------------
// Engine

CPointCloudEngine2::CPointCloudEngine2()
    : mLabeller(std::make_unique<Predictive::cTrajectorizer3D>()),
      mTracks(kMaxTracks),
      mCandidates(kMaxTracks) {
    mNearTracks.reserve(kMaxTracks);
    mPairRecords.reserve(kMaxTracks);
}

CPointCloudEngine2::~CPointCloudEngine2() = default;

// An update in place keeps the camera's index, rays and pair history; only a new camera resets the
// history, through RenumberCameras.
void CPointCloudEngine2::SetCamera(int cameraId, const float position[3], const float rotation[9],
                                   const CameraCalibrationBlock& block) {
    if (CPointCloudEngine2Camera* camera = FindCamera(cameraId)) {
        camera->SetCalibration(position, rotation, block);
        return;
    }
    if (CameraCount() >= kMaxCameras) return;
    auto camera = std::make_unique<CPointCloudEngine2Camera>(*this, cameraId);
    camera->SetCalibration(position, rotation, block);
    // The vector holds pointers, so cameras keep their addresses when it grows; rays and group
    // records point to them directly.
    mCameras.push_back(std::move(camera));
    RenumberCameras();
}

// Keeps cameraIndex equal to the place in mCameras and gives each camera one pair list per camera.
// Records made under the previous numbering are dropped.
void CPointCloudEngine2::RenumberCameras() {
    const int count = CameraCount();
    for (int i = 0; i < count; ++i) {
        CPointCloudEngine2Camera& camera = *mCameras[i];
        camera.cameraIndex = i;
        camera.pairLists.assign(std::size_t(count), {});
    }
    mPairRecords.clear();
    mPairRecordRays.clear();
    mGroups.clear();
}

CPointCloudEngine2Camera* CPointCloudEngine2::FindCamera(int cameraId) {
    for (auto& camera : mCameras) {
        if (camera->cameraId == cameraId) return camera.get();
    }
    return nullptr;
}

CPointCloudEngine2Camera* CPointCloudEngine2::Camera(int index) {
    return index >= 0 && index < CameraCount() ? mCameras[index].get() : nullptr;
}

const EngineTrack* CPointCloudEngine2::Track(int index) const {
    return index >= 0 && index < mTrackCount ? &mTracks[index] : nullptr;
}

bool CPointCloudEngine2::GetTrackPoint(int index, TrackableFrameMarker& out) const {
    const EngineTrack* track = Track(index);
    if (track == nullptr) return false;
    out.x = track->position[0];
    out.y = track->position[1];
    out.z = track->position[2];
    out.size = track->size;
    out.label = MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindTrack, track->label);
    out.residual = track->meanGap;
    return true;
}

// The tracks of the last frame are not cleared here, but their ray pointers refer to records that
// AddObject now refills. Read those rays before starting the next frame.
void CPointCloudEngine2::BeginFrame() {
    for (auto& camera : mCameras) {
        camera->rayCount = 0;
        camera->candidateCount = 0;
        camera->usedCount = 0;
        camera->noIds = true;
        camera->mIdOrderValid = camera->mSearchReady = camera->mLinesReady = false;
    }
}

// Without OpenMP the answer is 1, which sends both loops down their serial path whatever
// SetThreadCount was given.
int CPointCloudEngine2::ThreadsToUse() const {
#ifdef _OPENMP
    return mThreadCount > 0 ? mThreadCount : omp_get_max_threads();
#else
    return 1;
#endif
}

void CPointCloudEngine2::TrackObjects2DOfAllCameras() {
    const int count = CameraCount();
    // The order matters: the linking mode is set before tracking, and tracking settles the ids
    // from which PrepareSearch builds its table.
    const auto track = [this](int c) {
        mCameras[c]->tracker->SetIndexedLinking(!mExhaustiveSearch && !mPlainSteps);
        mCameras[c]->TrackObjects2D();
        mCameras[c]->PrepareSearch();
    };
    const int threads = ThreadsToUse();
    if (threads == 1) {
        // No parallel region: the run time makes a team for each, even of one thread.
        for (int c = 0; c < count; ++c) track(c);
        return;
    }
    // Each iteration touches only its own camera's rays, 2D tracker and search records.
#ifdef _OPENMP
#pragma omp parallel for schedule(static) num_threads(threads)
#endif
    for (int c = 0; c < count; ++c) track(c);
}

void CPointCloudEngine2::CorrelateCameraPairs() {
    const int count = CameraCount();
    // An iteration writes only its own camera's rays and candidates. It reads
    // the later cameras' paired flags, which their own iterations change: the
    // copy taken here is what the serial order would read (a later camera's
    // iteration has not yet run when an earlier one looks at it).
    for (auto& camera : mCameras) {
        for (int i = 0; i < camera->rayCount; ++i) camera->pairedBefore[i] = camera->rays[i].paired;
    }
    // Done before the loop starts, on last frame's pair records, which ProcessFrame clears only
    // after the pairing.
    IndexPairRecords();
    const int threads = ThreadsToUse();
    if (threads == 1) {
        for (int a = 0; a < count; ++a) CorrelateCamera(a);
        return;
    }
#ifdef _OPENMP
#pragma omp parallel for schedule(static) num_threads(threads)
#endif
    for (int a = 0; a < count; ++a) CorrelateCamera(a);
}

// The track index serves as the tag that brings each trajectory id back to its track. It runs
// after the last removal, so dropped tracks never enter the labeller.
void CPointCloudEngine2::LabelTracks() {
    mLabeller->NextFrame();
    for (int t = 0; t < mTrackCount; ++t) {
        const EngineTrack& track = mTracks[t];
        mLabeller->AddPoint(track.position[0], track.position[1], track.position[2], int(track.size), t);
    }
    mLabeller->LinkFrames();
    for (int i = 0; i < mLabeller->PointCount(); ++i) {
        const auto* point = mLabeller->Point(i);
        if (point->tag >= 0 && point->tag < mTrackCount) mTracks[point->tag].label = point->trajectoryId;
    }
}

// Two tracks of three and two rays give five records with ray counts 3, 3, 3, 2, 2, so a reader
// knows from a track's first record how many belong to it.
void CPointCloudEngine2::RebuildGroups() {
    mGroups.clear();
    for (int t = 0; t < mTrackCount; ++t) {
        const EngineTrack& track = mTracks[t];
        for (int r = 0; r < track.rayCount; ++r) {
            mGroups.push_back({track.rays[r]->camera, track.rays[r]->id, std::int16_t(t),
                               std::int16_t(track.rayCount)});
        }
    }
}

void CPointCloudEngine2::ProcessFrame() {
    if (mCameras.empty()) return;
    Core::cTimer timer;
    const float r = mSettings.correlationDistance;
    // Merging reaches twice the pairing distance, squared to compare with squared distances:
    // 0.0056 gives 0.0112 and a limit of about 0.000125.
    const float mergeLimit = (2 * r) * (2 * r);

    // Prepared before the parallel pairing, whose angle test then only reads the cosines.
    PrepareAngleBand();
    TrackObjects2DOfAllCameras();
    mListsMatch = true;

    mTrackCount = 0;
    // mGroups still describes the last frame here; RebuildGroups replaces it at the end.
    RepeatPreviousGroups();
    CorrelateCameraPairs();

    // The old pair lists and records can go only now that the pairing has used them; the track
    // updates below record the new ones.
    for (auto& camera : mCameras) {
        for (auto& list : camera->pairLists) list.clear();
        camera->mLinesReady = false;  // the track updates move the rays' ends
    }
    mPairRecords.clear();
    mPairRecordRays.clear();
    BeginTrackGrid(mergeLimit);
    // Merging is serial, by camera and then by candidate, so the order does not depend on which
    // thread made a candidate.
    for (auto& camera : mCameras) {
        for (int i = 0; i < camera->candidateCount; ++i) MergeCandidate(camera->candidates[i], mergeLimit, 0);
    }
    EndTrackGrid();

    // ResolveSharedRay may change this track's rays, so the count and the pointer are read again
    // on every turn.
    for (int t = 0; t < mTrackCount; ++t) {
        int k = 0;
        while (k < mTracks[t].rayCount) {
            EngineRay* ray = mTracks[t].rays[k];
            if (ray->trackCount > 1) ResolveSharedRay(*ray);
            // When the ray left this track, the next one has moved into its place.
            if (k < mTracks[t].rayCount && mTracks[t].rays[k] == ray) ++k;
        }
    }

    // Two rays are the least that define a point. The setting's own minimum is applied only after
    // single rays are attached: with a minimum of 3, a two-ray track survives here and stays if it
    // gains a third.
    RemoveTracksBelow(2);
    // Single rays are matched against track positions, so these are first brought up to date with
    // the rays each track has left.
    for (int t = 0; t < mTrackCount; ++t) UpdateTrack(t, false);
    // The pair records hold each ray of a track, some twice: room for all of
    // this frame's rays twice, taken at once rather than grown a step a frame.
    std::size_t rays = 0;
    for (const auto& camera : mCameras) rays += std::size_t(camera->rayCount);
    // Growth at least doubles: with room for 200 and 110 rays, 220 are needed and 400 reserved.
    if (mPairRecordRays.capacity() < 2 * rays) mPairRecordRays.reserve(std::max(2 * rays, 2 * mPairRecordRays.capacity()));
    AttachSingleRays();
    RemoveTracksBelow(mSettings.minimumRays);

    float gapSum = 0;
    // Attached rays have changed some tracks, so all are updated again, this time recording their
    // pairs for the next frame.
    for (int t = 0; t < mTrackCount; ++t) gapSum += UpdateTrack(t, true);
    const float meanGap = mTrackCount > 0 ? gapSum / float(mTrackCount) : 0.0f;
    // A running mean that takes a tenth of each frame: from 0, a steady gap of 0.001 gives 0.0001,
    // then 0.00019. A frame without tracks counts as 0 and pulls it down.
    mMeanGap = 0.1f * meanGap + 0.9f * mMeanGap;

    LabelTracks();
    RebuildGroups();

    mSolveTime = 0.1f * float(timer.Elapsed()) + 0.9f * mSolveTime;
}
