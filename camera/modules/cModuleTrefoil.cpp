/*
 * Finds a three-marker clip among one frame's 2D objects, turns it into 3D points, and stores the
 * clip's settings as a plain run of values. SetSettings passes the geometry to the selector and
 * the solver, so it comes before the frames it applies to. Within a frame, BeginFrame empties the
 * last result, AddCandidate fills the candidate list and Solve reads it; when the selection is not
 * exactly three markers, the point list stays empty.
 */
#include "camera/modules/cModuleTrefoil.h"

#include "camera/modules/cTrefoilSelector.h"
#include "core/cSerializer.h"

namespace CameraLibrary {

// Values go out without names, so their order is the format: a field added or moved here needs the
// same change in Read, or the values after it are misread.
void TrefoilSettings::Write(Core::cSerializer& out) const {
    out.WriteByte(1);
    out.WriteBool(enabled);
    for (double v : {distance12, distance13, distance23, imagerWidth, imagerHeight, focalLength,
                     principalX, principalY})
        out.WriteDouble(v);
    out.WriteInt(imageWidth);
    out.WriteInt(imageHeight);
    for (double v : spare) out.WriteDouble(v);
    out.WriteBool(spareFlag);
    out.WriteInt(arrangement);
    out.WriteInt(highlight);
}

// Fills only this record; the selector and solver get the values when it is passed to
// cModuleTrefoil::SetSettings.
void TrefoilSettings::Read(Core::cSerializer& in) {
    in.ReadByte();
    enabled = in.ReadBool();
    for (double* v : {&distance12, &distance13, &distance23, &imagerWidth, &imagerHeight,
                      &focalLength, &principalX, &principalY})
        *v = in.ReadDouble();
    imageWidth = in.ReadInt();
    imageHeight = in.ReadInt();
    for (double& v : spare) v = in.ReadDouble();
    spareFlag = in.ReadBool();
    arrangement = in.ReadInt();
    highlight = in.ReadInt();
}

cModuleTrefoil::cModuleTrefoil()
    : mCandidates(std::make_unique<MarkerCandidateList>()),
      mSolver(std::make_unique<ThreeMarkerPoseSolver>()) {
    // The selector has to be in place first, because SetSettings goes through Selector().
    mCandidates->SetSelector(std::make_unique<Core::cTrefoilSelector>());
    SetSettings(mSettings);
}

cModuleTrefoil::~cModuleTrefoil() = default;

void cModuleTrefoil::SetSettings(const TrefoilSettings& settings) {
    mSettings = settings;
    mCandidates->Selector()->SetArrangement(settings.arrangement);
    mSolver->SetCameraModel(settings.imagerWidth, settings.imagerHeight, settings.focalLength,
                            settings.imageWidth, settings.imageHeight, settings.principalX,
                            settings.principalY);
    mSolver->SetClipModel(settings.arrangement, settings.distance12, settings.distance13,
                          settings.distance23);
}

void cModuleTrefoil::BeginFrame() {
    mCandidates->NextFrame();
    mPoints.Clear();
}

float cModuleTrefoil::AddCandidate(float x, float y, float area, int width, int height) {
    return mCandidates->AddObject(x, y, area, width, height);
}

void cModuleTrefoil::Solve() {
    mCandidates->Select();
    const Core::cMarkerSelector& selector = *mCandidates->Selector();
    if (selector.SelectedCount() != 3) return;
    const MarkerCandidate* m[3] = {selector.Selected(0), selector.Selected(1),
                                   selector.Selected(2)};
    // The solver takes offsets from the principal point: with that at (320, 240), a marker at
    // (400, 200) goes in as (80, -40).
    const double cx = mSettings.principalX;
    const double cy = mSettings.principalY;
    mSolver->Solve(m[0]->x - cx, m[0]->y - cy, m[1]->x - cx, m[1]->y - cy, m[2]->x - cx,
                   m[2]->y - cy);
    // These stay raw pixels and outlast BeginFrame, so PointCount() tells whether they belong to
    // the current frame.
    for (int i = 0; i < 3; ++i) {
        mImagePositions[i][0] = m[i]->x;
        mImagePositions[i][1] = m[i]->y;
    }
    double p[3][3];
    mSolver->GetMarkerPositions(p[0][0], p[0][1], p[0][2], p[1][0], p[1][1], p[1][2], p[2][0],
                                p[2][1], p[2][2]);
    mPoints.Clear();
    for (int i = 0; i < 3; ++i)
        mPoints.Add(static_cast<float>(p[i][0]), static_cast<float>(p[i][1]),
                    static_cast<float>(p[i][2]));
}

void cModuleTrefoil::MarkerImagePosition(int i, float& x, float& y) const {
    if (i < 0 || i > 2) {
        x = y = 0.0f;
        return;
    }
    x = mImagePositions[i][0];
    y = mImagePositions[i][1];
}

}  // namespace CameraLibrary
