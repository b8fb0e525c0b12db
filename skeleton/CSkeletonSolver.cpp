/*
 * Takes in marker frames, from a caller, a take or a recorded trajectory set, and turns them into
 * bone poses for the skeletons it holds. An accepted input ends in AcceptFrame, which stores the
 * frame under frameLock; Solve then runs the step at once or sets a pending flag and wakes the
 * solve thread. The labelled step copies the frame, hands its markers to track markers, fits the
 * bones and can pass the rest on as residual markers. solverLock guards the skeleton set and is
 * taken before skeletonLock, fitLock or frameLock where they nest. Recorded poses are applied
 * directly, without a fit.
 */
#include "skeleton/CSkeletonSolver.h"

#include "mocapcore/INode.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/UID.h"
#include "skeleton/CBone.h"
#include "skeleton/ScopedLock.h"
#include "skeleton/SkeletonSetFile.h"

#include <algorithm>
#include <cmath>

namespace SkeletonSolver {

namespace {

// Up to 500 take marker nodes at a frame as records: id = 1-based place,
// source id = the low 32 bits of the node's id, label from a legacy id when
// asked.
int ConvertTakeMarkers(MoCapCore::MarkerList* nodes, int frame, bool withLabels, CMarker* out) {
    if (nodes == nullptr) return 0;
    int count = 0;
    for (MoCapCore::RealMarker* node : *nodes) {
        if (count >= CSkeletonSolver::kMaxMarkers) break;
        if (node == nullptr) continue;
        const MoCapCore::UID id = node->ID();
        const MoCapCore::Vector3<float> p = node->PositionAt(frame);
        CMarker& record = out[count];
        record = CMarker(count + 1, static_cast<std::uint32_t>(id.low & 0xFFFFFFFF), 0, CVector3(p.x, p.y, p.z));
        record.size = node->Size();
        int kind = 0;
        std::uint32_t upper = 0, lower = 0;
        if (withLabels && MoCapCore::DecodeLegacyID(id, kind, upper, lower)) {
            // With upper 3 and lower 12 the label is 3 * 65536 + 12 = 196620; SolveLabelledFrame
            // splits it again into skeleton id 3 and marker number 12. A node whose id does not
            // decode keeps label 0.
            record.label = static_cast<int>((upper << 16) | (lower & 0xFFFF));
        }
        ++count;
    }
    return count;
}

// A labelled marker (or a virtual one, without frame marker) becomes the
// track marker's assignment; its bone counts it once.
void AssignDirectly(CTrackMarker& trackMarker, int frameMarkerId, int frameMarkerNumber, const CVector3& position,
                    CMarker* frameMarker) {
    sAssignmentRecord& record = trackMarker.current;
    // Read before the flag is set: a second marker with the same label replaces the assignment but
    // must not raise the bone's count again, since ReleaseSkeletonMarkers takes off one per track
    // marker.
    const bool wasAssigned = record.assigned;
    record.assigned = true;
    record.frameMarkerId = frameMarkerId;
    record.frameMarkerNumber = frameMarkerNumber;
    record.assignedPosition = position;
    record.frameMarker = frameMarker;
    if (!wasAssigned && trackMarker.bone != nullptr) ++trackMarker.bone->assignedCount;
}

}  // namespace

// ---- Lifecycle ----

CSkeletonSolver::CSkeletonSolver() = default;

CSkeletonSolver::~CSkeletonSolver() { StopThreads(); }

bool CSkeletonSolver::StartThreads() {
    // Cleared before a thread starts; left set by an earlier StopThreads, it would end the new
    // routines on their first pass. A thread that is already running is not started twice.
    stopRequested.store(false);
    if (!trajectoryThread.IsRunning() && trajectoryThread.Start(&TrajectoryThreadRoutine, this)) {
        trajectoryThread.SetPriorityHighest();
    }
    if (!solveThread.IsRunning() && solveThread.Start(&SolveThreadRoutine, this)) {
        solveThread.SetPriorityHighest();
    }
    return true;
}

void CSkeletonSolver::StopThreads() {
    // The flag goes up before the events, so a routine woken by its event finds it and leaves; the
    // other order could send it back into a wait.
    stopRequested.store(true);
    if (trajectoryThread.IsRunning()) {
        trajectoryEvent.Set();
        trajectoryThread.Stop();
    }
    if (solveThread.IsRunning()) {
        solveEvent.Set();
        solveThread.Stop();
    }
}

std::uint32_t CSkeletonSolver::TrajectoryThreadRoutine(Core::cThread* thread) {
    auto* self = static_cast<CSkeletonSolver*>(thread->Argument());
    for (;;) {
        // The time limit only guards against a lost wake-up; a stop sets the
        // event as well.
        const bool signalled = self->trajectoryEvent.Wait(1000);
        if (self->stopRequested.load() || thread->IsStopRequested()) break;
        if (signalled) self->liveQueue.CaptureStagedFrame(self->settings.HoldQueueLockWhileLinking);
    }
    thread->ClearRunning();
    return 0;
}

std::uint32_t CSkeletonSolver::SolveThreadRoutine(Core::cThread* thread) {
    auto* self = static_cast<CSkeletonSolver*>(thread->Argument());
    for (;;) {
        // No wait while a request is open: a playback request that lost to a live one in the last
        // pass is served right away instead of depending on another event.
        if (!self->livePending.load() && !self->playbackPending.load()) self->solveEvent.Wait(1000);
        if (self->stopRequested.load() || thread->IsStopRequested()) break;
        // exchange takes the request down before the work starts, so a request made during the
        // solve raises the flag again and gets its own pass. Live comes first; playback is solved
        // only in a pass that finds no live request.
        if (self->livePending.exchange(false)) {
            self->TrackLiveFrame();
        } else if (self->playbackPending.exchange(false)) {
            self->SolveLabelledFrame();
        } else {
            continue;
        }
        // Followers copy their source's result, so this runs after the solve and before the
        // skeletons are told of the frame.
        self->FollowSourceSkeletons();
        self->NotifySkeletonsSolved();
    }
    thread->ClearRunning();
    return 0;
}

// ---- Skeleton set ----

int CSkeletonSolver::SkeletonCount() const {
    ScopedLock guard(solverLock);
    return skeletons.GetSize();
}

CSkeleton* CSkeletonSolver::Skeleton(int index) const {
    ScopedLock guard(solverLock);
    return index >= 0 && index < skeletons.GetSize() ? skeletons[index] : nullptr;
}

CSkeleton* CSkeletonSolver::FindSkeleton(int id) const {
    ScopedLock guard(solverLock);
    return skeletons.FindSkeleton(id);
}

void CSkeletonSolver::NotifyChanged() {
    if (changeListener != nullptr) changeListener->OnSkeletonsChanged();
}

void CSkeletonSolver::AddSkeleton(CSkeleton* skeleton, bool replace) {
    if (skeleton == nullptr) return;
    ScopedLock guard(solverLock);
    // A pointer already in the set ends the call. Without this test, replacing a skeleton by
    // itself would delete the object that is to be kept, and adding it again would list it twice.
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        if (skeletons[i] == skeleton) return;
    }
    if (replace) {
        for (int i = 0; i < skeletons.GetSize(); ++i) {
            if (skeletons[i]->ID() != skeleton->ID()) continue;
            skeletons.SetAt(i, skeleton);  // deletes the old one
            return;
        }
    }
    skeletons.Add(skeleton);
    skeletonCount.store(skeletons.GetSize());
    NotifyChanged();
}

