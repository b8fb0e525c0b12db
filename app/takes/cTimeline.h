#pragma once

// The recorded 2D camera data of a take: a timeline of tracks, one per camera
// group, each a time-ordered list of timeline frames, each holding one recorded
// frame record per camera of the group. The timeline is also the take's
// frame-to-time map, and its stored form is the timeline block of take files
// and of the wanding timeline file.
//
// Empty results: a frame range without frames is {INT_MAX, INT_MIN}, a time
// range without frames {+DBL_MAX, -DBL_MAX}; a missing time is -DBL_MAX and a
// missing frame INT_MIN.
//
// Threads: no lock of its own. A track is appended to by its camera group's
// frame step and read by the replay on the same thread; the timeline's track
// list changes only under the core's frame-processing lock.

#include "camera/FrameData.h"
#include "core/Timecode.h"
#include "mocapcore/IFrameTimeMap.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace CameraLibrary {
class Frame;
}
namespace Core {
class cSerializer;
}

// An inclusive range of take frame numbers; empty when first > last.
struct cTimelineFrameRange {
    int first;
    int last;
    bool IsEmpty() const { return first > last; }
};

// An inclusive range of seconds; empty when first > last.
struct cTimelineTimeRange {
    double first;
    double last;
    bool IsEmpty() const { return first > last; }
};

class cTimelineFrame {
public:
    // Room for count frame records.
    explicit cTimelineFrame(int count = 0) { mFrames.reserve(count > 0 ? count : 0); }
    cTimelineFrame(const cTimelineFrame&) = delete;
    cTimelineFrame& operator=(const cTimelineFrame&) = delete;

    // Appends a record made from frame with the given options.
    CameraLibrary::FrameData& AddFrame(CameraLibrary::Frame& frame,
                                       CameraLibrary::FrameData::Options options);
    // Appends a record (tests, readers).
    void AddRecord(std::unique_ptr<CameraLibrary::FrameData> record);

    int Count() const { return static_cast<int>(mFrames.size()); }
    CameraLibrary::FrameData* FrameAt(int index) const;

    double Time() const { return mTime; }
    void SetTime(double seconds) { mTime = seconds; }

    // Bit 1 when a record is a video (MJPEG) frame, bit 0 when another record
    // is neither empty nor synchronisation telemetry.
    int DataFlags() const;
    // The timecode of the first record that holds a valid one; all zero when none.
    CameraLibrary::Timecode Timecode() const;
    // Sum of the records' stored sizes.
    std::int64_t SerializedSize() const;
    // The frame id of the first record; INT_MIN without records.
    int FrameID() const;
    // True when a record is of the camera serial.
    bool HasCamera(int serial) const;
    // Moves the records of other whose camera has none here into this frame;
    // the others stay in other. The number moved.
    int TakeRecordsOf(cTimelineFrame& other);

    // Reads the record count, the time stamp and the records of the given
    // timeline format. Throws std::runtime_error ("corrupt compressed frame")
    // when the count does not fit the bytes left or a record is corrupt.
    void Read(Core::cSerializer& serializer, int formatVersion);
    void Write(Core::cSerializer& serializer) const;

private:
    std::vector<std::unique_ptr<CameraLibrary::FrameData>> mFrames;
    double mTime = 0.0;
};

class cTimelineTrack {
public:
    cTimelineTrack() = default;
    cTimelineTrack(const cTimelineTrack&) = delete;
    cTimelineTrack& operator=(const cTimelineTrack&) = delete;

    void SetFrameRate(double rate) { mFrameRate = rate; }
    double FrameRate() const { return mFrameRate; }
    // The rate the take's frame numbers count in; 0 maps them one to one.
    void SetTakeFrameRate(double rate) { mTakeFrameRate = rate; }
    double TakeFrameRate() const { return mTakeFrameRate; }
    int FirstFrame() const { return mFirstFrame; }
    void SetFirstFrame(int frame) { mFirstFrame = frame; }
    int DataFlags() const { return mDataFlags; }
    std::int64_t ByteTotal() const { return mByteTotal; }

