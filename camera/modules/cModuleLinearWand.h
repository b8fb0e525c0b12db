#pragma once

// Finds a three-marker linear wand among one camera's 2D objects and solves
// its 3D pose from that camera alone.
//
// Not attached to a camera: per frame the application's camera object calls
// BeginFrame, AddCandidate per 2D object, Solve, and reads the solver while
// IsTracked(). One thread at a time; no lock.

#include "camera/cCameraModule.h"
#include "camera/modules/LinearWandSolver.h"
#include "camera/modules/MarkerCandidateList.h"

#include <cstdint>
#include <memory>

namespace Core {
class cSerializer;
}

namespace CameraLibrary {

struct LinearWandSettings {
    bool enabled = false;
    double markerSpacing = 0.0;  // millimetres, first end to the inner marker
    double wandLength = 0.0;     // millimetres
    double imagerWidth = 0.0;    // millimetres
    double imagerHeight = 0.0;   // millimetres
    double focalX = 0.0;         // pixels
    double focalY = 0.0;         // pixels
    double principalX = 0.0;     // pixels
    double principalY = 0.0;     // pixels
    int32_t imageWidth = 0;      // pixels
    int32_t imageHeight = 0;     // pixels
    double maximumAngle = 60.0;  // degrees

    // Version byte 1, enabled, the eight doubles in field order, the two
    // sizes, the maximum angle. Reading takes the version without checking it.
    void Write(Core::cSerializer& out) const;
    void Read(Core::cSerializer& in);

    bool operator==(const LinearWandSettings&) const = default;
};

class cModuleLinearWand final : public cCameraModule {
public:
    static constexpr double kDefaultMarkerSpacing = 81.813;  // millimetres
    static constexpr double kDefaultWandLength = 140.893;    // millimetres
    static constexpr int kPattern = 2;                       // the selector's wand pattern

    // Default settings; the solver keeps its own defaults until SetSettings.
    cModuleLinearWand();
    ~cModuleLinearWand();
    cModuleLinearWand(const cModuleLinearWand&) = delete;
    cModuleLinearWand& operator=(const cModuleLinearWand&) = delete;

    // Copies the record and hands the wand and the lens to the solver.
    void SetSettings(const LinearWandSettings& settings);
    const LinearWandSettings& Settings() const { return mSettings; }

    void BeginFrame();
    // As MarkerCandidateList::AddObject.
    float AddCandidate(float x, float y, float area, int width, int height);
    // Selects the wand's markers and, with three of them, solves the pose;
    // tracked when the wand's angle lies strictly within the maximum angle.
    void Solve();

    bool IsTracked() const { return mTracked; }
    // Where the tracked wand lies: the mean of its three markers as offered
    // (false, and nothing written, while the wand is not tracked).
    bool WandCentre(float& x, float& y) const;
    const LinearWandSolver& Solver() const { return *mSolver; }
    const MarkerCandidateList& Candidates() const { return *mCandidates; }

private:
    LinearWandSettings mSettings;
    std::unique_ptr<LinearWandSolver> mSolver;
    std::unique_ptr<MarkerCandidateList> mCandidates;
    bool mTracked = false;
};

}  // namespace CameraLibrary
