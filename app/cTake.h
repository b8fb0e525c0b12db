#pragma once

// The application's take: the data model's take plus the recorded 2D camera
// data (a timeline with one track per camera group) and the calibration of the
// camera system it was recorded with. The take file's body (timeline,
// calibration and asset blocks) is not written or read yet: Write and Read
// refuse, and an empty take asks for no saving.
//
// Threads: as the data model's take (one thread at a time); the timeline's
// tracks are appended to by the camera groups under the core's locks.

#include "mocapcore/ITakeFactory.h"
#include "mocapcore/Take.h"

#include <memory>
#include <vector>

class cTimeline;
class cCalibrationData;

class cTake : public MoCapCore::Take {
public:
    // A new take with an empty timeline and an empty calibration record.
    cTake(MoCapCore::Session* session, MoCapCore::IBinaryReader* reader,
          MoCapCore::IBinaryWriter* writer);
    ~cTake() override;

    bool Write(MoCapCore::IBinaryWriter& writer, bool writingCopy) override;
    bool Read(MoCapCore::IBinaryReader& reader, bool summaryOnly, bool& hadSummary) override;
    // False while the take holds neither scene nodes nor recorded frames.
    bool NeedsSave() const override;
    std::uint32_t DataFlags() const override;

    // Takes ownership of timeline (null makes a new empty one).
    void SetTimeline(cTimeline* timeline) override;
    cTimeline* Timeline() const override { return mTimeline.get(); }
    cCalibrationData* Calibration() const override { return mCalibration.get(); }
    void RestoreCameraSetup() override {}

    cTrackable* RigidBody(int index) const override;
    SkeletonSolver::CSkeleton* Skeleton(int index) const override;
    MoCapCore::LabelGroup* MarkerSet(int index) const override;
    void AddRigidBody(cTrackable* rigidBody) override;
    void RemoveRigidBody(cTrackable* rigidBody) override;
    void AddSkeleton(SkeletonSolver::CSkeleton* skeleton) override;
    void RemoveSkeleton(SkeletonSolver::CSkeleton* skeleton) override;
    void ClearSkeletons() override { mSkeletons.clear(); }
    void AddMarkerSet(MoCapCore::LabelGroup* markerSet) override;
    void RemoveMarkerSet(MoCapCore::LabelGroup* markerSet) override;

    // IFrameTimeMap over the take's frame period, frame 0 at time 0.
    double FrameToTime(int frame) const override;
    int TimeToFrame(double time) const override;
    double FractionalFrameAtTime(double time) const override;

private:
    std::unique_ptr<cTimeline> mTimeline;
    std::unique_ptr<cCalibrationData> mCalibration;
    // The take's assets (not owned).
    std::vector<cTrackable*> mRigidBodies;
    std::vector<SkeletonSolver::CSkeleton*> mSkeletons;
    std::vector<MoCapCore::LabelGroup*> mMarkerSets;
};

class cTakeFactory : public MoCapCore::ITakeFactory {
public:
    MoCapCore::Take* Create(MoCapCore::Session* session, MoCapCore::IBinaryReader* reader,
                            MoCapCore::IBinaryWriter* writer) override;
};
