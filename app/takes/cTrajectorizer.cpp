/*
 * Runs a take through the solver in three passes: spool the replayed frames, solve them offline as
 * one set, then load each frame again and write its markers as position keys. Two maps, one for
 * asset markers and one for the rest, carry the state between collecting and storing. Each entry
 * opens a batched update on its node's channel when first seen, and storing ends it, so a map that
 * was filled must also be stored. TrajectorizeTakes wraps the passes in saved settings and locks
 * that are put back in its clean-up.
 */
#include "app/takes/cTrajectorizer.h"

#include "app/takes/LabelWarehouse.h"
#include "app/cameras/SyncGroup.h"
#include "app/core/cAppCore.h"
#include "app/core/cProgressSink.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/takes/cTimeline.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/DateTimeString.h"
#include "mocapcore/Label.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/Vector3fChannel.h"
#include "reconstruction/cTrackable.h"
#include "skeleton/CTrackMarker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace Fennick {

namespace {

// Names of a label's group and of the label itself.
struct LabelNames {
    // Stays empty when the asset behind a label can't be found; the node is still made, with blank
    // names.
    std::string group;
    std::string name;
};

}  // namespace

cTrajectorizer::cTrajectorizer(cAppCore& core) : mCore(core) {}

// Takes a fraction of the whole run from 0 to 1; each pass scales its own share before calling.
// Without a sink the call does nothing.
void cTrajectorizer::ReportProgress(double fraction) {
    if (progress != nullptr) progress->SetProgress(fraction);
}

void cTrajectorizer::OnProgress(float fraction) { ReportProgress(fraction * 0.4 + 0.5); }

// Takes its argument by value because it sorts it, which leaves the entry's own list in the order
// seen. For 0.014, 0.010, 0.020 and 0.012 the middle index is 2, so the result is (0.012 + 0.014)
// / 2 = 0.013.
float cTrajectorizer::MedianSize(std::vector<float> sizes) {
    if (sizes.empty()) return 0.0f;
    std::sort(sizes.begin(), sizes.end());
    const std::size_t middle = sizes.size() / 2;
    return sizes.size() % 2 == 1 ? sizes[middle] : (sizes[middle - 1] + sizes[middle]) / 2.0f;
}

// Does the costly node lookup and naming once per label ID and map; later frames return at the
// first find. The reference stays valid while other entries are added, since std::map doesn't move
// its elements. An entry is stored even when no node could be had, so callers must check node for
// null.
cTrajectorizer::Entry& cTrajectorizer::EntryFor(TrajectoryMap& map, int kind, int label, MoCapCore::Take& take,
                                                SkeletonSolver::CSkeletonSolver& solver) {
    // Unsigned, so that the shift brings in zeros even for a negative label. For example 131077
    // (0x20005) splits into asset 2 and number 5.
    const auto packed = static_cast<std::uint32_t>(label);
    const int asset = static_cast<int>(packed >> 16);
    const int number = static_cast<int>(packed & 0xFFFF);
    const MoCapCore::UID id = MoCapCore::Label("", "", kind, asset, number).ID();
    const auto found = map.find(id);
    if (found != map.end()) return found->second;

    Entry entry;
    entry.id = id;
    MoCapCore::Scene& scene = *take.GetScene();
    // A node of another type under this ID counts as none, because the cast then gives null.
    entry.node = dynamic_cast<MoCapCore::RealMarker*>(scene.FindNode(id));
    if (entry.node == nullptr) {
        LabelNames names{"Marker", std::to_string(number)};
        // The asset may no longer be there, so the default name is dropped first and set only once
        // the body is found. The lock spans both the lookup and the use of body.
        if (kind == kRigidBodyMarker) {
            names = {};
            cSkeletonResidualMarkerListener& residual = *mCore.ResidualMarkerListener();
            residual.Lock();
            if (cTrackable* body = mCore.TrackableByID(asset)) {
                names = {body->Settings().Name(), "Marker " + std::to_string(number)};
                // Marker numbers count from 1 and template markers from 0, so number 3 labels
                // template marker 2. Numbers outside the template leave the body as it is.
                if (number >= 1 && number <= body->TemplateCount()) body->SetTemplateMarkerLabel(number - 1, id);
            }
            // Only a label with a nonzero asset half can name a skeleton; one below 0x10000 keeps
            // the plain "Marker" name.
            residual.Unlock();
        } else if (kind == kSkeletonMarker && packed >= 0x10000) {
            names = {};
            if (SkeletonSolver::CSkeleton* skeleton = solver.FindSkeleton(asset)) {
                if (const SkeletonSolver::CTrackMarker* marker = skeleton->trackMarkers.FindByMarkerNumber(number)) {
                    char name[100] = {};
                    marker->GetName(name, sizeof name);
                    names = {skeleton->name, name};
                }
            }
        }
        // The pointer is released only after the scene has accepted the node. If AddNode refuses,
        // the unique_ptr deletes it and entry.node stays null.
        auto node = std::make_unique<MoCapCore::RealMarker>(id, true);
        if (scene.AddNode(node.get())) {
            entry.node = node.release();
            entry.created = true;
            entry.node->SetLabel(MoCapCore::Label(names.group, names.name, kind, asset, number));
        }
    }
    // Reached once per entry, which keeps this call paired with the single EndUpdate in
    // StoreTrajectories.
    if (entry.node != nullptr) entry.node->PositionChannel()->BeginUpdate();
    return map.emplace(id, std::move(entry)).first->second;
}

