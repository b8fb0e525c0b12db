// The takes section of the ASCII FBX document: per exported take its marker
// null curves (sampled trajectories) and its skeleton bone null curves (the
// bones' local translation and rotation, solved again over the take).

#include "export/ExportOptions.h"
#include "export/FbxActorModel.h"
#include "export/FbxDocument.h"
#include "export/FbxFixedText.h"
#include "mocapcore/Joint.h"
#include "mocapcore/QuaternionChannel.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/UID.h"
#include "mocapcore/Vector3fChannel.h"
#include "skeleton/CBone.h"
#include "skeleton/CMarker.h"
#include "skeleton/CPose.h"
#include "skeleton/CSkeleton.h"
#include "skeleton/CSkeletonSolver.h"

#include <cmath>
#include <new>
#include <string_view>
#include <vector>

namespace {

// Shares its index with kColours: axis number a picks the name and the colour line of the same
// axis, so both arrays must keep the order X, Y, Z.
constexpr const char* kAxes[3] = {"X", "Y", "Z"};
constexpr const char* kColours[3] = {"Color: 1,0,0", "Color: 0,1,0", "Color: 0,0,1"};

// Writes "KeyCount" and the "Key:" entries of one axis: the k-th value at
// time S + k x P, four entries to a row. Nothing for no values.
void WriteKeys(FbxTextWriter& out, const std::vector<double>& values, long long startTicks, long long ticksPerFrame) {
    // An axis without samples gets no KeyCount line at all; WriteCurveBlock still writes the
    // Default, KeyVer and colour lines around the gap.
    if (values.empty()) return;
    out.Line(24, "KeyCount: %d", {static_cast<long long>(values.size())});
    out.Text(24, "Key: ");
    // Starting at 1 makes the first row, which shares its line with the "Key: " label, break after
    // three entries, and each later row after four. Nine values give rows of 3, 4 and 2.
    int counter = 1;
    for (std::size_t k = 0; k < values.size(); ++k) {
        // The key time is a product in whole ticks, not a running sum, so it gathers no rounding
        // error: start 1000 with 50 ticks per frame puts key 3 at 1150. The comma leads each entry
        // but the first, so none trails the last one.
        out.Text(0, k == 0 ? "%lld,%0.3f,U,a,n" : ",%lld,%0.3f,U,a,n",
                 {startTicks + static_cast<long long>(k) * ticksPerFrame, values[k]});
        if (counter >= 3) {
            out.EndLine();
            // 29 spaces put a continuation row under the first entry, which stands behind 24
            // spaces and the five characters of "Key: ".
            out.Text(29, "");
            counter = 0;
        } else {
            ++counter;
        }
    }
    out.EndLine();
}

// A channel of three axes that each hold one fixed key.
void WriteFixedChannel(FbxTextWriter& out, const char* name, const char* key, int layerType) {
    out.Line(16, "Channel: \"%s\" {", {std::string_view(name)});
    for (int a = 0; a < 3; ++a) {
        out.Line(20, "Channel: \"%s\" {", {std::string_view(kAxes[a])});
        out.Line(24, "Default: 0");
        out.Line(24, "KeyVer: 4005");
        out.Line(24, "KeyCount: 1");
        // The key text is passed as a format without arguments, so it must not contain a percent
        // sign; without one it is copied unchanged.
        out.Line(24, key);
        out.Line(24, kColours[a]);
        out.Line(20, "}");
    }
    out.Line(20, "LayerType: %d", {static_cast<long long>(layerType)});
    out.Line(16, "}");
}

// The sampled values of a curve block, per channel (T, R) and axis; empty
// for the take's own null.
struct CurveValues {
    std::vector<double> axis[2][3];
};

// A null's curve block after its name line. Without values (the take's null)
// the translation axes hold the one key "Key: P,0,U,a,n"; a skeleton bone's
// block has keyed rotations and a scaling channel without keys.
void WriteCurveBlock(FbxTextWriter& out, const CurveValues* values, bool bone, long long startTicks,
                     long long ticksPerFrame) {
    out.Line(12, "Version: 1.1");
    out.Line(12, "Channel: \"Transform\" {");
    // Only a bone brings sampled rotations. For other nulls the loop ends after T, and R follows
    // below with fixed keys. LayerType is the loop index plus one, which leaves 3 for the scaling
    // channel.
    for (int channel = 0; channel < (bone ? 2 : 1); ++channel) {
        out.Line(16, "Channel: \"%s\" {", {std::string_view(channel == 0 ? "T" : "R")});
        for (int a = 0; a < 3; ++a) {
            out.Line(20, "Channel: \"%s\" {", {std::string_view(kAxes[a])});
            out.Line(24, "Default: 0");
            out.Line(24, "KeyVer: 4005");
            // A null pointer and empty axes differ here: without a values object the axis gets one
            // fixed key, while an object with empty axes gets no key lines.
            if (values) {
                WriteKeys(out, values->axis[channel][a], startTicks, ticksPerFrame);
            } else {
                out.Line(24, "KeyCount: 1");
                out.Line(24, "Key: %d,0,U,a,n", {ticksPerFrame});
            }
            out.Line(24, kColours[a]);
            out.Line(20, "}");
        }
        out.Line(20, "LayerType: %d", {static_cast<long long>(channel + 1)});
        out.Line(16, "}");
    }
    if (bone) {
        out.Line(16, "Channel: \"S\" {");
        for (int a = 0; a < 3; ++a) {
            out.Line(20, "Channel: \"%s\" {", {std::string_view(kAxes[a])});
            out.Line(24, "Default: 1");
            out.Line(24, kColours[a]);
            out.Line(20, "}");
        }
        out.Line(20, "LayerType: 3");
        out.Line(16, "}");
    } else {
        // Marker nulls and the take's own null have no sampled rotation or scale, so these stay
        // constant at 0 and 1 with a single key per axis.
        WriteFixedChannel(out, "R", "Key: 461861580,0,U,a,n", 2);
        WriteFixedChannel(out, "S", "Key: 461861580,1,U,a,n", 3);
    }
    out.Line(12, "}");
    // Closes the Model brace that the caller opened with the name line; every name line therefore
    // needs exactly one call of WriteCurveBlock after it.
    out.Line(8, "}");
}

// The sample times of the export: s0, s0 + 1 / fps, ... while t <= s1 and
// fewer than N are taken.
std::vector<double> SampleTimes(const FbxTakeTiming& timing, double frameRate) {
    std::vector<double> times;
    const double step = 1.0 / frameRate;
    // Whichever limit is met first ends the list, and a start after the end gives an empty one.
    // With start 0, end 0.02, 100 samples per second and a count of 3 the times are 0, 0.01 and
    // 0.02.
    for (double t = timing.start; t <= timing.end && static_cast<int>(times.size()) < timing.count; t += step)
        times.push_back(t);
    return times;
}

// Detaches the skeleton from the temporary solver however the solve ends.
struct AttachedSkeleton {
    // The guard must be declared after the solver it refers to: locals are destroyed in reverse
    // order, so the solver still exists when the skeleton is taken off it, also when an exception
    // leaves the loop.
    SkeletonSolver::CSkeletonSolver& solver;
    ~AttachedSkeleton() { solver.RemoveAllSkeletons(false); }
};

// The skeleton's bones' local positions and orientations at the sample
// times, solved again from the take's joint keys (recorded poses) or marker
// keys. False when the sample arrays cannot be allocated.
bool SolveOverTake(const MoCapCore::Take& take, SkeletonSolver::CSkeleton& skeleton, const FbxTakeTiming& timing,
                   const std::vector<double>& times, std::vector<CVector3>& positions,
                   std::vector<Quaternion>& orientations) {
    const std::size_t bones = static_cast<std::size_t>(skeleton.bones.GetSize());
    try {
        // Samples are stored one after another, each with all bones, so bone b of sample k lies at
        // k x bones + b. Reserving the full size first brings out a lack of memory before any
        // solving is done.
        positions.reserve(times.size() * bones);
        orientations.reserve(times.size() * bones);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }

    const MoCapCore::Scene* scene = take.GetScene();
    // Chooses the source for the whole take: joints carry finished poses that are only applied,
    // while markers have to be solved. Without a scene the node list stays empty, yet each sample
    // still stores one entry per bone.
    const bool joints = take.HasSkeletonData();
    std::vector<MoCapCore::INode*> nodes;
    if (scene) {
        if (joints) {
            for (MoCapCore::INode* node : scene->Nodes())
                if (dynamic_cast<MoCapCore::Joint*>(node)) nodes.push_back(node);
        } else {
            MoCapCore::MarkerList markers;
            scene->GetMarkers(markers);
            nodes.assign(markers.begin(), markers.end());
        }
    }

    SkeletonSolver::CSkeletonSolver solver;
    solver.StartThreads();
    solver.SetThreaded(false);
    solver.AddSkeleton(&skeleton, false);
    AttachedSkeleton attached{solver};
    // FractionalFrame reads no member but the period, so the rest of the sampling plan can stay
    // unset.
    ExportSampling sampling;
    sampling.period = timing.period;
    for (double t : times) {
        const double f = sampling.FractionalFrame(take, t);
        // The nearest frame decides whether a node takes part, the fractional frame gives its
        // value. For f = 10.4 a key is required at frame 10, and with the next key at 11 the value
        // lies 0.4 of the way between the two.
        const int n = NearestFrame(f);
        if (joints) {
            SkeletonSolver::CPose pose;
            // Gives every bone a starting transform; a joint skipped below, for want of a channel
            // or of a key at frame n, leaves its bone at that transform.
            pose.InitFromSkeleton(skeleton);
            for (MoCapCore::INode* node : nodes) {
                int kind = 0;
                std::uint32_t upper = 0, lower = 0;
                if (!MoCapCore::DecodeLegacyID(node->ID(), kind, upper, lower)) continue;
                // The upper half of the decoded ID is compared with the skeleton's ID and the
                // lower half finds the bone's transform, so joints of other skeletons in the scene
                // are passed over.
                if (static_cast<int>(upper) != skeleton.ID()) continue;
                SkeletonSolver::CTransform* transform = pose.FindTransformExact(static_cast<int>(lower));
                const MoCapCore::Vector3fChannel* position = node->PositionChannel();
                const MoCapCore::QuaternionChannel* rotation = node->RotationChannel();
                if (!transform || !position || !rotation || !position->HasKeyAt(n) || !rotation->HasKeyAt(n))
                    continue;
                const MoCapCore::Vector3<float> p = InterpolatedValue(*position, f);
                const Eigen::Quaternion<float> q = InterpolatedValue(*rotation, f);
                const CVector3 newPosition(p.x, p.y, p.z);
                Quaternion newOrientation;
                newOrientation.x = q.x();
                newOrientation.y = q.y();
                newOrientation.z = q.z();
                newOrientation.w = q.w();
                transform->Set(&newPosition, &newOrientation, nullptr);
            }
            SkeletonSolver::CPose* poses[1] = {&pose};
            solver.ApplyRecordedPoses(1, poses, true);
        } else {
            std::vector<SkeletonSolver::CMarker> markers;
            // The limit of 500 counts the markers taken, not the nodes looked at, so nodes without
            // a key at this frame use up none of it.
            for (std::size_t i = 0; i < nodes.size() && markers.size() < 500; ++i) {
                const MoCapCore::Vector3fChannel* channel = nodes[i]->PositionChannel();
                if (!channel || !channel->HasKeyAt(n)) continue;
                const MoCapCore::UID id = nodes[i]->ID();
                int kind = 0;
                std::uint32_t upper = 0, lower = 0;
                // Packs the low 16 bits of both ID halves into one number: upper 2 and lower 5
                // give 2 x 65536 + 5 = 131077. An ID that does not decode gets label 0.
                const int label = MoCapCore::DecodeLegacyID(id, kind, upper, lower)
                                      ? static_cast<int>((upper % 65536u) * 65536u + lower % 65536u)
                                      : 0;
                const MoCapCore::Vector3<float> p = InterpolatedValue(*channel, f);
                // The first argument is the node's place in the scene list plus one, not its place
                // among this sample's markers, so it stays the same when other markers drop out.
                SkeletonSolver::CMarker marker(static_cast<int>(i + 1), static_cast<std::uint32_t>(id.low), label,
                                               CVector3(p.x, p.y, p.z));
                if (const auto* real = dynamic_cast<const MoCapCore::RealMarker*>(nodes[i])) marker.size = real->Size();
                markers.push_back(marker);
            }
            // When the solver does not accept the markers, Solve is left out and the bones are
            // read below as they stand.
            if (solver.SetFrameMarkers(static_cast<float>(t), static_cast<int>(markers.size()), markers.data(), false,
                                       false))
                solver.Solve(false);
        }
        // Runs for each sample, solved or not. Skipping one would shift all later samples against
        // their key times and break the k x bones + b indexing.
        for (std::size_t b = 0; b < bones; ++b) {
            positions.push_back(skeleton.bones[static_cast<int>(b)]->position);
            orientations.push_back(skeleton.bones[static_cast<int>(b)]->orientation);
        }
    }
    return true;
}

}  // namespace

