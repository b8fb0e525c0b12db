#pragma once

// What the skeleton solver hands on of every frame: the markers that no
// skeleton took (all of them when it holds no skeleton), and the poses of
// recorded rigid bodies that no skeleton claims. The application core
// implements it to solve the rigid bodies and drive its outputs.
//
// Threads: called on the solver's threads (inline on the caller's thread when
// the solver is not threaded); an implementation serialises its own state.

#include "skeleton/CMarker.h"

namespace SkeletonSolver {

class CResidualMarkerListener {
public:
    virtual ~CResidualMarkerListener() = default;
    // Whether leftover markers are wanted at all.
    virtual bool WantsResidualMarkers() = 0;
    // The leftover markers of a frame. labelled: their labels name rigid-body
    // markers; writeBackLabels: the listener writes the labels it finds back
    // into the records.
    virtual void OnResidualMarkers(bool labelled, bool writeBackLabels, CMarker* markers,
                                   int count) = 0;
    // A recorded pose of an asset that no skeleton has: position (metres) and
    // orientation quaternion (x, y, z, w).
    virtual void OnRigidBodyPose(int id, const float* position, const float* orientation) = 0;
    // Added to the solver's quality sum.
    virtual int ResidualErrorShare() = 0;
};

}  // namespace SkeletonSolver
