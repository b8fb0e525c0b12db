// Body and hand acquisition on synthetic subjects in the calibration pose.

#include "skeleton/CSkeleton.h"

#include "SkeletonFixtures.h"
#include "skeleton/CMarkerSet.h"
#include "skeleton/SkeletonTables.h"
#include "tools/synthetic_scene/Subject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace SkeletonSolver;

namespace {

using SyntheticScene::Subject;
using SyntheticScene::SubjectOptions;
using SyntheticScene::SubjectPose;

CVector3 ToVector(const Eigen::Vector3d& v) {
    return CVector3(static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z()));
}

constexpr double kLargeDiameter = 0.015;  // the back-of-hand markers are 19 mm, the others 7 mm

// The subject's markers as frame markers: id = template number (strays from
// 1000), number = place in the list, size from the diameter; size classes
// marked as the solver marks them.
std::unique_ptr<CMarkerSet> FrameOf(const Subject& subject, const SubjectOptions& options) {
    auto frame = std::make_unique<CMarkerSet>(true);
    int stray = 1000;
    for (const auto& m : subject.Markers(options)) {
        // A template number of 0 denotes a stray, which gets the next id from 1000 up. The size is
        // read before Add, so the first marker has number 1.
        auto* marker = new CMarker(m.number != 0 ? m.number : stray++, static_cast<std::uint32_t>(frame->GetSize() + 1),
                                   0, ToVector(m.position));
        marker->size = static_cast<float>(m.diameter_m);
        frame->Add(marker);
    }
    // Has to follow the loop, since the classes come from the spread of all sizes: 19 mm against 7
    // mm is a ratio of about 2.7, above the 2 needed for a split. With less spread the classes
    // stay 0.
    frame->MarkSizeClasses(0.8f);
    return frame;
}

// A body skeleton made from a subject in the calibration pose: bones placed on
// the subject's joints, one track marker per subject marker.
std::unique_ptr<CSkeleton> BodySkeletonOf(int typeCode, const Subject& calibration) {
    auto skeleton = std::make_unique<CSkeleton>(2);
    skeleton->CreateBones(typeCode, static_cast<float>(calibration.MeasuredHeight()));
    for (int i = 0; i < skeleton->bones.GetSize(); ++i) {
        CBone* bone = skeleton->bones[i];
        const Eigen::Vector3d joint = calibration.Joint(bone->typeId);
        const Eigen::Vector3d parent = bone->parent != nullptr ? calibration.Joint(bone->parent->typeId) : Eigen::Vector3d::Zero();
        // A difference of two world positions serves as a local offset only while the parent is
        // unrotated. The root subtracts zero and so keeps its full world position.
        bone->restOffset = ToVector(joint - parent);
        bone->position = bone->restOffset;
    }
    // The markers below are given in world coordinates, so the bones' world matrices must match
    // the new offsets before any marker is attached.
    skeleton->bones[0]->UpdateWorldMatrix(true);
    for (const auto& m : calibration.Markers()) {
        CBone* bone = skeleton->bones.FindBoneExact(m.bone);
        // Markers on a bone that this template does not have are left out.
        if (bone != nullptr) bone->AddTrackMarker(CMarker(m.number, 0, 0, ToVector(m.position)), 0, false);
    }
    skeleton->ResetToRestPose();
    // Taken after the reset, so that the solved pose starts out as the rest pose.
    skeleton->solvedPose.InitFromSkeleton(*skeleton);
    return skeleton;
}

// Subject markers that the templates attach to no bone go to these fingers.
int HandBone(int subjectBone, int number, bool left) {
    const int shift = left ? 0 : kFirstRightFingerType - kFirstFingerType;
    // The subject numbers its hands 9 and 13 as in the body; in a hand skeleton the hand is the
    // root, bone 1.
    if (subjectBone == 9 || subjectBone == 13) return 1;
    if (subjectBone != 0) return subjectBone;
    return (number == 14 ? 22 : number == 15 ? 25 : 34) + shift;
}