void CSkeletonSolver::RemoveSkeleton(CSkeleton* skeleton, bool deleteIt) {
    if (skeleton == nullptr) return;
    ScopedLock guard(solverLock);
    bool removed = false;
    {
        // Held while the skeleton is taken out, so that whoever is working on it under its own
        // lock finishes first. The inner scope ends before the delete because the lock is a member
        // of the skeleton. A skeleton that is not in the set is not deleted, even with deleteIt.
        ScopedLock skeletonGuard(skeleton->skeletonLock);
        for (int i = 0; i < skeletons.GetSize() && !removed; ++i) removed = skeletons[i] == skeleton;
        skeletons.Remove(skeleton, false);
    }
    skeletonCount.store(skeletons.GetSize());
    if (removed && deleteIt) delete skeleton;
    NotifyChanged();
}

void CSkeletonSolver::RemoveAllSkeletons(bool deleteIt) {
    // solverLock is dropped between the lookup and RemoveSkeleton, which takes it itself, and also
    // between rounds. Each round looks up the last skeleton afresh, so the loop ends once it finds
    // the set empty, even if others change it meanwhile.
    for (;;) {
        CSkeleton* last = nullptr;
        {
            ScopedLock guard(solverLock);
            if (skeletons.GetSize() == 0) return;
            last = skeletons[skeletons.GetSize() - 1];
        }
        RemoveSkeleton(last, deleteIt);
    }
}

void CSkeletonSolver::DeleteAllSkeletons() {
    RemoveAllSkeletons(true);
    ScopedLock guard(solverLock);
    // RemoveAllSkeletons notifies once per removed skeleton and thus not at all for an empty set;
    // this call tells the listener in that case too.
    NotifyChanged();
}

