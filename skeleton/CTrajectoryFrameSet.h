#pragma once

// Trajectory frames: recorded frames of markers whose points are linked to the
// points of the neighbouring frames, so that a marker can be followed from
// frame to frame.
//
// - CTrajectoryPoint: a frame marker plus velocity, prediction, the links to
//   the same trajectory's points in the previous and next frame, and the
//   frame's place in an offline set.
// - CTrajectoryFrame: the points of one frame (owning, with the id map), its
//   frame number and time.
// - CPointerQueue<T>: an owning pointer array used as a ring of bounded
//   capacity.
// - CTrajectoryFrameSet: the ring of trajectory frames. The skeleton solver
//   keeps two: the live queue (the last 100 live frames, linked by the
//   trajectory thread) and the offline set (every frame of a recording, in
//   memory or spooled to a file in batches of 100 frames).
//
// Spool file: little-endian, no header, frames back to back; a frame is
// frame number (int32), time (float32), point count (int32), then per point
// id, label, source id (int32 each), x, y, z and size (float32 each):
// 12 + 28 x count bytes.
//
// Locks: the staging lock guards the staged frame between the frame input
// (caller's thread) and the capture; the list lock guards the frames of the
// live queue between the trajectory thread and the solve thread. The two are
// never held together. The offline set is used under the skeleton solver's
// own locks and does not take its list lock.

#include "core/CPointerArray.h"
#include "core/cLock.h"
#include "skeleton/C3DPointSet.h"
#include "skeleton/CMarker.h"
#include "skeleton/CTrackMarker.h"
#include "skeleton/Geometry.h"
#include "skeleton/PointTraits.h"

#include <cstdio>
#include <string>

namespace SkeletonSolver {

class CTrajectoryPoint : public CMarker {
public:
    CTrajectoryPoint() = default;

    bool velocityValid = false;
    CVector3 velocity;  // metres per second
    bool predictedValid = false;
    CVector3 predicted;
    CTrajectoryPoint* next = nullptr;      // the same trajectory in a later frame
    CTrajectoryPoint* previous = nullptr;  // the same trajectory in an earlier frame
    int frameIndex = 0;                    // the frame's place in the offline set once read back
};

// Queries and tree descents use a point's prediction while it is valid; a
// tree match links the pair when their plain positions lie within the limit.
template <>
struct PointTraits<CTrajectoryPoint> {
    static const CVector3& Position(const CTrajectoryPoint& p) { return p.position; }
    static const CVector3& EffectivePosition(const CTrajectoryPoint& p) {
        return p.predictedValid ? p.predicted : p.position;
    }
    static int Id(const CTrajectoryPoint& p) { return p.id; }
    // forward: leaf -> candidate is the direction of time; otherwise the
    // candidate is the earlier point.
    static void Pair(CTrajectoryPoint& leaf, CTrajectoryPoint& candidate, float maxSquaredDistance,
                     bool forward) {
        if (SquaredDistance3(leaf.position, candidate.position) > maxSquaredDistance) return;
        leaf.matchedLabel = candidate.label;
        if (forward) {
            leaf.next = &candidate;
            candidate.previous = &leaf;
        } else {
            leaf.previous = &candidate;
            candidate.next = &leaf;
        }
    }
};

class CTrajectoryFrame : public C3DPointSet<CTrajectoryPoint> {
public:
    CTrajectoryFrame(int number = 0, float frameTime = 0.0f) : frameNumber(number), time(frameTime) {}

    // Replaces the points by one per record with finite coordinates: id = the
    // record's 1-based place (skipped records keep their place numbers),
    // source id, label 0, position and size. The id map holds every id's
    // point index, -1 for the skipped records' ids and for id 0.
    void CopyFromArray(const CMarker* records, int count);
    // Appends a point per assigned track marker whose source id no point has
    // yet: id = point count + 1, label = the track marker's id, the assigned
    // position and the frame marker's size (0.024 without one). After the
    // step that assigned them, their frame markers are gone: then the sizes
    // come from the frame's records (frameRecords, by the frame-marker id as
    // 1-based place).
    void AddTrackMarkers(const CTrackMarkerSet& trackMarkers, const CMarker* frameRecords = nullptr,
                         int recordCount = 0);
    // Appends a point per record with finite coordinates whose source id no
    // point has yet: id = point count + 1, source id, label, position, size.
    void AddMarkers(int count, const CMarker* records);
    // Points with a valid velocity predict their position at time.
    void PredictPositions(float atTime);
    // Velocities of the points with two earlier points: the mean of the
    // recent step over |time - timeA| and the earlier one over |timeA - timeB|
    // (a zero interval gives 0 for its step).
    void ComputeVelocities(float timeA, float timeB);
    // The same for one point of this frame.
    void ComputeVelocity(CTrajectoryPoint& point, float timeA, float timeB) const;
    // The first point carrying a source id; null when none.
    CTrajectoryPoint* FindBySourceId(std::uint32_t sourceId) const;

