/*
 * Draws visible skeletons as body segments, bones, markers, helper lines and labels, and finds
 * their parts by ray or by four planes. Create loads the body mesh and fills the bind matrices and
 * the bone glyph, on which drawing and ray picking depend. Render, RenderOverlay and the two
 * picking methods lock one skeleton at a time; the methods that draw a single skeleton take that
 * lock as held. Bones are placed by the skeleton's solved pose, and a bone that the pose lacks is
 * skipped.
 */
#include "render/CRSkeletonSet.h"

#include "core/Matrix4x4.h"
#include "render/C3DView.h"
#include "render/CDXApp.h"
#include "render/CDXFont.h"
#include "render/CDXMesh.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"
#include "render/MeshFile.h"
#include "render/RayPicking.h"
#include "render/RenderConstants.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/ScopedLock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using SkeletonSolver::CBone;
using SkeletonSolver::CSkeleton;
using SkeletonSolver::CTrackMarker;
using SkeletonSolver::ScopedLock;

namespace {

constexpr float kGrey[4] = {0.5f, 0.5f, 0.5f, 1};
constexpr float kDegrees = 3.14159265358979f / 180.0f;

// Inverse bind pose of a bone id: translation, scale, then the turns a about
// x and b about y (degrees).
struct BindRow {
    int id;
    float t[3], s[3], a, b;
};
// Each row carries its own id, so the order is free (10 stands before 7). The rows stop at 36;
// FillBindMatrices derives 37 to 51 from 22 to 36.
constexpr BindRow kBindRows[] = {
    {1, {0, -0.93f, 0.005f}, {1, 1, 1}, 0, 0},         {2, {0, -1.01f, 0.005f}, {1, 1, 1}, 0, 0},
    {3, {0, -1.24f, 0.005f}, {1, 1, 1}, 0, 0},         {4, {0, -1.46f, 0.005f}, {1, 1.1f, 1}, -10, 0},
    {5, {0, -1.54f, -0.02f}, {1, 1, 1}, 0, 0},         {6, {0, -1.46f, 0.005f}, {1.05f, 1, 1}, 0, 0},
    {10, {0, -1.46f, 0.005f}, {1.05f, 1, 1}, 0, 0},    {7, {0.165f, -1.46f, 0.005f}, {1.1f, 1, 1}, 0, 0},
    {8, {0.42f, -1.46f, 0.005f}, {1, 1, 1}, 0, 0},     {9, {0.69f, -1.46f, 0.005f}, {0.9f, 1, 1}, 0, 0},
    {11, {-0.165f, -1.46f, 0.005f}, {1.1f, 1, 1}, 0, 0}, {12, {-0.42f, -1.46f, 0.005f}, {1, 1, 1}, 0, 0},
    {13, {-0.69f, -1.46f, 0.005f}, {0.9f, 1, 1}, 0, 0}, {14, {0.115f, -0.93f, 0.005f}, {1, 0.95f, 1}, 0, 0},
    {15, {0.115f, -0.49f, 0.005f}, {1, 1.04f, 1}, 0, 0}, {16, {0.115f, -0.08f, 0.005f}, {1, 1, 1.1f}, 0, 0},
    {17, {0.115f, -0.02f, -0.13f}, {1, 1, 1.1f}, 0, 0}, {18, {-0.115f, -0.93f, 0.005f}, {1, 0.95f, 1}, 0, 0},
    {19, {-0.115f, -0.49f, 0.005f}, {1, 1.04f, 1}, 0, 0}, {20, {-0.115f, -0.08f, 0.005f}, {1, 1, 1.1f}, 0, 0},
    {21, {-0.115f, -0.02f, -0.13f}, {1, 1, 1.1f}, 0, 0}, {22, {0.71f, -1.44f, -0.04f}, {1, 1, 1}, 0, 0},
    {23, {0.74f, -1.445f, -0.048f}, {1, 1, 1}, 0, -5}, {24, {0.77f, -1.445f, -0.051f}, {1, 1, 1}, 0, 0},
    {25, {0.775f, -1.46f, -0.033f}, {1.1f, 1, 1}, 0, 0}, {26, {0.82f, -1.46f, -0.033f}, {0.9f, 1, 1}, 0, -2},
    {27, {0.85f, -1.46f, -0.034f}, {1, 1, 1}, 0, -2},  {28, {0.775f, -1.465f, -0.009f}, {1, 1, 1}, 0, 0},
    {29, {0.83f, -1.465f, -0.009f}, {1, 1, 1}, 0, 0},  {30, {0.86f, -1.465f, -0.01f}, {1, 1, 1}, 0, 0},
    {31, {0.78f, -1.462f, 0.014f}, {1, 1, 1}, 0, 0},   {32, {0.83f, -1.462f, 0.014f}, {1, 1, 1}, 0, 0},
    {33, {0.855f, -1.462f, 0.014f}, {1, 1, 1}, 0, 0},  {34, {0.78f, -1.455f, 0.037f}, {1.1f, 1, 1}, 0, 0},
    {35, {0.815f, -1.455f, 0.037f}, {1, 1, 1}, 0, 0},  {36, {0.835f, -1.455f, 0.037f}, {1, 1, 1}, 0, 0},
};

// For these type codes DrawSegments leaves the fingers to their own bones; for the others it draws
// them along with the hand.
bool IsFingerTemplate(int typeCode) {
    switch (typeCode) {
        case 16: case 59: case -57: case -49: case -48: case -16: return true;
        default: return false;
    }
}

void Identity(float m[16]) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void Scaling(float m[16], float x, float y, float z) {
    Identity(m);
    m[0] = x, m[5] = y, m[10] = z;
}

// The pose's world matrix of a bone, or null.
const float* PoseMatrix(CSkeleton& skeleton, int boneId) {
    // The matrix belongs to the solved pose, so the pointer should be used only while
    // SkeletonReadLock is held. Null means that the pose has no such bone, and callers then skip
    // it.
    const SkeletonSolver::CTransform* t = skeleton.SolvedPose()->FindTransform(boneId);
    return t ? t->matrix : nullptr;
}

// The skeleton's locks in the solver's order, for one skeleton's drawing or picking.
class SkeletonReadLock {
public:
    // Members are initialised in the order of their declaration and destroyed in reverse, so the
    // skeleton's lock is taken before the pose's and released after it. Swapping the two
    // declarations would swap the locking order.
    explicit SkeletonReadLock(CSkeleton& skeleton)
        : mSkeleton(skeleton.skeletonLock), mPose(skeleton.SolvedPose()->Lock()) {}

private:
    ScopedLock mSkeleton;
    ScopedLock mPose;
};

// A point exactly on a plane counts as inside.
bool InsidePlanes(const float planes[4][4], const float p[3]) {
    for (int k = 0; k < 4; ++k)
        if (planes[k][0] * p[0] + planes[k][1] * p[1] + planes[k][2] * p[2] + planes[k][3] < 0.0f) return false;
    return true;
}

// The marker's offset is in its bone's frame; the bone's pose matrix takes it to world space.
void MarkerWorld(float out[3], const CTrackMarker& marker, const float* pose) {
    const float offset[3] = {marker.offset.x, marker.offset.y, marker.offset.z};
    TransformPoint4x4(out, offset, pose);
}

// An untracked skeleton's pose is a rest pose, not where the subject is: it
// is drawn only while selected (its markers being assigned, say).
bool Drawn(const CSkeleton& skeleton) { return skeleton.tracked || skeleton.selected; }

// A white rectangle 2 pixels larger on each side lies under the grey one and shows as a frame.
// QRect includes its second point, hence the - 1.
void DrawBoxedText(CDXFont* font, const char* text, int left, int top, int right, int bottom) {
    DrawRectangle(left - 2, top - 2, right + 2, bottom + 2, false, kWhite, true, kWhite);
    DrawRectangle(left, top, right, bottom, false, kWhite, true, kGrey);
    QRect rect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    font->DrawText(QString::fromLatin1(text), &rect, kDtCenter | kDtVCenter | kDtSingleLine, 0xFFFFFFFFu);
}

}  // namespace