int CSkeletonSolver::ActiveSkeletonCount() const {
    ScopedLock guard(solverLock);
    int count = 0;
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        if (skeletons[i]->IsReady() && skeletons[i]->trackMarkers.GetSize() > 0) ++count;
    }
    return count;
}

CSkeleton* CSkeletonSolver::ActiveSkeleton(int n) const {
    ScopedLock guard(solverLock);
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        CSkeleton* s = skeletons[i];
        // n counts down over active skeletons only, since the decrement is in the last operand of
        // the &&. With n = 1 the first active one leaves 0 and the second is returned; a negative
        // n gives null.
        if (s->IsReady() && s->trackMarkers.GetSize() > 0 && n-- == 0) return s;
    }
    return nullptr;
}

bool CSkeletonSolver::IsActiveSkeletonLabel(int label) const {
    ScopedLock guard(solverLock);
    const int id = (label >> 16) & 0xFFFF;
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        if (skeletons[i]->IsReady() && skeletons[i]->ID() == id) return true;
    }
    return false;
}

void CSkeletonSolver::SetComputeSkeletonMarkers(bool on, bool) {
    ScopedLock guard(solverLock);
    for (int i = 0; i < skeletons.GetSize(); ++i) skeletons[i]->computeSkeletonMarkers = on;
}

void CSkeletonSolver::ResetSelectedSkeletons() {
    ScopedLock guard(solverLock);
    // With nothing selected the whole set goes back to the rest pose; otherwise only selected
    // bones of selected skeletons do, together with what hangs below them. The count is taken over
    // all skeletons first, because it decides how each of them is treated.
    int selected = 0;
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        if (skeletons[i]->selected) ++selected;
    }
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        CSkeleton& skeleton = *skeletons[i];
        ScopedLock skeletonGuard(skeleton.skeletonLock);
        if (selected == 0) {
            skeleton.ResetToRestPose();
            continue;
        }
        if (!skeleton.selected) continue;
        for (int b = 0; b < skeleton.bones.GetSize(); ++b) {
            CBone* bone = skeleton.bones[b];
            if (!bone->selected) continue;
            bone->position = bone->restOffset;
            bone->orientation.SetIdentity();
            bone->UpdateWorldMatrix(false);
            for (int c = 0; c < bone->children.GetSize(); ++c) bone->children[c]->ResetSubtreePose();
        }
    }
}

int CSkeletonSolver::ReadSkeletonSetFile(std::FILE* file, int index) {
    ScopedLock guard(solverLock);
    int result;
    if (index < 0) {
        result = SkeletonSolver::ReadSkeletonSetFile(file, skeletons, -1, nullptr);
    } else {
        std::vector<int> indices(static_cast<std::size_t>(index) + 1, -1);
        indices[static_cast<std::size_t>(index)] = index;
        result = SkeletonSolver::ReadSkeletonSetFile(file, skeletons, index + 1, indices.data());
    }
    skeletonCount.store(skeletons.GetSize());
    return result;
}

bool CSkeletonSolver::WriteSkeletonSetFile(std::FILE* file, int count, const int* positions) {
    ScopedLock guard(solverLock);
    return SkeletonSolver::WriteSkeletonSetFile(file, skeletons, count < 0 ? -1 : std::min(count, 10),
                                                positions);
}

// ---- Frame input ----

bool CSkeletonSolver::AcceptFrame(float time, int count, const CMarker* records) {
    // The counter wraps to 0 after kMaxFrameCounter. It advances once per accepted frame, and the
    // queue and the current frame get the same value, which lets the two be matched.
    inputCounter = inputCounter >= kMaxFrameCounter ? 0 : inputCounter + 1;
    const int n = records == nullptr ? 0 : std::clamp(count, 0, kMaxMarkers);
    if (settings.TrajectorizationMethod2 && HasSkeletons()) liveQueue.StageFrame(inputCounter, time, n, records);
    ScopedLock guard(frameLock);
    frameCounter = inputCounter;
    frameTime = time;
    std::copy(records, records + n, currentFrame);
    currentCount = n;
    return true;
}

bool CSkeletonSolver::SetFrameMarkers(float time, int count, const CMarker* markers, bool checkRepeat,
                                      bool checkRepeat2) {
    if (!HasSkeletons() && !solveWithoutSkeletons.load()) return false;
    // A frame with the time of the last accepted one is taken as a repeat, if both flags ask for
    // the test. Time 0 is exempt, so frames that all carry time 0 still get through.
    if (checkRepeat && checkRepeat2 && time != 0.0f && time == FrameTime()) return false;
    return AcceptFrame(time, count, markers);
}