std::unique_ptr<CSkeleton> HandSkeletonOf(int typeCode, const Subject& calibration) {
    const bool left = typeCode == 16;
    auto skeleton = std::make_unique<CSkeleton>(4);
    skeleton->CreateBones(typeCode, static_cast<float>(calibration.MeasuredHeight()));
    CBone* root = skeleton->bones[0];
    root->restOffset = ToVector(calibration.Joint(left ? 9 : 13));
    root->position = root->restOffset;
    // The first joints are read through WorldPosition below, which needs the root's new place
    // carried down the chains.
    root->UpdateWorldMatrix(true);
    // Each finger chain is laid from its first joint straight towards its tip
    // marker, as the subject's finger points (the subject models no finger
    // joints), so that aiming a finger at its tip leaves it where it is.
    const auto markers = calibration.Markers();
    const int shift = left ? 0 : kFirstRightFingerType - kFirstFingerType;
    // Each pair holds the left-hand id of a finger's first bone and the number of its tip marker.
    // Marker numbers count from 1, hence tip - 1 as the index; this relies on Markers() listing
    // them in order of number.
    for (auto [first, tip] : {std::pair{22, 4}, std::pair{25, 6}, std::pair{28, 8}, std::pair{31, 10}, std::pair{34, 12}}) {
        CBone* b1 = skeleton->bones.FindBoneExact(first + shift);
        const CVector3 j1 = b1->WorldPosition();
        const CVector3 t = ToVector(markers[tip - 1].position);
        CVector3 d(t.x - j1.x, t.y - j1.y, t.z - j1.z);
        // Turns d into a unit direction and returns the length it had before.
        const float length = NormalizeVector3InPlace(d);
        for (int k : {1, 2}) {
            CBone* b = skeleton->bones.FindBoneExact(first + shift + k);
            // The second joint lies at 0.4 of the way to the tip and the third at 0.4 + 0.3 = 0.7.
            // For a tip 0.1 m away that is 40 mm and 70 mm, leaving 30 mm beyond the last joint.
            const float part = (k == 1 ? 0.4f : 0.3f) * length;
            b->restOffset = CVector3(d.x * part, d.y * part, d.z * part);
            b->position = b->restOffset;
        }
    }
    // Needed a second time, because the finger offsets have changed since the first update and the
    // markers are attached in world coordinates.
    root->UpdateWorldMatrix(true);
    for (const auto& m : markers) {
        CBone* bone = skeleton->bones.FindBoneExact(HandBone(m.bone, m.number, left));
        EXPECT_NE(nullptr, bone) << m.number;
        if (bone == nullptr) continue;
        const bool large = m.diameter_m >= kLargeDiameter;
        // Large markers are given class 2 and small ones class 1, the same values that
        // MarkSizeClasses writes into the frame markers.
        bone->AddTrackMarker(CMarker(m.number, 0, 0, ToVector(m.position)), large ? 2 : 1, false);
    }
    skeleton->ResetToRestPose();
    skeleton->solvedPose.InitFromSkeleton(*skeleton);
    return skeleton;
}

SubjectPose Standing(double heading, double x, double z) {
    SubjectPose pose;
    pose.heading_deg = heading;
    pose.place = Eigen::Vector3d(x, 0.0, z);
    return pose;
}

// Every worn track marker holds the frame marker it was made from.
void ExpectEveryMarkerOnItsOwnTrackMarker(const CSkeleton& skeleton) {
    int worn = 0;
    for (int i = 0; i < skeleton.bones.GetSize(); ++i) {
        const CBone* bone = skeleton.bones[i];
        for (int m = 0; m < bone->trackMarkers.GetSize(); ++m) {
            const CTrackMarker* t = bone->trackMarkers[m];
            ++worn;
            // Must be an ASSERT, as the next line follows the frameMarker pointer. It leaves this
            // helper only; the calling test goes on. The low 16 bits of a track marker's id hold
            // the number of the marker it was made from.
            ASSERT_TRUE(t->current.assigned) << BoneTypeNameOf(bone->typeId) << " " << (t->id & 0xFFFF);
            EXPECT_EQ(t->id & 0xFFFF, t->current.frameMarker->id) << BoneTypeNameOf(bone->typeId);
        }
    }
    // Without this a skeleton that wears no markers would pass.
    EXPECT_GT(worn, 10);
}

struct BodyCase {
    int typeCode;
    double heading;
};

class BodyAcquisition : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyAcquisition, FindsTheSubjectAmongStraysAndFitsEveryBone) {
    const Subject calibration(-37);
    const auto skeleton = BodySkeletonOf(GetParam().typeCode, calibration);
    const Subject subject(-37, {}, Standing(GetParam().heading, 0.8, -1.3));
    SubjectOptions options;
    options.noise_m = 0.0005;
    options.strays = 6;
    // Shuffled, so that the search cannot succeed by list order.
    options.shuffle = true;
    // Gives each heading its own noise and strays. The 1000 keeps the value positive before the
    // cast to unsigned: -45 degrees gives 550.
    options.seed = static_cast<std::uint64_t>(GetParam().heading * 10.0 + 1000.0);
    const auto frame = FrameOf(subject, options);

    skeleton->BeginFrame();
    ASSERT_TRUE(skeleton->AcquireBody(*frame));
    ExpectEveryMarkerOnItsOwnTrackMarker(*skeleton);

