/*
 * Writes one skeleton as BVH text: the joint tree first, then one line of numbers per time sample.
 * BvhWriteJoint and BvhWriteMotionFrame walk the bones in the same order and share the skip rule,
 * because a BVH reader matches values to channels by position alone. ExportBvh works on a private
 * copy of the skeleton: for each sample it poses that copy, from recorded joints or by solving
 * markers, and then prints it. The x mirror is applied only while printing.
 */
#include "export/BvhExport.h"

#include "app/core/cAppCore.h"
#include "export/ExportFile.h"
#include "export/ExportOptions.h"
#include "export/ExportProgress.h"
#include "export/TakeSampling.h"
#include "mocapcore/INode.h"
#include "mocapcore/Joint.h"
#include "mocapcore/QuaternionChannel.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/Vector3fChannel.h"
#include "skeleton/CBone.h"
#include "skeleton/CPose.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"

#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bone type numbers. They must agree with the tables in BvhBoneName, where type n stands at index
// n - 1.
constexpr int kHips = 1, kAb = 2, kChest = 3, kHead = 5;
constexpr int kLeftHand = 9, kRightHand = 13, kLeftFoot = 16, kLeftToes = 17, kRightFoot = 20, kRightToes = 21;
constexpr int kFirstFinger = 22, kLastFinger = 51;
constexpr float kPi = 3.14159265358979323846f;

// A skipped bone gets no joint and no motion values. Callers also test for a parent, so the root
// is written even if its type matches.
bool IsSkipped(int type, const ExportOptions& o) {
    return (o.bvhSingleJointTorso && type == kAb) || (o.bvhNoToes && (type == kLeftToes || type == kRightToes)) ||
           (o.bvhNoFingers && type >= kFirstFinger && type <= kLastFinger);
}

// True where the joint tree stops. A hand without fingers or a foot without toes ends the chain
// although it has children. BvhWriteMotionFrame walks on below such a bone, so whatever hangs
// there must be of a type IsSkipped drops, or the lines carry more values than there are channels.
bool EndsChain(const SkeletonSolver::CBone& bone, const ExportOptions& o) {
    const int type = bone.typeId;
    return bone.children.GetSize() == 0 || (o.bvhNoFingers && (type == kLeftHand || type == kRightHand)) ||
           (o.bvhNoToes && (type == kLeftFoot || type == kRightFoot));
}

void Indent(ExportFile& file, int depth) {
    for (int i = 0; i < depth; ++i) file.Text("    ");
}

void Line(ExportFile& file, int depth, const std::string& text) {
    Indent(file, depth);
    file.Text(text);
    file.EndLine();
}

void OffsetLine(ExportFile& file, int depth, float x, float y, float z) {
    Indent(file, depth);
    file.Text("OFFSET ");
    file.Fixed(x, 6);
    file.Text(" ");
    file.Fixed(y, 6);
    file.Text(" ");
    file.Fixed(z, 6);
    file.EndLine();
}

// The spaces also follow the last value, so a motion line ends with four of them.
void Value(ExportFile& file, double value) {
    file.Fixed(value, 6);
    file.Text("    ");
}

// The Hamilton product a (x) b.
Quaternion Product(const Quaternion& a, const Quaternion& b) {
    return Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}


// Takes a skeleton out of a solver's set, without deleting it, at the end of a
// scope.
class Detached {
public:
    Detached(SkeletonSolver::CSkeletonSolver& solver, SkeletonSolver::CSkeleton* skeleton)
        : mSolver(solver), mSkeleton(skeleton) {}
    // Must run before the solver and the skeleton are destroyed; ExportBvh declares the object
    // after both, so it goes first.
    ~Detached() { mSolver.RemoveSkeleton(mSkeleton, false); }
    Detached(const Detached&) = delete;
    Detached& operator=(const Detached&) = delete;

private:
    SkeletonSolver::CSkeletonSolver& mSolver;
    SkeletonSolver::CSkeleton* mSkeleton;
};

}  // namespace