bool CSkeletonSolver::SetFrameFromTakeMarkers(double time, int frame, MoCapCore::MarkerList* takeMarkers,
                                              bool live) {
    static thread_local CMarker records[kMaxMarkers];
    const int count = ConvertTakeMarkers(takeMarkers, frame, !live, records);
    if (count == 0) return false;
    // Live input passes both repeat flags, while playback passes neither, so the same take frame
    // can be solved again. The time is narrowed to float before the comparison, so two times that
    // differ only beyond float precision count as one.
    return SetFrameMarkers(static_cast<float>(time), count, records, live, live);
}

bool CSkeletonSolver::LoadTrajectoryFrame(int index, bool clearLabels) {
    if (index < 0 || index >= offlineFrames.GetSize()) return false;
    const CTrajectoryFrame* frame = offlineFrames[index];
    if (frame == nullptr || frame->GetSize() == 0) return false;
    if (!HasSkeletons() && !solveWithoutSkeletons.load()) return false;
    static thread_local CMarker records[kMaxMarkers];
    const int count = std::min(frame->GetSize(), kMaxMarkers);
    for (int i = 0; i < count; ++i) {
        const CTrajectoryPoint& p = *frame->GetAt(i);
        records[i] = CMarker(i + 1, p.number, clearLabels ? 0 : p.label, p.position);
        records[i].size = p.size;
    }
    return AcceptFrame(frame->time, count, records);
}

int CSkeletonSolver::FrameCounter() const {
    ScopedLock guard(frameLock);
    return frameCounter;
}

float CSkeletonSolver::FrameTime() const {
    ScopedLock guard(frameLock);
    return frameTime;
}

void CSkeletonSolver::CopyCurrentFrame(CMarkerSet& out, int& counter, float& time, CMarker* storage) {
    ScopedLock guard(frameLock);
    counter = frameCounter;
    time = frameTime;
    // Emptied keeping the storage: the live step refills the same set every frame.
    out.RemoveAllKeepingStorage();
    if (currentCount == 0) {
        out.IdMap().SetSize(0);
        return;
    }
    // One entry more than there are markers, so that the 1-based id indexes the map directly;
    // entry 0 belongs to no marker.
    out.IdMap().SetSize(currentCount + 1);  // every entry is written below
    out.IdMap()[0] = -1;
    for (int i = 0; i < currentCount; ++i) {
        const CMarker& r = currentFrame[i];
        const int id = i + 1;
        // A marker with a NaN or infinite coordinate is left out, but its id is not given to the
        // next one. Of three markers with a bad second, ids 1 and 3 go into the set and entry 2 of
        // the map is -1.
        if (!std::isfinite(r.position.x) || !std::isfinite(r.position.y) || !std::isfinite(r.position.z)) {
            out.IdMap()[id] = -1;
            continue;
        }
        // With storage the markers live in the caller's array, which needs room for the whole
        // frame and must outlast their use; out must then not own its items. Without it they are
        // allocated, and out has to own them to free them.
        CMarker* marker = storage != nullptr ? &(storage[i] = r) : new CMarker(r);
        marker->id = id;
        marker->cluster = 0;
        marker->matchedLabel = 0;
        out.IdMap()[id] = out.Add(marker);
    }
}

// ---- Solving ----

void CSkeletonSolver::Solve(bool live) {
    if (!HasSkeletons() && !solveWithoutSkeletons.load()) return;
    const bool capture = settings.TrajectorizationMethod2 && HasSkeletons();
    if (threaded.load()) {
        if (live) {
            if (capture) trajectoryEvent.Set();
            // The flag is raised before the event, so the woken thread finds its request. Flags do
            // not count: several calls before the thread gets to run end in one solve.
            livePending.store(true);
        } else {
            playbackPending.store(true);
        }
        solveEvent.Set();
        return;
    }
    if (live) {
        if (capture) liveQueue.CaptureStagedFrame(true);
        TrackLiveFrame();
    } else {
        SolveLabelledFrame();
    }
    NotifySkeletonsSolved();
}

void CSkeletonSolver::NotifySkeletonsSolved() {
    ScopedLock guard(solverLock);
    const bool signal = threaded.load();
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        if (signal) {
            skeletons[i]->SignalFrame();
        } else {
            skeletons[i]->SolveFrame(false);
        }
    }
}

