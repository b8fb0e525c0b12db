/*
 * Extends the data model's take with a timeline and a calibration record, both owned, and three
 * lists of asset pointers that it does not own. The timeline exists from construction, and
 * SetTimeline puts a new one in place of null, so the other methods use it without a null test.
 * NeedsSave and DataFlags combine the base class's answer with what the timeline holds. The time
 * conversions all rest on FramePeriod().
 */
#include "app/cTake.h"

#include "app/cTimeline.h"
#include "core/cCalibrationData.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Keeps the order of the remaining items; an item that is not listed, null included, changes
// nothing.
template <typename T>
void RemoveItem(std::vector<T*>& items, T* item) {
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
}

template <typename T>
T* ItemAt(const std::vector<T*>& items, int index) {
    if (index < 0 || index >= static_cast<int>(items.size())) return nullptr;
    return items[index];
}

}  // namespace

cTake::cTake(MoCapCore::Session* session, MoCapCore::IBinaryReader* reader,
             MoCapCore::IBinaryWriter* writer)
    : Take(session, reader, writer),
      mTimeline(std::make_unique<cTimeline>()),
      mCalibration(std::make_unique<cCalibrationData>()) {}

// Defined here because destroying the unique_ptr members needs the full types, which the header
// only declares.
cTake::~cTake() = default;

bool cTake::Write(MoCapCore::IBinaryWriter& writer, bool writingCopy) { return false; }

bool cTake::Read(MoCapCore::IBinaryReader& reader, bool summaryOnly, bool& hadSummary) {
    // Set even though the read is refused, so the caller has a defined value to test.
    hadSummary = false;
    return false;
}

bool cTake::NeedsSave() const {
    // Only a loaded take can take this shortcut; an unloaded one gets the base class's answer,
    // however empty it looks in memory.
    if (!IsUnloaded() && IsEmpty() && mTimeline->IsEmpty()) return false;
    return Take::NeedsSave();
}

std::uint32_t cTake::DataFlags() const {
    std::uint32_t flags = Take::DataFlags();
    if (!IsUnloaded() && !mTimeline->IsEmpty()) flags |= kCameraData;
    return flags;
}

void cTake::SetTimeline(cTimeline* timeline) {
    // The previous timeline is deleted here, before the notification, so pointers obtained from
    // Timeline() earlier are no longer valid when listeners run.
    mTimeline.reset(timeline ? timeline : new cTimeline());
    NotifyTimelineChanged();
}

cTrackable* cTake::RigidBody(int index) const { return ItemAt(mRigidBodies, index); }
SkeletonSolver::CSkeleton* cTake::Skeleton(int index) const { return ItemAt(mSkeletons, index); }
MoCapCore::LabelGroup* cTake::MarkerSet(int index) const { return ItemAt(mMarkerSets, index); }

void cTake::AddRigidBody(cTrackable* rigidBody) {
    if (rigidBody && std::find(mRigidBodies.begin(), mRigidBodies.end(), rigidBody) == mRigidBodies.end())
        mRigidBodies.push_back(rigidBody);
}
void cTake::RemoveRigidBody(cTrackable* rigidBody) { RemoveItem(mRigidBodies, rigidBody); }

void cTake::AddSkeleton(SkeletonSolver::CSkeleton* skeleton) {
    if (skeleton && std::find(mSkeletons.begin(), mSkeletons.end(), skeleton) == mSkeletons.end())
        mSkeletons.push_back(skeleton);
}
void cTake::RemoveSkeleton(SkeletonSolver::CSkeleton* skeleton) { RemoveItem(mSkeletons, skeleton); }

void cTake::AddMarkerSet(MoCapCore::LabelGroup* markerSet) {
    if (markerSet && std::find(mMarkerSets.begin(), mMarkerSets.end(), markerSet) == mMarkerSets.end())
        mMarkerSets.push_back(markerSet);
}
void cTake::RemoveMarkerSet(MoCapCore::LabelGroup* markerSet) { RemoveItem(mMarkerSets, markerSet); }

double cTake::FrameToTime(int frame) const { return frame * FramePeriod(); }

int cTake::TimeToFrame(double time) const {
    const double period = FramePeriod();
    // Written as a negation so that a NaN period is refused along with zero and negative ones;
    // INT_MIN then stands for no frame.
    if (!(period > 0.0)) return INT_MIN;
    // Rounds to the nearest frame: with a period of 0.01 s, 0.026 s gives 2.6 and so frame 3.
    // Truncating could turn a time from FrameToTime into the frame before it.
    return static_cast<int>(std::lround(time / period));
}

double cTake::FractionalFrameAtTime(double time) const {
    const double period = FramePeriod();
    return period > 0.0 ? time / period : 0.0;
}

MoCapCore::Take* cTakeFactory::Create(MoCapCore::Session* session,
                                      MoCapCore::IBinaryReader* reader,
                                      MoCapCore::IBinaryWriter* writer) {
    return new cTake(session, reader, writer);
}
