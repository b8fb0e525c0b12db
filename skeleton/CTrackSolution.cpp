/*
 * Saves and restores the fit state of a skeleton or one bone in parallel arrays indexed like its
 * bones and track markers. Capture sizes the arrays through Allocate and fills them, ApplyTo
 * checks the counts and writes the state back, and Score rates a snapshot on its own. Counts and
 * capacities are kept apart, so a smaller snapshot reuses larger arrays. The sign of a stored
 * quality marks finger bones, and StoreBone, LoadBone and Score must agree on it.
 */
#include "skeleton/CTrackSolution.h"

#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace SkeletonSolver {

namespace {

// Replaces array by one of capacity elements holding its first kept ones.
template <typename T>
void Grow(std::unique_ptr<T[]>& array, std::size_t capacity, std::size_t kept) {
    // make_unique value-initialises the array, so elements past kept start as zero or default;
    // capacity must be at least kept.
    auto grown = std::make_unique<T[]>(capacity);
    if (array) std::copy_n(array.get(), kept, grown.get());
    array = std::move(grown);
}

}  // namespace

// Raises capacities and leaves boneCount and markerCount alone, so a held snapshot stays valid.
// Matrices take 16 floats per bone: with 3 bones held, room for 20 means 320 floats, of which 48
// are copied.
void CTrackSolution::Reserve(int bones, int markers) {
    if (bones > boneCapacity) {
        const auto n = static_cast<std::size_t>(bones);
        const auto kept = static_cast<std::size_t>(std::max(boneCount, 0));
        Grow(positions, n, kept);
        Grow(orientations, n, kept);
        Grow(matrices, n * 16, kept * 16);
        Grow(solved, n, kept);
        Grow(assignedCounts, n, kept);
        Grow(trackCounters, n, kept);
        Grow(stages, n, kept);
        Grow(qualities, n, kept);
        boneCapacity = bones;
    }
    if (markers > markerCapacity) {
        Grow(assignments, static_cast<std::size_t>(markers), static_cast<std::size_t>(std::max(markerCount, 0)));
        markerCapacity = markers;
    }
}

// Unlike Reserve, this drops the old contents of an array it replaces, so Capture and CopyFrom
// must then overwrite the elements up to the new counts. A count of 0 frees the arrays and zeroes
// the capacity, which gives up reserved room too.
void CTrackSolution::Allocate(int bones, int markers) {
    boneCount = bones;
    markerCount = markers;
    if (bones > 0 && bones <= boneCapacity) {
        // The arrays are large enough.
    } else if (bones > 0) {
        boneCapacity = bones;
        positions = std::make_unique<CVector3[]>(bones);
        orientations = std::make_unique<Quaternion[]>(bones);
        matrices = std::make_unique<float[]>(static_cast<std::size_t>(bones) * 16);
        solved = std::make_unique<bool[]>(bones);
        assignedCounts = std::make_unique<int[]>(bones);
        trackCounters = std::make_unique<int[]>(bones);
        stages = std::make_unique<int[]>(bones);
        qualities = std::make_unique<int[]>(bones);
    } else {
        boneCapacity = 0;
        positions.reset();
        orientations.reset();
        matrices.reset();
        solved.reset();
        assignedCounts.reset();
        trackCounters.reset();
        stages.reset();
        qualities.reset();
    }
    if (markers > 0 && markers > markerCapacity) {
        assignments = std::make_unique<sAssignmentRecord[]>(markers);
        markerCapacity = markers;
    } else if (markers <= 0) {
        assignments.reset();
        markerCapacity = 0;
    }
}

void CTrackSolution::StoreBone(int i, const CBone& bone) {
    positions[i] = bone.position;
    orientations[i] = bone.orientation;
    std::memcpy(&matrices[static_cast<std::size_t>(i) * 16], bone.worldMatrix, sizeof(bone.worldMatrix));
    solved[i] = bone.solved;
    assignedCounts[i] = bone.assignedCount;
    trackCounters[i] = bone.trackCounter;
    stages[i] = bone.solveStage;
    // A finger bone's quality of 40 is stored as -40, which lets Score leave fingers out without
    // having the bone; LoadBone takes the absolute value to get 40 back.
    qualities[i] = bone.IsFinger() ? -bone.quality : bone.quality;
}

void CTrackSolution::LoadBone(int i, CBone& bone) const {
    bone.position = positions[i];
    bone.orientation = orientations[i];
    std::memcpy(bone.worldMatrix, &matrices[static_cast<std::size_t>(i) * 16], sizeof(bone.worldMatrix));
    bone.solved = solved[i];
    bone.assignedCount = assignedCounts[i];
    bone.trackCounter = trackCounters[i];
    bone.solveStage = stages[i];
    bone.quality = std::abs(qualities[i]);
}

