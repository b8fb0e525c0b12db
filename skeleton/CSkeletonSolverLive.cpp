// The live tracking step of CSkeletonSolver: which frame marker belongs to
// which track marker, the bone fits, the recovery of lost skeletons, the end
// of the frame and the hand-off of the leftover markers.

#include "skeleton/CSkeletonSolver.h"

#include "skeleton/CBone.h"
#include "skeleton/CKDTree.h"
#include "skeleton/CTrackSolution.h"
#include "skeleton/ScopedLock.h"

#include <cmath>
#include <memory>
#include <mutex>

namespace SkeletonSolver {

namespace {

// Tolerances of the distance-pattern search, as single-precision values just
// below 0.1 and 0.05.
constexpr float kDistanceToleranceWide = 0.099999994f;   // 0x3DCCCCCC
// Stage 5 uses this value unless the group holds exactly as many markers as the bone needs. With
// more candidates than needed, a wide tolerance would let more chance patterns match.
constexpr float kDistanceToleranceNarrow = 0.049999997f; // 0x3D4CCCCC

// Decides two things in the live step: whether the frame markers get size classes before the
// passes, and whether a reassignment searches with AcquireHand instead of AcquireBody.
bool IsHandTemplate(int code) { return code == 16 || code == -16; }
bool IsFingerTemplate(int code) { return code == 59 || code == -57 || code == -49 || code == -48; }

// The bone of a type through the skeleton's type map; null beyond the map.
CBone* BoneOfType(CSkeleton& skeleton, int type) {
    // The map can be shorter than the type asked for, so the range test must come before the
    // lookup. Callers test the result for null before using it.
    if (type >= skeleton.bones.Map().GetSize()) return nullptr;
    return skeleton.bones.FindBone(type);
}

// Compares the sums of body and finger bones, not each kind on its own. A skeleton whose bones
// carry no markers counts as solved (0 >= 0).
bool AllBonesWithMarkersSolved(const CSkeleton& s) {
    return s.bodyBonesSolved + s.fingerBonesSolved >= s.bodyBonesWithMarkers + s.fingerBonesWithMarkers;
}

// Removes the frame markers the bone holds from a set: for each assigned track
// marker with a frame-marker id, the first marker of that id.
void RemoveBoneMarkers(const CBone& bone, CMarkerSet& set) {
    for (int i = 0; i < bone.trackMarkers.GetSize(); ++i) {
        const sAssignmentRecord& r = bone.trackMarkers[i]->AssignmentRecord();
        // Virtual assignments carry the id -1 and stand for no frame marker, so they are skipped
        // here and take nothing out of the set.
        if (!r.assigned || r.frameMarkerId < 0) continue;
        for (int k = 0; k < set.GetSize(); ++k) {
            if (set[k]->id != r.frameMarkerId) continue;
            set.RemoveAt(k);
            // Leaving the loop after the removal matters: RemoveAt shifts the later markers down,
            // and one assignment must take out only one marker.
            break;
        }
    }
}

// The pool and the groups list the same free markers, so a marker taken by a bone has to leave
// both, or a later bone could be given it again. Until the groups are built the loop has nothing
// to do and only the pool changes.
void RemoveBoneMarkersEverywhere(const CBone& bone, CMarkerSet& pool, CMarkerGroupSet& groups) {
    RemoveBoneMarkers(bone, pool);
    for (int g = 0; g < groups.GetSize(); ++g) groups[g]->RemoveAssignedMarkers(bone.trackMarkers);
}

// The trajectory points carrying the bone's marker ids become its markers.
bool AssignFromTrajectoryFrame(CBone& bone, CTrajectoryFrame* frame) {
    // No recent frame counts as a failed assignment. The caller holds the queue's list lock during
    // this call, because the frame being read belongs to the queue.
    if (frame == nullptr) return false;
    for (int i = 0; i < bone.trackMarkers.GetSize(); ++i) {
        CTrackMarker* t = bone.trackMarkers[i];
        for (int k = 0; k < frame->GetSize(); ++k) {
            if (frame->GetAt(k)->label != t->id) continue;
            bone.AssignMarker(t, frame->GetAt(k));
            break;
        }
    }
    // The count covers whatever the bone holds, so the caller clears the assignments first.
    // Otherwise markers of an earlier failed stage would help to reach the minimum.
    return bone.assignedCount >= bone.MinimumMarkerCount();
}

// Every unassigned own marker is assigned where it is expected, moved by the
// mean offset of the assigned ones (no frame marker, id -1).
void FillVirtualAssignments(CBone& bone) {
    CVector3 offset;
    // The offset is measured position minus expected position, averaged over the assigned markers.
    // If the found markers lie 0.02 m further along x than expected, a missing marker expected at
    // x = 1.00 is placed at 1.02. Without an offset the bone is left as it was.
    if (!bone.MeanMarkerOffset(offset)) return;
    for (int i = 0; i < bone.trackMarkers.GetSize(); ++i) {
        CTrackMarker* t = bone.trackMarkers[i];
        if (t->current.assigned) continue;
        t->current.assigned = true;
        t->current.frameMarkerId = -1;
        t->current.frameMarkerNumber = 0;
        // The null pointer is the mark by which DropVirtualAssignments later tells these entries
        // from real ones.
        t->current.frameMarker = nullptr;
        t->current.assignedPosition = CVector3(t->worldPosition.x + offset.x, t->worldPosition.y + offset.y,
                                               t->worldPosition.z + offset.z);
        ++bone.assignedCount;
    }
}

// Clears only the records and leaves the bone's assignedCount alone, so the caller must set the
// count back to the number of real markers.
void DropVirtualAssignments(CBone& bone) {
    for (int i = 0; i < bone.trackMarkers.GetSize(); ++i) {
        CTrackMarker* t = bone.trackMarkers[i];
        if (t->current.assigned && t->current.frameMarker == nullptr) t->current.ClearAssignment();
    }
}

}  // namespace

int CSkeletonSolver::FitWithRetry(CBone& bone, float dt, float tolerance, bool secondFit) {
    // The last pass's wider joint limits are for a bone that was solved in the
    // previous frame and has moved far since. A bone taking hold afresh is
    // held to its limits as they stand: with them doubled, a right shoulder
    // and upper arm first seen on a walking subject fit the left arm's markers
    // across the chest, and the hold stays until the subject stands still.
    if (bone.trackCounter <= 0) tolerance = 1.0f;
    int code = bone.Fit(dt, tolerance, true, true);
    // The second fit runs whether or not the first one succeeded, and its code replaces the first.
    // A result of 0 therefore speaks for the assignment the bone holds at the end.
    if (secondFit && bone.RetryAssignment()) code = bone.Fit(dt, tolerance, true, true);
    return code;
}

// Each skeleton's bones first try the cheap sources in turn (matched predictions, live
// trajectories, previous markers), then search the marker group chosen for their skeleton. A bone
// that fits takes its markers out of the pool, so what one stage leaves is the input of the next.
// After the last pass weak skeletons are searched for anew, and one that stays too weak is put
// back to its complete pose. The early exits still hand on the markers and record the frame.
void CSkeletonSolver::TrackLiveFrame() {
    std::lock_guard<std::recursive_mutex> liveStep(liveStepMutex);
    const bool offline = OfflineRecording();
    const bool wants = residualListener != nullptr && residualListener->WantsResidualMarkers();
    int n = 0;
    float t = 0.0f;
    {
        ScopedLock guard(frameLock);
        n = frameCounter;
        t = frameTime;
    }
    // 1. Nothing to track.
    if (!HasSkeletons() || CurrentCount() == 0) {
        // Without a skeleton to track, the statistics are touched only when the listener wants the
        // leftover markers. BeginFrame and EndFrame must stay under the same condition so that
        // they pair up.
        if (wants) {
            statistics.ClearResults();
            statistics.BeginFrame(t, n);
        }
        ScopedLock guard(solverLock);
        PassOnAllMarkers(offline);
        RecordTrajectoryFrame(n, t);
        if (wants) statistics.EndFrame();
        return;
    }
    // 2, 3. Statistics and the frame set.
    statistics.ClearResults();
    statistics.BeginFrame(t, n);
    CMarkerSet& frameSet = liveFrameSet;
    // Reads the counter and time again together with the markers. A new frame may have arrived
    // since the first read, and from here on n and t must belong to the markers being solved.
    CopyCurrentFrame(frameSet, n, t, liveFrameMarkers);
    if (settings.FilterMarkersByDiameter) frameSet.KeepLargestBySize(0.5f);
    ScopedLock solverGuard(solverLock);
    // 4. Nothing left.
    if (frameSet.GetSize() == 0) {
        PassOnAllMarkers(offline);
        RecordTrajectoryFrame(n, t);
        statistics.EndFrame();
        return;
    }
    // 5. The working list.
    CSkeletonSet& working = liveWorking;
    // The working list only borrows skeletons from the owned set, so the solver lock has to be
    // held for as long as the list is in use.
    working.CollectTrackable(skeletons);
    if (working.GetSize() == 0) {
        PassOnAllMarkers(offline);
        RecordTrajectoryFrame(n, t);
        statistics.EndFrame();
        return;
    }
    // Room for a reassignment's snapshots and groups before one is needed.
    CSkeleton::PrepareAcquisition();
    for (int i = 0; i < working.GetSize(); ++i) {
        const CSkeleton& s = *working[i];
        for (CTrackSolution* snapshot : {&reassignStart, &reassignBest, &reassignCandidate})
            snapshot->Reserve(s.bones.GetSize(), s.trackMarkers.GetSize());
    }
    for (int i = 0; i < working.GetSize(); ++i) {
        if (IsHandTemplate(working[i]->typeCode)) {
            // One hand template is enough to need the size classes, and marking covers the whole
            // frame set, so the loop stops at the first.
            frameSet.MarkSizeClasses(0.5f);
            break;
        }
    }
    // 6. Time step.
    const float dt = std::fabs(t - lastLiveTime);
    // The step is an absolute difference because the offline pass also runs live steps backwards:
    // going from 2.00 s to 1.99 s gives 0.01, not -0.01. Since lastLiveTime starts at 0, the first
    // step equals the first frame's own time.
    lastLiveTime = t;
    // 7. Predictions matched in the KD-tree.
    int clusterCount = 1;
    // With this method off no tree is built and clusterCount stays 1, so BuildGroups is later
    // asked for a single cluster.
    if (settings.TrajectorizationMethod1) {
        CMarkerSet& predicted = livePredicted;
        // Emptied before livePredictions, because it holds pointers to that vector's elements.
        predicted.RemoveAllKeepingStorage();
        livePredictions.clear();
        for (int i = 0; i < working.GetSize(); ++i) {
            CSkeleton& s = *working[i];
            ScopedLock guard(s.skeletonLock);
            for (int m = 0; m < s.trackMarkers.GetSize(); ++m) {
                const CTrackMarker& tm = *s.trackMarkers[m];
                // The skeleton's frame has not begun yet: `current` still holds
                // the latest frame's assignment (`previous` is a frame older).
                livePredictions.emplace_back(0, 0, tm.id, tm.worldPosition);
                CMarker* p = &livePredictions.back();
                // The last measured position is a better start than the modelled one, which serves
                // only for markers without an assignment.
                if (tm.current.assigned) p->position = tm.current.assignedPosition;
                if (settings.PredictWithVelocity && tm.velocity.SampleCount() > 1) {
                    // The step runs from the velocity's own last sample, not from the previous
                    // live frame. A marker last assigned at x = 1.00 m, moving at 0.5 m/s and
                    // sampled 0.02 s ago, is predicted at x = 1.01 m.
                    const float step = std::fabs(t - tm.velocity.LastTime());
                    const CVector3& v = tm.velocity;
                    p->position.x += step * v.x;
                    p->position.y += step * v.y;
                    p->position.z += step * v.z;
                }
            }
        }
        // Added once every prediction is in place: the vector may move them
        // while it grows.
        for (CMarker& p : livePredictions) predicted.Add(&p);
        if (predicted.GetSize() > 0) {
            statistics.StartStage();
            CKDTree<CMarker>& tree = liveTree;
            // The tree is built over the frame markers and searched with the predictions. It also
            // splits the frame into clusters by MarkerGroupGap, and that cluster count is what
            // later shapes the groups. Stage 2 depends on the matches made here.
            tree.Build(frameSet, settings.MarkerGroupGap, settings.MarkerGroupSplit);
            tree.MatchNearest(predicted, 1.0e6f, false);
            clusterCount = tree.ClusterCount();
            statistics.StageResult(1, true);
        }
    }
    // 8. The pool; groups later.
    CMarkerSet& pool = livePool;
    pool.RemoveAllKeepingStorage();
    pool.Append(frameSet);
    CMarkerGroupSet& groups = liveGroups;
    // Groups are built only when a skeleton needs them, and each place that builds them first
    // checks that there are none. Without this recycling the groups of the previous frame would be
    // used for the new markers.
    groups.Recycle();
    groups.Prepare(pool.GetSize());
    // 9. Passes.
    bool reset = false;
    for (int p = 0; p < settings.PassCount; ++p) {
        const bool last = p == settings.PassCount - 1;
        // With the default settings pass 0 runs at 1.0 and pass 1 at 2.0. If PassCount is 1, the
        // only pass has p = 0 and keeps 1.0.
        const float tolerance = settings.LastPassTolerance > 1.0f && p >= 1 && last ? settings.LastPassTolerance : 1.0f;
        std::vector<bool>& complete = liveComplete;
        complete.assign(static_cast<std::size_t>(working.GetSize()), false);
        int completeCount = 0;
        // 9.1 Per skeleton, bone by bone: stages 2, 3 and 4.
        for (int i = 0; i < working.GetSize(); ++i) {
            CSkeleton& s = *working[i];
            ScopedLock guard(s.skeletonLock);
            if (p == 0) {
                s.BeginFrame();
                // The pool shrinks as earlier skeletons take their markers, so the list order
                // counts here. For 37 track markers and a ratio of 0.5 the limit is 18.5 cut to
                // 18: 18 free markers are enough, 17 are not. The skeleton stays marked as not
                // complete and can still be searched for in the groups.
                if (pool.GetSize() < static_cast<int>(s.trackMarkers.GetSize() * settings.MinMarkerRatio)) continue;
            }
            if (!AllBonesWithMarkersSolved(s)) {
                const int halfBodyBones = s.BonesWithMarkersCount(false) / 2;
                for (int b = 0; b < s.bones.GetSize(); ++b) {
                    CBone& bone = *s.bones[b];
                    if (bone.solved || bone.trackMarkers.GetSize() == 0) continue;
                    // The second fit is kept for skeletons that were barely held before. With 13
                    // body bones the half is 6, so it runs when 6 or fewer were solved before and
                    // not when 7 were.
                    const bool secondFit = bone.checkUpsideDown && s.bodyBonesSolvedBefore <= halfBodyBones;
                    // A long run of failures means the bone's pose no longer helps the search.
                    // With the default of 100, a counter of -101 resets the bone, and -201 resets
                    // its parent first as well. Testing this in pass 0 keeps later passes from
                    // undoing what they have found.
                    if (p == 0 && settings.ResetByFailedTrackingHistory &&
                        bone.trackCounter < -settings.ResetFailedTrackingFrames) {
                        if (bone.parent != nullptr && bone.trackCounter < -2 * settings.ResetFailedTrackingFrames) {
                            bone.parent->ResetToRestPose(false);
                        }
                        bone.ResetToRestPose(true);
                    }
                    if (settings.TrajectorizationMethod1 && !bone.solved) {
                        statistics.StartStage();
                        bone.ClearAssignments();
                        // The code -8 stands for an assignment that did not bring enough markers,
                        // so that no fit was tried; 0 is a successful fit. The later stages use
                        // the codes in the same way.
                        const int code = bone.AssignByMatchedLabel(pool) ? FitWithRetry(bone, dt, tolerance, secondFit) : -8;
                        bone.SetSolveResult(code == 0, 2, code);
                        // Done at once, before the next bone is tried, so that bones later in the
                        // list choose only among markers that are still free.
                        if (code == 0) RemoveBoneMarkersEverywhere(bone, pool, groups);
                        statistics.StageResult(2, code == 0);
                        statistics.RecordBoneResult(s.ID(), bone.typeId, 2, p, code == 0, code);
                    }
                    if (settings.TrajectorizationMethod2 && !bone.solved) {
                        statistics.StartStage();
                        bone.ClearAssignments();
                        bool assigned;
                        {
                            // The list lock is the last in the lock order and is taken here under
                            // the solver and skeleton locks. The inner block releases it before
                            // the fit, so the trajectory thread is not held up by the solving.
                            ScopedLock queueGuard(liveQueue.ListLock());
                            assigned = AssignFromTrajectoryFrame(bone, liveQueue.FindRecentFrame(n, 3));
                        }
                        const int code = assigned ? FitWithRetry(bone, dt, tolerance, secondFit) : -8;
                        bone.SetSolveResult(code == 0, 3, code);
                        statistics.StageResult(3, code == 0);
                        statistics.RecordBoneResult(s.ID(), bone.typeId, 3, p, code == 0, code);
                    }
                    if (settings.TrajectorizationMethod3 && !bone.solved) {
                        statistics.StartStage();
                        bone.ClearAssignments();
                        const int code = bone.AssignByPreviousMarker(pool) ? FitWithRetry(bone, dt, tolerance, secondFit) : -8;
                        bone.SetSolveResult(code == 0, 4, code);
                        if (code == 0) RemoveBoneMarkersEverywhere(bone, pool, groups);
                        statistics.StageResult(4, code == 0);
                        statistics.RecordBoneResult(s.ID(), bone.typeId, 4, p, code == 0, code);
                    }
                }
            }
            // Solved is not enough to skip the group search: a bone may have been fitted with only
            // some of its markers, and the group may hold the others.
            if (AllBonesWithMarkersSolved(s) && s.AllBonesComplete()) {
                complete[static_cast<std::size_t>(i)] = true;
                ++completeCount;
            }
        }
        // 9.2 Groups, once needed.
        if (completeCount < working.GetSize() && pool.GetSize() > 0 && clusterCount > 0 && groups.GetSize() == 0) {
            // Built from the pool after the bone stages, so the groups contain only markers that
            // no bone has taken. They are kept for the later passes, and each later assignment
            // must therefore be removed from them too.
            groups.BuildGroups(clusterCount, pool);
        }
        // 9.3 Skeletons not complete: their group.
        for (int i = 0; i < working.GetSize(); ++i) {
            if (complete[static_cast<std::size_t>(i)]) continue;
            CSkeleton& s = *working[i];
            ScopedLock guard(s.skeletonLock);
            CMarkerSet* group = groups.ChooseGroup(s);
            if (group == nullptr) continue;
            const int halfBodyBones = s.BonesWithMarkersCount(false) / 2;
            if (settings.FindFullMarkers) {
                for (int b = 0; b < s.bones.GetSize(); ++b) {
                    CBone& bone = *s.bones[b];
                    // Only bones fitted by stages 2 to 4 are extended. The refit records stage 0,
                    // which lies outside this range, so a bone extended once is not extended again
                    // in the next pass.
                    if (!bone.solved || bone.solveStage < 2 || bone.solveStage > 4) continue;
                    if (bone.assignedCount >= bone.trackMarkers.GetSize()) continue;
                    if (!bone.AddNearbyMarkers(*group)) continue;
                    const int code = bone.Fit(dt, tolerance, true, true);
                    bone.SetSolveResult(code == 0, 0, code);
                    if (code == 0) {
                        RemoveBoneMarkers(bone, pool);
                        group->RemoveAssignedMarkers(bone.trackMarkers);
                    }
                }
            }
            if (settings.FillMissingMarkers) {
                for (int b = 0; b < s.bones.GetSize(); ++b) {
                    CBone& bone = *s.bones[b];
                    // This stage relies on the pose of the recent frames to place missing markers,
                    // so a bone that is not being tracked is left to the distance search.
                    if (bone.solved || bone.trackMarkers.GetSize() == 0 || bone.trackCounter <= 0) continue;
                    statistics.StartStage();
                    bone.ClearAssignments();
                    const bool enough = bone.AssignByMatchedLabel(*group);
                    // Kept before the virtual markers raise the count. With no real marker there
                    // is no offset to place the others by, and the bone is given up here.
                    const int real = bone.assignedCount;
                    if (!enough && real == 0) continue;
                    if (!enough) FillVirtualAssignments(bone);
                    int code = bone.Fit(dt, tolerance, false, true);
                    // A fit of this bone resting on one or two real markers is checked against
                    // bones 14 and 18, provided both are solved and have been tracked for at least
                    // 10 frames.
                    if (code == 0 && bone.typeId == 1 && real < 3) {
                        CBone* left = BoneOfType(s, 14);
                        CBone* right = BoneOfType(s, 18);
                        CVector3 a, c;
                        if (left != nullptr && right != nullptr && left->solved && right->solved &&
                            left->trackCounter > 9 && right->trackCounter > 9 && left->MeanMarkerOffset(a) &&
                            right->MeanMarkerOffset(c)) {
                            // The factor 0.25 on the sum moves the bone by half the mean of the
                            // two offsets. With 0.04 and 0.02 along x the mean is 0.03 and the
                            // bone moves by 0.015.
                            bone.position.x += 0.25f * (a.x + c.x);
                            bone.position.y += 0.25f * (a.y + c.y);
                            bone.position.z += 0.25f * (a.z + c.z);
                            // The matrix and the track markers have to follow the moved position
                            // before the last fit, which then uses the real markers alone. Its
                            // result does not change code, so the bone keeps the success of the
                            // first fit.
                            bone.UpdateWorldMatrix(false);
                            bone.UpdateTrackMarkers(false);
                            DropVirtualAssignments(bone);
                            bone.assignedCount = real;
                            bone.FitToAssignedMarkers(false, tolerance);
                        }
                    }
                    bone.SetSolveResult(code == 0, 7, code);
                    if (code == 0) {
                        RemoveBoneMarkers(bone, pool);
                        group->RemoveAssignedMarkers(bone.trackMarkers);
                    }
                    statistics.StageResult(7, code == 0);
                }
            }
            if (settings.MarkerDistance || settings.MarkerDistanceReverse) {
                for (int b = 0; b < s.bones.GetSize(); ++b) {
                    CBone& bone = *s.bones[b];
                    if (bone.solved || bone.trackMarkers.GetSize() == 0) continue;
                    const bool parentSolved = bone.parent != nullptr && bone.parent->solved;
                    // A single marker has no distances to compare, so such a bone is searched for
                    // only when it has a solved parent or no parent at all.
                    if (!(bone.trackMarkers.GetSize() > 1 || parentSolved || bone.parent == nullptr)) continue;
                    // Puts the candidates nearest to the expected place of the bone's first marker
                    // at the front of the group. The order is made anew for each bone, since each
                    // expects its markers elsewhere.
                    group->SortByDistance(bone.trackMarkers[0]->worldPosition);
                    const bool secondFit = bone.checkUpsideDown && s.bodyBonesSolvedBefore <= halfBodyBones;
                    const int needed = bone.parent == nullptr || bone.solveWithParent ? 3 : 2;
                    if (settings.MarkerDistance) {
                        statistics.StartStage();
                        bone.ClearAssignments();
                        // A group with just the needed number of markers leaves no other choice,
                        // so a looser match is accepted. A bone needing 2 gets the wide tolerance
                        // in a group of 2 and the narrow one in a group of 5.
                        const float tol = group->GetSize() == needed ? kDistanceToleranceWide : kDistanceToleranceNarrow;
                        const int code = bone.AssignByDistances(*group, tol, false) ? FitWithRetry(bone, dt, tolerance, secondFit) : -8;
                        bone.SetSolveResult(code == 0, 5, code);
                        if (code == 0) {
                            RemoveBoneMarkers(bone, pool);
                            group->RemoveAssignedMarkers(bone.trackMarkers);
                        }
                        statistics.StageResult(5, code == 0);
                    }
                    // Tried only when the forward search failed or is switched off. It uses the
                    // wide tolerance for any group size, and its last argument is true in the
                    // second pass only.
                    if (settings.MarkerDistanceReverse && !bone.solved) {
                        statistics.StartStage();
                        bone.ClearAssignments();
                        const int code = bone.AssignByDistances(*group, kDistanceToleranceWide, p == 1)
                                             ? FitWithRetry(bone, dt, tolerance, secondFit)
                                             : -8;
                        bone.SetSolveResult(code == 0, 6, code);
                        if (code == 0) {
                            RemoveBoneMarkers(bone, pool);
                            group->RemoveAssignedMarkers(bone.trackMarkers);
                        }
                        statistics.StageResult(6, code == 0);
                    }
                }
            }
            if (settings.RecoverHipAndChest && last) {
                // The order matters: bone 1 is recovered first because it is one of the neighbours
                // from which bone 3 is then solved.
                RecoverFromNeighbours(s, 1, 3, 5, 14, 18);
                RecoverFromNeighbours(s, 3, 5, 1, 6, 10);
            }
        }
        // 9.4 End of the last pass.
        if (last && !reset) {
            for (int i = 0; i < working.GetSize(); ++i) {
                CSkeleton& s = *working[i];
                const int q = s.MeanQuality(true);
                // A skeleton that is fully solved at quality 100 has nothing to gain from the
                // searches below.
                if (AllBonesWithMarkersSolved(s) && q == 100) continue;
                if (settings.FixSwappedFingerMarkers && IsFingerTemplate(s.typeCode)) {
                    ResolveHands(s, t, pool, groups, clusterCount);
                }
                // A skeleton without fingers is judged by its body bones alone, since the test
                // above counts finger bones and would never let it through if those stay unsolved.
                if (s.excludeFingers && s.bodyBonesSolved >= s.bodyBonesWithMarkers && s.MeanQuality(false) == 100) {
                    continue;
                }
                if (settings.FindTPoseMarkers) {
                    const float age = std::fabs(s.lastReassignTime - t);
                    const int quality = s.excludeFingers ? s.MeanQuality(false) : s.MeanQuality(true);
                    const bool allSolved = s.excludeFingers ? s.bodyBonesSolved >= s.bodyBonesWithMarkers
                                                            : AllBonesWithMarkersSolved(s);
                    // With the default settings a quality of 70 or less leads to a search as soon
                    // as 0.1 s have passed since the last one. At 85 with every bone solved, 0.3 s
                    // is too early, while 0.6 s is enough if the extremities are still. Unsolved
                    // bones need the stillness but not the longer wait.
                    bool reassign = age > settings.FindTPoseInterval &&
                                    (quality <= settings.ReassignQualityThreshold ||
                                     (((quality < 100 && age > 0.5f) || !allSolved) && s.ExtremitiesStill()));
                    // Switching the selective mode off overrides the interval as well, so each
                    // skeleton reaching this point is searched for in every frame.
                    if (!settings.SelectiveReassign) reassign = true;
                    if (reassign) {
                        if (groups.GetSize() == 0 && pool.GetSize() > 0) groups.BuildGroups(clusterCount, pool);
                        ScopedLock guard(s.skeletonLock);
                        if (groups.GetSize() > 0) ReassignSkeleton(s, t, groups);
                        // ReassignSkeleton takes markers out of the groups only. The pool is
                        // brought into line here, or the markers would be handed on as leftovers.
                        pool.RemoveAssignedMarkers(s.trackMarkers);
                    }
                }
                if (settings.ResetByTrackedBoneRatio && s.bodyBonesWithMarkers > 0 &&
                    static_cast<float>(s.bodyBonesSolved) / static_cast<float>(s.bodyBonesWithMarkers) <= settings.ResetBoneRatio) {
                    ScopedLock guard(s.skeletonLock);
                    // Giving markers back helps only if another skeleton can take them. The
                    // counters are set to 0 with the release so that they agree with the bones in
                    // the repeated pass. A lone skeleton keeps what it has.
                    if (working.GetSize() > 1) {
                        for (int b = 0; b < s.bones.GetSize(); ++b) {
                            if (s.bones[b]->solved) s.bones[b]->ReleaseMarkers(pool);
                        }
                        s.bodyBonesSolved = 0;
                        s.fingerBonesSolved = 0;
                        s.assignedMarkerCount = 0;
                    }
                    reset = true;
                }
            }
            // With two passes p goes from 1 to 0 and the loop raises it to 1 again, so the last
            // pass is repeated without another BeginFrame. Because the flag stays set, this block
            // is not entered a second time and the loop ends.
            if (reset) --p;  // one more pass; the flag stays set for the frame
        }
    }
    // 10. End of frame.
    for (int i = 0; i < working.GetSize(); ++i) {
        CSkeleton& s = *working[i];
        ScopedLock guard(s.skeletonLock);
        // EndFrame comes before the ratio test, so the reset below overrides what it leaves in the
        // skeleton.
        s.EndFrame(t);
        if (settings.ResetByTrackedBoneRatio && s.bodyBonesWithMarkers > 0 &&
            static_cast<float>(s.bodyBonesSolved) / static_cast<float>(s.bodyBonesWithMarkers) <= settings.ResetBoneRatio) {
            // A skeleton still at or below the ratio is not kept half solved: with 0.25, 3 of 13
            // body bones are too few and 4 are enough. The pose is applied first, then the track
            // markers are moved to it, and solvedPose is copied last so that it holds the reset
            // state.
            s.completePose.ApplyToSkeleton(s);
            for (int b = 0; b < s.bones.GetSize(); ++b) {
                s.bones[b]->ClearAssignments();
                s.bones[b]->UpdateTrackMarkers(false);
            }
            s.bodyBonesSolved = 0;
            s.fingerBonesSolved = 0;
            s.assignedMarkerCount = 0;
            s.solvedPose.CopyFromSkeleton(s);
            s.tracked = false;
        }
    }
    // 11. Labels along the live trajectories.
    if (settings.TrajectorizationMethod2) {
        for (int i = 0; i < working.GetSize(); ++i) {
            CSkeleton& s = *working[i];
            // More than nine tenths of the body bones must be solved, which means 12 of 13, so
            // that a doubtful solve does not label the queue. Skeletons reset in the step before
            // have 0 solved bones and cannot pass.
            if (s.bodyBonesSolved > 0.9f * s.bodyBonesWithMarkers) liveQueue.LabelRecentFrames(n, s.trackMarkers);
        }
    }
    // 12, 13. Leftovers, statistics, the offline record.
    if (solveWithoutSkeletons.load()) PassOnResidualMarkers(false, offline, pool);
    // As in the early exits, the frame is recorded after the leftovers were handed on, because
    // that step may write labels back while a recording or the offline pass runs.
    statistics.EndFrame();
    RecordTrajectoryFrame(n, t);
}

// Expects the caller to hold the skeleton's lock. The pose is saved first because a failed attempt
// may already have changed it, and later steps still use the old pose as the place where the bone
// is expected.
void CSkeletonSolver::RecoverFromNeighbours(CSkeleton& s, int type, int a, int b, int c, int d) {
    CBone* bone = BoneOfType(s, type);
    if (bone == nullptr || bone->solved) return;
    const CVector3 position = bone->position;
    const Quaternion orientation = bone->orientation;
    float matrix[16];
    std::copy(bone->worldMatrix, bone->worldMatrix + 16, matrix);
    if (bone->SolveFromNeighbours(a, b, c, d)) return;
    bone->position = position;
    bone->orientation = orientation;
    std::copy(matrix, matrix + 16, bone->worldMatrix);
}

void CSkeletonSolver::ResolveHands(CSkeleton& s, float t, CMarkerSet& pool, CMarkerGroupSet& groups,
                                   int clusterCount) {
    const float reach = std::sqrt(settings.FixSwappedFingerDistanceSquared);
    auto qualifies = [&](CBone* hand) {
        if (hand == nullptr) return false;
        // A hand is due again after more than 0.05 s or, sooner than that, once it has moved at
        // least 0.05 m from where it was last checked (the root of 0.0025). A hand at rest is thus
        // not solved in each frame of a fast recording.
        if (std::fabs(t - hand->handCheckTime) > settings.FixSwappedFingerInterval) return true;
        return std::sqrt(SquaredDistance3(hand->WorldPosition(), hand->handCheckPosition)) >= reach;
    };
    CBone* left = BoneOfType(s, 9);
    CBone* right = BoneOfType(s, 13);
    const bool leftQualifies = qualifies(left);
    const bool rightQualifies = qualifies(right);
    if (!leftQualifies && !rightQualifies) return;
    CMarkerSet* group = nullptr;
    // If each track marker is already assigned there is nothing to look for among the free ones,
    // and SolveHand is given a null group.
    if (s.assignedMarkerCount < s.trackMarkers.GetSize()) {
        if (groups.GetSize() == 0 && pool.GetSize() > 0) groups.BuildGroups(clusterCount, pool);
        group = groups.ChooseGroup(s);
    }
    ScopedLock guard(s.skeletonLock);
    int size = group != nullptr ? group->GetSize() : 0;
    for (CBone* hand : {leftQualifies ? left : nullptr, rightQualifies ? right : nullptr}) {
        if (hand == nullptr) continue;
        // A group that has become smaller shows that the hand took free markers from it, and only
        // then must the pool give them up too. The size is read again after each hand so that the
        // second is not credited with what the first took.
        if (hand->SolveHand(group, t, settings.LastPassTolerance) && group != nullptr && group->GetSize() < size) {
            RemoveBoneMarkers(*hand, pool);
            group->RemoveAssignedMarkers(hand->trackMarkers);
        }
        if (group != nullptr) size = group->GetSize();
    }
}

// Searches on the live skeleton itself, so the state is saved first and either the best try or
// that saved state is put back at the end. The caller holds the skeleton's lock, makes sure that
// groups exist and updates the pool afterwards.
bool CSkeletonSolver::ReassignSkeleton(CSkeleton& s, float t, CMarkerGroupSet& groups) {
    bool tryAll = true;
    // With at least 60 percent of the body bones solved (8 of 13) the skeleton's place is known
    // well enough to try one group. Below that, each group is tried.
    if (s.bodyBonesSolved >= 0.6f * s.bodyBonesWithMarkers) {
        s.DominantCluster();
        tryAll = false;
    }
    // Set before the outcome is known, so a search that fails also has to wait for
    // FindTPoseInterval.
    s.lastReassignTime = t;
    CTrackSolution& start = reassignStart;
    CTrackSolution& best = reassignBest;
    CTrackSolution& candidate = reassignCandidate;
    // This snapshot must be taken before the skeleton's markers are released to the groups,
    // because it is what a failed search returns to. The release lets the search use the
    // skeleton's own markers as well as the free ones.
    start.Capture(s);
    groups.ReleaseSkeletonMarkers(s);
    best.Capture(s);
    int bestScore = 0;
    CMarkerSet* bestGroup = nullptr;
    bool improved = false;
    const bool fingers = !s.excludeFingers;
    const int startScore = start.Score(fingers);
    auto attempt = [&](CMarkerSet* group) {
        // The counters start from 0 for each try, or the bones solved by the try before would
        // count towards this one.
        s.bodyBonesSolved = 0;
        s.fingerBonesSolved = 0;
        s.assignedMarkerCount = 0;
        statistics.StartStage();
        const bool found = IsHandTemplate(s.typeCode) ? s.AcquireHand(*group) : s.AcquireBody(*group);
        if (!found) return;
        for (int b = 0; b < s.bones.GetSize(); ++b) {
            CBone& bone = *s.bones[b];
            if (bone.trackMarkers.GetSize() == 0) continue;
            // Fit is called directly with 100 in place of the frame's time step and with the last
            // pass's tolerance, so even a bone that was not tracked before gets the wider limits
            // here.
            const int code = bone.Fit(100.0f, settings.LastPassTolerance, false, true);
            bone.SetSolveResult(code == 0, 8, code);
        }
        statistics.StageResult(8, s.bodyBonesSolved == s.bodyBonesWithMarkers);
        candidate.Capture(s);
        const int score = candidate.Score(fingers);
        // A try has to beat the starting score, and a tie keeps the old solution. From a start of
        // 60, tries scoring 60, 75 and 70 leave the second as the best.
        if (score > startScore) {
            improved = true;
            if (score > bestScore) {
                best.CopyFrom(candidate);
                bestScore = score;
                bestGroup = group;
            }
        }
    };
    if (tryAll) {
        for (int g = 0; g < groups.GetSize(); ++g) attempt(groups[g]);
    } else if (CMarkerSet* group = groups.ChooseGroup(s)) {
        attempt(group);
    }
    if (improved) {
        // The skeleton still holds the latest try, which need not be the best one, so the kept
        // snapshot is applied. Its markers are then removed from the group they came from.
        best.ApplyTo(s);
        if (bestGroup != nullptr) bestGroup->RemoveAssignedMarkers(s.trackMarkers);
    } else {
        start.ApplyTo(s);
    }
    return improved;
}

}  // namespace SkeletonSolver