CRSkeletonSet::~CRSkeletonSet() {
    if (BodyMesh) BodyMesh->Release();
    if (SphereMesh) SphereMesh->Release();
}

// Mesh subsets count from 0 and bone ids from 1: bone 4 has the primary subset 3. Its secondary
// subset is 53, as 4 stands at index 2 of the list that starts at 51. A bone outside that list has
// no secondary subset and gives -1, which callers must test before drawing.
int CRSkeletonSet::SegmentSubset(int typeCode, int boneId, bool secondary) {
    if (secondary) {
        static constexpr int kIds[15] = {2, 3, 4, 7, 8, 9, 11, 12, 13, 14, 15, 16, 18, 19, 20};
        for (int i = 0; i < 15; ++i)
            if (kIds[i] == boneId) return 51 + i;
        return -1;
    }
    // For these two type codes bone 1 borrows another bone's subset: 12 is that of bone 13 and 8
    // that of bone 9. Callers index BindMatrices with the subset + 1, so the bind matrix changes
    // along with it.
    if (boneId == 1 && typeCode == -16) return 12;
    if (boneId == 1 && typeCode == 16) return 8;
    return boneId - 1;
}

// The array is indexed by bone id, and entry 0 stays zero because ids start at 1.
void CRSkeletonSet::FillBindMatrices() {
    std::memset(BindMatrices, 0, sizeof(BindMatrices));
    auto fill = [this](const BindRow& row, int id, float sign) {
        float t[16], s[16], rx[16], ry[16], m[16];
        Identity(t);
        // The translation comes first and brings the joint to the origin, so the scale and the
        // turns that follow leave the joint in place. For bone 4 a mesh point at height 1.46 moves
        // to 0 and stays there under the y scale of 1.1, while one at 1.56 moves to 0.10 and then
        // 0.11 before the turn.
        t[12] = sign * row.t[0], t[13] = row.t[1], t[14] = row.t[2];
        Scaling(s, row.s[0], row.s[1], row.s[2]);
        MakeRotationX4x4(rx, row.a * kDegrees);
        MakeRotationY4x4(ry, row.b * kDegrees);
        MultiplyMatrix4x4(m, t, s);
        // m is input and output at once, which the multiply routine has to allow.
        MultiplyMatrix4x4(m, m, rx);
        MultiplyMatrix4x4(BindMatrices[id], m, ry);
    };
    // Row 22 with x 0.71 fills bone 22 and, with the sign turned, bone 37 at x -0.71.
    for (const BindRow& row : kBindRows) {
        fill(row, row.id, 1.0f);
        // The right hand's fingers are the left's with x negated.
        if (row.id >= 22) fill(row, row.id + 15, -1.0f);
    }
}