    int frameNumber;
    float time;
};

// An owning pointer array used as a ring: below the capacity a pushed item is
// appended; once full it replaces (and deletes) the item at the write index.
template <typename T>
class CPointerQueue : public CPointerArray<T*> {
public:
    explicit CPointerQueue(int queueCapacity = 100) : CPointerArray<T*>(true), capacity(queueCapacity) {}

    // Stores item and returns its place, which becomes the latest index.
    int Push(T* item) {
        int place;
        if (this->GetSize() < capacity || capacity <= 0) {
            place = this->Add(item);
        } else {
            place = writeIndex < this->GetSize() ? writeIndex : 0;
            this->SetAt(place, item);
        }
        latestIndex = place;
        writeIndex = capacity > 0 ? (place + 1) % capacity : 0;
        return place;
    }
    // The newest item; null when empty.
    T* Latest() const {
        if (latestIndex < 0 || latestIndex >= this->GetSize()) return nullptr;
        return this->GetAt(latestIndex);
    }
    // The item back places before the newest (0 = the newest), wrapping
    // around the ring; null when the queue holds fewer items.
    T* Recent(int back) const {
        const int size = this->GetSize();
        if (back < 0 || back >= size || latestIndex < 0 || latestIndex >= size) return nullptr;
        return this->GetAt((latestIndex - back + size) % size);
    }

    int capacity;
    int writeIndex = 0;
    int latestIndex = 0;
};

class CTrajectoryFrameSet : public CPointerQueue<CTrajectoryFrame> {
public:
    static constexpr int kMaxStagedMarkers = 500;
    static constexpr int kSpoolBatch = 100;
    static constexpr std::size_t kMaxPathLength = 260;
    // Bytes of a frame header and of one point in the spool file.
    static constexpr long kFrameHeaderBytes = 12;
    static constexpr long kPointBytes = 28;

    CTrajectoryFrameSet();
    // Closes an open spool file without reading it back.
    ~CTrajectoryFrameSet() override;
    CTrajectoryFrameSet(const CTrajectoryFrameSet&) = delete;
    CTrajectoryFrameSet& operator=(const CTrajectoryFrameSet&) = delete;

    // Under the staging lock: copies at most 500 records (a negative count
    // stages none) with the frame counter and time.
    void StageFrame(int counter, float time, int count, const CMarker* records);
    // Turns the staged frame into a trajectory frame, links it to the latest
    // frame (prediction, tree match) and pushes it; the velocities follow once
    // three frames exist. With holdLock the linking runs under the list lock,
    // otherwise only the push does.
    void CaptureStagedFrame(bool holdLock);
    // Under the list lock: in the frame of that number among the 6 newest, the
    // points the skeleton's assigned markers used take those markers' ids as
    // labels along their later links; another point holding such a label
    // loses it along its own later links.
    void LabelRecentFrames(int frameNumber, const CTrackMarkerSet& trackMarkers);
    // Pushes a new empty frame and returns it. Without a spool file the
    // capacity first grows, so that no frame is overwritten.
    CTrajectoryFrame* AppendFrame(int frameNumber, float time);

    // Starts recording. With a path, opens it for writing first and returns
    // false (nothing changed) when that fails. Deletes all frames and stores
    // the rate.
    bool OpenSpool(float rate, const char* path);
    // Writes the frames in order and deletes them: when forced, or once the
    // set holds its capacity. Nothing without a spool file. False when the
    // file refused a write (logged).
    bool FlushToSpool(bool force);
    // Ends recording: flushes, then reads the spool file back into memory.
    // False (logged) when the file cannot be read back whole: it cannot be
    // opened, or it ends inside a frame, or a point count is negative. The
    // frames read before the fault are kept; a frame cut short keeps its
    // whole points. Every point learns its frame's index.
    bool CloseSpool();
    // Deletes all frames; write and latest index 0.
    void Clear();

    // The newest frame whose number is frameNumber among the newest maxFrames;
    // null when none. The caller holds the list lock for the live queue.
    CTrajectoryFrame* FindRecentFrame(int frameNumber, int maxFrames) const;

    bool IsRecording() const { return recording; }
    const std::string& SpoolPath() const { return spoolPath; }
    Core::cLock& ListLock() { return listLock; }

    Core::cLock listLock;
    // The staged frame, guarded by stagingLock.
    int stagedCounter = 0;
    float stagedTime = 0.0f;
    CMarker stagedRecords[kMaxStagedMarkers];
    int stagedCount = 0;
    Core::cLock stagingLock;
    bool recording = false;
    bool passRunning = false;
    std::FILE* spoolFile = nullptr;
    std::string spoolPath;
    float frameRate = 100.0f;

private:
    // Reads frames until the end of file; false on a fault (see CloseSpool).
    bool ReadSpool(std::FILE* file);
    void DeleteFrames();
};

}  // namespace SkeletonSolver