// For each take the sample times are fixed once and then shared by all its curves: markers are
// sampled directly, skeletons go through SolveOverTake, and both fill a CurveValues that
// WriteCurveBlock prints. The closing brace of the section is written without a line end, in the
// early return as well.
void FbxDocument::WriteTakes() {
    mOut.Line(0, "Takes:  {");
    if (!ExportsTracks()) {
        mOut.Line(4, "Current: \"\"");
        mOut.Text(0, "}");
        return;
    }
    for (std::size_t w = 0; w < mTakes.size(); ++w) {
        MoCapCore::Take& take = *mTakes[w];
        MakeCurrent(take);
        const FbxTakeTiming timing = Timing(take);
        const std::string name = CleanName(take.Name());
        // Names the first take, with the same cleaned string as its Take line so that the two
        // match.
        if (w == 0) mOut.Line(4, "Current: \"%s\"", {std::string_view(name)});
        mOut.Line(4, "Take: \"%s\" {", {std::string_view(name)});
        mOut.Line(8, "FileName: \"short.tak\"");
        mOut.Line(8, "LocalTime: %lld,%lld", {timing.startTicks, timing.stopTicks});
        mOut.Line(8, "ReferenceTime: %lld,%lld", {timing.startTicks, timing.stopTicks});
        mOut.Line(8, "Comments: \"\"");
        WriteFbxTimeWarps(mOut);
        WriteFbxLayerNames(mOut);
        // Curves are sampled at the export's rate, the rate of their key
        // times, so that a curve's key count and key times agree with its keys.
        const std::vector<double> times = SampleTimes(timing, mFrameRate);

        if (mOptions.fbxIncludeMarkerNulls) {
            mOut.Line(8, "; Model animation");
            mOut.Line(8, "; ----------------------------------------------------");
            mOut.Line(8, "Model: \"Model::%sNull\"{", {std::string_view(name)});
            WriteCurveBlock(mOut, nullptr, false, timing.startTicks, mTicksPerFrame);
            MoCapCore::MarkerList markers;
            if (take.GetScene()) take.GetScene()->GetMarkers(markers);
            for (MoCapCore::RealMarker* marker : markers) {
                // Only the translation axes are filled. The rotation axes stay empty, which is
                // harmless because WriteCurveBlock reads them for bones only.
                CurveValues values;
                for (double t : times) {
                    double v[3];
                    SampleCentimetres(take, *marker, timing, t, v);
                    for (int a = 0; a < 3; ++a) values.axis[0][a].push_back(v[a]);
                    Step();
                }
                // The view of the cleaned name has to last only for this call, since the writer
                // copies the text before it returns.
                mOut.Line(8, "Model: \"Model::%sNull\"{", {std::string_view(CleanName(marker->Name()))});
                WriteCurveBlock(mOut, &values, false, timing.startTicks, mTicksPerFrame);
            }
        }

        if (mOptions.fbxIncludeSkeletonNulls && mActorCount >= 1) {
            for (int i = 0; i < ListedSkeletonCount(); ++i) {
                SkeletonSolver::CSkeleton* skeleton = ListedSkeleton(i);
                if (!skeleton) continue;
                std::vector<CVector3> positions;
                std::vector<Quaternion> orientations;
                // A skeleton whose sample arrays cannot be allocated is left out with all its bone
                // curves; the next one is still tried.
                if (!SolveOverTake(take, *skeleton, timing, times, positions, orientations)) continue;
                const int bones = skeleton->bones.GetSize();
                // The number of samples held per bone: 6300 positions of 21 bones are 300 samples.
                // The test avoids a division by zero for a skeleton without bones.
                const std::size_t stored = bones > 0 ? positions.size() / static_cast<std::size_t>(bones) : 0;
                for (int b = 0; b < bones; ++b) {
                    CurveValues values;
                    for (std::size_t k = 0; k < stored; ++k) {
                        const CVector3& p = positions[k * bones + b];
                        const Quaternion& q = orientations[k * bones + b];
                        // Scales by 100 and turns x round: the position (0.25, 1, 0.5) becomes the
                        // keys -25, 100 and 50. An x of exactly 0 becomes a negative zero and
                        // prints as -0.000.
                        values.axis[0][0].push_back(-100.0 * p.x);
                        values.axis[0][1].push_back(100.0 * p.y);
                        values.axis[0][2].push_back(100.0 * p.z);
                        const std::array<float, 3> angles = QuaternionToEulerF(-q.x, q.y, q.z, q.w);
                        // Turns radians into degrees: 1.5707964 becomes 90.
                        for (int a = 0; a < 3; ++a) values.axis[1][a].push_back(angles[a] / 3.1415927f * 180.0f);
                    }
                    // Zeroed so that the name is an empty string if nothing is written to it; the
                    // view made below needs a terminating zero.
                    char boneName[20] = {};
                    SkeletonSolver::BoneTypeName(skeleton->bones[b]->typeId, boneName, sizeof boneName);
                    mOut.Line(8, "Model: \"Model::%s:%sNull\"{",
                              {std::string_view(CleanName(skeleton->name)), std::string_view(boneName)});
                    WriteCurveBlock(mOut, &values, true, timing.startTicks, mTicksPerFrame);
                }
            }
        }
        mOut.Line(4, "}");
    }
    mOut.Text(0, "}");
}