// The 48 vertices hold three shapes that DrawBones picks by offset: 8 triangles of an octahedron
// with radius 0.02, 4 that widen from its lower tip to a square at y -0.04, and 4 from vertex 36
// on that form the pyramid stretched along the bone. Reordering the triangles would break those
// offsets.
void CRSkeletonSet::FillBoneGlyph() {
    constexpr float r = 0.02f, q = 0.016f, y = -0.04f;
    struct Tri {
        float a[3], b[3], c[3], n[3];
    };
    const Tri tris[16] = {
        {{0, r, 0}, {r, 0, 0}, {0, 0, -r}, {1, 0.5f, -1}},    {{0, r, 0}, {0, 0, -r}, {-r, 0, 0}, {-1, 0.5f, -1}},
        {{0, r, 0}, {-r, 0, 0}, {0, 0, r}, {-1, 0.5f, 1}},    {{0, r, 0}, {0, 0, r}, {r, 0, 0}, {1, 0.5f, 1}},
        {{0, -r, 0}, {r, 0, 0}, {0, 0, r}, {1, -0.5f, 1}},    {{0, -r, 0}, {0, 0, r}, {-r, 0, 0}, {-1, -0.5f, 1}},
        {{0, -r, 0}, {-r, 0, 0}, {0, 0, -r}, {-1, -0.5f, -1}}, {{0, -r, 0}, {0, 0, -r}, {r, 0, 0}, {1, -0.5f, -1}},
        {{0, -r, 0}, {q, y, 0}, {0, y, -q}, {1, 0.5f, -1}},   {{0, -r, 0}, {0, y, -q}, {-q, y, 0}, {-1, 0.5f, -1}},
        {{0, -r, 0}, {-q, y, 0}, {0, y, q}, {-1, 0.5f, 1}},   {{0, -r, 0}, {0, y, q}, {q, y, 0}, {1, 0.5f, 1}},
        {{0, -r, 0}, {q, 0, 0}, {0, 0, q}, {1, -0.5f, 1}},    {{0, -r, 0}, {0, 0, q}, {-q, 0, 0}, {-1, -0.5f, 1}},
        {{0, -r, 0}, {-q, 0, 0}, {0, 0, -q}, {-1, -0.5f, -1}}, {{0, -r, 0}, {0, 0, -q}, {q, 0, 0}, {1, -0.5f, -1}},
    };
    for (int t = 0; t < 16; ++t) {
        const float* n = tris[t].n;
        // The table's normals are not of unit length: (1, 0.5, -1) has length 1.5 and becomes
        // (0.667, 0.333, -0.667). The three corners share one normal, so the faces look flat.
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const float* corners[3] = {tris[t].a, tris[t].b, tris[t].c};
        for (int k = 0; k < 3; ++k)
            BoneGlyph[3 * t + k] = {corners[k][0], corners[k][1], corners[k][2], n[0] / length, n[1] / length,
                                    n[2] / length, 0, 0};
    }
}

bool CRSkeletonSet::LoadBodyModel() {
    if (BodyMesh) BodyMesh->Release();
    CDXApp* app = CDXApp::Instance();
    // Without an application the model is looked for under the built-in resource path.
    const QString folder = app ? app->ResourceInstance() : QStringLiteral(":/rcdata");
    BodyMesh = LoadMeshFile(folder + QStringLiteral("/xfile/%1").arg(kBodyModelId), nullptr);
    if (BodyMesh == nullptr) return false;
    BodyMesh->SortFacesByAttribute();
    // The translations in kBindRows are fixed lengths, so the mesh must first be brought to the
    // one height they fit.
    ScaleMeshToHeight(BodyMesh, 1.75f);
    FillBindMatrices();
    FillBoneGlyph();
    return true;
}

bool CRSkeletonSet::Create() {
    if (SphereMesh) SphereMesh->Release();
    // LoadBodyModel can fail and end Create here, so the pointer must not be left on the released
    // sphere, which the destructor would release again.
    SphereMesh = nullptr;
    if (!LoadBodyModel()) return false;
    SphereMesh = CDXMesh::CreateSphere(0.5f, 16, 10);
    if (SphereMesh == nullptr) return false;
    Colour = 0xFFFFFFFFu;
    if (ColourTexture) ColourTexture->Release();
    ColourTexture = nullptr;
    return CreateColourTexture(Device(), 16, 16, Colour, &ColourTexture);
}

// The first rule that applies wins: yellow for a selected bone of a selected skeleton, then the
// tracking colours if they are switched on, then base. out is filled from base at the start, so
// the paths that return early or set just some channels still give a complete colour.
void CRSkeletonSet::SegmentColour(const CSkeleton& skeleton, const CBone& bone, const float base[4], float out[4]) {
    std::memcpy(out, base, 4 * sizeof(float));
    if (skeleton.selected && bone.selected) {
        std::memcpy(out, kYellow, sizeof(kYellow));
        return;
    }
    if (!skeleton.showTrackingColor) return;
    // A positive counter means that the bone is tracked, and the solve stage picks the colour; a
    // stage not listed keeps base. From 0 downwards the bone is lost: 0 gives red 0.99, -49 gives
    // 0.5, and -99 or less gives black. That branch keeps the alpha of base, while the stage
    // colours set it to 1.
    if (bone.trackCounter > 0) {
        float rgb[3];
        switch (bone.solveStage) {
            case 2: rgb[0] = 0, rgb[1] = 1, rgb[2] = 0; break;
            case 3: rgb[0] = 0.5f, rgb[1] = 0.5f, rgb[2] = 1; break;
            case 4: rgb[0] = 1, rgb[1] = 1, rgb[2] = 0; break;
            case 5: case 6: rgb[0] = 0, rgb[1] = 1, rgb[2] = 1; break;
            case 7: rgb[0] = 1, rgb[1] = 0.5f, rgb[2] = 1; break;
            case 8: rgb[0] = 1, rgb[1] = 0.5f, rgb[2] = 0; break;
            default: return;
        }
        out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2], out[3] = 1;
        return;
    }
    // Red fading to black over 99 lost frames.
    out[0] = std::max(0.0f, static_cast<float>(bone.trackCounter + 99) / 100.0f);
    out[1] = out[2] = 0;
}

