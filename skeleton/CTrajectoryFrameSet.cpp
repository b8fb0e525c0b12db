/*
 * Keeps a history of marker frames whose points are linked into trajectories, and can spool frames
 * to a file. StageFrame copies incoming records under stagingLock; CaptureStagedFrame builds a
 * frame from them, matches it with the latest one and pushes it under listLock; LabelRecentFrames
 * later spreads track-marker ids along the next links. Recording takes another path: OpenSpool
 * starts it, AppendFrame adds frames, FlushToSpool writes and deletes a batch, and CloseSpool
 * reads the file back into memory. The file holds ids, labels, numbers, positions and sizes, but
 * no links or velocities.
 */
#include "skeleton/CTrajectoryFrameSet.h"

#include "skeleton/BoneMath.h"
#include "skeleton/CKDTree.h"
#include "skeleton/ScopedLock.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace SkeletonSolver {

static_assert(std::endian::native == std::endian::little,
              "the spool file is little-endian and written as the host stores it");

namespace {

using BoneMath::IsFinite;

// Applies label to point and every point after it along the next links.
void LabelAlongNextLinks(CTrajectoryPoint* point, int label) {
    // A ring of 100 frames bounds a trajectory; the bound also guards against a
    // cycle that a broken link could make.
    for (int steps = 0; point != nullptr && steps < 1000000; ++steps, point = point->next) {
        point->label = label;
    }
}

// memcpy allows any alignment of out. Callers name T explicitly, since it fixes the field's width
// in the file.
template <typename T>
void Put(unsigned char*& out, T value) {
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
}

template <typename T>
T Get(const unsigned char*& in) {
    T value;
    std::memcpy(&value, in, sizeof value);
    in += sizeof value;
    return value;
}

}  // namespace

// ---- CTrajectoryFrame ----

void CTrajectoryFrame::CopyFromArray(const CMarker* records, int count) {
    RemoveAll();
    IdMap().SetSize(0);
    if (records == nullptr || count <= 0) return;
    // Ids are 1-based record places, so the map needs count + 1 slots. A record with a non-finite
    // position gets no point but still uses up its id: if the second of 3 records is dropped, the
    // map holds -1, 0, -1, 1, and id 3 leads to the point at index 1.
    IdMap().SetSize(count + 1);
    IdMap()[0] = -1;
    for (int i = 0; i < count; ++i) {
        const CMarker& record = records[i];
        const int id = i + 1;
        if (!IsFinite(record.position)) {
            IdMap()[id] = -1;
            continue;
        }
        auto* point = new CTrajectoryPoint();
        point->id = id;
        point->number = record.number;
        point->label = 0;
        point->position = record.position;
        point->size = record.size;
        IdMap()[id] = Add(point);
    }
}

CTrajectoryPoint* CTrajectoryFrame::FindBySourceId(std::uint32_t sourceId) const {
    for (int i = 0; i < GetSize(); ++i) {
        if (GetAt(i)->number == sourceId) return GetAt(i);
    }
    return nullptr;
}

void CTrajectoryFrame::AddTrackMarkers(const CTrackMarkerSet& trackMarkers, const CMarker* frameRecords,
                                       int recordCount) {
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        const CTrackMarker* marker = trackMarkers[i];
        const sAssignmentRecord& record = marker->AssignmentRecord();
        if (!record.assigned) continue;
        const auto sourceId = static_cast<std::uint32_t>(record.frameMarkerNumber);
        // The first point with a source number wins, here and in AddMarkers. Track markers must
        // therefore be added before the plain records if their points are to carry the
        // track-marker label.
        if (FindBySourceId(sourceId) != nullptr) continue;
        auto* point = new CTrajectoryPoint();
        point->id = GetSize() + 1;
        point->number = sourceId;
        point->label = marker->id;
        point->position = record.assignedPosition;
        point->size = CMarker::kDefaultSize;
        // Without frameRecords the size is read through the frameMarker pointer. With them the
        // pointer is only tested for null and the size comes from the array by the 1-based id; an
        // id out of range, such as -1, keeps the default size.
        if (record.frameMarker != nullptr && frameRecords == nullptr) {
            point->size = record.frameMarker->size;
        } else if (record.frameMarker != nullptr && record.frameMarkerId >= 1 && record.frameMarkerId <= recordCount) {
            point->size = frameRecords[record.frameMarkerId - 1].size;
        }
        Add(point);
    }
}