void CSkeletonSolver::FollowSourceSkeletons() {
    ScopedLock guard(solverLock);
    if (skeletons.GetSize() < 2) return;
    bool anyFollows = false;
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        if (skeletons[i]->IsReady() && skeletons[i]->sourceSkeletonId != 0) anyFollows = true;
    }
    if (!anyFollows) return;
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        CSkeleton& follower = *skeletons[i];
        if (follower.sourceSkeletonId == 0) continue;
        CSkeleton* source = skeletons.FindSkeleton(follower.sourceSkeletonId);
        if (source == nullptr || source == &follower) continue;
        follower.CopyFitStateFrom(*source);
        ScopedLock fitGuard(follower.fitLock);
        // The transforms are copied first and the offset added afterwards, or the copy would wipe
        // it out. Moving the position does not touch the matrices, so UpdateMatrices has to
        // follow.
        follower.solvedPose.CopyTransformsFrom(*source->SolvedPose());
        if (!follower.followOffset.IsZero() && follower.solvedPose.TransformCount() > 0) {
            CVector3& p = follower.solvedPose.Transform(0).position;
            p.x += follower.followOffset.x;
            p.y += follower.followOffset.y;
            p.z += follower.followOffset.z;
            follower.solvedPose.UpdateMatrices();
        }
    }
}

void CSkeletonSolver::PassOnAllMarkers(bool writeBackLabels) {
    if (!solveWithoutSkeletons.load()) return;
    {
        ScopedLock guard(frameLock);
        // Copied under frameLock and passed on outside it, so a listener that takes long does not
        // hold up the frame input.
        std::copy(currentFrame, currentFrame + currentCount, residualBuffer);
        residualCount = currentCount;
    }
    if (residualListener != nullptr && residualListener->WantsResidualMarkers()) {
        residualListener->OnResidualMarkers(false, writeBackLabels, residualBuffer, residualCount);
    }
}

void CSkeletonSolver::PassOnResidualMarkers(bool labelled, bool writeBackLabels, CMarkerSet& markers) {
    residualCount = 0;
    for (int i = 0; i < markers.GetSize() && residualCount < kMaxMarkers; ++i) {
        CMarker& m = *markers[i];
        if (!labelled) m.label = 0;
        // The buffer is filled even when nobody listens, because RecordTrajectoryFrame and
        // CollectAssignedMarkers read it later.
        CMarker& record = residualBuffer[residualCount++];
        record = CMarker(m.id, m.number, m.label, m.position);
        record.size = m.size;
    }
    if (residualListener != nullptr && residualListener->WantsResidualMarkers()) {
        residualListener->OnResidualMarkers(labelled, writeBackLabels, residualBuffer, residualCount);
    }
}

void CSkeletonSolver::RecordTrajectoryFrame(int counter, float time) {
    // Called under the solver lock, which guards the offline set.
    if (!offlineFrames.recording) return;
    static thread_local CMarker frameCopy[kMaxMarkers];
    int frameCount = 0;
    {
        ScopedLock guard(frameLock);
        std::copy(currentFrame, currentFrame + currentCount, frameCopy);
        frameCount = currentCount;
    }
    CTrajectoryFrame* frame = offlineFrames.AppendFrame(counter, time);
    // The order of the points matters to SolveFromTrajectoryFrame, which takes the first point
    // with a fitting label: track markers come before residual and raw ones.
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        CSkeleton& skeleton = *skeletons[i];
        if (!skeleton.IsReady()) continue;
        ScopedLock skeletonGuard(skeleton.skeletonLock);
        frame->AddTrackMarkers(skeleton.trackMarkers);
    }
    frame->AddMarkers(residualCount, residualBuffer);
    frame->AddMarkers(frameCount, frameCopy);
    offlineFrames.FlushToSpool(false);
}

void CSkeletonSolver::FitAssignedBones(CSkeleton& skeleton, float time) {
    for (int b = 0; b < skeleton.bones.GetSize(); ++b) {
        CBone* bone = skeleton.bones[b];
        // A bone can be fitted with its own or with borrowed markers; one with neither, or with
        // nothing assigned in this frame, is passed over. EndFrame runs even when no bone was
        // fitted.
        if (bone->trackMarkers.GetSize() == 0 && bone->borrowedMarkers.GetSize() == 0) continue;
        if (bone->assignedCount <= 0) continue;
        if (bone->FitToAssignedMarkers(false, 2.0f)) bone->SetSolveResult(true, 0, 0);
    }
    skeleton.EndFrame(time);
}

