/*
 * Adds a recorded timeline, a calibration and lists of asset IDs to the base take. The assets
 * themselves stay with the core: a lookup resolves the stored number on every call, so a deleted
 * asset yields null rather than a dangling pointer. While the take is unloaded, asset counts,
 * names and IDs come from the base class. A timeline is exchanged through ReplaceTimeline, under
 * the frame-processing lock, so that the core's camera groups let go of the old tracks before they
 * are freed.
 */
#include "app/takes/cTake.h"

#include "app/takes/LabelWarehouse.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/core/CoreScopes.h"
#include "app/takes/cTimeline.h"
#include "core/cCalibrationData.h"
#include "mocapcore/LabelGroup.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CSkeleton.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace {

bool InRange(const std::vector<std::int32_t>& list, int index) {
    return index >= 0 && index < static_cast<int>(list.size());
}

// An asset's 128-bit ID: high word 0, the id sign-extended.
MoCapCore::UID AssetUID(std::int32_t id) { return MoCapCore::UID(0, id); }

}  // namespace

// Timeline and calibration exist from the start, and later exchanges put in new objects instead of
// null, so the methods use both pointers unchecked.
cTake::cTake(MoCapCore::Session* session, MoCapCore::IBinaryReader* reader,
             MoCapCore::IBinaryWriter* writer, cAppCore* core)
    : Take(session, reader, writer),
      mCore(core),
      mTimeline(std::make_unique<cTimeline>()),
      mCalibration(std::make_unique<cCalibrationData>()) {}

cTake::~cTake() = default;

void cTake::DeleteData(const MoCapCore::FrameRange& range, std::uint32_t kinds) {
    // The frame worker replays from the timeline and reads the scene: both
    // change under the frame-processing lock. The take's and its scene's
    // notifications go out once the lock is left, since the core's answer to
    // them sets the time manager's bounds, and its lock comes first.
    const bool holdNotifications = !IsBatching();
    // If the caller already has a batch open, closing it is left to the caller.
    if (holdNotifications) BeginUpdate();
    GetScene()->BeginUpdate();
    {
        std::optional<cFrameProcessingScope> lock;
        // A take without a core has no frame worker to guard against and deletes without a lock.
        if (mCore != nullptr) lock.emplace(*mCore);
        Take::DeleteData(range, kinds);
        const cTimelineFrameRange frames{range.first, range.last};
        bool changed = false;
        // The comparison is with the whole value, so other kinds leave the timeline alone.
        // Deleting markers with kind 2, for example, changes only what the base class deletes.
        if (kinds == 1) {
            changed = mTimeline->ClearObjectData(frames, 1);
        } else if (kinds == kDeleteAll) {
            changed = mTimeline->DeleteFrames(frames);
        }
        if (changed) {
            SetModified(true);
            NotifyContentChanged();
        }
    }
    GetScene()->EndUpdate();
    if (holdNotifications) EndUpdate();
}

bool cTake::IsEmpty() const { return mTimeline->IsEmpty() && Take::IsEmpty(); }

double cTake::FramePeriod() const {
    const double rate = mTimeline->FrameRate();
    // A rate of 240 gives 1/240 s. Without a rate on the timeline the base class decides, which
    // also avoids a division by zero.
    return rate > 0.0 ? 1.0 / rate : Take::FramePeriod();
}

// The smallest range that covers both the base data and the timeline: keys at 10 to 200 and camera
// frames 0 to 150 give 0 to 200. An empty timeline is skipped so that its bounds do not widen the
// result.
MoCapCore::FrameRange cTake::FrameRange() const {
    MoCapCore::FrameRange range = Take::FrameRange();
    const cTimelineFrameRange frames = mTimeline->FrameRange();
    if (!frames.IsEmpty()) {
        range.first = std::min(range.first, frames.first);
        range.last = std::max(range.last, frames.last);
    }
    return range;
}

MoCapCore::TimeRange cTake::TimeRange() const {
    if (IsUnloaded()) return Take::TimeRange();
    const cTimelineTimeRange times = mTimeline->TimeRange();
    return MoCapCore::TimeRange(times.first, times.last);
}