std::string BvhBoneName(int type, bool motionBuilderNames) {
    static const char* const kMotionBuilder[] = {
        "Hips",      "Spine",        "Spine1",      "Neck",     "Head",          "LeftShoulder", "LeftArm",
        "LeftForeArm", "LeftHand",   "RightShoulder", "RightArm", "RightForeArm", "RightHand",  "LeftUpLeg",
        "LeftLeg",   "LeftFoot",     "LeftToeBase", "RightUpLeg", "RightLeg",    "RightFoot",    "RightToeBase"};
    static const char* const kPlain[] = {
        "Hips",      "Ab",           "Chest",     "Neck",       "Head",       "LeftCollar", "LeftShoulder",
        "LeftElbow", "LeftWrist",    "RightCollar", "RightShoulder", "RightElbow", "RightWrist", "LeftHip",
        "LeftKnee",  "LeftAnkle",    "LeftToes",  "RightHip",   "RightKnee",  "RightAnkle", "RightToes"};
    static const char* const kFingers[] = {"Thumb", "Index", "Middle", "Ring", "Pinky"};
    if (type >= 1 && type <= 21) return (motionBuilderNames ? kMotionBuilder : kPlain)[type - 1];
    // Types 22 to 36 are the left hand's and 37 to 51 the right's, three joints to a finger. Type
    // 41 gives index (41 - 22) % 15 = 4, so finger 4 / 3 = 1 and joint 4 % 3 + 1 = 2:
    // "RightIndex2", or "RightHandIndex2" with motionBuilderNames.
    if (type >= kFirstFinger && type <= kLastFinger) {
        const int index = (type - kFirstFinger) % 15;
        std::string name = type < 37 ? "Left" : "Right";
        if (motionBuilderNames) name += "Hand";
        return name + kFingers[index / 3] + std::to_string(index % 3 + 1);
    }
    return "Bone" + std::to_string(type);
}

CVector3 BvhEndSiteOffset(const SkeletonSolver::CBone& bone) {
    switch (bone.typeId) {
        case kHead: return CVector3(0.0f, 0.25f, 0.0f);
        case kLeftHand: return CVector3(-0.15f, 0.0f, 0.0f);
        case kRightHand: return CVector3(0.15f, 0.0f, 0.0f);
        case kLeftFoot:
        case kRightFoot: return CVector3(0.0f, -0.04f, 0.2f);
        case kLeftToes:
        case kRightToes: return CVector3(0.0f, 0.0f, 0.04f);
        default: return bone.restOffset;
    }
}

void BvhWriteJoint(ExportFile& file, const SkeletonSolver::CBone& bone, const ExportOptions& options, int depth,
                   float height) {
    const float unit = 100.0f * options.scale;
    const bool skipped = IsSkipped(bone.typeId, options) && bone.parent != nullptr;
    const bool ends = EndsChain(bone, options);
    const std::string name = BvhBoneName(bone.typeId, options.bvhMotionBuilderNames);
    if (!skipped) {
        CVector3 offset(bone.restOffset.x * unit, bone.restOffset.y * unit, bone.restOffset.z * unit);
        // With kAb left out, the chest hangs from the joint above it, so the skipped parent's
        // offset is added to its own: 0.1 and 0.2 upwards at scale 1 give 30.
        if (options.bvhSingleJointTorso && bone.typeId == kChest && bone.parent != nullptr) {
            offset.x += bone.parent->restOffset.x * unit;
            offset.y += bone.parent->restOffset.y * unit;
            offset.z += bone.parent->restOffset.z * unit;
        }
        // The root's offset is zero because its place comes from the position channels of each
        // motion line. The channel order Z, X, Y must match the order in which BvhWriteMotionFrame
        // prints the angles.
        if (bone.parent == nullptr) {
            Line(file, depth, "ROOT " + name);
            Line(file, depth, "{");
            OffsetLine(file, depth + 1, 0.0f, 0.0f, 0.0f);
            Line(file, depth + 1, "CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation");
        } else {
            Line(file, depth, "JOINT " + name);
            Line(file, depth, "{");
            OffsetLine(file, depth + 1, -offset.x, offset.y, offset.z);
            Line(file, depth + 1, "CHANNELS 3 Zrotation Xrotation Yrotation");
        }
    }
    if (!ends) {
        for (int i = 0; i < bone.children.GetSize(); ++i) {
            if (bone.children[i] != nullptr) BvhWriteJoint(file, *bone.children[i], options, depth + 1, height);
        }
    } else if (!skipped) {
        const CVector3 site = BvhEndSiteOffset(bone);
        // The site offsets are meant for a height of 1.8. At height 1.62 and scale 1 the factor is
        // 90, so the head's 0.25 becomes 22.5.
        const float factor = height / 1.8f * unit;
        float x = site.x * factor, y = site.y * factor;
        const float z = site.z * factor;
        // Turns the site from sideways to straight down: the left hand's (-15, 0) becomes (0,
        // -15). BvhWriteMotionFrame adds the opposite turn to the hand's rotation, so both must
        // change together.
        if (options.bvhHandsDownward && bone.typeId == kLeftHand) {
            const float ax = std::fabs(x);
            x = -y;
            y = -ax;
        } else if (options.bvhHandsDownward && bone.typeId == kRightHand) {
            const float ax = std::fabs(x);
            x = y;
            y = -ax;
        }
        Line(file, depth + 1, "End Site");
        Line(file, depth + 1, "{");
        OffsetLine(file, depth + 2, -x, y, z);
        Line(file, depth + 1, "}");
    }
    if (!skipped) Line(file, depth, "}");
}

