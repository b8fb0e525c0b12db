/*
 * Stores recorded camera data in three levels, timeline, track and timeline frame, each owning its
 * children through a vector of unique_ptr. Appending may move those pointers but not the objects,
 * so an address handed out stays valid until its object is removed or the owner is destroyed. Null
 * children are not stored, so a null from a lookup means the index was out of range.
 */
#include "app/cTimeline.h"

#include <algorithm>

CameraLibrary::FrameData& cTimelineFrame::AddFrame(CameraLibrary::Frame& frame,
                                                   CameraLibrary::FrameData::Options options) {
    auto record = std::make_unique<CameraLibrary::FrameData>();
    record->FromFrame(frame, options);
    mFrames.push_back(std::move(record));
    return *mFrames.back();
}

void cTimelineFrame::AddRecord(std::unique_ptr<CameraLibrary::FrameData> record) {
    if (record) mFrames.push_back(std::move(record));
}

CameraLibrary::FrameData* cTimelineFrame::FrameAt(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return mFrames[index].get();
}

void cTimelineTrack::AddFrame(std::unique_ptr<cTimelineFrame> frame) {
    if (frame) mFrames.push_back(std::move(frame));
}

cTimelineFrame* cTimelineTrack::FrameAt(int index) const {
    if (index < 0 || index >= FrameCount()) return nullptr;
    return mFrames[index].get();
}

cTimelineTrack* cTimeline::AddTrack() {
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

void cTimeline::RemoveTrack(int index) {
    if (index < 0 || index >= TrackCount()) return;
    // Later tracks move down by one: after removing track 1 of three, the former track 2 has index
    // 1.
    mTracks.erase(mTracks.begin() + index);
}

int cTimeline::FrameCount() const {
    int count = 0;
    // Tracks of 120 and 95 frames give 120, so FrameAt on the shorter one can return null below
    // this count.
    for (const auto& track : mTracks) count = std::max(count, track->FrameCount());
    return count;
}