void CRSkeletonSet::Render(CDXView* view, int pass) {
    CDXApp* app = CDXApp::Instance();
    if (pass != 0 || app == nullptr || BodyMesh == nullptr || CDXEngine::Instance() == nullptr) return;
    const int count = app->SkeletonCount();
    for (int i = 0; i < count; ++i) {
        CSkeleton* skeleton = app->GetSkeleton(i);
        if (skeleton == nullptr || !skeleton->visible) continue;
        // Taken before Drawn, which reads the skeleton's state, and released at the end of each
        // pass of the loop, so two skeletons are not locked together.
        SkeletonReadLock lock(*skeleton);
        if (!Drawn(*skeleton)) continue;
        RenderSkeleton(view, *skeleton);
    }
}

void CRSkeletonSet::RenderSkeleton(CDXView* view, CSkeleton& skeleton) {
    // The body is scaled by height in proportion to 1.8: a skeleton of height 1.62 gets 0.9.
    const float c = skeleton.height / 1.8f;
    if (skeleton.showSegments) DrawSegments(view, skeleton, c);
    if (skeleton.showBones) DrawBones(view, skeleton, c);
    if (skeleton.showMarkers) DrawMarkers(skeleton);
    CDXApp* app = CDXApp::Instance();
    // Tool type 4 is the same value that RenderOverlay tests for its marker counts, so lines and
    // counts appear together.
    if (skeleton.selected && app->ActiveTool() && app->ActiveTool()->ToolType() == 4) DrawAssignLines(skeleton);
    if (skeleton.showAxis) DrawAxes(skeleton);
}

void CRSkeletonSet::DrawSegments(CDXView* view, CSkeleton& skeleton, float scale) {
    CDXEngine* engine = CDXEngine::Instance();
    // Rim lighting has its own technique, and its parameters are set just when that technique is
    // chosen.
    const bool rim = skeleton.rimLightIntensity > 0;
    engine->SetTechnique(rim ? 5 : 2);
    engine->BeginEffect();
    engine->SetStageTexture(0, ColourTexture);
    engine->SetCullMode(DXCull::None);
    DXMaterial material = {};
    std::memcpy(material.specular, skeleton.specularColor, 3 * sizeof(float));
    material.specular[3] = 1;
    material.power = skeleton.specularPower;
    if (rim) {
        const float parameters[3] = {skeleton.rimLightIntensity, skeleton.rimLightStart, skeleton.rimLightEnd};
        engine->SetRimLight(parameters, skeleton.rimLightColor);
    }
    const bool fingersFollowHands = !IsFingerTemplate(skeleton.typeCode);
    for (int j = 0; j < skeleton.bones.GetSize(); ++j) {
        const CBone& bone = *skeleton.bones[j];
        const float* pose = PoseMatrix(skeleton, bone.typeId);
        if (pose == nullptr) continue;
        // Copies the complete colour afresh for each bone, which also undoes the darkening that
        // the previous bone's secondary part applied to material.diffuse.
        SegmentColour(skeleton, bone, skeleton.segmentColor, material.diffuse);
        // Pickable skeletons fade to 0.3 unless the view selects skeletons; the others keep the
        // alpha of their own colour.
        if (skeleton.pickable) material.diffuse[3] = view->SelectSkeletons ? 1.0f : 0.3f;
        engine->SetMaterial(material, false);
        const int s = SegmentSubset(skeleton.typeCode, bone.typeId, false);
        float m[16], scaling[16], world[16];
        Scaling(scaling, scale, scale, scale);
        // With row vectors the leftmost matrix acts first, so a mesh point goes through the bind
        // matrix, the bone's segment scale, the body scale and then the pose. The scales must come
        // after the bind matrix, which puts the joint at the origin; otherwise they would move the
        // joint as well.
        MultiplyMatrix4x4(m, bone.segmentScale, scaling);
        // BindMatrices covers ids 1 to 51, and other bones go without. Bone 7 has s = 6 and uses
        // entry 7; bone 1 with type code 16 has s = 8 and uses entry 9.
        if (bone.typeId >= 1 && bone.typeId <= 51) MultiplyMatrix4x4(m, BindMatrices[s + 1], m);
        MultiplyMatrix4x4(world, m, pose);
        engine->SetWorldTransform(world, true);
        BodyMesh->DrawSubset(s);
        // The 15 finger subsets are drawn with the hand's world matrix still set, so they move
        // rigidly with it. Bone 9 draws ids 22 to 36, which are subsets 21 to 35, and bone 13
        // draws ids 37 to 51, which are subsets 36 to 50.
        if (fingersFollowHands && (bone.typeId == 9 || bone.typeId == 13)) {
            const int first = bone.typeId == 9 ? 22 : 37;
            for (int id = first; id < first + 15; ++id) BodyMesh->DrawSubset(id - 1);
        }
        const int u = SegmentSubset(skeleton.typeCode, bone.typeId, true);
        if (u >= 0) {
            // The secondary part has 70% of the bone's colour and the same alpha, which sets it
            // off from the primary part.
            for (int k = 0; k < 3; ++k) material.diffuse[k] *= 0.7f;
            engine->SetMaterial(material, true);
            BodyMesh->DrawSubset(u);
        }
    }
    engine->SetCullMode(DXCull::CounterClockwise);
    engine->SetStageTexture(0, nullptr);
    engine->EndEffect();
}