CTrackSolution::CTrackSolution(const CSkeleton& skeleton) { Capture(skeleton); }

CTrackSolution::CTrackSolution(const CBone& bone) { Capture(bone); }

void CTrackSolution::Capture(const CSkeleton& skeleton) {
    solvedBodyBones = skeleton.bodyBonesSolved;
    solvedFingerBones = skeleton.fingerBonesSolved;
    bodyBonesWithMarkers = skeleton.bodyBonesWithMarkers;
    fingerBonesWithMarkers = skeleton.fingerBonesWithMarkers;
    Allocate(skeleton.bones.GetSize(), skeleton.trackMarkers.GetSize());
    for (int i = 0; i < boneCount; ++i) StoreBone(i, *skeleton.bones[i]);
    // Takes each marker's own current record, not the one AssignmentRecord would reach through
    // link. The frameMarker pointer in it is copied as it stands, so the snapshot does not keep
    // that marker alive.
    for (int j = 0; j < markerCount; ++j) assignments[j] = skeleton.trackMarkers[j]->current;
}

void CTrackSolution::Capture(const CBone& bone) {
    const bool finger = bone.IsFinger();
    solvedBodyBones = finger ? 0 : 1;
    bodyBonesWithMarkers = finger ? 0 : 1;
    solvedFingerBones = finger ? 1 : 0;
    fingerBonesWithMarkers = finger ? 1 : 0;
    Allocate(1, bone.trackMarkers.GetSize());
    StoreBone(0, bone);
    for (int j = 0; j < markerCount; ++j) assignments[j] = bone.trackMarkers[j]->current;
}

void CTrackSolution::CopyFrom(const CTrackSolution& other) {
    if (&other == this) return;
    solvedBodyBones = other.solvedBodyBones;
    solvedFingerBones = other.solvedFingerBones;
    bodyBonesWithMarkers = other.bodyBonesWithMarkers;
    fingerBonesWithMarkers = other.fingerBonesWithMarkers;
    // Must come before the copies: it sets the counts that bound them and leaves arrays null for a
    // count of 0.
    Allocate(other.boneCount, other.markerCount);
    if (boneCount > 0) {
        std::copy_n(other.positions.get(), boneCount, positions.get());
        std::copy_n(other.orientations.get(), boneCount, orientations.get());
        std::copy_n(other.matrices.get(), static_cast<std::size_t>(boneCount) * 16, matrices.get());
        std::copy_n(other.solved.get(), boneCount, solved.get());
        std::copy_n(other.assignedCounts.get(), boneCount, assignedCounts.get());
        std::copy_n(other.trackCounters.get(), boneCount, trackCounters.get());
        std::copy_n(other.stages.get(), boneCount, stages.get());
        std::copy_n(other.qualities.get(), boneCount, qualities.get());
    }
    if (markerCount > 0) std::copy_n(other.assignments.get(), markerCount, assignments.get());
}

bool CTrackSolution::ApplyTo(CSkeleton& skeleton) const {
    // Both counts are checked before the first write, so a refused snapshot leaves the skeleton as
    // it was.
    if (skeleton.bones.GetSize() != boneCount || skeleton.trackMarkers.GetSize() != markerCount) {
        return false;
    }
    skeleton.bodyBonesSolved = solvedBodyBones;
    skeleton.fingerBonesSolved = solvedFingerBones;
    for (int i = 0; i < boneCount; ++i) LoadBone(i, *skeleton.bones[i]);
    for (int j = 0; j < markerCount; ++j) skeleton.trackMarkers[j]->current = assignments[j];
    return true;
}

bool CTrackSolution::ApplyTo(CBone& bone) const {
    if (boneCount != 1 || bone.trackMarkers.GetSize() != markerCount) return false;
    LoadBone(0, bone);
    for (int j = 0; j < markerCount; ++j) bone.trackMarkers[j]->current = assignments[j];
    return true;
}

int CTrackSolution::Score(bool includeFingers) const {
    const int s = solvedBodyBones + (includeFingers ? solvedFingerBones : 0);
    const int m = bodyBonesWithMarkers + (includeFingers ? fingerBonesWithMarkers : 0);
    // m / 2 rounds down: with 7 bones with markers the limit is 3, so 3 solved pass and 2 give 0.
    // Testing s for 0 also protects the final division.
    if (s == 0 || s < m / 2) return 0;
    int sum = 0;
    for (int i = 0; i < boneCount; ++i) {
        // Qualities 80, 60 and -40 with 2 body bones and 1 finger bone solved give 140 / 2 = 70
        // without fingers and 180 / 3 = 60 with them.
        if (includeFingers || qualities[i] >= 0) sum += std::abs(qualities[i]);
    }
    return sum / s;
}

}  // namespace SkeletonSolver