// Expects the solver to hold a solved frame. Each list is collected first, and the count returned
// bounds the index loop that follows.
void cTrajectorizer::CollectFrame(MoCapCore::Take& take, SkeletonSolver::CSkeletonSolver& solver, int frame) {
    const int assigned = solver.CollectAssignedMarkers();
    for (int i = 0; i < assigned; ++i) {
        int label = 0, source = 0;
        float x = 0, y = 0, z = 0, size = 0;
        if (!solver.GetAssignedMarker(i, label, source, x, y, z, size)) continue;
        // Assigned markers that aren't active skeleton labels are taken as rigid-body markers. The
        // kind is part of the ID, so it also decides which node gets the key.
        const int kind = solver.IsActiveSkeletonLabel(label) ? kSkeletonMarker : kRigidBodyMarker;
        Entry& entry = EntryFor(assetTrajectories, kind, label, take, solver);
        if (entry.node == nullptr) continue;
        // A marker without a positive size still gets its key; only the median leaves it out.
        if (size > 0.0f) entry.sizes.push_back(size);
        entry.node->SetPositionKey(frame, MoCapCore::Vector3<float>(x, y, z));
    }
    const int unassigned = solver.CollectUnassignedMarkers();
    for (int i = 0; i < unassigned; ++i) {
        int id = 0;
        float x = 0, y = 0, z = 0, size = 0;
        if (!solver.GetUnassignedMarker(i, id, x, y, z, size)) continue;
        Entry& entry = EntryFor(markerTrajectories, kNumberedMarker, id, take, solver);
        if (entry.node == nullptr) continue;
        if (size > 0.0f) entry.sizes.push_back(size);
        entry.node->SetPositionKey(frame, MoCapCore::Vector3<float>(x, y, z));
    }
}

void cTrajectorizer::StoreTrajectories(MoCapCore::Take& take, TrajectoryMap& map) {
    for (auto& [id, entry] : map) {
        if (entry.node == nullptr) continue;
        entry.node->SetSize(MedianSize(entry.sizes));
        entry.node->PositionChannel()->EndUpdate();
        // The keys are counted after the batch has ended. A node that was in the scene before the
        // run stays, however few keys it has.
        if (entry.created && entry.node->PositionChannel()->KeyCount() < 2) take.GetScene()->RemoveNode(id);
    }
    // Drops the pointers to nodes just removed, and makes a second call on the same map do
    // nothing.
    map.clear();
}