void BvhWriteMotionFrame(ExportFile& file, const SkeletonSolver::CBone& bone, const ExportOptions& options) {
    const bool skipped = IsSkipped(bone.typeId, options) && bone.parent != nullptr;
    if (!skipped) {
        if (bone.parent == nullptr) {
            const float unit = 100.0f * options.scale;
            Value(file, -bone.position.x * unit);
            Value(file, bone.position.y * unit);
            Value(file, bone.position.z * unit);
        }
        Quaternion q = bone.orientation;
        if (options.bvhSingleJointTorso && bone.typeId == kChest && bone.parent != nullptr) {
            q = Product(q, bone.parent->orientation);
        } else if (options.bvhHandsDownward && (bone.typeId == kLeftHand || bone.typeId == kRightHand)) {
            // a is half the turn, as a quaternion needs: -45 degrees for the left hand is a turn
            // of -90 about z. That carries its downward site (0, -15) back to (-15, 0), the
            // direction it has without the option.
            const float a = bone.typeId == kLeftHand ? -kPi / 4 : kPi / 4;
            q = Product(q, Quaternion(0.0f, 0.0f, std::sin(a), std::cos(a)));
        }
        // g is minus the sine of the turn about x when the rotation is split in the order Z, X, Y.
        // All three angles come out negated; printing -x undoes that for x alone, since a mirror
        // in x keeps turns about x and reverses those about y and z. A 30 degree turn about z, (0,
        // 0, 0.2588, 0.9659), gives z = atan2(-0.25, 0.433) = -30.
        const float g = -2.0f * (q.x * q.w + q.y * q.z);
        float x, y, z;
        // Near a quarter turn about x, the turns about y and z cannot be told apart, so z is fixed
        // at 0 and y takes the whole remainder. The branch also keeps a g that rounding has pushed
        // past 1 away from asin, which would return NaN.
        if (std::fabs(g) > 0.9999f) {
            x = g * kPi / 2;
            y = std::atan2(-(q.x * q.z + q.w * q.y), 0.5f - q.y * q.y - q.z * q.z);
            z = 0.0f;
        } else {
            x = std::asin(g);
            y = std::atan2(q.x * q.z - q.w * q.y, 0.5f - q.x * q.x - q.y * q.y);
            z = std::atan2(q.x * q.y - q.w * q.z, 0.5f - q.x * q.x - q.z * q.z);
        }
        const float degrees = 180.0f / kPi;
        Value(file, z * degrees);
        Value(file, -x * degrees);
        Value(file, y * degrees);
    }
    for (int i = 0; i < bone.children.GetSize(); ++i) {
        if (bone.children[i] != nullptr) BvhWriteMotionFrame(file, *bone.children[i], options);
    }
}