void CRSkeletonSet::DrawBones(CDXView* view, CSkeleton& skeleton, float scale) {
    CDXEngine* engine = CDXEngine::Instance();
    engine->SetTechnique(1);
    engine->BeginEffect();
    engine->SetStageTexture(0, ColourTexture);
    const bool throughBody = skeleton.showSegments;
    // With the body drawn as well, the bones would be hidden inside it, so they are drawn without
    // the depth test.
    if (throughBody) engine->SetDepthTest(false);
    for (int j = 0; j < skeleton.bones.GetSize(); ++j) {
        const CBone& bone = *skeleton.bones[j];
        const float* pose = PoseMatrix(skeleton, bone.typeId);
        if (pose == nullptr) continue;
        float colour[4];
        SegmentColour(skeleton, bone, skeleton.boneColor, colour);
        colour[3] = view->SelectSkeletons ? 1.0f : 0.3f;
        engine->SetMaterialDiffuse(colour, false);
        const int children = bone.children.GetSize();
        // A bone gets one glyph per child. A bone without children still passes once, with child
        // null, and takes a fixed direction from the switch.
        for (int k = 0; k < std::max(children, 1); ++k) {
            const CBone* child = children > 0 ? bone.children[k] : nullptr;
            CVector3 d;
            // d is the offset in this bone's own frame, as the bone's pose is applied after it.
            // The solved offset is preferred; the child's stored position stands in when the pose
            // has no entry for it.
            if (child != nullptr) {
                const SkeletonSolver::CTransform* t = skeleton.SolvedPose()->FindTransform(child->typeId);
                d = t ? t->position : child->position;
            } else {
                switch (bone.typeId) {
                    case 5: d = CVector3(0, 0.25f, 0); break;
                    case 9: d = CVector3(-0.1f, 0, 0); break;
                    case 13: d = CVector3(0.1f, 0, 0); break;
                    case 16: case 20: d = CVector3(0, -0.05f, 0.25f); break;
                    case 17: case 21: d = CVector3(0, 0, 0.09f); break;
                    case 24: case 27: case 30: case 33: case 36: d = CVector3(-0.03f, 0, 0); break;
                    case 39: case 42: case 45: case 48: case 51: d = CVector3(0.03f, 0, 0); break;
                    default: break;
                }
                // The end offsets in the switch are fixed lengths and need the body scale; offsets
                // of real children do not pass through here.
                d = CVector3(d.x * scale, d.y * scale, d.z * scale);
            }
            // A glyph is half size when either end belongs to a finger, so the link from a hand to
            // a finger is small too.
            const bool small = bone.IsFinger() || (child != nullptr && child->IsFinger());
            float s[16], r[16], sr[16], world[16];
            const float glyphScale = small ? 0.5f : 1.0f;
            Scaling(s, glyphScale, glyphScale, glyphScale);
            Quaternion q;
            // The glyph points down its own -y axis, so this is the turn that aims it at d.
            QuaternionFromVectors(q, CVector3(0, -1, 0), d, nullptr);
            QuaternionToMatrix4x4(r, q);
            MultiplyMatrix4x4(sr, s, r);
            MultiplyMatrix4x4(world, sr, pose);
            engine->SetWorldTransform(world, true);
            // Between fingers, and at a fingertip, just the octahedron's 8 triangles are drawn;
            // other links add the 4 widening ones and the stretched pyramid.
            const bool fingersOnly = bone.IsFinger() && (child == nullptr || child->IsFinger());
            engine->DrawPrimitiveUP(DXPrimitive::TriangleList, fingersOnly ? 8 : 12, BoneGlyph, sizeof(DXMeshVertex));
            if (fingersOnly) continue;
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // The head of the glyph takes 0.04 and the pyramid is 0.02 long. For a length of 0.4
            // the factor is 0.36 / 0.02 = 18, so the pyramid becomes 0.36 long and ends at 0.4, on
            // the child's joint. Half-size glyphs double the factor because sr halves the length
            // again.
            float w = std::max(0.0f, length - 0.04f) / 0.02f;
            if (small) w *= 2;
            float stretch[16], shift[16], m[16];
            // A factor below 1 would squash the pyramid on short bones, so it keeps at least its
            // own length. The stretch is applied before the shift, since the other way round the
            // shift of 0.04 would be stretched too.
            Scaling(stretch, 1, std::max(1.0f, w), 1);
            Identity(shift);
            shift[13] = -0.04f;
            MultiplyMatrix4x4(m, stretch, shift);
            MultiplyMatrix4x4(m, m, sr);
            MultiplyMatrix4x4(world, m, pose);
            engine->SetWorldTransform(world, true);
            engine->DrawPrimitiveUP(DXPrimitive::TriangleList, 4, BoneGlyph + 36, sizeof(DXMeshVertex));
        }
    }
    engine->SetStageTexture(0, nullptr);
    engine->EndEffect();
    // DrawMarkers does not set the depth test itself, so without this the markers drawn next would
    // show through the body.
    if (throughBody) engine->SetDepthTest(true);
}

void CRSkeletonSet::DrawMarkers(CSkeleton& skeleton) {
    CDXEngine* engine = CDXEngine::Instance();
    engine->SetTechnique(1);
    engine->BeginEffect();
    engine->SetStageTexture(0, ColourTexture);
    // Null stands for a skeleton that is learning, whose markers turn red whatever its own marker
    // colour is. A selected marker is yellow in both cases.
    const float* colour = skeleton.learning ? static_cast<const float*>(nullptr) : skeleton.markerColor;
    constexpr float kLearningRed[4] = {1, 0, 0, 1};
    if (colour == nullptr) colour = kLearningRed;
    for (int j = 0; j < skeleton.bones.GetSize(); ++j) {
        const CBone& bone = *skeleton.bones[j];
        const float* pose = PoseMatrix(skeleton, bone.typeId);
        if (pose == nullptr) continue;
        for (int k = 0; k < bone.trackMarkers.GetSize(); ++k) {
            const CTrackMarker& marker = *bone.trackMarkers[k];
            engine->SetMaterialDiffuse(marker.selected ? kYellow : colour, false);
            float p[3];
            // The drawn position is computed from the offset and the current pose, whereas the
            // labels and the picking methods read the marker's worldPosition.
            MarkerWorld(p, marker, pose);
            // The unit sphere is scaled to 0.03, a fixed size that does not follow the skeleton's
            // height.
            const float world[16] = {0.03f, 0, 0, 0, 0, 0.03f, 0, 0, 0, 0, 0.03f, 0, p[0], p[1], p[2], 1};
            engine->SetWorldTransform(world, true);
            SphereMesh->DrawSubset(0);
        }
    }
    engine->SetStageTexture(0, nullptr);
    engine->EndEffect();
}

