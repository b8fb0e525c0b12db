/*
 * Keeps recorded camera frames in three nested levels, where a timeline owns tracks, a track owns
 * frames in time order and a frame owns one record per camera. Recording appends through the
 * track, which adds each frame's stored size and data flags to running totals; edits that shrink
 * or drop frames then recompute the size. Lookups turn a take frame number or a time into a list
 * position, and the timeline's time map asks its first track alone. Reading rebuilds the same
 * structure from formats 1 to 5, checking each count against the bytes left before reserving
 * memory for it.
 */
#include "app/takes/cTimeline.h"

#include "core/cSerializer.h"
#include "core/cRefusal.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int kMjpegVideoType = 6;
// The ends are reversed so that merging by min and max gives back the other range unchanged, and
// IsEmpty holds without a special case.
constexpr cTimelineFrameRange kEmptyFrameRange{INT_MAX, INT_MIN};
constexpr cTimelineTimeRange kEmptyTimeRange{DBL_MAX, -DBL_MAX};

[[noreturn]] void Unsupported() { throw Core::cRefusal("Timeline file not supported"); }
[[noreturn]] void Corrupt() { throw std::runtime_error("corrupt compressed frame"); }

// A stream cut short reads as zeros; refuse it before reading a fixed field.
void Need(const Core::cSerializer& serializer, int bytes) {
    if (serializer.Remaining() < bytes) Corrupt();
}

// Ranges that do not overlap come out with first above last: {0, 9} and {20, 29} give {20, 9},
// which IsEmpty reports as empty.
cTimelineFrameRange Intersect(cTimelineFrameRange a, cTimelineFrameRange b) {
    return {std::max(a.first, b.first), std::min(a.last, b.last)};
}

// Smallest stored sizes, used to refuse counts that cannot fit the bytes left
// before anything is allocated for them.
constexpr int kMinFrameBytes = 4 + 8;  // record count, time stamp
constexpr int kMinRecordBytes = 1;
constexpr int kMinTrackBytes = 4;      // frame count

}  // namespace

CameraLibrary::FrameData& cTimelineFrame::AddFrame(CameraLibrary::Frame& frame,
                                                   CameraLibrary::FrameData::Options options) {
    auto record = std::make_unique<CameraLibrary::FrameData>();
    record->FromFrame(frame, options);
    mFrames.push_back(std::move(record));
    // The record lives on the heap, so this reference stays good when the vector grows, but not
    // once the record is removed.
    return *mFrames.back();
}

void cTimelineFrame::AddRecord(std::unique_ptr<CameraLibrary::FrameData> record) {
    if (record) mFrames.push_back(std::move(record));
}

int cTimelineFrame::FrameID() const { return mFrames.empty() ? INT_MIN : mFrames.front()->FrameID(); }

bool cTimelineFrame::HasCamera(int serial) const {
    for (const auto& record : mFrames)
        if (record->CameraSerial() == serial) return true;
    return false;
}

int cTimelineFrame::TakeRecordsOf(cTimelineFrame& other) {
    int moved = 0;
    for (auto& record : other.mFrames) {
        // HasCamera also sees the records moved earlier in this loop, so of two records of one
        // camera in other only the first moves.
        if (!record || HasCamera(record->CameraSerial())) continue;
        mFrames.push_back(std::move(record));
        ++moved;
    }
    // Moved records leave null pointers behind. They must go, because the other methods
    // dereference every entry unchecked.
    other.mFrames.erase(std::remove(other.mFrames.begin(), other.mFrames.end(), nullptr), other.mFrames.end());
    return moved;
}

CameraLibrary::FrameData* cTimelineFrame::FrameAt(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return mFrames[index].get();
}

int cTimelineFrame::DataFlags() const {
    int flags = 0;
    for (const auto& record : mFrames) {
        // A video record sets its bit without an emptiness test; the other types count only when
        // they hold object data.
        if (record->Type() == kMjpegVideoType)
            flags |= 2;
        else if (!record->IsEmpty() && !record->IsSyncTelemetry())
            flags |= 1;
    }
    return flags;
}

CameraLibrary::Timecode cTimelineFrame::Timecode() const {
    for (const auto& record : mFrames) {
        const CameraLibrary::Timecode timecode = record->Timecode();
        if (timecode.valid) return timecode;
    }
    return {};
}

std::int64_t cTimelineFrame::SerializedSize() const {
    std::int64_t total = 0;
    for (const auto& record : mFrames) total += record->SerializedSize();
    return total;
}

