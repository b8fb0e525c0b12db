#pragma once

// The application's take: the data model's take plus the recorded 2D camera
// data (a timeline with one track per camera group), the calibration of the
// camera system it was recorded with, and the ids of the rigid bodies,
// skeletons and marker sets that belong to it. The assets themselves belong to
// the core; the take names them by id and resolves them through its core.
// It owns the take file ("TAKE", version 6): see cTakeFile.cpp.
//
// Threads: as the data model's take (one thread at a time); the timeline's
// tracks are appended to by the camera groups under the core's locks.

#include "mocapcore/ITakeFactory.h"
#include "mocapcore/Take.h"

#include <cstdint>
#include <memory>
#include <vector>

class cAppCore;
class cTimeline;
class cCalibrationData;

class cTake : public MoCapCore::Take {
public:
    static constexpr std::int32_t kMagic = 0x454B4154;    // "TAKE"
    static constexpr std::int32_t kTrailer = 0x444E4500;  // 00 "E" "N" "D"
    static constexpr int kFileVersion = 6;

    // A new take with an empty timeline, an empty calibration record and empty
    // id lists. core (may be null) holds the assets the take names.
    cTake(MoCapCore::Session* session, MoCapCore::IBinaryReader* reader,
          MoCapCore::IBinaryWriter* writer, cAppCore* core = nullptr);
    ~cTake() override;

    // Marker and joint keys as the base; kinds exactly 1 also clears the
    // timeline's 2D object data in range, exactly 15 deletes its frames there.
    // The data changes under the core's frame-processing lock (with a core);
    // the take's and its scene's notifications follow once it is left (with
    // the lock held by the caller they still run under it).
    void DeleteData(const MoCapCore::FrameRange& range, std::uint32_t kinds) override;
    bool IsEmpty() const override;
    double FramePeriod() const override;
    MoCapCore::FrameRange FrameRange() const override;
    MoCapCore::TimeRange TimeRange() const override;
    std::uint32_t DataFlags() const override;
    // Writes the whole take file (version 6). Ids whose asset the core no
    // longer holds are left out of the lists, so header and records agree.
    bool Write(MoCapCore::IBinaryWriter& writer, bool writingCopy) override;
    // Reads a take file of versions 0 to 6, or a bare timeline. Everything is
    // read first and applied only when the whole file read: on failure
    // (false) the take (summary, identifier, scene, timeline, calibration and
    // id lists) and the core's assets are as they were. A block that fails its
    // own checks throws its text instead ("Timeline file not supported", also
    // for a stream that is neither a take nor a timeline; a skeleton block's
    // texts; a calibration record's), with the same guarantee. A header-only
    // read that stops after a complete header applies that header alone.
    bool Read(MoCapCore::IBinaryReader& reader, bool summaryOnly, bool& hadSummary) override;
    void Unload(bool saveFirst) override;
    // With a core, an empty timeline replaces the take's (camera groups bound
    // to its tracks are bound to the current take's first, as in an unload),
    // under the frame-processing lock; a removed current take whose save
    // failed kept its timeline, and the groups replayed from it once freed.
    void ReleaseBeforeDelete() override;
    bool NeedsSave() const override;

    // Takes ownership of timeline (null makes a new empty one); nothing when
    // it is the current one. As wherever the take replaces its timeline (a
    // read, an unload), camera groups bound to the old one's tracks are bound
    // to the current take's timeline before the old one is deleted, under the
    // core's frame-processing lock.
    void SetTimeline(cTimeline* timeline) override;
    cTimeline* Timeline() const override { return mTimeline.get(); }
    cCalibrationData* Calibration() const override { return mCalibration.get(); }
    // Makes the core's camera groups, cameras and devices of the recording
    // from the timeline's tracks and first frames. Nothing without a core.
    // Holds the core's frame-processing lock throughout (the frame worker
    // walks the group table and the groups' tracks); a caller may hold it
    // already.
    void RestoreCameraSetup() override;
    // The core's camera-group count after RestoreCameraSetup.
    int RestoredGroupCount() const { return mRestoredGroupCount; }

    int RigidBodyCount() const override;
    std::string RigidBodyName(int index) const override;
    MoCapCore::UID RigidBodyID(int index) const override;
    cTrackable* RigidBody(int index) const override;
    int SkeletonCount() const override;
    std::string SkeletonName(int index) const override;
    MoCapCore::UID SkeletonID(int index) const override;
    SkeletonSolver::CSkeleton* Skeleton(int index) const override;
    int MarkerSetCount() const override;
    std::string MarkerSetName(int index) const override;
    MoCapCore::UID MarkerSetID(int index) const override;
    MoCapCore::LabelGroup* MarkerSet(int index) const override;
    void AddRigidBody(cTrackable* rigidBody) override;
    void RemoveRigidBody(cTrackable* rigidBody) override;
    void AddSkeleton(SkeletonSolver::CSkeleton* skeleton) override;
    void RemoveSkeleton(SkeletonSolver::CSkeleton* skeleton) override;
    void ClearSkeletons() override;
    void AddMarkerSet(MoCapCore::LabelGroup* markerSet) override;
    void RemoveMarkerSet(MoCapCore::LabelGroup* markerSet) override;
    bool ContainsAsset(const MoCapCore::UID& id) const override;

    // The id lists, in list order.
    const std::vector<std::int32_t>& RigidBodyIDs() const { return mRigidBodyIDs; }
    const std::vector<std::int32_t>& SkeletonIDs() const { return mSkeletonIDs; }
    const std::vector<std::int32_t>& MarkerSetIDs() const { return mMarkerSetIDs; }

    // Forwarded to the timeline.
    double FrameToTime(int frame) const override;
    int TimeToFrame(double time) const override;
    double FractionalFrameAtTime(double time) const override;

private:
    struct FileContent;

    bool ReadBareTimeline(MoCapCore::IBinaryReader& reader);
    bool ReadBody(MoCapCore::IBinaryReader& reader, int version, bool summaryOnly,
                  bool& hadSummary, bool& stoppedAtHeader, FileContent& content);
    // Applies what was read under the core's frame-processing lock (when there
    // is a core); the notifications follow once it is left.
    void Apply(FileContent& content);
    void ApplyContent(FileContent& content);
    // Installs timeline in place of the present one and deletes that one, under
    // the core's frame-processing lock, once the core has moved camera groups
    // off its tracks (the frame worker replays from them).
    void ReplaceTimeline(std::unique_ptr<cTimeline> timeline);
    // Drops ids whose asset the core does not hold (not without a core).
    void DropMissingAssets();
    bool AddID(std::vector<std::int32_t>& list, std::int32_t id);
    bool RemoveID(std::vector<std::int32_t>& list, std::int32_t id);

    cAppCore* mCore;
    std::unique_ptr<cTimeline> mTimeline;
    std::unique_ptr<cCalibrationData> mCalibration;
    std::vector<std::int32_t> mRigidBodyIDs;
    std::vector<std::int32_t> mSkeletonIDs;
    std::vector<std::int32_t> mMarkerSetIDs;
    int mRestoredGroupCount = 0;
};

class cTakeFactory : public MoCapCore::ITakeFactory {
public:
    // Takes made here resolve their assets through core (may be null).
    explicit cTakeFactory(cAppCore* core = nullptr) : mCore(core) {}
    MoCapCore::Take* Create(MoCapCore::Session* session, MoCapCore::IBinaryReader* reader,
                            MoCapCore::IBinaryWriter* writer) override;

private:
    cAppCore* mCore;
};