void CSkeletonSolver::SolveLabelledFrame() {
    statistics.ClearResults();
    // Owns its markers, since CopyCurrentFrame allocates them when it gets no storage. The list
    // unassigned below only borrows some of them; an owning one would delete them a second time.
    CMarkerSet frame(true);
    int counter = 0;
    float t = 0.0f;
    CopyCurrentFrame(frame, counter, t);
    statistics.BeginFrame(t, counter);
    if (frame.GetSize() == 0) {
        statistics.EndFrame();
        return;
    }
    ScopedLock guard(solverLock);
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        CSkeleton& skeleton = *skeletons[i];
        if (!skeleton.IsReady()) continue;
        ScopedLock skeletonGuard(skeleton.skeletonLock);
        skeleton.BeginFrame();
    }
    CMarkerSet unassigned(false);
    for (int i = 0; i < frame.GetSize(); ++i) {
        CMarker* marker = frame[i];
        // An unlabelled marker is looked up by its number instead, read with the same packing. Key
        // 196620 leads to skeleton 3 and its marker number 12.
        const int key = marker->label != 0 ? marker->label : static_cast<int>(marker->number);
        CSkeleton* skeleton = skeletons.FindSkeleton((key >> 16) & 0xFFFF);
        if (skeleton == nullptr) {
            unassigned.Add(marker);
            continue;
        }
        // A marker of a skeleton that is not ready is dropped: it is neither assigned nor passed
        // on as unassigned. The size test below does the same; there a class of 0 on either side
        // fits everything.
        if (!skeleton->IsReady()) continue;
        ScopedLock skeletonGuard(skeleton->skeletonLock);
        CTrackMarker* trackMarker = skeleton->trackMarkers.FindByMarkerNumber(key & 0xFFFF);
        if (trackMarker == nullptr) {
            unassigned.Add(marker);
            continue;
        }
        if (trackMarker->sizeClass != 0 && marker->sizeClass != 0 && trackMarker->sizeClass != marker->sizeClass) {
            continue;
        }
        AssignDirectly(*trackMarker, marker->id, static_cast<int>(marker->number), marker->position, marker);
    }
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        CSkeleton& skeleton = *skeletons[i];
        if (!skeleton.IsReady()) continue;
        ScopedLock skeletonGuard(skeleton.skeletonLock);
        // Runs only once all markers are placed, as a fit made earlier would lack those that come
        // later in the frame.
        FitAssignedBones(skeleton, t);
    }
    if (solveWithoutSkeletons.load()) PassOnResidualMarkers(true, false, unassigned);
    statistics.EndFrame();
}

int CSkeletonSolver::SolveQuality() {
    ScopedLock guard(solverLock);
    int sum = 0;
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        CSkeleton& skeleton = *skeletons[i];
        if (!skeleton.IsReady()) continue;
        ScopedLock skeletonGuard(skeleton.skeletonLock);
        int solved = 0, quality = 0;
        for (int b = 0; b < skeleton.bones.GetSize(); ++b) {
            const CBone* bone = skeleton.bones[b];
            if (!bone->solved) continue;
            ++solved;
            quality += bone->quality;
        }
        const int withMarkers = skeleton.BonesWithMarkersCount(true);
        // Integer arithmetic throughout: with 7 bones that have markers at least 3 must be solved,
        // and qualities 10, 20 and 25 add 55 / 3 = 18. Skeletons below the half add nothing;
        // testing solved >= 1 keeps the divisor from being zero.
        if (solved >= 1 && solved >= withMarkers / 2) sum += quality / solved;
    }
    if (residualListener != nullptr) sum += residualListener->ResidualErrorShare();
    return sum;
}

void CSkeletonSolver::SolveFromTrajectoryFrame(const CTrajectoryFrame* frame) {
    if (frame == nullptr) return;
    ScopedLock guard(solverLock);
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        CSkeleton& skeleton = *skeletons[i];
        if (!skeleton.IsReady()) continue;
        ScopedLock skeletonGuard(skeleton.skeletonLock);
        skeleton.BeginFrame();
        for (int m = 0; m < skeleton.trackMarkers.GetSize(); ++m) {
            CTrackMarker* trackMarker = skeleton.trackMarkers[m];
            for (int p = 0; p < frame->GetSize(); ++p) {
                const CTrajectoryPoint& point = *frame->GetAt(p);
                if (point.label != trackMarker->id) continue;
                // There is no frame marker behind a recorded point, so id -1 and a null pointer
                // are stored, and CollectAssignedMarkers skips such assignments for that reason.
                // The break lets the first point with the label win.
                AssignDirectly(*trackMarker, -1, 0, point.position, nullptr);
                break;
            }
        }
        FitAssignedBones(skeleton, frame->time);
    }
}

// ---- Recorded poses ----

