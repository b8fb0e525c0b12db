#pragma once

// The identify, fit and attach steps of the marker-set templates. The entry
// (CSkeletonCreator::CreateSkeleton) calls them through the template table
// (skeleton/creator/TemplateTables.h); a template told as another's differences
// runs that template's steps with its own table row.
//
// Identify steps rewrite the IDs of the markers they identify only once every
// test has passed; on failure the sets and directions are left as they were
// (the body templates have already set the skeleton's height). They run on the
// caller's thread and take no lock; the attach step takes the skeleton's lock
// while it clears the track markers.

#include "skeleton/CMarkerSet.h"
#include "skeleton/creator/SegmentSets.h"
#include "skeleton/creator/TemplateTables.h"

namespace SkeletonSolver {

class CSkeleton;

// Baseline 37 and 36 (both placements): 0, -3, -4, -5, -7, -8, -9, -11, -14,
// -15 or -16. Numbers under -37, or under 36 / -36 by the skeleton's layout.
int IdentifySegments37(CSkeleton& skeleton, CMarkerSet* markers, SegmentSets& sets,
                       const SkeletonTemplate& t);
// Joint targets from the baseline sets, then FitSegmentBones: 0, -1 for a
// wrong set count or geometry without a fit, -2 for a missing bone.
int FitBones37(CSkeleton& skeleton, const SegmentSets& sets, CVector3 facing, CVector3 lateral,
               const SkeletonTemplate& t);

// Baseline 34 (both codes; all numbered under 34) and 38: 0, -3, -4, -5, -7,
// -8, -9, -11, -14, -15 or -16.
int IdentifySegments34(CSkeleton& skeleton, CMarkerSet* markers, SegmentSets& sets,
                       const SkeletonTemplate& t);
// The hip from its side markers, the shoulders from the skeleton's own
// proportions, the ankles at 0.08 m, then FitSegmentBones: 0, -1 or -2 as
// FitBones37.
int FitBones34(CSkeleton& skeleton, const SegmentSets& sets, CVector3 facing, CVector3 lateral,
               const SkeletonTemplate& t);

// The alternate templates: WK -58, JW -55, JV -53 and -57 (fingers), QJ 55
// and 59 (fingers), numbered under their own codes: 0, -3, -4, -5, -6 (58
// only), -7, -8, -9, -10, -11, -14, -15 or -16.
int IdentifyAlternate(CSkeleton& skeleton, CMarkerSet* markers, SegmentSets& sets, const SkeletonTemplate& t);
// Places the hip, turns and sizes legs, spine, neck, shoulders and arms, and
// puts the hands in their rest pose or turns them onto the finger markers: 0,
// -1 for a wrong set count or geometry without a fit, -2 for a missing bone
// (nothing changed then).
int FitAlternate(CSkeleton& skeleton, const SegmentSets& sets, CVector3 facing, CVector3 lateral,
                 const SkeletonTemplate& t);

// Hand template (16 left, -16 right; the one set is LHand): 0, -3, -11 or -12.
int IdentifySegments16(CSkeleton& skeleton, CMarkerSet* markers, SegmentSets& sets,
                       const SkeletonTemplate& t);
// Places the root and the fingers from the numbered markers: 0, or -1 when a
// marker is not found by its template marker ID.
int FitBones16(CSkeleton& skeleton, const SegmentSets& sets, CVector3 facing, CVector3 lateral,
               const SkeletonTemplate& t);

// Every template's attach step, by its attach order: -1 when a set (other than
// the Head set, which the entry tests) holds the wrong number of markers, -2
// when a bone of the order is missing (nothing changed then); otherwise the
// skeleton's track markers are replaced and 0 is returned.
int AttachMarkers(CSkeleton& skeleton, const SegmentSets& sets, const SkeletonTemplate& t);

}  // namespace SkeletonSolver