void cTimelineFrame::Read(Core::cSerializer& serializer, int formatVersion) {
    // 4 bytes of record count and 8 of time stamp.
    Need(serializer, 12);
    const std::int32_t count = serializer.ReadInt();
    mTime = serializer.ReadDouble();
    // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
    // overflowing the test.
    if (count < 0 || count > serializer.Remaining() / kMinRecordBytes) Corrupt();
    mFrames.clear();
    mFrames.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        mFrames.push_back(CameraLibrary::FrameData::ReadCompressedInto(serializer, formatVersion));
}

void cTimelineFrame::Write(Core::cSerializer& serializer) const {
    serializer.WriteInt(Count());
    serializer.WriteDouble(mTime);
    for (const auto& record : mFrames) record->Write(serializer);
}

void cTimelineTrack::AddFrame(std::unique_ptr<cTimelineFrame> frame) {
    if (!frame) return;
    // Size and flags are read before the move, which leaves frame null. They are counted once,
    // here, so a record changed later makes the total stale until RecomputeSize runs.
    mByteTotal += frame->SerializedSize();
    mDataFlags |= frame->DataFlags();
    mFrames.push_back(std::move(frame));
}

bool cTimelineTrack::AddGroupFrame(std::unique_ptr<cTimelineFrame> frame) {
    if (!frame) return false;
    const int id = frame->FrameID();
    const int lastID = mFrames.empty() ? INT_MIN : mFrames.back()->FrameID();
    // In 64 bits: ids are counters of the cameras, any value may come.
    const long long behind = static_cast<long long>(lastID) - id;
    // With a last id of 100, id 101 gives behind -1 and is appended, ids 100 down to 85 give 0 to
    // 15 and are merged, and id 84 gives 16 and is appended as a restarted counter. A frame
    // without records has no id to compare, so it is appended, as is whatever follows it.
    if (mFrames.empty() || frame->Count() == 0 || lastID == INT_MIN || behind < 0 || behind >= kLateGroupWindow) {
        AddFrame(std::move(frame));
        return true;
    }
    // With 40 frames the scan runs from position 39 down to 24, newest first, and stops at the
    // first frame with the same id.
    const int oldest = std::max(0, FrameCount() - kLateGroupWindow);
    for (int i = FrameCount() - 1; i >= oldest; --i) {
        cTimelineFrame& recorded = *mFrames[static_cast<std::size_t>(i)];
        if (recorded.FrameID() != id) continue;
        // The old size comes off before the merge and the new size goes on after it, so the total
        // stays exact without a walk over the whole track.
        mByteTotal -= recorded.SerializedSize();
        recorded.TakeRecordsOf(*frame);
        mByteTotal += recorded.SerializedSize();
        mDataFlags |= recorded.DataFlags();
        break;
    }
    // The late frame is destroyed on return, together with the records that were not taken over.
    return false;
}

cTimelineFrame* cTimelineTrack::FrameAt(int frame) const {
    long long f = frame;
    if (mTakeFrameRate > 0) {
        // Rounds to the nearest track frame: at a track rate of 120 and a take rate of 240, take
        // frame 10 gives 5.5 and so 5, while frame 11 gives 6.0 and so 6.
        const double scaled = std::trunc(frame * mFrameRate / mTakeFrameRate + 0.5);
        // The negated form also rejects NaN, and converting an out-of-range double to an integer
        // would be undefined.
        if (!(scaled >= INT_MIN && scaled <= INT_MAX)) return nullptr;
        f = static_cast<long long>(scaled);
    }
    // The subtraction is done in 64 bits, so a far-off frame number with a first frame of the
    // opposite sign cannot wrap round into a valid position.
    return FrameAtIndex64(f - mFirstFrame);
}

cTimelineFrame* cTimelineTrack::FrameAtIndex(int index) const { return FrameAtIndex64(index); }

cTimelineFrame* cTimelineTrack::FrameAtIndex64(long long index) const {
    if (index < 0 || index >= FrameCount()) return nullptr;
    return mFrames[static_cast<std::size_t>(index)].get();
}

cTimelineFrameRange cTimelineTrack::FrameRange() const {
    if (mFrames.empty()) return kEmptyFrameRange;
    // The last frame is inclusive: 50 frames starting at 100 give {100, 149}.
    return {mFirstFrame, mFirstFrame + FrameCount() - 1};
}

double cTimelineTrack::MeanFrameInterval() const {
    if (FrameCount() < 2) return 0.0;
    double sum = 0.0;
    for (int i = 1; i < FrameCount(); ++i) sum += mFrames[i]->Time() - mFrames[i - 1]->Time();
    return sum / (FrameCount() - 1);
}