void CSkeletonSolver::ApplyRecordedPoses(int count, CPose* const* poses, bool rebuild) {
    ScopedLock guard(solverLock);
    // A skeleton without a pose in the frame is not tracked there.
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        ScopedLock skeletonGuard(skeletons[i]->skeletonLock);
        skeletons[i]->tracked = false;
    }
    for (int k = 0; k < count; ++k) {
        CPose* pose = poses[k];
        if (pose == nullptr) continue;
        bool claimed = false;
        for (int i = 0; i < skeletons.GetSize(); ++i) {
            CSkeleton& skeleton = *skeletons[i];
            if (skeleton.ID() != pose->SkeletonID()) continue;
            // Set for any skeleton with the id, so a pose goes to the listener only when no
            // skeleton matches. The loop goes on after a match, and several skeletons with one id
            // all take the pose.
            claimed = true;
            ScopedLock skeletonGuard(skeleton.skeletonLock);
            skeleton.solvedPose.CopyTransformsFrom(*pose);
            // Order matters from here: matrices from the new transforms, bones from the pose,
            // track markers from the bones. Without rebuild the matrices stay as the copy left
            // them.
            if (rebuild) skeleton.solvedPose.UpdateMatrices();
            skeleton.solvedPose.ApplyToSkeleton(skeleton);
            if (skeleton.bones.GetSize() > 0) skeleton.bones[0]->UpdateTrackMarkers(true);
            skeleton.tracked = true;
        }
        if (claimed || residualListener == nullptr) continue;
        const CTransform* root = pose->FindTransform(1);
        if (root == nullptr) continue;
        const float position[3] = {root->position.x, root->position.y, root->position.z};
        const float orientation[4] = {root->orientation.x, root->orientation.y, root->orientation.z,
                                      root->orientation.w};
        residualListener->OnRigidBodyPose(pose->SkeletonID(), position, orientation);
    }
}

void CSkeletonSolver::ApplyPosesFromTakeNodes(int frame, const std::vector<MoCapCore::INode*>& nodes) {
    ScopedLock guard(solverLock);
    // The skeletons the take has joints of at this frame are tracked there.
    std::vector<const CSkeleton*> posed;
    for (MoCapCore::INode* node : nodes) {
        if (node == nullptr) continue;
        int kind = 0;
        std::uint32_t upper = 0, lower = 0;
        if (!MoCapCore::DecodeLegacyID(node->ID(), kind, upper, lower)) continue;
        const MoCapCore::Vector3<float> p = node->PositionAt(frame);
        const Eigen::Quaternion<float> q = node->RotationAt(frame);
        CSkeleton* skeleton = skeletons.FindSkeleton(static_cast<int>(upper));
        if (skeleton != nullptr) {
            // The upper part of the decoded id selects the skeleton and the lower part the
            // transform in its pose; a node with lower part 0 is passed over.
            if (lower == 0) continue;
            ScopedLock skeletonGuard(skeleton->skeletonLock);
            CTransform* transform = skeleton->solvedPose.FindTransformExact(static_cast<int>(lower));
            if (transform == nullptr) continue;
            posed.push_back(skeleton);
            transform->position = CVector3(p.x, p.y, p.z);
            transform->orientation = Quaternion(q.x(), q.y(), q.z(), q.w());
        } else if (residualListener != nullptr) {
            const float position[3] = {p.x, p.y, p.z};
            const float orientation[4] = {q.x(), q.y(), q.z(), q.w()};
            residualListener->OnRigidBodyPose(static_cast<int>(upper), position, orientation);
        }
    }
    for (int i = 0; i < skeletons.GetSize(); ++i) {
        CSkeleton& skeleton = *skeletons[i];
        ScopedLock skeletonGuard(skeleton.skeletonLock);
        // Done once per skeleton after all nodes are in, so the matrices are built from the
        // complete set of new transforms. Joints the take lacks keep their earlier transforms, and
        // skeletons without any are applied too but marked as not tracked.
        skeleton.solvedPose.UpdateMatrices();
        skeleton.solvedPose.ApplyToSkeleton(skeleton);
        if (skeleton.bones.GetSize() > 0) skeleton.bones[0]->UpdateTrackMarkers(true);
        skeleton.tracked = std::find(posed.begin(), posed.end(), &skeleton) != posed.end();
    }
}

int CSkeletonSolver::CreateSkeletonFromMarkerNodes(CSkeletonCreator& creator, CSkeleton* skeleton, int type,
                                                   MoCapCore::MarkerList* nodes, int frame) {
    static thread_local CMarker records[kMaxMarkers];
    const int count = ConvertTakeMarkers(nodes, frame, false, records);
    return creator.CreateSkeletonFromMarkers(skeleton, type, count, records);
}

// ---- Options and listeners ----

void CSkeletonSolver::SetThreaded(bool on) {
    ScopedLock guard(solverLock);
    threaded.store(on);
}

bool CSkeletonSolver::IsThreaded() const { return threaded.load(); }

void CSkeletonSolver::SetSolveWithoutSkeletons(bool on) {
    ScopedLock guard(solverLock);
    solveWithoutSkeletons.store(on);
}

