#pragma once

// The bone types that the subject's tables and the walk name (the skeleton's
// numbering, see Subject.h): internal to the synthetic scene's sources.

namespace SyntheticScene {

enum SubjectBone : int {
    kHip = 1, kAb = 2, kChest = 3, kNeck = 4, kHead = 5,
    kLShoulder = 6, kLUArm = 7, kLFArm = 8, kLHand = 9,
    kRShoulder = 10, kRUArm = 11, kRFArm = 12, kRHand = 13,
    kLThigh = 14, kLShin = 15, kLFoot = 16, kLToe = 17,
    kRThigh = 18, kRShin = 19, kRFoot = 20, kRToe = 21,
    kLThumb1 = 22, kLIndex1 = 25, kLPinky1 = 34,
    kLThumb3 = 24, kLIndex3 = 27, kLMiddle3 = 30, kLRing3 = 33, kLPinky3 = 36,
};

}  // namespace SyntheticScene