bool ExportBvh(cAppCore& core, const char* path, const ExportOptions& options,
               MoCapCore::IProgressIndicator* progress, std::string* reason) {
    MoCapCore::TakeManager& takes = *core.TakeManager();
    MoCapCore::Take* take = takes.FindTakeByID(options.FirstTakeID());
    if (take == nullptr) return FailExport(reason, "The take to export was not found.");
    const SkeletonSolver::CSkeleton* source = nullptr;
    if (options.skeletonCount >= 1) {
        for (int i = 0; i < core.SkeletonCount() && source == nullptr; ++i) {
            const SkeletonSolver::CSkeleton* s = core.SkeletonAt(i);
            if (s != nullptr && s->ID() == options.skeletonIDs[0] && (!options.selectedSkeletonsOnly || s->selected))
                source = s;
        }
    }
    if (source == nullptr) {
        // No motion to write: the file is made empty.
        ExportFile empty(path);
        if (!empty.IsOpen()) return FailExport(reason, "The export file cannot be created.");
        if (!empty.Commit()) return FailExport(reason, "The export file cannot be written.");
        return true;
    }
    if (source->bones.GetSize() == 0 || source->bones[0] == nullptr) return FailExport(reason, "The skeleton has no bones.");
    ExportSampling sampling;
    std::string refusal;
    if (!ExportSampling::Plan(*take, options, sampling, refusal)) return FailExport(reason, refusal);
    ExportFile file(path);
    if (!file.IsOpen()) return FailExport(reason, "The export file cannot be created.");

    try {
        CurrentTakeScope current(takes, take->ID());
        auto copy = std::make_unique<SkeletonSolver::CSkeleton>(*source);
        // root refers into the copy, so each pose given to the copy is what the next motion line
        // prints. bones[0] is taken as the top of the tree.
        const SkeletonSolver::CBone& root = *copy->bones[0];
        file.Text("HIERARCHY");
        file.EndLine();
        BvhWriteJoint(file, root, options, 0, copy->height);

        SkeletonSolver::CSkeletonSolver solver;
        solver.StartThreads();
        solver.SetThreaded(false);
        solver.AddSkeleton(copy.get(), false);
        Detached detached(solver, copy.get());

        file.Text("MOTION");
        file.EndLine();
        file.Text("Frames:    ");
        // The count is written ahead of the data, so the loop below must print exactly one line
        // per sample, even when no key or marker is found.
        file.Int(sampling.count);
        file.EndLine();
        file.Text("Frame Time:    ");
        file.Fixed(1.0f / options.frameRate, 6);
        file.EndLine();

        const bool joints = take->HasSkeletonData();
        std::vector<MoCapCore::Joint*> jointNodes;
        MoCapCore::MarkerList markers;
        if (take->GetScene() != nullptr) {
            if (joints) {
                for (MoCapCore::INode* node : take->GetScene()->Nodes()) {
                    if (auto* joint = dynamic_cast<MoCapCore::Joint*>(node)) jointNodes.push_back(joint);
                }
            } else {
                take->GetScene()->GetMarkers(markers);
            }
        }
        std::vector<SkeletonSolver::CMarker> records;
        SkeletonSolver::CPose pose;
        ExportProgress task(progress, "Exporting BVH", sampling.count);
        double t = sampling.start;
        for (int k = 0; k < sampling.count; ++k, t += sampling.step) {
            // f is where t falls between recorded frames. The key test uses the nearest whole
            // frame, while the value itself is interpolated at f.
            const double f = sampling.FractionalFrame(*take, t);
            const int nearest = NearestFrame(f);
            if (joints) {
                // A joint that the loop below passes over keeps what InitFromSkeleton put in the
                // pose.
                pose.InitFromSkeleton(*copy);
                for (MoCapCore::Joint* node : jointNodes) {
                    int kind = 0;
                    std::uint32_t upper = 0, lower = 0;
                    // The upper part of the node ID is the skeleton's ID and the lower part finds
                    // the transform in the pose; nodes of other skeletons are passed over.
                    if (!MoCapCore::DecodeLegacyID(node->ID(), kind, upper, lower)) continue;
                    if (static_cast<int>(upper) != copy->ID()) continue;
                    SkeletonSolver::CTransform* transform = pose.FindTransform(static_cast<int>(lower));
                    const MoCapCore::Vector3fChannel* positions = node->PositionChannel();
                    const MoCapCore::QuaternionChannel* rotations = node->RotationChannel();
                    if (transform == nullptr || positions == nullptr || rotations == nullptr) continue;
                    if (!positions->HasKeyAt(nearest) || !rotations->HasKeyAt(nearest)) continue;
                    const MoCapCore::Vector3<float> p = InterpolatedValue(*positions, f);
                    const Eigen::Quaternion<float> r = InterpolatedValue(*rotations, f);
                    const CVector3 position(p.x, p.y, p.z);
                    const Quaternion orientation(r.x(), r.y(), r.z(), r.w());
                    transform->Set(&position, &orientation, nullptr);
                }
                SkeletonSolver::CPose* poses[1] = {&pose};
                solver.ApplyRecordedPoses(1, poses, true);
            } else {
                records.clear();
                for (std::size_t i = 0; i < markers.size() && records.size() < kMaxSolverMarkers; ++i) {
                    const MoCapCore::Vector3fChannel* channel = markers[i]->PositionChannel();
                    if (channel == nullptr || !channel->HasKeyAt(nearest)) continue;
                    // The marker's place in the list is passed, not the record's, so it does not
                    // shift when an earlier marker has no key: with keys for markers 0 and 2 only,
                    // 0 and 2 are passed.
                    records.push_back(SolverMarkerRecord(*markers[i], static_cast<int>(i), InterpolatedValue(*channel, f)));
                }
                // When the solver does not accept the frame, no solve runs and the line is printed
                // from the pose the copy holds.
                if (solver.SetFrameMarkers(static_cast<float>(t), static_cast<int>(records.size()), records.data(),
                                           false, true)) {
                    solver.Solve(false);
                }
            }
            BvhWriteMotionFrame(file, root, options);
            file.EndLine();
            task.Step();
        }
    } catch (const std::exception& e) {
        return FailExport(reason, std::string("The export failed: ") + e.what());
    } catch (...) {
        return FailExport(reason, "The export failed.");
    }
    if (!file.Commit()) return FailExport(reason, "The export file cannot be written.");
    return true;
}
