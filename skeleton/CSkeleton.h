#pragma once

// SkeletonSolver::CSkeleton: one tracked subject: a hierarchy of bones built
// for a marker-set template (its type code), the track markers fixed to them,
// the solved pose of the current frame and the settings stored with it and
// used to draw it.
//
// Type codes: the template's marker count, negative for variant placements;
// the template table (skeleton/SkeletonTables.h) gives the bone lists and the
// predicates HasFingers, HasToeMarkers and UsesVariantLayout.
//
// Locks (Core::cLock, recursive):
// - skeletonLock guards bones, track markers, the frame cycle and reading
//   and writing; held by ClearTrackMarkers, the copy constructor (the
//   source's) and RemoveTrackMarker.
// - fitLock is held while fit results are copied in from another skeleton or
//   from the joint-chain solver's thread.
// - markerLock guards only the skeleton-marker buffer.
// fitLock and markerLock are never held while another lock is taken. The other
// operations take no lock: callers hold skeletonLock where the skeleton is
// shared. Readers on other threads take the solved pose with
// SolvedPose()->CopyTo(own pose).

#include "core/cLock.h"
#include "skeleton/CBone.h"
#include "skeleton/CBoneSet.h"
#include "skeleton/CPose.h"
#include "skeleton/CTrackMarker.h"
#include "skeleton/Geometry.h"

#include <cstddef>
#include <cstdio>
#include <memory>

namespace Core {
class cSerializer;
}

namespace SkeletonSolver {

class CMarkerSet;

class CSkeleton {
public:
    static constexpr std::size_t kNameSize = 50;
    static constexpr std::size_t kCommentSize = 200;

    // The defaults; name "Skeleton%d" with the id; no bones; empty poses.
    explicit CSkeleton(int id = 0);
    // Under source's skeletonLock: id, type code, name, comment and height,
    // then the bones with their limits, joint settings, finger values, track
    // markers, borrowed markers (linked to this skeleton's markers) and scale
    // factors, in the rest pose. Display settings and flags take their defaults.
    CSkeleton(const CSkeleton& source);
    CSkeleton& operator=(const CSkeleton&) = delete;
    // Destroys the poses, the marker list (not its markers) and the bones
    // (which delete their markers).
    virtual ~CSkeleton();

    // ---- Virtual slots, in order ----
    virtual int SkeletonKind() const { return 1; }
    virtual bool IsReady() const { return enabled; }
    virtual bool SolveFrame(bool) { return true; }
    virtual void SignalFrame() {}
    virtual CPose* SolvedPose() { return &solvedPose; }

    // ---- Template predicates ----
    static bool HasFingers(int typeCode);
    static bool HasToeMarkers(int typeCode);
    static bool UsesVariantLayout(int typeCode);
    bool HasFingers() const { return HasFingers(typeCode); }
    bool HasToeMarkers() const { return HasToeMarkers(typeCode); }
    bool UsesVariantLayout() const { return UsesVariantLayout(typeCode); }

    // ---- Bones ----
    // Replaces the bones by the template's hierarchy at the given height.
    // Always true.
    bool CreateBones(int newTypeCode, float newHeight);
    // The rest offset of bone type index + 1 (index 0 .. 50); (0, 0, 0) for
    // any other index.
    static void DefaultBoneOffset(int index, CVector3& out);
    // Rescales offsets, matrices and markers to a new height. A height that is
    // not finite or not above 0 changes nothing.
    void SetHeight(float newHeight);
    void UpdateBoneScaleFactors();
    void ResetJointSettings();
    // Hand templates: fingers join the scores, fingertip sets learn within
    // 0.9 .. 1.1. A missing fingertip bone is skipped.
    void ApplyTypeBoneFactors(int code);
    // Every bone to its rest offset, identity orientation; into completePose.
    void ResetToRestPose();
    // The box of the solved pose with the extension points; min and max are
    // written only when an extension point was taken.
    void GetBoundingBox(CVector3& min, CVector3& max) const;

    // ---- Track markers ----
    void DeleteTrackMarker(CTrackMarker* marker);
    void ClearTrackMarkers();
    // Clears every borrowed marker's link to marker (before marker goes away).
    void UnlinkBorrowedMarkers(const CTrackMarker* marker);

    // ---- Counts and selection ----
    int BonesWithMarkersCount(bool withFingers) const;
    int TrackedBoneCount(bool withFingers) const;
    int ID() const { return id; }
    void SetID(int newId) { id = newId; }
    void SelectBoneByID(int boneType);
    void ClearBoneSelection();
    int SelectedBoneCount() const;
    int SelectedTrackMarkerCount() const;
    CBone* SelectedBone(int n) const;
    CTrackMarker* SelectedTrackMarker(int n) const;

    // ---- Records and file blocks (skeleton/SkeletonRecords.cpp) ----
    // Record: magic 0x4C4B5300, version 104, fields, footer "ENDS"; under
    // skeletonLock.
    void Save(Core::cSerializer& serializer) const;
    // Reads one record into a skeleton just constructed, under skeletonLock.
    // Throws std::runtime_error("invalid skeleton") for a wrong magic or a
    // damaged record, "invalid skeleton footer" for a wrong footer; the
    // skeleton is then to be discarded.
    void Load(Core::cSerializer& serializer);
    // One block of the set file (current version) under skeletonLock; false
    // when the file refused a write.
    bool WriteFileBlock(std::FILE* file) const;
    // One block of the given file version into a skeleton just constructed,
    // under skeletonLock. False for a damaged or truncated block (the skeleton
    // is then to be discarded).
    bool ReadFileBlock(std::FILE* file, int version);

