#pragma once

// SkeletonSolver::CBone: one bone of a skeleton: its pose relative to its
// parent and its world matrix, its rest offset, its own and borrowed track
// markers, its joint limits and joint settings, and the state of its per-frame
// fit. Finger bones are the subclass CFinger (skeleton/CFinger.h).
//
// Geometry: metres, Y up; quaternions x, y, z, w; row points, translation in
// row 3; worldMatrix = local x parent's worldMatrix.
//
// The skeleton's bone set owns every bone; a bone owns its two track-marker
// sets and their markers, never its parent or children. A bone has no lock:
// RemoveTrackMarker takes the owning skeleton's skeletonLock itself, every
// other operation expects its caller to hold it (or to own the skeleton on its
// thread).

#include "skeleton/CMarker.h"
#include "skeleton/CPose.h"
#include "skeleton/CTrackMarker.h"
#include "skeleton/Geometry.h"

#include <cstddef>

namespace SkeletonSolver {

class CMarkerSet;
class CSkeleton;

// Copies the name of a bone type ("" for types outside 1 .. 51) into buffer
// (bounded); returns buffer.
char* BoneTypeName(int type, char* buffer, std::size_t size);

// The settings the joint-chain solver reads for a bone.
struct JointSettings {
    bool translationDof[3] = {true, true, true};
    float translationStiffness[3] = {0.0f, 0.0f, 0.0f};
    bool rotationDof[3] = {true, true, true};
    float rotationStiffness = 0.0f;
    bool lengthDof = false;
    CVector3 lengthAxis;
    float lengthStiffness = 0.0f;
    bool extraFlag = false;    // handed to the joint-chain solver after the length stiffness
    float extraValue = 0.0f;
    bool segmentScaleCompensate = true;

};

class CBone {
public:
    CBone();
    // Deletes the markers of both sets (not the children).
    virtual ~CBone();
    CBone(const CBone&) = delete;
    CBone& operator=(const CBone&) = delete;

    // ---- Virtual slots, in order ----
    // 1 for a bone, 2 for a finger.
    virtual int BoneKind() const { return 1; }
    virtual void SetType(int type) { typeId = type; }
    // Own markers' world positions = offset x worldMatrix (borrowed markers
    // untouched); then the children when recursive.
    virtual void UpdateTrackMarkers(bool recursive);
    // Joint limits by type, then SetDefaultJointSettings.
    virtual void SetTypeDefaults();
    // Nothing for a bone (a finger builds its fingertip marker).
    virtual void UpdateVirtualMarker() {}
    // Nothing for a bone; scale = subject height / 1.8.
    virtual void ScaleToHeight(float scale) {}
    virtual bool IsFinger() const { return false; }

    // ---- Hierarchy and matrices ----
    void UpdateWorldMatrix(bool recursive);
    // Own markers' residuals: squared distance assigned - world, else -1.
    void UpdateResiduals(bool recursive);
    // Scales every child's rest offset so that the first child's has length.
    void SetLength(float length);
    // Turns the bone so that its first child's joint points at target (world).
    void PointChildAt(const CVector3& target, bool recursive);
    void ResetToRestPose(bool recursive);
    void ResetSubtreePose();
    // Joint settings by type (see SkeletonTables).
    void SetDefaultJointSettings();

    // ---- Markers ----
    // A new track marker at the frame marker's position (id = skeleton id <<
    // 16 | low 16 bits of the frame marker's id). Borrowed markers link to the
    // skeleton's marker of the same number. Returns the new marker.
    // Under the skeleton's skeletonLock.
    CTrackMarker* AddTrackMarker(const CMarker& frameMarker, int sizeClass, bool borrowed);
    // Under skeletonLock: removes the marker from the bone's lists and the
    // skeleton's set, clears every borrowed link to it, recomputes the solve
    // flags and distances and deletes it. A marker in neither of this bone's
    // lists is left alone.
    void RemoveTrackMarker(CTrackMarker* marker);
    // Own list, then borrowed; null out of range.
    CTrackMarker* TrackMarkerAt(int index) const;
    float MarkerSpread() const;

    // ---- Interactive edits, from the GUI while the solver may run: each takes
    // the skeleton's skeletonLock; each but BeginEdit ends with a solved-pose
    // copy ----
    void BeginEdit();
    void TranslateFromEditStart(const CVector3& d);
    void TranslateInWorld(const CVector3& d);
    void RotateInWorld(const Quaternion& r);
    void RotateFromEditStart(const Quaternion& r);

    // "%s-%s": skeleton name, bone type name.
    char* GetQualifiedName(char* buffer, std::size_t size) const;

    // ---- Position history ----
    void RecordPositionHistory(float time);
    bool IsStationary() const;

