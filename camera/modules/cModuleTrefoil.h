#pragma once

// Tracks a clip of three markers in a known arrangement with one camera: picks
// the clip's markers among a frame's 2D objects and solves their 3D positions
// from the known distances between them.
//
// Not attached to a camera: per frame the application's camera object calls
// BeginFrame, AddCandidate per 2D object, Solve, and then hands the module to
// the clip processing module. One thread at a time; no lock.

#include "camera/cCameraModule.h"
#include "camera/modules/MarkerCandidateList.h"
#include "camera/modules/PointArray.h"
#include "camera/modules/ThreeMarkerPoseSolver.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Core {
class cSerializer;
}

namespace CameraLibrary {

struct TrefoilSettings {
    bool enabled = false;                                      // "Enable Tracking"
    double distance12 = 116.052;                               // "Distance12 (mm)"
    double distance13 = 116.052;                               // "Distance13 (mm)"
    double distance23 = 69.621;                                // "Distance23 (mm)"
    double imagerWidth = 0.0, imagerHeight = 0.0;              // millimetres
    double focalLength = 0.0;                                  // millimetres
    double principalX = 0.0, principalY = 0.0;                 // pixels
    int32_t imageWidth = 0, imageHeight = 0;                   // pixels
    std::array<double, 6> spare{};                             // stored, not used
    bool spareFlag = false;                                    // stored, not used
    int32_t arrangement = 0;  // "Marker Arrangement": 0 "Trefoil-Like", 1 "Pannier-Like"
    int32_t highlight = 0;    // "Highlight 2D Markers", for the camera view

    // Version byte 1, enabled, the eight doubles from distance12 to principalY,
    // the image size, the six spare doubles, the spare flag, arrangement,
    // highlight. Reading takes the version byte without checking it.
    void Write(Core::cSerializer& out) const;
    void Read(Core::cSerializer& in);

    bool operator==(const TrefoilSettings&) const = default;
};

class cModuleTrefoil final : public cCameraModule {
public:
    static constexpr int kMaxPoints = 512;

    cModuleTrefoil();
    ~cModuleTrefoil();
    cModuleTrefoil(const cModuleTrefoil&) = delete;
    cModuleTrefoil& operator=(const cModuleTrefoil&) = delete;

    // Copies the record; the selector takes the arrangement, the solver the
    // lens and the clip's distances.
    void SetSettings(const TrefoilSettings& settings);
    const TrefoilSettings& Settings() const { return mSettings; }

    void BeginFrame();
    // As MarkerCandidateList::AddObject.
    float AddCandidate(float x, float y, float area, int width, int height);
    // With exactly three markers selected: solves their 3D positions (points
    // 0, 1 and 2, in selection order) and keeps their image positions.
    void Solve();

    int32_t PointCount() const { return mPoints.Count(); }
    // Millimetres in the camera frame; zeros outside 0 .. PointCount() - 1.
    void Point(int i, float& x, float& y, float& z) const { mPoints.Get(i, x, y, z); }
    // Pixels; zeros outside 0..2.
    void MarkerImagePosition(int i, float& x, float& y) const;

    const MarkerCandidateList& Candidates() const { return *mCandidates; }

private:
    TrefoilSettings mSettings;
    std::unique_ptr<MarkerCandidateList> mCandidates;
    std::unique_ptr<ThreeMarkerPoseSolver> mSolver;
    PointArray<kMaxPoints> mPoints;
    float mImagePositions[3][2] = {};
};

}  // namespace CameraLibrary