void CRSkeletonSet::DrawAssignLines(CSkeleton& skeleton) {
    CDXEngine* engine = CDXEngine::Instance();
    engine->SetTechnique(24);
    engine->BeginEffect();
    // The lines run from markers to joints inside the body and would be hidden by it under the
    // depth test.
    engine->SetDepthTest(false);
    engine->SetWorldTransform(World, true);
    for (int j = 0; j < skeleton.bones.GetSize(); ++j) {
        const CBone& bone = *skeleton.bones[j];
        const float* pose = PoseMatrix(skeleton, bone.typeId);
        if (!bone.selected || pose == nullptr) continue;
        for (int k = 0; k < bone.trackMarkers.GetSize(); ++k) {
            float p[3];
            MarkerWorld(p, *bone.trackMarkers[k], pose);
            // Each line goes from the marker to the bone's joint, the translation row of its pose,
            // and its green fades from 0.6 to 0 on the way. Both points are already in world
            // space.
            const DXColourVertex line[2] = {{p[0], p[1], p[2], 0, 0.6f, 0.9f, 1},
                                            {pose[12], pose[13], pose[14], 0, 0, 0.9f, 1}};
            engine->DrawPrimitiveUP(DXPrimitive::LineList, 1, line, sizeof(DXColourVertex));
        }
    }
    engine->SetDepthTest(true);
    engine->EndEffect();
}

void CRSkeletonSet::DrawAxes(CSkeleton& skeleton) {
    CDXEngine* engine = CDXEngine::Instance();
    engine->SetTechnique(24);
    engine->BeginEffect();
    engine->SetDepthTest(false);
    engine->SetWorldTransform(World, true);
    for (int j = 0; j < skeleton.bones.GetSize(); ++j) {
        const float* pose = PoseMatrix(skeleton, skeleton.bones[j]->typeId);
        if (pose == nullptr) continue;
        DXColourVertex lines[6];
        for (int axis = 0; axis < 3; ++axis) {
            float tip[3] = {0, 0, 0}, end[3];
            // A point 0.1 along one axis of the bone's frame is taken to world space and joined to
            // the joint. Setting the same index of the colour makes x red, y green and z blue.
            tip[axis] = 0.1f;
            TransformPoint4x4(end, tip, pose);
            float rgba[4] = {0, 0, 0, 1};
            rgba[axis] = 1;
            lines[2 * axis] = {pose[12], pose[13], pose[14], rgba[0], rgba[1], rgba[2], 1};
            lines[2 * axis + 1] = {end[0], end[1], end[2], rgba[0], rgba[1], rgba[2], 1};
        }
        engine->DrawPrimitiveUP(DXPrimitive::LineList, 3, lines, sizeof(DXColourVertex));
    }
    engine->SetDepthTest(true);
    engine->EndEffect();
}

void CRSkeletonSet::RenderOverlay(CDXView* view) {
    CDXEngine* engine = CDXEngine::Instance();
    CDXApp* app = CDXApp::Instance();
    // OverlaySkeleton uses Font(0) without testing it, so this check must stay ahead of the loop.
    if (engine == nullptr || app == nullptr || engine->Font(0) == nullptr) return;
    const bool assigning = app->ActiveTool() && app->ActiveTool()->ToolType() == 4;
    engine->SetTechnique(52);
    engine->BeginEffect();
    const int count = app->SkeletonCount();
    for (int i = 0; i < count; ++i) {
        CSkeleton* skeleton = app->GetSkeleton(i);
        if (skeleton == nullptr || !skeleton->visible) continue;
        SkeletonReadLock lock(*skeleton);
        if (!Drawn(*skeleton)) continue;
        OverlaySkeleton(view, *skeleton, assigning);
    }
    engine->EndEffect();
}