void CSkeletonSolver::SetSkeletonChangeListener(CSkeletonChangeListener* listener) {
    ScopedLock guard(solverLock);
    changeListener = listener;
}

void CSkeletonSolver::SetResidualMarkerListener(CResidualMarkerListener* listener) {
    ScopedLock guard(solverLock);
    residualListener = listener;
    // Only turned on here: passing null removes the listener but leaves solveWithoutSkeletons as
    // it is, so frames can still be accepted with an empty skeleton set.
    if (listener != nullptr) solveWithoutSkeletons.store(true);
}

// ---- Tables ----

int CSkeletonSolver::CollectAssignedMarkers() {
    ScopedLock guard(solverLock);
    assignedCount = 0;
    for (int i = 0; i < skeletons.GetSize() && assignedCount < kMaxMarkers; ++i) {
        CSkeleton& skeleton = *skeletons[i];
        if (!skeleton.IsReady() || skeleton.trackMarkers.GetSize() == 0) continue;
        ScopedLock skeletonGuard(skeleton.skeletonLock);
        for (int m = 0; m < skeleton.trackMarkers.GetSize() && assignedCount < kMaxMarkers; ++m) {
            const CTrackMarker* trackMarker = skeleton.trackMarkers[m];
            const sAssignmentRecord& record = trackMarker->AssignmentRecord();
            if (trackMarker->bone == nullptr || !trackMarker->bone->solved || record.frameMarker == nullptr) continue;
            CMarker& out = assignedTable[assignedCount++];
            out = CMarker(record.frameMarkerId, static_cast<std::uint32_t>(record.frameMarkerNumber),
                          trackMarker->id, record.assignedPosition);
            out.size = CMarker::kDefaultSize;
        }
    }
    for (int i = 0; i < residualCount && assignedCount < kMaxMarkers; ++i) {
        // A label above 0xFFFF has a nonzero upper half, so the marker already belongs to
        // something and is listed here. The test in CollectUnassignedMarkers is the counterpart.
        if (residualBuffer[i].label > 0xFFFF) assignedTable[assignedCount++] = residualBuffer[i];
    }
    return assignedCount;
}

bool CSkeletonSolver::GetAssignedMarker(int index, int& label, int& sourceId, float& x, float& y, float& z,
                                        float& size) const {
    ScopedLock guard(solverLock);
    if (index < 0 || index >= assignedCount) return false;
    const CMarker& m = assignedTable[index];
    label = m.label;
    sourceId = static_cast<int>(m.number);
    x = m.position.x;
    y = m.position.y;
    z = m.position.z;
    size = m.size;
    return true;
}

int CSkeletonSolver::CollectUnassignedMarkers() {
    ScopedLock guard(solverLock);
    // solverLock comes before frameLock, as in RecordTrajectoryFrame; taking them the other way
    // round somewhere could lock two threads against each other.
    ScopedLock frameGuard(frameLock);
    unassignedCount = 0;
    for (int i = 0; i < currentCount && unassignedCount < kMaxMarkers; ++i) {
        const CMarker& m = currentFrame[i];
        if (m.label > 0xFFFF) continue;
        bool assigned = false;
        // Compares with the table from the last CollectAssignedMarkers, so that call has to come
        // first for the same frame. Ids must be the 1-based places in the frame, as
        // CopyCurrentFrame renumbers its markers that way.
        for (int a = 0; a < assignedCount && !assigned; ++a) assigned = assignedTable[a].id == m.id;
        if (!assigned) unassignedTable[unassignedCount++] = m;
    }
    return unassignedCount;
}

bool CSkeletonSolver::GetUnassignedMarker(int index, int& sourceId, float& x, float& y, float& z,
                                          float& size) const {
    ScopedLock guard(solverLock);
    if (index < 0 || index >= unassignedCount) return false;
    const CMarker& m = unassignedTable[index];
    sourceId = static_cast<int>(m.number);
    x = m.position.x;
    y = m.position.y;
    z = m.position.z;
    size = m.size;
    return true;
}

// ---- Offline trajectory set ----

bool CSkeletonSolver::OpenTrajectorySpool(float rate, const char* path) {
    ScopedLock guard(solverLock);
    // A request to open a spool during a recording is refused, which leaves the running one
    // untouched.
    if (offlineFrames.recording) return false;
    return offlineFrames.OpenSpool(rate, path);
}

bool CSkeletonSolver::CloseTrajectorySpool() {
    ScopedLock guard(solverLock);
    return offlineFrames.CloseSpool();
}

void CSkeletonSolver::ClearTrajectoryFrames() {
    ScopedLock guard(solverLock);
    offlineFrames.Clear();
}

}  // namespace SkeletonSolver