// A binary search, so the frames must be in ascending time order. With stamps 0, 10 and 20, t = 10
// gives 2, which makes the position before it the exact match; a t at or past the last stamp gives
// FrameCount().
int cTimelineTrack::UpperBound(double t) const {
    const auto it = std::upper_bound(mFrames.begin(), mFrames.end(), t,
                                     [](double value, const std::unique_ptr<cTimelineFrame>& f) {
                                         return value < f->Time();
                                     });
    return static_cast<int>(it - mFrames.begin());
}

cTimelineFrame* cTimelineTrack::FrameAtOrBeforeTime(double t) const {
    if (mFrames.empty()) return nullptr;
    const int after = UpperBound(t);
    return mFrames[after > 0 ? after - 1 : 0].get();
}

cTimelineFrame* cTimelineTrack::NearestFrameByTime(double t) const {
    if (mFrames.empty()) return nullptr;
    const int after = UpperBound(t);
    if (after == 0) return mFrames.front().get();
    if (after >= FrameCount()) return mFrames.back().get();
    cTimelineFrame* before = mFrames[after - 1].get();
    cTimelineFrame* next = mFrames[after].get();
    // The strict comparison leaves a tie with the earlier frame.
    return (next->Time() - t < t - before->Time()) ? next : before;
}

double cTimelineTrack::FractionalFrameAtTime(double t) const {
    if (mFrames.empty()) return -DBL_MAX;
    const int after = UpperBound(t);
    // A t before the first stamp is measured from frame 0 and gives a negative position: stamps
    // 1.0 and 1.5 with t = 0.75 give -0.5. Past the last stamp there is no next frame, so the
    // result stays at the last position.
    const int index = after > 0 ? after - 1 : 0;
    double position = index;
    if (index + 1 < FrameCount()) {
        const double span = mFrames[index + 1]->Time() - mFrames[index]->Time();
        // Two frames with equal stamps would otherwise divide by zero.
        if (span != 0.0) position += (t - mFrames[index]->Time()) / span;
    }
    return position;
}

int cTimelineTrack::IndexOfFrame(const cTimelineFrame* frame) const {
    for (int i = 0; i < FrameCount(); ++i)
        if (mFrames[i].get() == frame) return i;
    return -1;
}

bool cTimelineTrack::ClearObjectData(cTimelineFrameRange range, int flags) {
    const cTimelineFrameRange cut = Intersect(range, FrameRange());
    if (cut.IsEmpty()) return false;
    if (flags & 1) {
        // The counter is 64 bits wide because cut.last may be INT_MAX, where an int could not step
        // past the end. The cut lies inside the track, so the lookup does not return null.
        for (long long n = cut.first; n <= cut.last; ++n) {
            cTimelineFrame* frame = FrameAtIndex64(n - mFirstFrame);
            for (int i = 0; i < frame->Count(); ++i) {
                CameraLibrary::FrameData* record = frame->FrameAt(i);
                // Video records in the same frame keep their data.
                if (record->Type() != kMjpegVideoType) record->Clear();
            }
        }
    }
    // Cleared records change the stored size, and flags are only ever added by AddFrame, so both
    // are rebuilt from all frames. This also runs, and true is returned, when bit 0 of flags is
    // not set.
    RecomputeSize();
    mDataFlags = 0;
    for (const auto& frame : mFrames) mDataFlags |= frame->DataFlags();
    return true;
}

bool cTimelineTrack::DeleteFrames(cTimelineFrameRange range) {
    const cTimelineFrameRange whole = FrameRange();
    const cTimelineFrameRange cut = Intersect(range, whole);
    if (cut.IsEmpty()) return false;
    // Only either end of a track is cut; a gap in the middle never is.
    if (cut.first != whole.first && cut.last != whole.last) return false;
    const int first = cut.first - mFirstFrame;
    const int last = cut.last - mFirstFrame;
    // Frames that stay keep their numbers. For a track of 100 to 149, cutting 100 to 109 erases
    // positions 0 to 9 and moves the first frame to 110; a cut at the tail leaves it alone.
    if (first == 0) mFirstFrame += last + 1;
    mFrames.erase(mFrames.begin() + first, mFrames.begin() + last + 1);
    RecomputeSize();
    return true;
}

void cTimelineTrack::RecomputeSize() {
    mByteTotal = 0;
    for (const auto& frame : mFrames) mByteTotal += frame->SerializedSize();
}