bool cTrajectorizer::TrajectorizeTakes(const MoCapCore::UID& takeID, cProgressSink* progressSink,
                                       const MoCapCore::FrameRange& range) {
    MoCapCore::TakeManager& takes = *mCore.TakeManager();
    MoCapCore::Take* take = takes.FindTakeByID(takeID);
    if (take == nullptr) return false;
    progress = progressSink;
    // Clears a cancel left from earlier use of the sink, which would otherwise stop this run after
    // its first frame.
    if (progress != nullptr) progress->ClearCancel();
    takes.SetCurrentTakeByID(takeID);
    cTimeline* timeline = take->Timeline();
    cTimelineTrack* track = timeline != nullptr ? timeline->TrackAt(0) : nullptr;
    if (track == nullptr || track->FrameCount() == 0) return true;
    const double rate = track->FrameRate();
    // The rate is later handed to the spool and divided into 1 for the frame period, so zero,
    // negative, infinite and NaN rates are refused here, before any lock is taken.
    if (!std::isfinite(rate) || rate <= 0.0) {
        std::fprintf(stderr, "trajectorizer: the take's timeline has no frame rate\n");
        return false;
    }

    // Prepare.
    mCore.TimeManager()->Pause(false);
    mCore.ActiveMarkerList()->SetTakeHasMarkerData(false);
    assetTrajectories.clear();
    markerTrajectories.clear();
    MoCapCore::Scene& scene = *take->GetScene();
    scene.BeginUpdate();
    mCore.LockFrameProcessing();
    SkeletonSolver::CSkeletonSolver& solver = *mCore.SkeletonSolver();
    // Read before anything is switched, since the clean-up puts back exactly these values.
    const bool wasThreaded = solver.IsThreaded();
    const bool wasSelective = solver.settings.SelectiveReassign;
    const bool hadGroupThreads = mCore.IsGroupThreadingEnabled();
    std::vector<SyncGroup*> reducedGroups;
    bool result = false;
    // Tells the clean-up whether the maps are already settled. After an exception it's still
    // false, and the open channel updates are ended there instead.
    bool trajectoriesStored = false;
    try {
        mCore.ProcessPendingFrames(true, false);
        // One point cloud per group, so that frames are reconstructed one
        // after another on this thread.
        for (int g = 0; g < mCore.CameraGroupCount(); ++g) {
            SyncGroup* group = mCore.CameraGroupAt(g);
            group->ResetReplay();
            // Only groups that report a reduction are remembered, so the others aren't touched
            // when the point clouds are restored.
            if (group->ReducePointClouds()) reducedGroups.push_back(group);
        }
        solver.SetThreaded(false);
        solver.SetSelectiveReassign(false);
        mCore.SetGroupThreadingEnabled(false);
        // A group thread may still be reconstructing the frame processed
        // above; it ends now, so that frame cannot reach the spool opened
        // below as the run's first.
        for (int g = 0; g < mCore.CameraGroupCount(); ++g) mCore.CameraGroupAt(g)->StopProcessing();

        const cTimelineFrameRange whole = track->FrameRange();
        const int first = range.first <= range.last ? range.first : whole.first;
        const int last = range.first <= range.last ? range.last : whole.last;
        // Both ends count: frames 100 to 299 make n = 200.
        const int n = last - first + 1;
        if (n > 0) {
            // Spool pass: every frame through the live road into the solver's
            // offline set (kept in memory).
            bool cancelled = false;
            solver.OpenTrajectorySpool(static_cast<float>(rate), nullptr);
            for (int f = first; f <= last && !cancelled; ++f) {
                // Separate loops, so every group has been given frame f before any group processes
                // it, and the core takes the frame only after all groups are done.
                for (int g = 0; g < mCore.CameraGroupCount(); ++g) mCore.CameraGroupAt(g)->ReplayFrame(f);
                for (int g = 0; g < mCore.CameraGroupCount(); ++g) mCore.CameraGroupAt(g)->ProcessFrameGroup(true, true);
                mCore.ProcessFrameGroup(f);
                // The spool pass fills the first half: the 100th of 200 frames reports 100 * 0.5 /
                // 200 = 0.25.
                ReportProgress((f - first + 1) * 0.5 / n);
                cancelled = progress != nullptr && progress->IsCancelled();
            }
            // Also reached after a cancel, so the spool is closed before the frames are solved or
            // cleared.
            solver.CloseTrajectorySpool();
            if (!cancelled) {
                solver.SetTrajectoryProgressListener(this);
                solver.SolveTrajectoryFrames(true, 5, 0.05f, false);
                solver.SetTrajectoryProgressListener(nullptr);
            }
            // Collect pass.
            for (int f = first; f <= last && !cancelled; ++f) {
                // Spooled frames are numbered from 0: with first = 100, timeline frame 120 is
                // loaded as 20, while its keys are still written at 120. A frame that can't be
                // loaded gets no keys.
                if (!solver.LoadTrajectoryFrame(f - first, false)) continue;
                solver.Solve(false);
                CollectFrame(*take, solver, f);
                ReportProgress((f - first + 1) * 0.1 / n + 0.9);
                cancelled = progress != nullptr && progress->IsCancelled();
            }
            // Finish: what was collected is kept, also after a cancel.
            solver.ClearTrajectoryFrames();
            StoreTrajectories(*take, assetTrajectories);
            StoreTrajectories(*take, markerTrajectories);
            trajectoriesStored = true;
            take->SetFramePeriod(MoCapCore::TimecodeToSeconds(0, 0, 1.0 / rate));
            mCore.ActiveMarkerList()->SetTakeHasMarkerData(take->HasMarkerData());
            // A cancelled run reports false even though its collected keys were stored just above.
            result = !cancelled;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trajectorizer: %s\n", e.what());
        solver.SetTrajectoryProgressListener(nullptr);
        // Closes the spool only if the exception came while it was still recording; after the
        // normal close this is skipped.
        if (solver.TrajectoryFrames().IsRecording()) solver.CloseTrajectorySpool();
        solver.ClearTrajectoryFrames();
        result = false;
    }
    // Clean-up, whatever happened: what the run switched goes back as found.
    if (!trajectoriesStored) {
        StoreTrajectories(*take, assetTrajectories);
        StoreTrajectories(*take, markerTrajectories);
    }
    mCore.SetGroupThreadingEnabled(hadGroupThreads);
    for (SyncGroup* group : reducedGroups) group->RestorePointClouds();
    solver.SetThreaded(wasThreaded);
    solver.SetSelectiveReassign(wasSelective);
    mCore.LabelWarehouse()->NotifyChanged();
    mCore.UnlockFrameProcessing();
    // The scene's held notifications go out after the frame-processing lock:
    // the take's new content moves the time manager, whose observers take it.
    scene.EndUpdate();
    mCore.TimeManager()->GoToStart();
    mCore.ResetProcessingTimers();
    return result;
}

}  // namespace Fennick
