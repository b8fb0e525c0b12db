#pragma once

// Where a marker-set template wants its markers on a posed body: the skeleton
// preview's table of template markers (positions in metres, scene
// coordinates of a 1.8 m skeleton of the template in a relaxed standing pose,
// each with the bone type it rides on), the bone types circled after a failed
// skeleton creation, and the texts of the creator's failure codes.
// Plain functions, any thread.

#include <QString>

#include <vector>

namespace SkeletonTemplates {

// Bone types of the skeleton solver (1 Hip .. 21 RToe).
enum BoneType : int {
    kHip = 1, kAb, kChest, kNeck, kHead,
    kLShoulder, kLUArm, kLFArm, kLHand,
    kRShoulder, kRUArm, kRFArm, kRHand,
    kLThigh, kLShin, kLFoot, kLToe,
    kRThigh, kRShin, kRFoot, kRToe,
};

// The table holds at most this many markers.
constexpr int kMaxTemplateMarkers = 100;

struct TemplateMarker {
    float position[3];  // metres
    int boneType;
};

// The template codes the skeleton creator takes (34, 36, 38, 40, 55, 59,
// -36, -37, -40, -41, -48, -49, -53, -55, -57, -58).
bool IsValidTemplateCode(int code);

// The rows of a template: bone type and offset in that bone's frame, in slot
// order; empty for 0 and every code without a template.
struct TemplateRow {
    int boneType;
    float offset[3];
};
std::vector<TemplateRow> TemplateRows(int code);

// The template's markers on its posed 1.8 m skeleton; empty for code 0, a
// code without a template, or a skeleton that cannot be built.
std::vector<TemplateMarker> PosedTemplateMarkers(int code);

// The bone types whose markers a failure code circles (empty for the rest).
std::vector<int> FailureBoneTypes(int failureCode);

// The message of a creator failure code.
QString FailureMessage(int failureCode);

}  // namespace SkeletonTemplates