void cTimelineTrack::Write(Core::cSerializer& serializer) const {
    serializer.WriteDouble(mFrameRate);
    serializer.WriteInt(mFirstFrame);
    serializer.WriteInt(FrameCount());
    // The two stamps are written only for a track with frames. Read skips the same 16 bytes under
    // the same condition, so the two must change together.
    if (!mFrames.empty()) {
        serializer.WriteDouble(mFrames.front()->Time());
        serializer.WriteDouble(mFrames.back()->Time());
    }
    for (const auto& frame : mFrames) frame->Write(serializer);
}

void cTimelineTrack::Read(Core::cSerializer& serializer, int formatVersion) {
    // AddFrame adds to the totals below, so they must start from zero.
    mFrames.clear();
    mByteTotal = 0;
    mDataFlags = 0;
    // The header grows with the format: 4 bytes in formats 1 and 2, 12 in 3 and 4, and 16 in 5.
    Need(serializer, (formatVersion >= 3 ? 8 : 0) + (formatVersion >= 5 ? 4 : 0) + 4);
    // Older formats store no rate; the 0 makes the end of this method derive one from the frame
    // stamps.
    mFrameRate = formatVersion >= 3 ? serializer.ReadDouble() : 0.0;
    mFirstFrame = formatVersion >= 5 ? serializer.ReadInt() : 0;
    const std::int32_t count = serializer.ReadInt();
    // With 120 bytes left, at most 10 frames of 12 bytes can follow, so a count of 11 is refused
    // before the reserve.
    if (count < 0 || count > serializer.Remaining() / kMinFrameBytes) Corrupt();
    if (count > 0) {
        Need(serializer, 16);
        // The first and last stamps are repeated in the frames themselves, so nothing is lost by
        // skipping them.
        serializer.Skip(16);
    }
    mFrames.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto frame = std::make_unique<cTimelineFrame>();
        frame->Read(serializer, formatVersion);
        AddFrame(std::move(frame));
    }
    // A rate from the stamps; a single frame has none, so its rate stays 0.
    if (mFrameRate <= 0 && MeanFrameInterval() > 0) mFrameRate = 1.0 / MeanFrameInterval();
}

std::unique_ptr<cTimeline> cTimeline::FromSerializer(Core::cSerializer& serializer) {
    auto timeline = std::make_unique<cTimeline>();
    timeline->Read(serializer);
    return timeline;
}

cTimelineTrack* cTimeline::AddTrack() {
    // The track is held by pointer, so the returned address survives later additions; it ends with
    // RemoveTrack, Read or the timeline. Its take frame rate is still 0, so frame numbers map one
    // to one until a rate is set.
    mTracks.push_back(std::make_unique<cTimelineTrack>());
    return mTracks.back().get();
}

cTimelineTrack* cTimeline::TrackAt(int index) const {
    if (index < 0 || index >= TrackCount()) return nullptr;
    return mTracks[index].get();
}

int cTimeline::IndexOfTrack(const cTimelineTrack* track) const {
    for (int i = 0; i < TrackCount(); ++i) {
        if (mTracks[i].get() == track) return i;
    }
    return -1;
}

bool cTimeline::RemoveTrack(int index) {
    if (index < 0 || index >= TrackCount()) return false;
    mTracks.erase(mTracks.begin() + index);
    return true;
}

int cTimeline::FrameCount() const {
    int count = 0;
    for (const auto& track : mTracks) count = std::max(count, track->FrameCount());
    return count;
}

double cTimeline::FrameRate() const {
    double rate = 0.0;
    for (const auto& track : mTracks) rate = std::max(rate, track->FrameRate());
    return rate;
}

cTimelineFrameRange cTimeline::FrameRange() const {
    cTimelineFrameRange range = kEmptyFrameRange;
    for (const auto& track : mTracks) {
        const cTimelineFrameRange own = track->FrameRange();
        // A track without frames returns the reversed empty range, which changes neither end.
        range = {std::min(range.first, own.first), std::max(range.last, own.last)};
    }
    return range;
}

cTimelineTimeRange cTimeline::TimeRange() const {
    cTimelineTimeRange range = kEmptyTimeRange;
    for (const auto& track : mTracks) {
        // An empty track has no first frame, and the lookups below would return null.
        if (track->FrameCount() == 0) continue;
        // Only the end frames are looked at, which relies on the frames being in time order.
        range.first = std::min(range.first, track->FrameAtIndex(0)->Time());
        range.last = std::max(range.last, track->FrameAtIndex(track->FrameCount() - 1)->Time());
    }
    return range;
}