    // Appends a frame; the track owns it and counts its size and data flags.
    void AddFrame(std::unique_ptr<cTimelineFrame> frame);
    // Appends the frame of a recorded frame group as AddFrame, unless its
    // frame id is not newer than the last frame's (by less than
    // kLateGroupWindow: an id further back is a camera that counts anew): a
    // synchroniser that let a group go short gives a camera's late frame of
    // that id a group of its own. Its records then join the frame of the same
    // id among the last kLateGroupWindow frames, each where its camera has no
    // record yet; the rest, and a group whose id is not found, are dropped.
    // True when the frame was appended as a new one.
    bool AddGroupFrame(std::unique_ptr<cTimelineFrame> frame);
    static constexpr int kLateGroupWindow = 16;
    int FrameCount() const { return static_cast<int>(mFrames.size()); }
    // Entries reserved for the list of frames.
    int FrameCapacity() const { return static_cast<int>(mFrames.capacity()); }
    // The frame of take frame number frame (scaled by the rate ratio when a
    // take frame rate is set), null outside the track.
    cTimelineFrame* FrameAt(int frame) const;
    // The frame at a position, null out of range.
    cTimelineFrame* FrameAtIndex(int index) const;
    cTimelineFrameRange FrameRange() const;
    // Mean time between consecutive frames; 0 with fewer than two frames.
    double MeanFrameInterval() const;

    // The last frame at or before t (the first frame for a t before it).
    cTimelineFrame* FrameAtOrBeforeTime(double t) const;
    // The frame nearest to t, the earlier one on a tie.
    cTimelineFrame* NearestFrameByTime(double t) const;
    // Position of the frame at or before t plus the fraction towards the next
    // one; -DBL_MAX for an empty track.
    double FractionalFrameAtTime(double t) const;
    // Position of a frame of this track, -1 when absent.
    int IndexOfFrame(const cTimelineFrame* frame) const;

    // With flags bit 0, clears the object data of the non-video records of the
    // frames in range. False when the range misses the track.
    bool ClearObjectData(cTimelineFrameRange range, int flags);
    // Deletes the frames in range when it touches either end of the track;
    // false (nothing changed) for a range inside the track or outside it.
    bool DeleteFrames(cTimelineFrameRange range);
    void RecomputeSize();

    void Write(Core::cSerializer& serializer) const;
    // Reads one track of the given format. Throws on counts that do not fit
    // the bytes left and on corrupt records.
    void Read(Core::cSerializer& serializer, int formatVersion);

private:
    // Position of the first frame stamped after t.
    int UpperBound(double t) const;
    cTimelineFrame* FrameAtIndex64(long long index) const;

    std::vector<std::unique_ptr<cTimelineFrame>> mFrames;
    std::int64_t mByteTotal = 0;
    double mFrameRate = 0.0;
    double mTakeFrameRate = 0.0;
    int mFirstFrame = 0;
    int mDataFlags = 0;
};

class cTimeline : public MoCapCore::IFrameTimeMap {
public:
    static constexpr std::int32_t kMagicA = 2188;
    static constexpr std::int32_t kMagicB = 8812;
    static constexpr int kFormatVersion = 5;

    cTimeline() = default;
    cTimeline(const cTimeline&) = delete;
    cTimeline& operator=(const cTimeline&) = delete;
    ~cTimeline() override = default;

    // A timeline read from a stream; throws as Read does.
    static std::unique_ptr<cTimeline> FromSerializer(Core::cSerializer& serializer);

    // Appends a new empty track and returns it.
    cTimelineTrack* AddTrack();
    int TrackCount() const { return static_cast<int>(mTracks.size()); }
    // The track at the index, null out of range.
    cTimelineTrack* TrackAt(int index) const;
    // The track's index, -1 when it is not here.
    int IndexOfTrack(const cTimelineTrack* track) const;
    // Removes and deletes the track at the index; false out of range.
    bool RemoveTrack(int index);

    // Frames of the longest track; 0 without tracks.
    int FrameCount() const;
    // True when no track holds a frame.
    bool IsEmpty() const { return FrameCount() == 0; }

    // The highest track frame rate; 0 without tracks.
    double FrameRate() const;
    cTimelineFrameRange FrameRange() const;
    cTimelineTimeRange TimeRange() const;
    bool HasData(int mask) const;
    std::int64_t MemoryUsage() const;
    CameraLibrary::Timecode TimecodeAt(int frame) const;
    bool ClearObjectData(cTimelineFrameRange range, int flags);
    bool DeleteFrames(cTimelineFrameRange range);

    double FrameToTime(int frame) const override;
    int TimeToFrame(double time) const override;
    double FractionalFrameAtTime(double time) const override;

    // Writes the timeline block (format 5).
    void Write(Core::cSerializer& serializer) const;
    // Replaces the tracks by those of a timeline block of formats 1 to 5.
    // Throws std::runtime_error "Timeline file not supported" for an unknown
    // magic pair or version (the timeline is then empty) and "corrupt
    // compressed frame" for counts that do not fit the bytes left.
    void Read(Core::cSerializer& serializer);

private:
    std::vector<std::unique_ptr<cTimelineTrack>> mTracks;
};