std::uint32_t cTake::DataFlags() const {
    std::uint32_t flags = Take::DataFlags();
    if (mTimeline->HasData(1)) flags |= kCameraData;
    if (mTimeline->HasData(2)) flags |= kVideoData;
    return flags;
}

void cTake::Unload(bool saveFirst) {
    // Noted before the base call, because only the step from loaded to unloaded drops the data
    // below. Unloading twice does nothing more.
    const bool wasUnloaded = IsUnloaded();
    Take::Unload(saveFirst);
    // A failed save keeps the take loaded: its data is not on disk.
    if (wasUnloaded || !IsUnloaded()) return;
    mRigidBodyIDs.clear();
    mSkeletonIDs.clear();
    ReplaceTimeline(std::make_unique<cTimeline>());
    mCalibration = std::make_unique<cCalibrationData>();
}

// Lets the core rebind groups that still point into this timeline before the take goes away.
// Without a core there are no groups to rebind.
void cTake::ReleaseBeforeDelete() {
    if (mCore != nullptr) ReplaceTimeline(std::make_unique<cTimeline>());
}

bool cTake::NeedsSave() const {
    // An empty take too: a project lists the file of every take it holds.
    return Take::NeedsSave() || mCalibration->AnyGroupModified();
}

// Takes ownership of the timeline; null stands for a new empty one. Passing the timeline already
// held returns early, since a second unique_ptr to the same object would free it twice.
void cTake::SetTimeline(cTimeline* timeline) {
    if (timeline != nullptr && timeline == mTimeline.get()) return;
    ReplaceTimeline(std::unique_ptr<cTimeline>(timeline ? timeline : new cTimeline()));
    SetModified(true);
    NotifyTimelineChanged();
}

void cTake::ReplaceTimeline(std::unique_ptr<cTimeline> timeline) {
    std::optional<cFrameProcessingScope> frames;
    if (mCore != nullptr) frames.emplace(*mCore);
    mTimeline.swap(timeline);
    // After the swap the parameter holds the old timeline. The core recognises the affected groups
    // by its tracks, so it must still be alive here. The core takes the frame-processing lock once
    // more inside this call, which therefore relies on that lock being re-entrant.
    if (mCore != nullptr) mCore->RebindCameraGroupsFrom(*timeline);
    // Still under the lock: the parameter would otherwise outlive the scope.
    timeline.reset();
}

// Rebuilds camera groups, virtual cameras and sync devices from the timeline: track i belongs to
// group i, and the records of a track's first frame tell which cameras the group had.
void cTake::RestoreCameraSetup() {
    if (mCore == nullptr) return;
    cAppCore& core = *mCore;
    // Reached from loading a take (selecting it, importing it, archiving it)
    // as well as from leaving live mode: the lock is taken here rather than
    // by each caller.
    const cFrameProcessingScope frames(core);
    const int tracks = mTimeline->TrackCount();
    // The new group takes the track at its own future index, which is the present count. The break
    // keeps a failed creation from looping forever.
    while (core.CameraGroupCount() < tracks) {
        if (core.AddCameraGroup(mTimeline->TrackAt(core.CameraGroupCount())) == nullptr) break;
    }
    for (int i = 0; i < tracks && i < core.CameraGroupCount(); ++i) {
        cTimelineTrack* track = mTimeline->TrackAt(i);
        core.CameraGroupAt(i)->SetTimeline(track);
        cTimelineFrame* first = track->FrameAtIndex(0);
        if (first == nullptr) continue;
        for (int r = 0; r < first->Count(); ++r) {
            const CameraLibrary::FrameData* record = first->FrameAt(r);
            if (record == nullptr) continue;
            const int serial = record->CameraSerial();
            const int revision = record->CameraRevision();
            // Records with this revision become sync devices, which are not put into a group. The
            // serial is looked up first, as several tracks may carry the same device.
            if (revision == 23) {
                if (core.DeviceBySerial(serial) == nullptr) {
                    if (CameraConsoleHandle* device = core.CreateVirtualSyncDevice(revision, serial))
                        core.AddDevice(device, true);
                }
                continue;
            }
            TrackerCamera* camera = core.CameraBySerial(serial);
            // A camera that already exists is kept and merely moved to the group of this track.
            if (camera == nullptr) camera = core.CreateVirtualCamera(revision, serial);
            if (camera != nullptr) core.MoveCameraToGroup(camera, i);
        }
    }
    // A second pass over all groups, since there may be more of them than tracks. With 2 groups
    // and 1 track, index 1 gets an added track.
    for (int i = 0; i < core.CameraGroupCount(); ++i) {
        cTimelineTrack* track = mTimeline->TrackAt(i);
        if (track == nullptr) track = mTimeline->AddTrack();
        core.CameraGroupAt(i)->SetTimeline(track);
    }
    mRestoredGroupCount = core.CameraGroupCount();
}

