#pragma once

// CRSkeletonSet: every skeleton of the skeleton solver in the 3D views: the
// body segments as pieces of one body model posed bone by bone, the bones as
// octahedral glyphs, the skeleton markers as spheres, optional local axes and
// the assign tool's marker lines; in the overlay the skeleton's name, marker
// names and the marker count of each selected bone while the assign tool is
// active. Picks bones and skeleton markers by ray and by rectangle.
//
// It keeps nothing of the skeletons: every call reads them through CDXApp.
// GUI thread only. Each skeleton is read while its skeletonLock and then its
// solved pose's lock are held (the order the solver takes them in), since the
// solver's threads write bones, track markers and the pose under them.

#include "render/CRenderable.h"
#include "render/DXVertexLayouts.h"

class CDXMesh;

namespace SkeletonSolver {
class CSkeleton;
class CBone;
}  // namespace SkeletonSolver

class CRSkeletonSet : public CRenderable {
public:
    // Resource id of the body model (resource folder "xfile").
    static constexpr int kBodyModelId = 210;
    // Picking modes.
    static constexpr int kPickBones = 0;
    static constexpr int kPickMarkers = 1;

    CRSkeletonSet() = default;
    ~CRSkeletonSet() override;

    int RenderableType() override { return 7; }
    void Render(CDXView* view, int pass) override;
    void RenderOverlay(CDXView* view) override;
    // mode (subKind) 0 picks bones by their body segment, 1 skeleton markers
    // within 0.02 m of the ray; index = skeleton, subIndex = bone or marker
    // index; the nearest wins. False with both -1 when nothing is hit.
    bool PickRay(const float origin[3], const float direction[3], bool subKind, int* index,
                 int* subIndex) override;
    // index and subIndex in: the cursor (skeleton, item) to start from; out:
    // the first bone joint (mode 0) or skeleton marker (mode 1) at or after it
    // inside all four planes, or -1.
    bool PickVolume(const float planes[4][4], bool subKind, int* index, int* subIndex) override;

    // Loads the body model (scaled to 1.75 m), fills the bind matrices, makes
    // the sphere, the white colour texture and the bone glyph. False when the
    // model, the sphere or the texture cannot be made.
    bool Create();
    // The part of Create that needs no device: the body model from the
    // application's resources (scaled to 1.75 m, sorted by subset), the bind
    // matrices and the bone glyph. False when the model cannot be read.
    bool LoadBodyModel();

    // The body model's subset of a bone: the main segment (bone id - 1; the
    // hand of the 16-marker hand templates for their root), or with secondary
    // the joint piece (51 .. 65) of bone ids 2, 3, 4, 7, 8, 9, 11 .. 16,
    // 18 .. 20, else -1.
    static int SegmentSubset(int typeCode, int boneId, bool secondary);
    // The segment colour of a bone by the selection and tracking-colour rules
    // (alpha not yet adjusted for the view).
    static void SegmentColour(const SkeletonSolver::CSkeleton& skeleton, const SkeletonSolver::CBone& bone,
                              const float base[4], float out[4]);

    CDXMesh* BodyMesh = nullptr;
    // Entry i (1 .. 51): model space to the local frame of bone id i.
    float BindMatrices[52][16] = {};
    CDXMesh* SphereMesh = nullptr;
    DXMeshVertex BoneGlyph[48] = {};

private:
    void RenderSkeleton(CDXView* view, SkeletonSolver::CSkeleton& skeleton);
    void OverlaySkeleton(CDXView* view, SkeletonSolver::CSkeleton& skeleton, bool assigning);
    void DrawSegments(CDXView* view, SkeletonSolver::CSkeleton& skeleton, float scale);
    void DrawBones(CDXView* view, SkeletonSolver::CSkeleton& skeleton, float scale);
    void DrawMarkers(SkeletonSolver::CSkeleton& skeleton);
    void DrawAssignLines(SkeletonSolver::CSkeleton& skeleton);
    void DrawAxes(SkeletonSolver::CSkeleton& skeleton);
    void FillBindMatrices();
    void FillBoneGlyph();
};
