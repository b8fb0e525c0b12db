#pragma once

// SkeletonSolver::CFinger: a finger bone (types 22 .. 51). It adds bend
// (about its Z axis) and spread (about its Y axis) ranges, a coupling that
// makes the outer joints follow the first, a blend weight, the last trusted
// direction to its marker, and on a finger's third joint a fingertip marker:
// a track marker at a fixed offset that is computed, never fitted. The
// fingertip marker is owned by the finger and listed in the skeleton's marker
// set, in none of the bone's own lists.
//
// Placement runs on the solver's thread with the skeleton's lock held.

#include "skeleton/CBone.h"

namespace SkeletonSolver {

class CFinger : public CBone {
public:
    CFinger();
    ~CFinger() override;

    int BoneKind() const override { return 2; }
    void UpdateTrackMarkers(bool recursive) override;
    // The finger values by type; joint limits and joint settings keep their
    // constructor values.
    void SetTypeDefaults() override;
    // Replaces the fingertip marker (third joints only).
    void UpdateVirtualMarker() override;
    void ScaleToHeight(float scale) override;
    bool IsFinger() const override { return true; }

    // (skeleton id << 16) | the fingertip number of the template and type.
    int TipMarkerId() const;

    // On a finger's first joint: bends and spreads the chain towards the
    // first joint's assigned marker.
    void PlaceFingerChain();
    // Each joint of target's chain = slerp of a's and b's joints by w.
    static void BlendFingerChain(CFinger& target, const CFinger& a, const CFinger& b, float w);
    // On a finger's first joint of a hand-only skeleton: ten passes that bend
    // the chain so that the tip marker approaches its frame marker. The thumb
    // is placed by PlaceHandThumb instead.
    void PlaceHandFingerChain();

    float bendMin;
    float bendMax;
    float spreadMin;
    float spreadMax;
    float coupling = 1.0f;
    float blendWeight = 0.0f;
    CVector3 lastDirection;
    CTrackMarker* tipMarker = nullptr;

private:
    void DeleteTipMarker();
    // The thumb of a hand-only skeleton (on its first joint, with j2 and j3
    // its second and third joints). With both markers of the third joint
    // seen, the first and third joints go to rest and the second turns about
    // its joint so that both markers are where seen; with one seen, the
    // thumb keeps its pose in the hand and the second joint turns by the
    // shortest arc that brings that marker to where it is seen; with none,
    // nothing moves.
    void PlaceHandThumb(CFinger& j2, CFinger& j3);
};

}  // namespace SkeletonSolver