// ---- assets ----

int cTake::RigidBodyCount() const {
    // Unload clears the list, so the count of an unloaded take has to come from the base class.
    return IsUnloaded() ? Take::RigidBodyCount() : static_cast<int>(mRigidBodyIDs.size());
}

std::string cTake::RigidBodyName(int index) const {
    if (IsUnloaded()) return Take::RigidBodyName(index);
    const cTrackable* body = RigidBody(index);
    return body ? body->Settings().Name() : std::string();
}

MoCapCore::UID cTake::RigidBodyID(int index) const {
    if (IsUnloaded()) return Take::RigidBodyID(index);
    // An ID whose rigid body the core no longer knows gives an empty UID, although the number is
    // still in the list.
    return RigidBody(index) ? AssetUID(mRigidBodyIDs[index]) : MoCapCore::UID();
}

cTrackable* cTake::RigidBody(int index) const {
    if (mCore == nullptr || !InRange(mRigidBodyIDs, index)) return nullptr;
    return mCore->TrackableByID(mRigidBodyIDs[index]);
}

int cTake::SkeletonCount() const {
    return IsUnloaded() ? Take::SkeletonCount() : static_cast<int>(mSkeletonIDs.size());
}

std::string cTake::SkeletonName(int index) const {
    if (IsUnloaded()) return Take::SkeletonName(index);
    const SkeletonSolver::CSkeleton* skeleton = Skeleton(index);
    return skeleton ? std::string(skeleton->name) : std::string();
}

MoCapCore::UID cTake::SkeletonID(int index) const {
    if (IsUnloaded()) return Take::SkeletonID(index);
    return Skeleton(index) ? AssetUID(mSkeletonIDs[index]) : MoCapCore::UID();
}

SkeletonSolver::CSkeleton* cTake::Skeleton(int index) const {
    if (mCore == nullptr || !InRange(mSkeletonIDs, index)) return nullptr;
    return mCore->SkeletonByID(mSkeletonIDs[index]);
}

int cTake::MarkerSetCount() const {
    return IsUnloaded() ? Take::MarkerSetCount() : static_cast<int>(mMarkerSetIDs.size());
}

// Falls back to the base class not only when unloaded but also when the core cannot find the
// group, so a name stored there remains available.
std::string cTake::MarkerSetName(int index) const {
    if (!IsUnloaded()) {
        if (const MoCapCore::LabelGroup* group = MarkerSet(index)) return group->Name();
    }
    return Take::MarkerSetName(index);
}

MoCapCore::UID cTake::MarkerSetID(int index) const {
    if (IsUnloaded()) return Take::MarkerSetID(index);
    const MoCapCore::LabelGroup* group = MarkerSet(index);
    // Marker sets use a legacy ID built from their kind and group number, unlike rigid bodies and
    // skeletons, which use AssetUID. The core's FindMarkerOwner reports them in the same form.
    return group ? MoCapCore::MakeLegacyID(MoCapCore::kLegacyKindMarker, group->GroupNumber())
                 : MoCapCore::UID();
}

MoCapCore::LabelGroup* cTake::MarkerSet(int index) const {
    if (mCore == nullptr || mCore->LabelWarehouse() == nullptr || !InRange(mMarkerSetIDs, index))
        return nullptr;
    return mCore->LabelWarehouse()->FindGroupByID(mMarkerSetIDs[index]);
}