void CTrajectoryFrame::AddMarkers(int count, const CMarker* records) {
    if (records == nullptr) return;
    for (int i = 0; i < count; ++i) {
        const CMarker& record = records[i];
        if (!IsFinite(record.position) || FindBySourceId(record.number) != nullptr) continue;
        auto* point = new CTrajectoryPoint();
        point->id = GetSize() + 1;
        point->number = record.number;
        point->label = record.label;
        point->position = record.position;
        point->size = record.size;
        Add(point);
    }
}

void CTrajectoryFrame::PredictPositions(float atTime) {
    const float dt = std::fabs(atTime - time);
    for (int i = 0; i < GetSize(); ++i) {
        CTrajectoryPoint& p = *GetAt(i);
        if (!p.velocityValid) continue;
        p.predicted = CVector3(p.position.x + dt * p.velocity.x, p.position.y + dt * p.velocity.y,
                               p.position.z + dt * p.velocity.z);
        p.predictedValid = true;
    }
}

void CTrajectoryFrame::ComputeVelocities(float timeA, float timeB) {
    for (int i = 0; i < GetSize(); ++i) ComputeVelocity(*GetAt(i), timeA, timeB);
}

// Averages the velocities of the last two steps, so a point without two predecessors is left
// unchanged. timeA and timeB must be the times of the previous frame and the one before it. With x
// at 1.0, 1.2 and 1.6 in steps of 0.1 s, the steps give 2 and 4, and the result is 3. A zero
// interval is not divided by.
void CTrajectoryFrame::ComputeVelocity(CTrajectoryPoint& p, float timeA, float timeB) const {
    if (p.previous == nullptr || p.previous->previous == nullptr) return;
    const float dA = std::fabs(time - timeA);
    const float dB = std::fabs(timeA - timeB);
    const CVector3& a = p.position;
    const CVector3& b = p.previous->position;
    const CVector3& c = p.previous->previous->position;
    CVector3 recent;
    CVector3 earlier;
    if (dA != 0.0f) recent = CVector3((a.x - b.x) / dA, (a.y - b.y) / dA, (a.z - b.z) / dA);
    if (dB != 0.0f) earlier = CVector3((b.x - c.x) / dB, (b.y - c.y) / dB, (b.z - c.z) / dB);
    p.velocity = CVector3((recent.x + earlier.x) / 2.0f, (recent.y + earlier.y) / 2.0f, (recent.z + earlier.z) / 2.0f);
    p.velocityValid = true;
}

// ---- CTrajectoryFrameSet ----

CTrajectoryFrameSet::CTrajectoryFrameSet() : CPointerQueue<CTrajectoryFrame>(100) {}

CTrajectoryFrameSet::~CTrajectoryFrameSet() {
    if (spoolFile != nullptr) std::fclose(spoolFile);
}

// Holds one frame only: staging again before CaptureStagedFrame runs replaces it. A null records
// pointer or a negative count stages an empty frame, and records beyond kMaxStagedMarkers are
// dropped.
void CTrajectoryFrameSet::StageFrame(int counter, float time, int count, const CMarker* records) {
    ScopedLock guard(stagingLock);
    const int n = records == nullptr ? 0 : std::clamp(count, 0, kMaxStagedMarkers);
    std::copy(records, records + n, stagedRecords);
    stagedCounter = counter;
    stagedTime = time;
    stagedCount = n;
}

// The list lock is taken early or late, as holdLock says: more than the
// analysis can follow.
void CTrajectoryFrameSet::CaptureStagedFrame(bool holdLock) TARVEX_NO_THREAD_SAFETY_ANALYSIS {
    auto frame = std::make_unique<CTrajectoryFrame>();
    {
        ScopedLock guard(stagingLock);
        frame->frameNumber = stagedCounter;
        frame->time = stagedTime;
        frame->CopyFromArray(stagedRecords, stagedCount);
    }
    // With holdLock the matching is covered by listLock as well. Without it only the eviction and
    // the push are, which keeps the lock short but requires that no other thread changes the
    // frames meanwhile.
    if (holdLock) listLock.Lock();

    CTrajectoryFrame* former = Latest();
    if (former != nullptr) {
        former->PredictPositions(frame->time);
        CKDTree<CTrajectoryPoint> tree;
        tree.Build(*frame, 1.0e6f, false);
        tree.MatchNearest(*former, 1.0e6f, false);
        // With three frames the new one has two earlier points to go by. It is
        // still this thread's own here, so no reader sees it half done.
        const CTrajectoryFrame* twoBefore = GetSize() >= 2 ? Recent(1) : nullptr;
        // The new frame is not pushed yet, so Recent(1) is the frame before former. The times go
        // in newest first, as ComputeVelocity expects.
        if (twoBefore != nullptr) frame->ComputeVelocities(former->time, twoBefore->time);
    }

    if (!holdLock) listLock.Lock();
    if (capacity > 0 && GetSize() >= capacity) {
        // The oldest frame goes: the frame after it must not point back into it.
        const int size = GetSize();
        // In a full ring writeIndex is the slot that Push will overwrite, so the next slot holds
        // the second oldest frame. The modulo wraps it: with 100 frames and writeIndex 99 it is
        // slot 0.
        CTrajectoryFrame* nextOldest = GetAt((writeIndex + 1) % size);
        for (int i = 0; nextOldest != nullptr && i < nextOldest->GetSize(); ++i) {
            nextOldest->GetAt(i)->previous = nullptr;
        }
    }
    Push(frame.release());
    listLock.Unlock();
}