void CRSkeletonSet::OverlaySkeleton(CDXView* view, CSkeleton& skeleton, bool assigning) {
    const C3DView& camera = view->Camera();
    CDXFont* font = CDXEngine::Instance()->Font(0);
    const DXTextMetrics metrics = font->Metrics();
    // The name hangs on bone 5; a skeleton without it, or without its pose, gets no name label.
    const CBone* head = skeleton.bones.FindBone(5);
    const float* headPose = head ? PoseMatrix(skeleton, head->typeId) : nullptr;
    float s[2];
    if (skeleton.showLabel && headPose != nullptr) {
        // The offset is in the head's frame, so the anchor tilts with the head.
        const float up[3] = {0, 0.3f, 0};
        float anchor[3];
        TransformPoint4x4(anchor, up, headPose);
        if (camera.WorldToScreen(s, anchor)) {
            const float dx = anchor[0] - camera.Eye[0], dy = anchor[1] - camera.Eye[1], dz = anchor[2] - camera.Eye[2];
            // The label is raised further when the skeleton is near: 20 pixels at a distance of 3
            // and 60 at 1 or less. The minimum also covers a distance of 0, where the quotient is
            // infinite.
            const float lift = std::min(60.0f, 60.0f / std::sqrt(dx * dx + dy * dy + dz * dz));
            const QString name = QString::fromLatin1(skeleton.name);
            QRect measured(0, 0, static_cast<int>(std::strlen(skeleton.name)) * metrics.averageCharWidth + 5,
                           metrics.height + 5);
            // With kDtCalcRect the call measures the text and adjusts the rectangle instead of
            // drawing, so the box below fits the real text and not the estimate from the average
            // width.
            font->DrawText(name, &measured, kDtCalcRect | kDtCenter | kDtSingleLine, 0xFFFFFFFFu);
            // Both are half sizes around the centre (sx, sy): a measured width of 96 gives halfL =
            // 50. halfM also serves as the radius of the round ends.
            const int halfL = (measured.width() + 4) / 2, halfM = measured.height() / 2;
            // Fewer than five tracked bones dim the label: the blue drops from 1 / 2.5 = 0.4 to 1
            // / 3.5, about 0.29, and the text turns grey.
            const bool weak = skeleton.TrackedBoneCount(false) < 5;
            const float k = weak ? 3.5f : 2.5f;
            const float box[4] = {0, 0, 1.0f / k, 1};
            const float text[4] = {0.45f, 0.45f, 0.45f, 1};
            const float sx = s[0], sy = s[1] - lift;
            DrawRectangle(sx - halfL, sy - halfM, sx + halfL, sy + halfM, false, box, true, box);
            // Half circles at the left and right edges turn the rectangle into a pill; they use
            // the same colour so that no seam shows.
            DrawHalfCircle(true, sx - halfL, sy, static_cast<float>(halfM), false, box, true, box);
            DrawHalfCircle(false, sx + halfL, sy, static_cast<float>(halfM), false, box, true, box);
            QRect rect(QPoint(static_cast<int>(sx - halfL + 1), static_cast<int>(sy - halfM)),
                       QPoint(static_cast<int>(sx + halfL) - 1, static_cast<int>(sy + halfM) - 1));
            font->DrawText(name, &rect, kDtCenter | kDtVCenter | kDtSingleLine,
                           weak ? PackColour(text) : 0xFFFFFFFFu);
        }
    }
    if (skeleton.showMarkerLabel) {
        for (int j = 0; j < skeleton.bones.GetSize(); ++j) {
            const CBone& bone = *skeleton.bones[j];
            const float* pose = PoseMatrix(skeleton, bone.typeId);
            if (pose == nullptr) continue;
            for (int k = 0; k < bone.trackMarkers.GetSize(); ++k) {
                const CTrackMarker& marker = *bone.trackMarkers[k];
                // A marker is named when it is selected itself or when its bone is, which keeps
                // the view readable.
                if (!bone.selected && !marker.selected) continue;
                const float p[3] = {marker.worldPosition.x, marker.worldPosition.y, marker.worldPosition.z};
                // A second point 0.025 to the side gives the marker's size in pixels at this
                // distance, and the label starts that far out plus 2.
                const float side[3] = {p[0] + 0.025f, p[1], p[2]};
                float s2[2];
                if (!camera.WorldToScreen(s, p)) continue;
                camera.WorldToScreen(s2, side);
                const float r = std::hypot(s2[0] - s[0], s2[1] - s[1]);
                char name[50];
                marker.GetQualifiedName(name, sizeof(name));
                const int length = static_cast<int>(std::strlen(name));
                DrawBoxedText(font, name, static_cast<int>(s[0] + r + 2), static_cast<int>(s[1] - 8),
                              static_cast<int>(s[0] + r + (length + 4) * metrics.averageCharWidth),
                              static_cast<int>(s[1] + 8));
            }
        }
    }
    if (skeleton.selected && assigning) {
        for (int j = 0; j < skeleton.bones.GetSize(); ++j) {
            const CBone& bone = *skeleton.bones[j];
            const float* pose = PoseMatrix(skeleton, bone.typeId);
            if (!bone.selected || pose == nullptr) continue;
            const float joint[3] = {pose[12], pose[13], pose[14]};
            if (!camera.WorldToScreen(s, joint)) continue;
            char text[16];
            std::snprintf(text, sizeof(text), "%d", bone.trackMarkers.GetSize());
            // Half the box width, with four characters of padding: a one-digit count at an average
            // width of 7 gives 35 / 2 = 17, so the box reaches 17 pixels to both sides of the
            // joint.
            const int e = ((static_cast<int>(std::strlen(text)) + 4) * metrics.averageCharWidth) / 2;
            DrawBoxedText(font, text, static_cast<int>(s[0]) - e, static_cast<int>(s[1] - 8),
                          static_cast<int>(s[0]) + e, static_cast<int>(s[1] + 8));
        }
    }
}