    // ---- Frame cycle (skeleton/CSkeletonFrame.cpp); solver thread, under
    // skeletonLock ----
    void BeginFrame();
    // Finishes the frame: refits solved bones, advances counters, labels the
    // frame markers with the track-marker ids, copies the poses and refreshes
    // the skeleton-marker buffer. time in seconds.
    void EndFrame(float time);
    bool AllBonesComplete() const;
    int MeanQuality(bool withFingers) const;
    int DominantCluster();
    // False for skeletons without the five extremity bones (hand templates).
    bool ExtremitiesStill() const;
    void StartDistanceLearning(bool reset);
    void StopDistanceLearning();
    // Takes the fit of source (quality, solved, assignments shifted by
    // followOffset) under this skeleton's fitLock.
    void CopyFitStateFrom(const CSkeleton& source);
    // Under markerLock.
    void UpdateSkeletonMarkers();
    // Copies at most max entries of three floats under markerLock; returns
    // the number copied (0 when computeSkeletonMarkers is off).
    int GetSkeletonMarkers(float* out, int max) const;
    int SkeletonMarkerCount() const;

    // ---- Acquisition (skeleton/CSkeletonAcquire.cpp); caller holds
    // skeletonLock ----
    // Finds this body skeleton among unlabelled markers (calibration pose).
    // False leaves the skeleton and markers untouched.
    bool AcquireBody(const CMarkerSet& markers);
    // The same for the hand templates 16 and -16.
    bool AcquireHand(const CMarkerSet& markers);
    // Makes the calling thread's working storage for acquisitions, so that
    // the first one it runs takes no allocation; nothing after the first call.
    // No lock needed.
    static void PrepareAcquisition();

    // Bounded, always terminated.
    void SetName(const char* text);
    void SetComment(const char* text);

    int typeCode = 36;
    int id;
    char name[kNameSize] = {};
    char comment[kCommentSize] = {};
    float height = 1.8f;
    CBoneSet bones{true};
    CTrackMarkerSet trackMarkers{false};
    CPose solvedPose;
    CVector3 followOffset;
    mutable Core::cLock skeletonLock;
    mutable Core::cLock fitLock;
    bool enabled = true;
    int bodyBonesWithMarkers = 0;
    int bodyBonesSolved = 0;
    int bodyBonesSolvedBefore = 0;
    int fingerBonesWithMarkers = 0;
    int fingerBonesSolved = 0;
    int fingerBonesSolvedBefore = 0;
    int assignedMarkerCount = 0;
    bool learning = false;
    CPose completePose;
    float lastReassignTime = 0.0f;
    bool excludeFingers = true;
    int dominantClusterCache = 0;
    int sourceSkeletonId = 0;
    bool streamEnabled = true;
    mutable Core::cLock markerLock;
    bool computeSkeletonMarkers = false;
    std::unique_ptr<CVector3[]> skeletonMarkers;  // guarded by markerLock
    int skeletonMarkerCount = 0;                  // guarded by markerLock
    bool pickable = true;
    bool selected = false;
    bool visible = true;
    // Whether the solved pose is the subject's in the current frame: the
    // last frame solved solved a bone, or the played take had a pose for the
    // frame. Until then (a skeleton just made or read, or one whose bones are
    // all lost) the pose is a rest pose and the skeleton is not drawn. Under
    // skeletonLock.
    bool tracked = false;
    bool showSegments = true;
    float segmentColor[4] = {150.0f / 255.0f, 150.0f / 255.0f, 150.0f / 255.0f, 1.0f};
    float specularColor[3] = {77.0f / 255.0f, 77.0f / 255.0f, 77.0f / 255.0f};
    float specularPower = 2.0f;
    float rimLightIntensity = 0.0f;
    float rimLightStart = 0.1f;
    float rimLightEnd = 1.0f;
    float rimLightColor[3] = {0.0f, 1.0f, 1.0f};
    bool showBones = false;
    float boneColor[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    bool showMarkers = true;
    float markerColor[4] = {1.0f, 1.0f, 1.0f, 0.5f};
    bool showLabel = true;
    bool showMarkerLabel = false;
    bool showAxis = false;
    bool showTrackingColor = false;

private:
    friend class SkeletonRecordIo;

    // A new bone of the right kind for type, owned by this skeleton, appended
    // to the set and linked to its parent's bone (through the readers' lookup,
    // so hand-only fingers hang from bone 1).
    CBone* AppendBone(int type, int parentType, const CVector3& offset, bool finger);
    // The root's matrix and then its children's, recursively.
    void RebuildRootMatrices();
    // Deletes every bone and empties the marker list.
    void DeleteBones();
    // The readers' last steps: root matrices and markers, type defaults,
    // height, scale factors and both poses.
    void FinishRead();
};

}  // namespace SkeletonSolver
