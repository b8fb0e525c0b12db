#pragma once

#include <atomic>

// The frames that the cameras of one camera group took at one exposure,
// handed from a frame synchroniser to its consumer. Groups are pooled by the
// synchroniser: the consumer releases a group exactly once when done, and the
// last release gives every frame back to its camera and the group back to its
// listener (the synchroniser's pool).

namespace CameraLibrary {

class Frame;
class FrameGroup;

// Takes a group back when its last reference goes.
class cFrameGroupListener {
public:
    virtual void ReleaseFrameGroup(FrameGroup* group) = 0;

protected:
    ~cFrameGroupListener() = default;
};

// Told once for every delivered group, on the delivering camera's thread and
// inside the synchroniser's camera-list lock: it must only signal (the
// consumer then takes the group with cModuleSync::NextFrameGroup).
class cModuleSyncListener {
public:
    virtual void OnFrameGroupAvailable() = 0;

protected:
    ~cModuleSyncListener() = default;
};

class FrameGroup {
public:
    static constexpr int kSlots = 256;
    static constexpr int kMaxFrames = 255;

    // Count 0, reference count 0, its own (inert) listener.
    FrameGroup();
    FrameGroup(const FrameGroup&) = delete;
    FrameGroup& operator=(const FrameGroup&) = delete;

    // Appends the frame with the index of its camera; the group takes over the
    // reference that comes with it. A group that already holds 255 frames
    // releases the frame instead and returns false.
    bool AddFrame(int cameraIndex, Frame* frame);
    // Frame i with one reference added for the caller, null outside the count.
    Frame* GetFrame(int i);
    // The camera index stored with frame i, -1 outside the count.
    int CameraIndex(int i) const;
    int Count() const { return mCount; }
    // Count 0, time stamp 0, reference count 0. The frames' references must
    // have gone already (Release does that).
    void Clear();

    // Atomic. The release that brings the count to 0 releases one reference
    // of every frame and then hands the group to its listener.
    void AddRef();
    void Release();
    int RefCount() const { return mRefCount.load(); }
    void SetListener(cFrameGroupListener* listener);

    // The group's time in seconds on the camera manager's clock.
    void SetTimeStamp(double seconds) { mTimeStamp = seconds; }
    double TimeStamp() const { return mTimeStamp; }
    // Arrival time of the group's latest frame.
    void SetArrivalTime(double seconds) { mArrivalTime = seconds; }
    double ArrivalTime() const { return mArrivalTime; }
    // Frame i's arrival time minus the group's mean arrival time.
    void SetFrameTime(int i, double seconds);
    double FrameTime(int i) const;
    // The frame id of the first frame, 0 for an empty group.
    int FrameID() const;

private:
    class InertListener : public cFrameGroupListener {
    public:
        void ReleaseFrameGroup(FrameGroup*) override {}
    };

    Frame* mFrames[kSlots] = {};
    int mCameraIndices[kSlots] = {};
    double mFrameTimes[kSlots] = {};
    int mCount = 0;
    double mTimeStamp = 0;
    double mArrivalTime = 0;
    std::atomic<int> mRefCount{0};
    cFrameGroupListener* mListener;
    InertListener mOwnListener;
};

}  // namespace CameraLibrary