CTrajectoryFrame* CTrajectoryFrameSet::FindRecentFrame(int frameNumber, int maxFrames) const {
    const int limit = std::min(maxFrames, GetSize());
    for (int back = 0; back < limit; ++back) {
        CTrajectoryFrame* frame = Recent(back);
        if (frame != nullptr && frame->frameNumber == frameNumber) return frame;
    }
    return nullptr;
}

void CTrajectoryFrameSet::LabelRecentFrames(int frameNumber, const CTrackMarkerSet& trackMarkers) {
    ScopedLock guard(listLock);
    CTrajectoryFrame* frame = FindRecentFrame(frameNumber, 6);
    if (frame == nullptr) return;
    for (int i = 0; i < trackMarkers.GetSize(); ++i) {
        const CTrackMarker* marker = trackMarkers[i];
        const sAssignmentRecord& record = marker->AssignmentRecord();
        if (!record.assigned || record.frameMarker == nullptr) continue;
        // frameMarkerId is the 1-based record place that CopyFromArray gave the point as its id.
        CTrajectoryPoint* point = frame->FindByID(record.frameMarkerId);
        if (point == nullptr || point->label == marker->id) continue;
        // A label belongs to one trajectory at a time. If point A holds label 7 and the marker is
        // now assigned to point B, A and its successors go back to 0 before B and its successors
        // get 7. Points in earlier frames keep their labels.
        for (int k = 0; k < frame->GetSize(); ++k) {
            CTrajectoryPoint* holder = frame->GetAt(k);
            if (holder->label != marker->id) continue;
            if (holder != point) LabelAlongNextLinks(holder, 0);
            break;
        }
        LabelAlongNextLinks(point, marker->id);
    }
}

CTrajectoryFrame* CTrajectoryFrameSet::AppendFrame(int frameNumber, float time) {
    // Without a spool the capacity grows with each frame, so Push evicts nothing. With one it
    // stays at the batch size, and FlushToSpool has to empty the queue in time. The queue owns the
    // returned frame.
    if (spoolFile == nullptr) capacity = GetSize() + 1;
    auto* frame = new CTrajectoryFrame(frameNumber, time);
    Push(frame);
    return frame;
}

void CTrajectoryFrameSet::DeleteFrames() {
    RemoveAll();
    writeIndex = 0;
    latestIndex = 0;
}

void CTrajectoryFrameSet::Clear() { DeleteFrames(); }

bool CTrajectoryFrameSet::OpenSpool(float rate, const char* path) {
    if (path != nullptr && path[0] != '\0') {
        if (std::strlen(path) >= kMaxPathLength) return false;
        // The new file is opened before the former one is closed, so a failure leaves the current
        // spool and its frames untouched. Mode "wb" empties an existing file.
        std::FILE* file = std::fopen(path, "wb");
        if (file == nullptr) return false;
        if (spoolFile != nullptr) std::fclose(spoolFile);
        spoolFile = file;
        spoolPath = path;
    }
    DeleteFrames();
    frameRate = rate;
    capacity = kSpoolBatch;
    recording = true;
    return true;
}