    // ---- Fitting (skeleton/CBoneFitting.cpp); solver thread, caller holds
    // skeletonLock ----
    // Fits the pose to the assigned markers and rebuilds matrices, marker
    // positions and residuals. False when nothing could be fitted, the pose
    // is not finite or the joint limits refuse it (the pose may be partly
    // changed then; Fit undoes it).
    bool FitToAssignedMarkers(bool recursive, float tolerance);
    // 0 = fitted and accepted; -1 pair distances, -2 fit failed, -4
    // residuals, -5 rotation rate, -6 assignment already failed this frame,
    // -7 joint distance. On any code but 0 the pose (and the parent's when
    // solveWithParent) is restored.
    int Fit(float timeStep, float tolerance, bool skipRepeated, bool refine);
    void SetSolveResult(bool isSolved, int stage, int code);
    void UpdateQuality();
    bool CheckJointLimits(float tolerance) const;
    // The twist of orientation about the bone's axis, radians in [-pi, pi].
    float TwistAngle(const Quaternion& orientation) const;
    bool CheckJointDistance() const;
    bool CheckRotationRate(float timeStep) const;
    bool TrySwapTwoMarkers();
    bool RetryAssignment();

    // ---- Marker assignment (skeleton/CBoneAssignment.cpp) ----
    void ClearAssignments();
    // False on a size-class conflict (both classes non-zero and different).
    bool AssignMarker(CTrackMarker* trackMarker, CMarker* frameMarker);
    // 3 for a root or a bone solved with its parent, else 2 (1 for a bone
    // with fewer than two own markers).
    int MinimumMarkerCount() const;
    bool AssignByMatchedLabel(const CMarkerSet& markers);
    bool AssignByPreviousMarker(const CMarkerSet& markers);
    // Nearest frame marker within 0.05 m for each unassigned own marker; a
    // frame marker already held by this bone is not given twice.
    bool AddNearbyMarkers(const CMarkerSet& markers);
    // The distance-pattern search. True only when the bone then holds its
    // minimum marker count.
    bool AssignByDistances(const CMarkerSet& markers, float tolerance, bool reverse);
    void ReleaseMarkers(CMarkerSet& markers);
    bool MeanMarkerOffset(CVector3& out) const;
    bool SolveFromNeighbours(int typeA, int typeB, int typeC, int typeD);
    bool SolveHand(CMarkerSet* markers, float time, float tolerance);

    // ---- Finger placement entries (skeleton/CFinger.cpp) ----
    void UpdateFingerBones();
    void UpdateHandFingers();

    // World joint position: row 3 of worldMatrix.
    CVector3 WorldPosition() const { return CVector3(worldMatrix[12], worldMatrix[13], worldMatrix[14]); }

    struct EditStart {
        CVector3 position;
        Quaternion orientation{0.0f, 0.0f, 0.0f, 0.0f};
        float matrix[16] = {};
    };

    int typeId = 0;
    CVector3 position;
    Quaternion orientation;
    float worldMatrix[16];
    CVector3 restOffset;
    CBone* parent = nullptr;
    CPointerArray<CBone*> children{false};
    CSkeleton* skeleton = nullptr;
    float swingLimit = -1.0f;
    float twistMax = -1.0f;
    float twistMin = 1.0f;
    CTrackMarkerSet trackMarkers{true};
    CTrackMarkerSet borrowedMarkers{true};
    bool canSolvePosition = false;
    bool canSolveOrientation = false;
    bool solveWithParent = false;
    int assignedCount = 0;
    bool solved = false;
    int trackCounter = 0;
    int solveStage = 0;
    int quality = 0;
    CVector3 positionHistory[10];
    float positionHistoryTime = 0.0f;
    CVector3 handCheckPosition;
    float handCheckTime = 0.0f;
    bool checkUpsideDown = false;
    bool solveJointPosition = false;
    float jointDistanceFactor = 0.15f;
    float rotationRateFactor = 1.0f;
    CTransform previousTransform;
    bool selected = false;
    EditStart editStart;
    float segmentScale[16];
    JointSettings jointSettings;

protected:
    // canSolvePosition, canSolveOrientation and solveWithParent from the
    // current marker counts.
    void UpdateSolveFlags();

public:
    // The solve flags from the current marker counts, as AddTrackMarker sets
    // them (the copy constructor and the skeleton readers use it).
    void UpdateSolveFlagsFromMarkers() { UpdateSolveFlags(); }

protected:
    // Local matrix (orientation, position) times the parent's world matrix.
    void RebuildWorldMatrix();
    // Copies the skeleton's bones into its solved pose (after an edit).
    void CopyToSolvedPose();
};

}  // namespace SkeletonSolver