// Adding an ID twice changes nothing and does not mark the take as modified, so repeated additions
// cause no needless save.
bool cTake::AddID(std::vector<std::int32_t>& list, std::int32_t id) {
    if (std::find(list.begin(), list.end(), id) != list.end()) return false;
    list.push_back(id);
    SetModified(true);
    return true;
}

bool cTake::RemoveID(std::vector<std::int32_t>& list, std::int32_t id) {
    auto it = std::find(list.begin(), list.end(), id);
    if (it == list.end()) return false;
    list.erase(it);
    SetModified(true);
    return true;
}

void cTake::AddRigidBody(cTrackable* rigidBody) {
    if (rigidBody) AddID(mRigidBodyIDs, rigidBody->ID());
}
void cTake::RemoveRigidBody(cTrackable* rigidBody) {
    if (rigidBody) RemoveID(mRigidBodyIDs, rigidBody->ID());
}
void cTake::AddSkeleton(SkeletonSolver::CSkeleton* skeleton) {
    if (skeleton) AddID(mSkeletonIDs, skeleton->ID());
}
void cTake::RemoveSkeleton(SkeletonSolver::CSkeleton* skeleton) {
    if (skeleton) RemoveID(mSkeletonIDs, skeleton->ID());
}
void cTake::ClearSkeletons() {
    // An empty list is left without marking the take as modified.
    if (mSkeletonIDs.empty()) return;
    mSkeletonIDs.clear();
    SetModified(true);
}
void cTake::AddMarkerSet(MoCapCore::LabelGroup* markerSet) {
    if (markerSet) AddID(mMarkerSetIDs, markerSet->GroupNumber());
}
void cTake::RemoveMarkerSet(MoCapCore::LabelGroup* markerSet) {
    if (markerSet) RemoveID(mMarkerSetIDs, markerSet->GroupNumber());
}

bool cTake::ContainsAsset(const MoCapCore::UID& id) const {
    if (IsUnloaded()) return Take::ContainsAsset(id);
    for (int i = 0; i < SkeletonCount(); ++i)
        if (SkeletonID(i) == id) return true;
    for (int i = 0; i < RigidBodyCount(); ++i)
        if (RigidBodyID(i) == id) return true;
    for (int i = 0; i < MarkerSetCount(); ++i)
        if (MarkerSetID(i) == id) return true;
    return false;
}

// Removes the IDs of assets that the core can no longer find; the others keep their order. An
// unloaded take, or one without a core, is left alone because nothing could be checked.
void cTake::DropMissingAssets() {
    if (mCore == nullptr || IsUnloaded()) return;
    auto drop = [](std::vector<std::int32_t>& list, auto&& present) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](std::int32_t id) { return !present(id); }),
                   list.end());
    };
    drop(mRigidBodyIDs, [this](std::int32_t id) { return mCore->TrackableByID(id) != nullptr; });
    drop(mSkeletonIDs, [this](std::int32_t id) { return mCore->SkeletonByID(id) != nullptr; });
    // Without a label warehouse no group can be found, so all marker set IDs are dropped.
    drop(mMarkerSetIDs, [this](std::int32_t id) {
        return mCore->LabelWarehouse() && mCore->LabelWarehouse()->FindGroupByID(id) != nullptr;
    });
}

// ---- frame-time map ----

double cTake::FrameToTime(int frame) const { return mTimeline->FrameToTime(frame); }
int cTake::TimeToFrame(double time) const { return mTimeline->TimeToFrame(time); }
double cTake::FractionalFrameAtTime(double time) const {
    return mTimeline->FractionalFrameAtTime(time);
}

// Makes the application's kind of take wherever the data model needs a new one, and gives it the
// core it looks up its assets in. The caller receives a raw pointer from new.
MoCapCore::Take* cTakeFactory::Create(MoCapCore::Session* session,
                                      MoCapCore::IBinaryReader* reader,
                                      MoCapCore::IBinaryWriter* writer) {
    return new cTake(session, reader, writer, mCore);
}