bool CRSkeletonSet::PickRay(const float origin[3], const float direction[3], bool subKind, int* index,
                            int* subIndex) {
    CDXApp* app = CDXApp::Instance();
    // On this path index and subIndex keep the caller's values, so the return value has to be
    // checked before they are used.
    if (app == nullptr || app->SkeletonCount() == 0) return false;
    *index = *subIndex = -1;
    // Holds a squared distance when markers are picked and a ray parameter when segments are. The
    // two never mix, because subKind is fixed for the whole call. The comparison is strict, so the
    // earlier of two equal hits stays.
    float best = 1000000.0f;
    const CVector3 o(origin[0], origin[1], origin[2]), u(direction[0], direction[1], direction[2]);
    const int count = app->SkeletonCount();
    for (int i = 0; i < count; ++i) {
        CSkeleton* skeleton = app->GetSkeleton(i);
        if (skeleton == nullptr || !skeleton->visible || !skeleton->pickable) continue;
        SkeletonReadLock lock(*skeleton);
        if (subKind) {
            if (!skeleton->showMarkers) continue;
            // subIndex is a position in the skeleton's own marker list, not in the list of a bone.
            for (int k = 0; k < skeleton->trackMarkers.GetSize(); ++k) {
                const CVector3& p = skeleton->trackMarkers[k]->worldPosition;
                // The limit is 0.02 squared, so a marker can be hit slightly outside its drawn
                // radius of 0.015.
                if (PointToLineDistanceSquared(p, o, u) > 0.0004f) continue;
                const float q = SquaredDistance3(p, o);
                if (q < best) {
                    best = q;
                    *index = i;
                    *subIndex = k;
                }
            }
            continue;
        }
        if (!skeleton->showSegments || BodyMesh == nullptr) continue;
        const float c = skeleton->height / 1.8f;
        for (int j = 0; j < skeleton->bones.GetSize(); ++j) {
            const CBone& bone = *skeleton->bones[j];
            const float* pose = PoseMatrix(*skeleton, bone.typeId);
            if (pose == nullptr || bone.typeId < 1 || bone.typeId > 51) continue;
            // The same remapping as in DrawSegments, so the triangles tested belong to the subset
            // that is shown for this bone.
            const int s = SegmentSubset(skeleton->typeCode, bone.typeId, false);
            // The segment as drawn, without its segment scale.
            float scaling[16], m[16], inverse[16];
            Scaling(scaling, c, c, c);
            MultiplyMatrix4x4(m, BindMatrices[s + 1], scaling);
            MultiplyMatrix4x4(m, m, pose);
            // Taking the ray into mesh space once per bone is cheaper than taking the mesh's
            // triangles to world space.
            InvertAffine4x4(inverse, m);
            // Two points are transformed and then subtracted, since a direction put through the
            // full matrix would pick up its translation.
            const float end[3] = {origin[0] + direction[0], origin[1] + direction[1], origin[2] + direction[2]};
            float localOrigin[3], localEnd[3];
            TransformPoint4x4(localOrigin, origin, inverse);
            TransformPoint4x4(localEnd, end, inverse);
            const float localDirection[3] = {localEnd[0] - localOrigin[0], localEnd[1] - localOrigin[1],
                                             localEnd[2] - localOrigin[2]};
            // The local direction is not of unit length, as the inverse undoes the scale. With a
            // body scale of 0.9, a bind scale of 1 and a unit direction, its length is 1.11 and dd
            // is 1.23. Dividing by dd below makes hits on differently scaled bones comparable.
            const float dd = localDirection[0] * localDirection[0] + localDirection[1] * localDirection[1] +
                             localDirection[2] * localDirection[2];
            // Written as a negation so that it rejects NaN as well as 0 before the division.
            if (!(dd > 0.0f)) continue;
            const auto& indices = BodyMesh->Indices();
            const auto& attributes = BodyMesh->Attributes();
            for (int f = 0; f < BodyMesh->NumFaces(); ++f) {
                // The mesh holds the whole body, so faces of other subsets are passed over;
                // testing them here would place them with the wrong bone's matrix.
                if (attributes[f] != static_cast<std::uint32_t>(s)) continue;
                float hit[3];
                if (!RayTriangleIntersect(hit, BodyMesh->Position(indices[3 * f]), BodyMesh->Position(indices[3 * f + 1]),
                                          BodyMesh->Position(indices[3 * f + 2]), localOrigin, localDirection))
                    continue;
                // The distance along the ray in world units: the local ray
                // spans one world unit per unit of its parameter.
                const float t = ((hit[0] - localOrigin[0]) * localDirection[0] +
                                 (hit[1] - localOrigin[1]) * localDirection[1] +
                                 (hit[2] - localOrigin[2]) * localDirection[2]) / dd;
                if (t < best) {
                    best = t;
                    *index = i;
                    *subIndex = j;
                }
            }
        }
    }
    return *index >= 0;
}

bool CRSkeletonSet::PickVolume(const float planes[4][4], bool subKind, int* index, int* subIndex) {
    CDXApp* app = CDXApp::Instance();
    if (app == nullptr || app->SkeletonCount() == 0) return false;
    // The search resumes at the pair passed in, and negative values count as 0. To go on after a
    // hit, pass the same skeleton with subIndex + 1. Both values must be read before they are
    // reset.
    const int startSkeleton = std::max(*index, 0);
    int item = std::max(*subIndex, 0);
    *index = *subIndex = -1;
    const int count = app->SkeletonCount();
    // The start item holds for the first skeleton alone, and the loop header clears it even when
    // the body continues early. Starting at (2, 5), skeleton 2 is searched from item 5 and
    // skeleton 3 from item 0.
    for (int i = startSkeleton; i < count; ++i, item = 0) {
        CSkeleton* skeleton = app->GetSkeleton(i);
        if (skeleton == nullptr || !skeleton->visible || !skeleton->pickable) continue;
        SkeletonReadLock lock(*skeleton);
        if (subKind) {
            if (!skeleton->showMarkers) continue;
            for (int k = item; k < skeleton->trackMarkers.GetSize(); ++k) {
                const CVector3& w = skeleton->trackMarkers[k]->worldPosition;
                const float p[3] = {w.x, w.y, w.z};
                if (InsidePlanes(planes, p)) {
                    *index = i;
                    *subIndex = k;
                    // The first hit ends the search, unlike in PickRay, which compares all hits;
                    // the lock is released by its destructor.
                    return true;
                }
            }
            continue;
        }
        // Shown bones are enough here, whereas PickRay needs shown segments because it tests the
        // body mesh.
        if (!skeleton->showSegments && !skeleton->showBones) continue;
        for (int j = item; j < skeleton->bones.GetSize(); ++j) {
            const float* pose = PoseMatrix(*skeleton, skeleton->bones[j]->typeId);
            // A bone is represented by its joint, the translation row of its pose, so a segment
            // that crosses the volume with its joint outside is not found.
            if (pose != nullptr && InsidePlanes(planes, pose + 12)) {
                *index = i;
                *subIndex = j;
                return true;
            }
        }
    }
    return false;
}
