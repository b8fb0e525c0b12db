/*
 * Tracks a linear wand in a single camera's view. Candidates collected for a frame go through a
 * trefoil selector, and the three markers it picks are passed to the solver, whose wand angle
 * decides whether the result counts as tracked. The selection stays in the candidate list, where
 * WandCentre reads it again. The settings can also be written to and read from a serializer.
 */
#include "camera/modules/cModuleLinearWand.h"

#include "camera/modules/cTrefoilSelector.h"
#include "core/cSerializer.h"

namespace CameraLibrary {

void LinearWandSettings::Write(Core::cSerializer& out) const {
    out.WriteByte(1);
    out.WriteBool(enabled);
    for (double v : {markerSpacing, wandLength, imagerWidth, imagerHeight, focalX, focalY,
                     principalX, principalY})
        out.WriteDouble(v);
    out.WriteInt(imageWidth);
    out.WriteInt(imageHeight);
    out.WriteDouble(maximumAngle);
}

// The stream carries no field names, so the order here must match Write exactly; a field added to
// one has to be added to the other at the same place.
void LinearWandSettings::Read(Core::cSerializer& in) {
    in.ReadByte();
    enabled = in.ReadBool();
    for (double* v : {&markerSpacing, &wandLength, &imagerWidth, &imagerHeight, &focalX, &focalY,
                      &principalX, &principalY})
        *v = in.ReadDouble();
    imageWidth = in.ReadInt();
    imageHeight = in.ReadInt();
    maximumAngle = in.ReadDouble();
}

cModuleLinearWand::cModuleLinearWand()
    : mSolver(std::make_unique<LinearWandSolver>()),
      mCandidates(std::make_unique<MarkerCandidateList>()) {
    mSettings.markerSpacing = kDefaultMarkerSpacing;
    mSettings.wandLength = kDefaultWandLength;
    auto selector = std::make_unique<Core::cTrefoilSelector>();
    selector->SetArrangement(kPattern);
    mCandidates->SetSelector(std::move(selector));
}

cModuleLinearWand::~cModuleLinearWand() = default;

// The maximum angle is not passed to the solver; Solve reads it from mSettings, so a new limit
// takes effect at the next Solve.
void cModuleLinearWand::SetSettings(const LinearWandSettings& settings) {
    mSettings = settings;
    mSolver->SetMarkerSpacing(settings.markerSpacing, settings.wandLength);
    mSolver->SetCameraModel(settings.imagerWidth, settings.imagerHeight, settings.focalX,
                            settings.focalY, settings.imageWidth, settings.imageHeight,
                            settings.principalX, settings.principalY);
}

void cModuleLinearWand::BeginFrame() { mCandidates->NextFrame(); }

float cModuleLinearWand::AddCandidate(float x, float y, float area, int width, int height) {
    return mCandidates->AddObject(x, y, area, width, height);
}

void cModuleLinearWand::Solve() {
    mCandidates->Select();
    const Core::cMarkerSelector& selector = *mCandidates->Selector();
    // Fewer than three markers give no pose; the solver is not called and still holds its earlier
    // result, so check IsTracked before reading it.
    if (selector.SelectedCount() <= 2) {
        mTracked = false;
        return;
    }
    const MarkerCandidate* m0 = selector.Selected(0);
    const MarkerCandidate* m1 = selector.Selected(1);
    const MarkerCandidate* m2 = selector.Selected(2);
    // Markers go to the solver in reverse order of selection, 2, 1, 0; swapping them would
    // exchange the wand's ends.
    mSolver->Solve(m2->x, m2->y, m1->x, m1->y, m0->x, m0->y);
    const double angle = mSolver->WandAngle();
    // Not-a-number angles (a degenerate view) fail both tests.
    mTracked = -mSettings.maximumAngle < angle && angle < mSettings.maximumAngle;
}

bool cModuleLinearWand::WandCentre(float& x, float& y) const {
    // Only Solve changes mTracked, and it sets it true only with at least three markers selected,
    // which makes the three lookups below valid. Call this after Solve and before the next
    // BeginFrame.
    if (!mTracked) return false;
    const Core::cMarkerSelector& selector = *mCandidates->Selector();
    float sx = 0, sy = 0;
    for (int i = 0; i < 3; ++i) {
        sx += selector.Selected(i)->x;
        sy += selector.Selected(i)->y;
    }
    x = sx / 3;
    y = sy / 3;
    return true;
}

}  // namespace CameraLibrary