bool CTrajectoryFrameSet::FlushToSpool(bool force) {
    if (spoolFile == nullptr) return true;
    if (!force && GetSize() < capacity) return true;
    bool written = true;
    std::vector<unsigned char> bytes;
    for (int f = 0; f < GetSize(); ++f) {
        const CTrajectoryFrame& frame = *GetAt(f);
        // The Put calls below write 12 bytes per frame and 28 per point, which both constants must
        // match: 10 points take 292 bytes. ReadSpool reads the fields in the same order.
        bytes.resize(kFrameHeaderBytes + kPointBytes * static_cast<std::size_t>(frame.GetSize()));
        unsigned char* out = bytes.data();
        Put<std::int32_t>(out, frame.frameNumber);
        Put<float>(out, frame.time);
        Put<std::int32_t>(out, frame.GetSize());
        for (int i = 0; i < frame.GetSize(); ++i) {
            const CTrajectoryPoint& p = *frame.GetAt(i);
            Put<std::int32_t>(out, p.id);
            Put<std::int32_t>(out, p.label);
            Put<std::int32_t>(out, static_cast<std::int32_t>(p.number));
            Put<float>(out, p.position.x);
            Put<float>(out, p.position.y);
            Put<float>(out, p.position.z);
            Put<float>(out, p.size);
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), spoolFile) != bytes.size()) written = false;
    }
    if (!written) std::fprintf(stderr, "trajectory spool: cannot write to %s\n", spoolPath.c_str());
    // The batch is deleted even after a failed write, so memory stays bounded; the return value is
    // what tells the caller of the loss.
    DeleteFrames();
    return written;
}

bool CTrajectoryFrameSet::ReadSpool(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
    long left = size;
    unsigned char header[kFrameHeaderBytes];
    unsigned char pointBytes[kPointBytes];
    while (left > 0) {
        if (left < kFrameHeaderBytes || std::fread(header, 1, sizeof header, file) != sizeof header) {
            return false;  // a frame header cut short
        }
        left -= kFrameHeaderBytes;
        const unsigned char* in = header;
        const auto number = Get<std::int32_t>(in);
        const auto time = Get<float>(in);
        const auto count = Get<std::int32_t>(in);
        if (count < 0) return false;
        // The count is trusted only as far as the file's bytes reach.
        const long whole = std::min<long>(count, left / kPointBytes);
        auto* frame = new CTrajectoryFrame(number, time);
        capacity = GetSize() + 1;
        // The frame is pushed before its points are read, so a file that ends early still yields
        // the points it has. With a count of 10 and 100 bytes left, 100 / 28 gives 3 whole points;
        // they are kept and the result is false. Raising the capacity first stops Push from
        // evicting a frame.
        Push(frame);
        for (long i = 0; i < whole; ++i) {
            if (std::fread(pointBytes, 1, sizeof pointBytes, file) != sizeof pointBytes) return false;
            left -= kPointBytes;
            const unsigned char* p = pointBytes;
            auto* point = new CTrajectoryPoint();
            point->id = Get<std::int32_t>(p);
            point->label = Get<std::int32_t>(p);
            point->number = static_cast<std::uint32_t>(Get<std::int32_t>(p));
            point->position.x = Get<float>(p);
            point->position.y = Get<float>(p);
            point->position.z = Get<float>(p);
            point->size = Get<float>(p);
            frame->Add(point);
        }
        if (whole < count) return false;  // the points of the last frame cut short
    }
    return true;
}

bool CTrajectoryFrameSet::CloseSpool() {
    bool ok = FlushToSpool(true);
    if (spoolFile != nullptr) {
        DeleteFrames();
        // Writes are buffered, so an error may show only at this flush; it is checked before the
        // file is read back.
        const bool closed = std::fflush(spoolFile) == 0;
        std::fclose(spoolFile);
        spoolFile = nullptr;
        if (!closed) ok = false;
        std::FILE* file = std::fopen(spoolPath.c_str(), "rb");
        if (file == nullptr) {
            std::fprintf(stderr, "trajectory spool: cannot read back %s\n", spoolPath.c_str());
            ok = false;
        } else {
            if (!ReadSpool(file)) {
                std::fprintf(stderr, "trajectory spool: %s ends inside a frame; %d frames read\n",
                             spoolPath.c_str(), GetSize());
                ok = false;
            }
            std::fclose(file);
        }
    }
    recording = false;
    // Leaves the queue as a full ring with the oldest frame in slot 0: 250 frames give capacity
    // 250 and latestIndex 249. With no frames latestIndex is -1.
    writeIndex = 0;
    capacity = GetSize();
    latestIndex = GetSize() - 1;
    for (int k = 0; k < GetSize(); ++k) {
        CTrajectoryFrame& frame = *GetAt(k);
        for (int i = 0; i < frame.GetSize(); ++i) frame.GetAt(i)->frameIndex = k;
    }
    return ok;
}

}  // namespace SkeletonSolver
