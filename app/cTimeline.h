#pragma once

// The recorded 2D camera data of a take: a timeline of tracks, one per camera
// group, each a list of timeline frames, each holding one recorded frame record
// per camera of the group. This is the in-memory part that the live pipeline
// and the calibration in the core use (the take file's timeline block is not
// read or written here).
//
// Threads: a track is appended to by its camera group's frame step and read by
// the replay on the same thread; the timeline's track list changes only under
// the core's frame-processing lock.

#include "camera/FrameData.h"

#include <memory>
#include <vector>

namespace CameraLibrary {
class Frame;
}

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

private:
    std::vector<std::unique_ptr<CameraLibrary::FrameData>> mFrames;
    double mTime = 0.0;
};

class cTimelineTrack {
public:
    cTimelineTrack() = default;
    cTimelineTrack(const cTimelineTrack&) = delete;
    cTimelineTrack& operator=(const cTimelineTrack&) = delete;

    // Appends a frame; the track owns it.
    void AddFrame(std::unique_ptr<cTimelineFrame> frame);
    int FrameCount() const { return static_cast<int>(mFrames.size()); }
    // The frame at the index, null out of range.
    cTimelineFrame* FrameAt(int index) const;

private:
    std::vector<std::unique_ptr<cTimelineFrame>> mFrames;
};

class cTimeline {
public:
    cTimeline() = default;
    cTimeline(const cTimeline&) = delete;
    cTimeline& operator=(const cTimeline&) = delete;

    // Appends a new empty track and returns it.
    cTimelineTrack* AddTrack();
    int TrackCount() const { return static_cast<int>(mTracks.size()); }
    // The track at the index, null out of range.
    cTimelineTrack* TrackAt(int index) const;
    // The track's index, -1 when it is not here.
    int IndexOfTrack(const cTimelineTrack* track) const;
    // Removes and deletes the track at the index; nothing out of range.
    void RemoveTrack(int index);

    // Frames of the longest track; 0 without tracks.
    int FrameCount() const;
    bool IsEmpty() const { return FrameCount() == 0; }

private:
    std::vector<std::unique_ptr<cTimelineTrack>> mTracks;
};