bool cTimeline::HasData(int mask) const {
    int flags = 0;
    for (const auto& track : mTracks) flags |= track->DataFlags();
    return (mask & flags) != 0;
}

std::int64_t cTimeline::MemoryUsage() const {
    std::int64_t total = 0;
    for (const auto& track : mTracks) {
        total += track->ByteTotal();
        // Counts 8 bytes for every reserved list entry, used or not: a capacity of 1000 adds 8000.
        total += 8 * static_cast<std::int64_t>(track->FrameCapacity());
    }
    return total;
}

CameraLibrary::Timecode cTimeline::TimecodeAt(int frame) const {
    // The first track alone answers, even when another track has a frame at this number.
    const cTimelineFrame* found = mTracks.empty() ? nullptr : mTracks.front()->FrameAt(frame);
    return found ? found->Timecode() : CameraLibrary::Timecode{};
}

bool cTimeline::ClearObjectData(cTimelineFrameRange range, int flags) {
    bool any = false;
    // The call stands left of the || so that it runs for every track; the other way round, the
    // first success would skip the rest.
    for (auto& track : mTracks) any = track->ClearObjectData(range, flags) || any;
    return any;
}

bool cTimeline::DeleteFrames(cTimelineFrameRange range) {
    bool any = false;
    // As above, the order keeps one track's success from leaving the later tracks uncut.
    for (auto& track : mTracks) any = track->DeleteFrames(range) || any;
    return any;
}

double cTimeline::FrameToTime(int frame) const {
    const cTimelineFrame* found = mTracks.empty() ? nullptr : mTracks.front()->FrameAt(frame);
    return found ? found->Time() : -DBL_MAX;
}

int cTimeline::TimeToFrame(double time) const {
    if (mTracks.empty()) return INT_MIN;
    const cTimelineTrack& track = *mTracks.front();
    const cTimelineFrame* nearest = track.NearestFrameByTime(time);
    return nearest ? track.IndexOfFrame(nearest) : INT_MIN;
}

double cTimeline::FractionalFrameAtTime(double time) const {
    if (mTracks.empty()) return -DBL_MAX;
    return mTracks.front()->FractionalFrameAtTime(time);
}

void cTimeline::Write(Core::cSerializer& serializer) const {
    serializer.WriteInt(kMagicA);
    serializer.WriteInt(kMagicB);
    // Read takes these fields in the same order. The take frame rate is not stored; Read sets it
    // again from the first track.
    serializer.WriteByte(kFormatVersion);
    serializer.WriteBool(false);
    serializer.WriteInt(TrackCount());
    for (const auto& track : mTracks) track->Write(serializer);
}

void cTimeline::Read(Core::cSerializer& serializer) {
    // The old tracks go first, so a throw further down leaves the timeline empty rather than half
    // replaced.
    mTracks.clear();
    // No length check is needed here: a stream cut short reads as zeros, which match none of the
    // pairs.
    const std::int32_t a = serializer.ReadInt();
    const std::int32_t b = serializer.ReadInt();
    int format = 0;
    if (a == 6699 && b == 9966) {
        format = 1;
    } else if (a == 7788 && b == 8877) {
        format = 2;
    } else if (a == 1188 && b == 8811) {
        format = 3;
    } else if (a == kMagicA && b == kMagicB) {
        format = serializer.ReadByte();
        // A missing version byte also reads as 0 and is refused here.
        if (format == 0 || format > kFormatVersion) Unsupported();
        // From format 4 on a flag follows the version. Its value is not used, but it must be
        // consumed to reach the track count.
        if (format >= 4) serializer.ReadBool();
    } else {
        Unsupported();
    }
    Need(serializer, 4);
    const std::int32_t count = serializer.ReadInt();
    if (count < 0 || count > serializer.Remaining() / kMinTrackBytes) Corrupt();
    // Tracks are collected locally and handed over only after the last one has been read, so an
    // exception frees them all.
    std::vector<std::unique_ptr<cTimelineTrack>> tracks;
    tracks.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto track = std::make_unique<cTimelineTrack>();
        track->Read(serializer, format);
        tracks.push_back(std::move(track));
    }
    // Take frame numbers count in the first track's rate; the other tracks scale to it in FrameAt.
    // A rate of 0 leaves the mapping one to one.
    const double takeRate = tracks.empty() ? 0.0 : tracks.front()->FrameRate();
    for (auto& track : tracks) track->SetTakeFrameRate(takeRate);
    mTracks = std::move(tracks);
}