    for (int i = 0; i < skeleton->bones.GetSize(); ++i) {
        CBone* bone = skeleton->bones[i];
        // A bone without track markers has nothing to be fitted to.
        if (bone->trackMarkers.IsEmpty()) continue;
        const int code = bone->Fit(100.0f, 1.0f, false, false);
        // Fit returns 0 on success. The result has to be recorded before quality is read here, and
        // for each fitted bone before MeanQuality is read after the loop.
        bone->SetSolveResult(code == 0, 5, code);
        EXPECT_EQ(0, code) << BoneTypeNameOf(bone->typeId);
        EXPECT_EQ(100, bone->quality) << BoneTypeNameOf(bone->typeId);
    }
    EXPECT_EQ(100, skeleton->MeanQuality(false));
    // The labels checked below are expected once the frame is closed: a matched frame marker
    // carries its track marker's id, a stray keeps 0.
    skeleton->EndFrame(0.0f);
    for (int i = 0; i < skeleton->trackMarkers.GetSize(); ++i) {
        const CTrackMarker* t = skeleton->trackMarkers[i];
        ASSERT_NE(nullptr, t->current.frameMarker);
        EXPECT_EQ(t->id, t->current.frameMarker->label);
    }
    for (int k = 0; k < frame->GetSize(); ++k) {
        if ((*frame)[k]->id >= 1000) { EXPECT_EQ(0, (*frame)[k]->label); }
    }
    // The root stands where the subject does.
    EXPECT_NEAR(subject.Joint(1).x(), skeleton->bones[0]->WorldPosition().x, 0.01);
    EXPECT_NEAR(subject.Joint(1).z(), skeleton->bones[0]->WorldPosition().z, 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    TemplatesAndHeadings, BodyAcquisition,
    // The subject wears the baseline set with its pairs of hip markers, which
    // the templates with the variant hip layout acquire.
    ::testing::Values(BodyCase{-37, 0.0}, BodyCase{-37, 90.0}, BodyCase{-37, 180.0}, BodyCase{-37, 237.0},
                      BodyCase{-37, -45.0}, BodyCase{-36, 20.0}, BodyCase{-36, 131.0}, BodyCase{-34, 200.0},
                      BodyCase{-34, 300.0}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the sign becomes a word and
        // headings are wrapped into 0 to 359: -37 at -45 degrees becomes Minus37Heading315.
        return (info.param.typeCode < 0 ? "Minus" : "") + std::to_string(std::abs(info.param.typeCode)) + "Heading" +
               std::to_string(static_cast<int>(std::lround(info.param.heading + 360.0)) % 360);
    });

// State of every bone and marker, to show that a failed search changed nothing.
std::vector<float> StateOf(const CSkeleton& s) {
    // Flattened into one vector so that two states compare exactly with a single EXPECT_EQ.
    std::vector<float> out;
    for (int i = 0; i < s.bones.GetSize(); ++i) {
        const CBone* b = s.bones[i];
        out.insert(out.end(), b->worldMatrix, b->worldMatrix + 16);
        out.push_back(static_cast<float>(b->assignedCount));
    }
    for (int i = 0; i < s.trackMarkers.GetSize(); ++i) {
        out.push_back(s.trackMarkers[i]->current.assigned ? 1.0f : 0.0f);
        out.push_back(s.trackMarkers[i]->worldPosition.y);
    }
    return out;
}

TEST(BodyAcquisitionFailures, LeaveTheSkeletonUntouched) {
    const Subject calibration(-37);
    const auto skeleton = BodySkeletonOf(-37, calibration);
    std::mt19937 rng(5);
    // A random pose, because a failed search that reset the skeleton to its rest pose would go
    // unnoticed if it already stood in it.
    SkeletonSolver::testing::RandomPose(*skeleton, rng);
    const std::vector<float> before = StateOf(*skeleton);

    // Arms hanging: the hands are too low.
    const auto hanging = FrameOf(Subject(-37, {}, SubjectPose::ArmsHanging()), {});
    EXPECT_FALSE(skeleton->AcquireBody(*hanging));
    // Too few markers.
    auto few = FrameOf(Subject(-37), {});
    // A single missing marker is enough for the search to be refused.
    few->RemoveAt(0);
    EXPECT_FALSE(skeleton->AcquireBody(*few));
    // Not a body template.
    const auto whole = FrameOf(Subject(-37), {});
    const int typeCode = skeleton->typeCode;
    skeleton->typeCode = 16;
    EXPECT_FALSE(skeleton->AcquireBody(*whole));
    // Restored because the searches below need the body template again.
    skeleton->typeCode = typeCode;
    // A subject stretched to 1.25 times the skeleton's height.
    auto tall = FrameOf(Subject(-37), {});
    float low = 1e9f;
    for (int k = 0; k < tall->GetSize(); ++k) low = std::fmin(low, (*tall)[k]->position.y);
    for (int k = 0; k < tall->GetSize(); ++k) {
        CMarker* m = (*tall)[k];
        // Stretches about the lowest marker, which stays in place. With equal heights a marker 1.2
        // m above it moves to 1.5 m; the quotient corrects for a skeleton height that differs from
        // the measured one.
        m->position.y = low + (m->position.y - low) * 1.25f * skeleton->height / static_cast<float>(calibration.MeasuredHeight());
    }
    EXPECT_FALSE(skeleton->AcquireBody(*tall));
    // Compared before the last search, since that one succeeds and changes the skeleton.
    EXPECT_EQ(before, StateOf(*skeleton));

    // 1.15 times passes the height check (and acquires).
    auto taller = FrameOf(Subject(-37), {});
    for (int k = 0; k < taller->GetSize(); ++k) {
        CMarker* m = (*taller)[k];
        // Reuses low from above: the same subject without noise has the same lowest marker.
        m->position.y = low + (m->position.y - low) * 1.15f;
    }
    EXPECT_TRUE(skeleton->AcquireBody(*taller));
}

class HandAcquisition : public ::testing::TestWithParam<std::tuple<int, double>> {};

TEST_P(HandAcquisition, FindsTheHandAmongStraysAndPutsEveryMarkerOnItsTrackMarker) {
    const int typeCode = std::get<0>(GetParam());
    const Subject calibration(typeCode);
    const auto skeleton = HandSkeletonOf(typeCode, calibration);
    const Subject subject(typeCode, {}, Standing(std::get<1>(GetParam()), -0.6, 1.1));
    SubjectOptions options;
    options.noise_m = 0.0002;
    options.strays = 4;
    options.seed = 77;  // not shuffled: the large markers keep their numbers
    const auto frame = FrameOf(subject, options);
    ASSERT_TRUE(skeleton->AcquireHand(*frame));
    ExpectEveryMarkerOnItsOwnTrackMarker(*skeleton);
    CBone* root = skeleton->bones[0];
    EXPECT_EQ(0, root->Fit(100.0f, 1.0f, false, false));
}

INSTANTIATE_TEST_SUITE_P(BothHands, HandAcquisition,
                         ::testing::Combine(::testing::Values(16, -16), ::testing::Values(0.0, 75.0, 190.0, 300.0)));

TEST(HandAcquisitionFailures, TooFewLargeMarkersOrFarFingers) {
    const Subject calibration(-16);
    const auto skeleton = HandSkeletonOf(-16, calibration);
    const std::vector<float> before = StateOf(*skeleton);
    auto frame = FrameOf(calibration, {});
    int large = 0;
    for (int k = frame->GetSize() - 1; k >= 0; --k) {
        // Walks from the end and takes two large markers out of their class. The counter moves
        // only for markers of class 2, so further large ones stay as they are.
        if ((*frame)[k]->sizeClass == 2 && large++ < 2) (*frame)[k]->sizeClass = 0;
    }
    EXPECT_FALSE(skeleton->AcquireHand(*frame));
    EXPECT_EQ(before, StateOf(*skeleton));

    // Unclassified markers take part in nothing.
    auto unclassified = FrameOf(calibration, {});
    for (int k = 0; k < unclassified->GetSize(); ++k) (*unclassified)[k]->sizeClass = 0;
    EXPECT_FALSE(skeleton->AcquireHand(*unclassified));

    // Fingers pushed 0.25 m away from the back of the hand: every cluster is
    // rejected.
    auto far = FrameOf(calibration, {});
    CVector3 back;
    int n = 0;
    for (int k = 0; k < far->GetSize(); ++k) {
        if ((*far)[k]->sizeClass != 2) continue;
        back = CVector3(back.x + (*far)[k]->position.x, back.y + (*far)[k]->position.y, back.z + (*far)[k]->position.z);
        ++n;
    }
    // Centre of the large markers. The division relies on the frame holding at least one marker of
    // class 2.
    back = CVector3(back.x / n, back.y / n, back.z / n);
    for (int k = 0; k < far->GetSize(); ++k) {
        CMarker* m = (*far)[k];
        if (m->sizeClass != 1) continue;
        CVector3 d(m->position.x - back.x, m->position.y - back.y, m->position.z - back.z);
        NormalizeVector3InPlace(d);
        // Puts each small marker exactly 0.25 m from that centre and keeps its direction, so
        // distance is what sets this hand apart from one that is found.
        m->position = CVector3(back.x + 0.25f * d.x, back.y + 0.25f * d.y, back.z + 0.25f * d.z);
    }
    EXPECT_FALSE(skeleton->AcquireHand(*far));
}

}  // namespace
