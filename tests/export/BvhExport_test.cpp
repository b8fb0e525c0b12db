/*
 * Exercises ExportBvh by writing files from a take with known joint keys, reading them back and
 * comparing hierarchy, channels and motion with the keyed values. SetUp fills the take and a
 * default set of options; a test changes those options and calls Export(), which writes out.bvh
 * and parses it with ReadBvh. Joint order ties the parts together: a motion row holds the joints'
 * channels in the order the hierarchy lists them, so ChannelStart finds a joint's column by adding
 * up the channels before it. Two outside readers then take the same file, and a last test exports
 * a skeleton solved from markers instead of joint keys.
 */
#include "export/BvhExport.h"

#include "export/ExportOptions.h"
#include "mocapcore/Joint.h"
#include "skeleton/CBone.h"
#include "skeleton/CSkeleton.h"
#include "tests/export/ExportTestTake.h"
#include "tests/skeleton/SubjectSkeleton.h"
#include "tests/support/TempFolder.h"
#include "tools/synthetic_scene/Walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/TestPaths.h"

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

using TarvexTest::ReadFile;
using V = MoCapCore::Vector3<float>;

// A BVH reader written from the format's description: the hierarchy's joints
// with offsets, channels and End Sites, then the motion's frame count, frame
// time and rows of numbers.
struct BvhJoint {
    std::string name;
    // Index into BvhFile::joints, with -1 for the root. Joints are appended as they are read, so a
    // parent comes before its children.
    int parent = -1;
    double offset[3] = {};
    int channels = 0;
    // Until an End Site is read this stays false and endOffset stays zero, so endOffset means
    // something only when this is true.
    bool endSite = false;
    double endOffset[3] = {};
};

struct BvhFile {
    // Set only as the last step of ReadBvh. After a failure the joints and rows read so far may
    // still be there, so check this before using them.
    bool ok = false;
    std::string error;
    // True only when the text has line ends and each of them is CR LF; a single bare LF clears it.
    bool crlf = false;
    std::vector<BvhJoint> joints;
    int frames = -1;
    // Kept as text so that tests can compare the exact digits written, such as "0.015625", and not
    // just the value.
    std::string frameTime;
    std::vector<std::vector<double>> motion;

    // This is also the length each motion row must have. With 51 joints it is 6 for the root plus
    // 50 times 3, or 156.
    int Channels() const {
        int n = 0;
        for (const BvhJoint& j : joints) n += j.channels;
        return n;
    }
    // The pointer refers into the joints vector, so it lasts only as long as this BvhFile is alive
    // and its joints are unchanged.
    const BvhJoint* Find(const std::string& name) const {
        for (const BvhJoint& j : joints)
            if (j.name == name) return &j;
        return nullptr;
    }
    // The first motion value of a joint's channels.
    int ChannelStart(const std::string& name) const {
        // Adds the channels of the joints listed before the named one. The root starts at 0 and
        // has 6 channels, so the second joint starts at 6 and the third at 9. An unknown name
        // gives -1, which must not be used as an index.
        int n = 0;
        for (const BvhJoint& j : joints) {
            if (j.name == name) return n;
            n += j.channels;
        }
        return -1;
    }
};

BvhFile ReadBvh(const std::string& text) {
    BvhFile bvh;
    bvh.crlf = !text.empty() && text.find("\r\n") != std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) bvh.crlf = false;
    std::istringstream in(text);
    std::string word;
    // Returns a copy of the partly filled result with ok still false, so each failing check can
    // leave the reader in one statement.
    auto fail = [&](const std::string& why) {
        bvh.error = why;
        return bvh;
    };
    if (!(in >> word) || word != "HIERARCHY") return fail("no HIERARCHY");
    std::vector<int> stack;  // open joints; -2 marks an End Site
    for (;;) {
        if (!(in >> word)) return fail("cut short in the hierarchy");
        if (word == "ROOT" || word == "JOINT") {
            BvhJoint joint;
            in >> joint.name;
            // An empty stack means no joint is open. ROOT needs that and JOINT needs the opposite,
            // so the two conditions must agree.
            if ((word == "ROOT") != stack.empty()) return fail("ROOT inside a joint or JOINT outside one");
            joint.parent = stack.empty() ? -1 : stack.back();
            bvh.joints.push_back(joint);
            if (!(in >> word) || word != "{") return fail("no brace after " + joint.name);
            // The stack holds indexes and not pointers, because push_back on joints may move the
            // elements.
            stack.push_back(static_cast<int>(bvh.joints.size()) - 1);
        } else if (word == "End") {
            if (!(in >> word) || word != "Site" || !(in >> word) || word != "{") return fail("bad End Site");
            // A negative top is an End Site, so this also refuses an End Site nested in another.
            if (stack.empty() || stack.back() < 0) return fail("End Site outside a joint");
            bvh.joints[static_cast<std::size_t>(stack.back())].endSite = true;
            // The entry encodes which joint the End Site belongs to: joint 0 gives -2 and joint 5
            // gives -7. Applying -2 - x again restores the index, as -2 - (-7) = 5, and no End
            // Site can be confused with a joint index.
            stack.push_back(-2 - stack.back());
        } else if (word == "OFFSET") {
            if (stack.empty()) return fail("OFFSET outside a joint");
            // The same keyword serves joints and End Sites; the sign of the top entry decides
            // whether the numbers go to offset or endOffset.
            double* target = stack.back() >= 0 ? bvh.joints[static_cast<std::size_t>(stack.back())].offset
                                               : bvh.joints[static_cast<std::size_t>(-2 - stack.back())].endOffset;
            in >> target[0] >> target[1] >> target[2];
        } else if (word == "CHANNELS") {
            if (stack.empty() || stack.back() < 0) return fail("CHANNELS outside a joint");
            BvhJoint& joint = bvh.joints[static_cast<std::size_t>(stack.back())];
            in >> joint.channels;
            // The channel names are read past and not kept. Their order is checked through the
            // motion values and by the loader test further down.
            for (int c = 0; c < joint.channels; ++c) in >> word;
        } else if (word == "}") {
            if (stack.empty()) return fail("unbalanced brace");
            stack.pop_back();
        } else if (word == "MOTION") {
            // With the stack empty, all braces are closed. This is the only way out of the loop
            // that does not report a failure.
            if (!stack.empty()) return fail("MOTION inside a joint");
            break;
        } else {
            return fail("unknown word " + word);
        }
    }
    if (!(in >> word) || word != "Frames:" || !(in >> bvh.frames)) return fail("no Frames");
    if (!(in >> word) || word != "Frame" || !(in >> word) || word != "Time:" || !(in >> bvh.frameTime))
        return fail("no Frame Time");
    // Extraction stops right after the frame time, so the rest of that line, including its CR, is
    // dropped before the rows are read.
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream values(line);
        std::vector<double> row;
        // Reads until something is not a number. A CR left at the end by getline counts as white
        // space and does no harm.
        for (double v; values >> v;) row.push_back(v);
        // Blank lines are not frames. A file with "Frames: 0" and no rows therefore still parses.
        if (row.empty()) continue;
        if (static_cast<int>(row.size()) != bvh.Channels()) return fail("a motion line of the wrong length");
        bvh.motion.push_back(row);
    }
    if (static_cast<int>(bvh.motion.size()) != bvh.frames) return fail("Frames disagrees with the motion lines");
    bvh.ok = true;
    return bvh;
}

constexpr int kSkeletonID = 3;
constexpr int kFrames = 9;
// A frame lasts 1/64 s, which is exactly 0.015625, so the six decimals of the frame time lose
// nothing.
constexpr double kRate = 64.0;
constexpr double kPi = 3.14159265358979323846;

// AngleAxisf expects an axis of unit length; the callers pass Eigen's unit vectors.
Eigen::Quaternionf Turn(double degrees, const Eigen::Vector3f& axis) {
    return Eigen::Quaternionf(Eigen::AngleAxisf(static_cast<float>(degrees * kPi / 180), axis));
}

// A take holding joint data for a full-body skeleton with fingers: the root
// moves along x; the left arm is turned 30 degrees about z, the left forearm
// about x, the left thigh about y; the right arm turns about x by 5 degrees a
// frame and has no key in frame 4.
class BvhExportTest : public ::testing::Test {
protected:
    // A fatal assertion in here makes GoogleTest skip the test body, so the tests can rely on the
    // skeleton, joints and options being in place.
    void SetUp() override {
        auto skeleton = std::make_unique<SkeletonSolver::CSkeleton>(kSkeletonID);
        // The bone count is taken from the list afterwards, because 59 is not the number of bones;
        // the hierarchy test expects 51.
        skeleton->CreateBones(59, 1.8f);
        skeleton->SetName("Actor");
        // The "skeleton not selected" case relies on this being false.
        skeleton->selected = false;
        bones = skeleton->bones.GetSize();
        for (int b = 0; b < bones; ++b) {
            const SkeletonSolver::CBone& bone = *skeleton->bones[b];
            rest[bone.typeId] = bone.restOffset;
            // The label carries the skeleton's ID and the bone's type, the two values that tell
            // which bone the joint's keys belong to.
            auto* joint = new MoCapCore::Joint(MoCapCore::Label("", "", 4, kSkeletonID, bone.typeId).ID());
            ASSERT_TRUE(fixture.take->GetScene()->AddNode(joint));
            for (int f = 0; f < kFrames; ++f) {
                Eigen::Quaternionf q = Eigen::Quaternionf::Identity();
                // The tests read these types back by name: 7 as LeftArm, 8 as LeftForeArm, 14 as
                // LeftUpLeg and 11 as RightArm. Each of the first three turns about a different
                // axis, so a swapped channel shows up.
                if (bone.typeId == 7) q = Turn(30, Eigen::Vector3f::UnitZ());
                if (bone.typeId == 8) q = Turn(30, Eigen::Vector3f::UnitX());
                if (bone.typeId == 14) q = Turn(30, Eigen::Vector3f::UnitY());
                if (bone.typeId == 11) {
                    // Skips the position key as well as the rotation key, leaving a real gap in
                    // the joint's data.
                    if (f == 4) continue;
                    q = Turn(5.0 * f, Eigen::Vector3f::UnitX());
                }
                // Type 1 is the root. It moves 0.01 m a frame, so frame 8 has x = 0.08 and the
                // file should say -8 cm. The other joints stay at their rest offsets.
                const V p = bone.typeId == 1 ? V(0.01f * f, 0.9f, -2.0f)
                                             : V(bone.restOffset.x, bone.restOffset.y, bone.restOffset.z);
                joint->SetPositionKey(f, p);
                joint->SetRotationKey(f, q);
            }
        }
        // release() leaves the local pointer null, so it must not be used after this line. Tests
        // reach the skeleton through SkeletonByID.
        ASSERT_TRUE(fixture.core->AddSkeleton(skeleton.release()));
        // Makes sure the tests on this fixture export stored joint data; the marker test at the
        // end asserts the opposite.
        ASSERT_TRUE(fixture.take->HasSkeletonData());
        options.takeIDs[0] = fixture.take->ID();
        options.frameRate = static_cast<float>(kRate);
        options.firstFrame = 0;
        // The last frame is included, so 0 to 8 gives nine samples.
        options.lastFrame = kFrames - 1;
        options.skeletonCount = 1;
        options.skeletonIDs[0] = kSkeletonID;
    }

    // Uses EXPECT and not ASSERT because a fatal assertion cannot be used in a function that
    // returns a value; callers that index the result check ok themselves. Each call overwrites the
    // same out.bvh, so the outside readers see the latest export, while the returned copy stays
    // usable for comparing two exports.
    BvhFile Export() {
        const std::string path = folder.Path() + "/out.bvh";
        std::string reason;
        EXPECT_TRUE(ExportBvh(*fixture.core, path.c_str(), options, nullptr, &reason)) << reason;
        BvhFile bvh = ReadBvh(ReadFile(path));
        EXPECT_TRUE(bvh.ok) << bvh.error;
        return bvh;
    }

    TarvexTest::TempFolder folder{"tarvex-bvh-test"};
    TarvexTest::ExportTestTake fixture{kFrames, kRate};
    ExportOptions options;
    int bones = 0;
    std::map<int, CVector3> rest;  // rest offsets by bone type
};

TEST_F(BvhExportTest, WritesTheHierarchyAndAMotionLinePerSample) {
    // Remembered so that the check after the export can show that the current take is still the
    // same one.
    MoCapCore::Take* current = fixture.core->TakeManager()->CurrentTake();
    const BvhFile bvh = Export();
    ASSERT_TRUE(bvh.ok);
    EXPECT_EQ(fixture.core->TakeManager()->CurrentTake(), current);
    EXPECT_TRUE(bvh.crlf);
    ASSERT_EQ(static_cast<int>(bvh.joints.size()), bones);
    EXPECT_EQ(bones, 51);
    EXPECT_EQ(bvh.joints[0].name, "Hips");
    // Only the root has position channels. The other joints have three rotations each, which
    // BvhOptions checks through the total.
    EXPECT_EQ(bvh.joints[0].channels, 6);
    for (double v : bvh.joints[0].offset) EXPECT_EQ(v, 0.0);
    EXPECT_NE(bvh.Find("Spine"), nullptr);
    EXPECT_NE(bvh.Find("LeftHandThumb1"), nullptr);
    EXPECT_NE(bvh.Find("RightHandPinky3"), nullptr);
    // Offsets in centimetres, x mirrored.
    const BvhJoint& arm = *bvh.Find("LeftArm");
    // Rest offsets are in metres, so a bone 0.15 m out along x is written as -15.
    EXPECT_NEAR(arm.offset[0], -100.0 * rest[7].x, 1e-3);
    EXPECT_NEAR(arm.offset[1], 100.0 * rest[7].y, 1e-3);
    EXPECT_NEAR(arm.offset[2], 100.0 * rest[7].z, 1e-3);
    // The last finger segments end in End Sites, as do head and toes.
    EXPECT_TRUE(bvh.Find("LeftHandThumb3")->endSite);
    EXPECT_TRUE(bvh.Find("Head")->endSite);
    EXPECT_TRUE(bvh.Find("RightToeBase")->endSite);
    EXPECT_NEAR(bvh.Find("Head")->endOffset[1], 25.0, 1e-3);
    // The hand has finger joints below it here, so it is no end of a chain. With the fingers left
    // out it becomes one.
    EXPECT_FALSE(bvh.Find("LeftHand")->endSite);

    EXPECT_EQ(bvh.frames, 9);
    EXPECT_EQ(bvh.frameTime, "0.015625");
    ASSERT_EQ(bvh.motion.size(), 9u);
    // Looked up once, since the columns are the same for all rows of a file.
    const int leftArm = bvh.ChannelStart("LeftArm");
    const int leftForeArm = bvh.ChannelStart("LeftForeArm");
    const int leftUpLeg = bvh.ChannelStart("LeftUpLeg");
    const int rightArm = bvh.ChannelStart("RightArm");
    for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const std::vector<double>& row = bvh.motion[static_cast<std::size_t>(f)];
        EXPECT_NEAR(row[0], -1.0 * f, 1e-3);  // x mirrored, centimetres
        EXPECT_NEAR(row[1], 90.0, 1e-3);
        EXPECT_NEAR(row[2], -200.0, 1e-3);
        // Channels Z, X, Y; mirroring x turns the rotations about y and z.
        EXPECT_NEAR(row[static_cast<std::size_t>(leftArm)], -30.0, 1e-3);
        // The offset from a joint's first rotation column picks the axis: +0 is Z, +1 is X and +2
        // is Y.
        EXPECT_NEAR(row[static_cast<std::size_t>(leftArm) + 1], 0.0, 1e-3);
        EXPECT_NEAR(row[static_cast<std::size_t>(leftForeArm) + 1], 30.0, 1e-3);
        EXPECT_NEAR(row[static_cast<std::size_t>(leftForeArm)], 0.0, 1e-3);
        EXPECT_NEAR(row[static_cast<std::size_t>(leftUpLeg) + 2], -30.0, 1e-3);
        // Without a key in frame 4 the right arm keeps frame 3's turn.
        EXPECT_NEAR(row[static_cast<std::size_t>(rightArm) + 1], 5.0 * (f == 4 ? 3 : f), 1e-3);
    }
}

// One row of the table below: a change to the fixture's options, the joint count it should give,
// and names that must be found, must be missing, or must end in an End Site.
struct OptionCase {
    const char* name;
    std::function<void(ExportOptions&)> set;
    int joints;
    std::vector<const char*> present;
    std::vector<const char*> absent;
    std::vector<const char*> endSites;
};

// Combines the prepared take with a parameter, so SetUp runs afresh for each case and no option
// carries over to the next.
class BvhOptions : public BvhExportTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(BvhOptions, ChooseNamesAndDropJoints) {
    const OptionCase& c = GetParam();
    c.set(options);
    const BvhFile bvh = Export();
    ASSERT_TRUE(bvh.ok);
    EXPECT_EQ(static_cast<int>(bvh.joints.size()), c.joints);
    // The root has 6 channels and the others 3. With 21 joints that makes 6 + 60 = 66, and dropped
    // joints must take their channels with them.
    EXPECT_EQ(bvh.Channels(), 6 + 3 * (c.joints - 1));
    for (const char* name : c.present) EXPECT_NE(bvh.Find(name), nullptr) << name;
    for (const char* name : c.absent) EXPECT_EQ(bvh.Find(name), nullptr) << name;
    for (const char* name : c.endSites) {
        // Fatal on purpose: the next line dereferences the result of Find.
        ASSERT_NE(bvh.Find(name), nullptr) << name;
        EXPECT_TRUE(bvh.Find(name)->endSite) << name;
    }
}

// The counts follow from the full 51 joints: no fingers removes 30 and leaves 21, no toes removes
// 2 and leaves 49, and the single torso joint removes 1 and leaves 50. All three together leave 51
// - 30 - 2 - 1 = 18. The last lambda supplies the test name suffix, for which GoogleTest accepts
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BvhOptions,
    ::testing::Values(
        OptionCase{"PlainNames", [](ExportOptions& o) { o.bvhMotionBuilderNames = false; }, 51,
                   {"Ab", "Chest", "LeftCollar", "LeftWrist", "RightToes", "LeftThumb1", "RightPinky3"},
                   {"Spine", "LeftHandThumb1"}, {"LeftThumb3"}},
        OptionCase{"NoFingers", [](ExportOptions& o) { o.bvhNoFingers = true; }, 21, {"LeftHand"},
                   {"LeftHandThumb1", "RightHandIndex2"}, {"LeftHand", "RightHand"}},
        OptionCase{"NoToes", [](ExportOptions& o) { o.bvhNoToes = true; }, 49, {"LeftFoot"},
                   {"LeftToeBase", "RightToeBase"}, {"LeftFoot", "RightFoot"}},
        OptionCase{"SingleJointTorso", [](ExportOptions& o) { o.bvhSingleJointTorso = true; }, 50, {"Spine1"},
                   {"Spine"}, {}},
        OptionCase{"AllThree",
                   [](ExportOptions& o) { o.bvhNoFingers = o.bvhNoToes = o.bvhSingleJointTorso = true; }, 18,
                   {"Hips", "Spine1", "LeftFoot"}, {"Spine", "LeftToeBase", "LeftHandThumb1"},
                   {"LeftHand", "RightFoot", "Head"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BvhExportTest, SingleJointTorsoMovesTheSpineIntoTheChest) {
    options.bvhSingleJointTorso = true;
    const BvhFile bvh = Export();
    const BvhJoint& chest = *bvh.Find("Spine1");
    // Index 0 is the hips, so the chest hangs directly from the root once the spine is gone.
    EXPECT_EQ(chest.parent, 0);
    // The dropped joint's offset is added to the chest's, which keeps the chest at the same place
    // in the rest pose. Types 2 and 3 are the two torso bones.
    EXPECT_NEAR(chest.offset[0], -100.0 * (rest[3].x + rest[2].x), 1e-3);
    EXPECT_NEAR(chest.offset[1], 100.0 * (rest[3].y + rest[2].y), 1e-3);
    EXPECT_NEAR(chest.offset[2], 100.0 * (rest[3].z + rest[2].z), 1e-3);
}

TEST_F(BvhExportTest, ScaleMultipliesLengthsButNotAngles) {
    // Exported before the scale is changed, so both results come from the same take and differ in
    // that one option.
    const BvhFile plain = Export();
    options.scale = 2.0f;
    const BvhFile doubled = Export();
    ASSERT_EQ(plain.joints.size(), doubled.joints.size());
    for (std::size_t j = 0; j < plain.joints.size(); ++j) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(doubled.joints[j].offset[i], 2 * plain.joints[j].offset[i], 2e-6) << plain.joints[j].name;
            EXPECT_NEAR(doubled.joints[j].endOffset[i], 2 * plain.joints[j].endOffset[i], 2e-6);
        }
    }
    for (std::size_t f = 0; f < plain.motion.size(); ++f) {
        // The root comes first and its position channels lead the row, so columns 0 to 2 are
        // lengths and the rest are angles.
        for (std::size_t v = 0; v < plain.motion[f].size(); ++v)
            EXPECT_NEAR(doubled.motion[f][v], v < 3 ? 2 * plain.motion[f][v] : plain.motion[f][v], 2e-6);
    }
}

TEST_F(BvhExportTest, HandsDownwardTurnsTheHandsAndTheirEndSites) {
    const BvhFile level = Export();
    options.bvhHandsDownward = true;
    // Without fingers the hands end in End Sites, and only then do they have an end offset to
    // check.
    options.bvhNoFingers = true;
    const BvhFile down = Export();
    const BvhJoint& left = *down.Find("LeftHand");
    const BvhJoint& right = *down.Find("RightHand");
    // (-0.15, 0, 0) and (0.15, 0, 0) point down instead: y = -15 cm, x 0.
    EXPECT_NEAR(left.endOffset[0], 0.0, 1e-3);
    EXPECT_NEAR(left.endOffset[1], -15.0, 1e-3);
    EXPECT_NEAR(right.endOffset[0], 0.0, 1e-3);
    EXPECT_NEAR(right.endOffset[1], -15.0, 1e-3);
    // The hands' rotations gain a quarter turn about z (mirrored: opposite
    // signs for the two hands).
    const std::size_t l = static_cast<std::size_t>(down.ChannelStart("LeftHand"));
    const std::size_t r = static_cast<std::size_t>(down.ChannelStart("RightHand"));
    // The two files have different joints, so a column found in one need not fit the other. The
    // hand is looked up in each file separately.
    const std::size_t ll = static_cast<std::size_t>(level.ChannelStart("LeftHand"));
    // The hands have identity keys, so the 90 degrees found below come from the option alone.
    EXPECT_NEAR(level.motion[0][ll], 0.0, 1e-3);
    EXPECT_NEAR(down.motion[0][l], 90.0, 1e-3);
    EXPECT_NEAR(down.motion[0][r], -90.0, 1e-3);
}

TEST_F(BvhExportTest, FrameCountsAndFrameTimes) {
    // The range counts take frames at 64 Hz, both ends included, while the rate sets the sampling.
    // Frames 0 to 7 span 7/64 s, which at 120 Hz is 13.125 steps, so 13 whole steps plus the first
    // sample give 14. Frames 0 to 8 at 128 Hz give 16 + 1 = 17. A last frame before the first
    // gives no samples but still a valid file. 1/128 is exactly 0.0078125, and the tie rounds to
    // the even digit, 0.007812.
    const struct {
        float rate;
        int first, last, frames;
        const char* frameTime;
    } cases[] = {{64, 3, 3, 1, "0.015625"}, {120, 0, 7, 14, "0.008333"}, {128, 0, 8, 17, "0.007812"},
                 {64, 6, 2, 0, "0.015625"}, {64, 0, 0, 1, "0.015625"}, {64, 2, -1, 0, "0.015625"}};
    for (const auto& c : cases) {
        options.frameRate = c.rate;
        options.firstFrame = c.first;
        options.lastFrame = c.last;
        const BvhFile bvh = Export();
        EXPECT_EQ(bvh.frames, c.frames) << c.rate << " " << c.first << ".." << c.last;
        EXPECT_EQ(bvh.frameTime, c.frameTime);
    }
}

TEST_F(BvhExportTest, FailuresKeepTheExistingFile) {
    const std::string path = folder.Path() + "/kept.bvh";
    // The known content shows whether a failed export touched the file.
    TarvexTest::WriteFile(path, "precious");
    const struct {
        const char* name;
        std::function<void(ExportOptions&)> change;
    } cases[] = {
        {"missing take", [](ExportOptions& o) { o.takeIDs[0] = MoCapCore::UID(1, 2); }},
        {"zero rate", [](ExportOptions& o) { o.frameRate = 0; }},
    };
    for (const auto& c : cases) {
        // Each case changes a copy, so it fails for its own reason only and the options stay good
        // for the exports after the loop.
        ExportOptions changed = options;
        c.change(changed);
        std::string reason;
        EXPECT_FALSE(ExportBvh(*fixture.core, path.c_str(), changed, nullptr, &reason)) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
        EXPECT_EQ(ReadFile(path), "precious") << c.name;
    }
    // On Linux, writes to /dev/full fail for lack of space, so this checks that a failure to write
    // is reported and not just a failure to prepare the data.
    EXPECT_FALSE(ExportBvh(*fixture.core, "/dev/full", options));
    // The counterpart to the failures: with the skeleton selected, the filter lets it through and
    // the same path can be exported to.
    fixture.core->SkeletonByID(kSkeletonID)->selected = true;
    options.selectedSkeletonsOnly = true;
    EXPECT_TRUE(ExportBvh(*fixture.core, path.c_str(), options));
}

// Without a skeleton to write there is no motion: the export succeeds with an
// empty file, replacing what was there.
TEST_F(BvhExportTest, WithoutASkeletonTheFileIsEmptyAndTheExportSucceeds) {
    const std::string path = folder.Path() + "/empty.bvh";
    const struct {
        const char* name;
        std::function<void(ExportOptions&)> change;
    } cases[] = {
        {"no skeleton named", [](ExportOptions& o) { o.skeletonCount = 0; }},
        {"unknown skeleton", [](ExportOptions& o) { o.skeletonIDs[0] = 99; }},
        {"skeleton not selected", [](ExportOptions& o) { o.selectedSkeletonsOnly = true; }},
    };
    for (const auto& c : cases) {
        // Written again for each case, since the case before it has already emptied the file.
        TarvexTest::WriteFile(path, "previous");
        ExportOptions changed = options;
        c.change(changed);
        std::string reason;
        EXPECT_TRUE(ExportBvh(*fixture.core, path.c_str(), changed, nullptr, &reason)) << c.name << ": " << reason;
        EXPECT_EQ(ReadFile(path), "") << c.name;
    }
    // Having nothing to write is no excuse for a bad path: the file must still be created, and
    // that fails in a folder that does not exist.
    options.skeletonCount = 0;
    EXPECT_FALSE(ExportBvh(*fixture.core, (folder.Path() + "/no-such-folder/x.bvh").c_str(), options));
}

// An independent reader, assimp's importer, takes the file with one
// animation channel per joint.
TEST_F(BvhExportTest, AssimpReadsEveryJoint) {
    for (bool noFingers : {false, true}) {
        options.bvhNoFingers = noFingers;
        const BvhFile bvh = Export();
        int status = 0;
        // Error output is merged into the captured text so that a failed check can print it. The
        // quotes keep a path with spaces in one piece.
        const std::string out = TarvexTest::RunCommand(
            std::string(TARVEX_ASSIMP) + " info '" + folder.Path() + "/out.bvh' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("Animations:         1"), std::string::npos) << out;
        // The line break after the number makes the match exact; without it, 21 would also match
        // 210.
        EXPECT_NE(out.find("Animation Channels: " + std::to_string(bvh.joints.size()) + "\n"), std::string::npos)
            << out;
    }
}

// A second independent reader, three's BVH loader under Node: the same joints
// in the same order, every frame, and per joint and frame the position and
// rotation the file's channels give (rotations applied in the file's Z, X, Y
// order, in degrees).
TEST_F(BvhExportTest, ThreesLoaderReadsEveryJointAndFrame) {
    for (bool noFingers : {false, true}) {
        SCOPED_TRACE(noFingers ? "without fingers" : "with fingers");
        options.bvhNoFingers = noFingers;
        const BvhFile bvh = Export();
        ASSERT_TRUE(bvh.ok) << bvh.error;
        int status = 0;
        // The script gets the path of the file just exported and prints what the loader made of it
        // as plain lines, which are parsed below.
        const std::string out = TarvexTest::RunCommand(std::string(TARVEX_NODE) + " '" + TarvexTest::TestPath("TARVEX_BVH_READER") + "' '" +
                                                           folder.Path() + "/out.bvh' 2>&1",
                                                       &status);
        ASSERT_EQ(status, 0) << out;

        std::vector<std::string> names;
        int endSites = -1, frames = -1;
        double duration = -1;
        std::map<std::string, std::vector<std::vector<double>>> keys;  // bone -> frame -> p, q
        // The first word gives the kind of line: "bone" with a name, "endsites" with a count,
        // "frames" with a count and a duration, or "key" with a bone, a frame and seven numbers.
        // Other lines are passed over, so stray output does no harm.
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            if (kind == "bone") {
                names.emplace_back();
                in >> names.back();
            } else if (kind == "endsites") {
                in >> endSites;
            } else if (kind == "frames") {
                in >> frames >> duration;
            } else if (kind == "key") {
                std::string bone;
                int frame = -1;
                // Position x, y, z, then the quaternion as x, y, z, w.
                std::vector<double> values(7);
                in >> bone >> frame;
                for (double& v : values) in >> v;
                // The stream fails if a number is missing or malformed, so a short line is not
                // taken for a key padded with zeros.
                ASSERT_TRUE(in) << line;
                std::vector<std::vector<double>>& track = keys[bone];
                // A bone's keys must arrive as frames 0, 1, 2 and so on. The track's size is the
                // next frame expected, so a gap or a repeat stops the test here.
                ASSERT_EQ(frame, static_cast<int>(track.size())) << line;
                track.push_back(values);
            }
        }

        ASSERT_EQ(names.size(), bvh.joints.size());
        int expectedEndSites = 0;
        for (std::size_t j = 0; j < bvh.joints.size(); ++j) {
            EXPECT_EQ(names[j], bvh.joints[j].name);
            expectedEndSites += bvh.joints[j].endSite ? 1 : 0;
        }
        EXPECT_EQ(endSites, expectedEndSites);
        ASSERT_EQ(frames, bvh.frames);
        // The time from the first sample to the last, so nine frames last 8 * 0.015625 = 0.125 s.
        EXPECT_NEAR(duration, (bvh.frames - 1) * std::stod(bvh.frameTime), 1e-5);

        for (const BvhJoint& joint : bvh.joints) {
            const int start = bvh.ChannelStart(joint.name);
            // A bone without keys gets an empty track from operator[], and the size check then
            // reports it by name.
            const std::vector<std::vector<double>>& track = keys[joint.name];
            ASSERT_EQ(static_cast<int>(track.size()), bvh.frames) << joint.name;
            for (int f = 0; f < bvh.frames; ++f) {
                const std::vector<double>& row = bvh.motion[static_cast<std::size_t>(f)];
                const std::vector<double>& key = track[static_cast<std::size_t>(f)];
                int c = start;
                for (int k = 0; k < 3; ++k) {
                    // The loader's position includes the joint's offset. Only the root adds
                    // movement from its channels to that; the other joints stay at their offset.
                    const double moved = joint.channels == 6 ? row[static_cast<std::size_t>(c + k)] : 0.0;
                    EXPECT_NEAR(key[static_cast<std::size_t>(k)], joint.offset[k] + moved, 1e-3)
                        << joint.name << " frame " << f << " axis " << k;
                }
                // Steps over the root's position channels, so that c points at the Z rotation for
                // any joint.
                if (joint.channels == 6) c += 3;
                auto turn = [&](int channel, const Eigen::Vector3d& axis) {
                    return Eigen::Quaterniond(
                        Eigen::AngleAxisd(row[static_cast<std::size_t>(channel)] * kPi / 180, axis));
                };
                const Eigen::Quaterniond expected = turn(c, Eigen::Vector3d::UnitZ()) *
                                                    turn(c + 1, Eigen::Vector3d::UnitX()) *
                                                    turn(c + 2, Eigen::Vector3d::UnitY());
                // Eigen's constructor takes w first, whereas the line has it last.
                const Eigen::Quaterniond read(key[6], key[3], key[4], key[5]);
                // A quaternion and its negative are the same rotation, so the dot product may be 1
                // or -1 when they agree.
                EXPECT_NEAR(std::fabs(read.dot(expected)), 1.0, 1e-5) << joint.name << " frame " << f;
            }
        }
    }
}

// A take of markers only: a copy of the skeleton is solved against them, and
// the root follows the walking subject's hips.
TEST(BvhFromMarkers, SolvesTheSkeletonAgainstTheTakesMarkers) {
    constexpr int kWalkFrames = 10;
    TarvexTest::TempFolder folder("tarvex-bvh-test");
    TarvexTest::ExportTestTake fixture(kWalkFrames, 100.0);
    SyntheticScene::WalkingScene scene(SyntheticScene::SideBySideWalkers(1), SyntheticScene::WalkingSceneOptions());
    std::map<int, MoCapCore::RealMarker*> nodes;
    for (int frame = 0; frame < kWalkFrames; ++frame) {
        for (const SyntheticScene::WalkMarker& m : scene.Frame(frame)) {
            // Markers with a negative subject belong to no walker and get no node.
            if (m.subject < 0) continue;
            // A marker gets its node the first time it appears and is found by number in later
            // frames. Its positions are set by the keys below.
            if (nodes.count(m.number) == 0)
                nodes[m.number] = fixture.AddMarker(MoCapCore::Label("", "", 2, kSkeletonID, m.number).ID(), 0, -1,
                                                    [](int, V&) { return false; });
            nodes[m.number]->SetPositionKey(frame, V(static_cast<float>(m.position.x()),
                                                     static_cast<float>(m.position.y()),
                                                     static_cast<float>(m.position.z())));
        }
    }
    auto skeleton = SkeletonSolver::testing::BodySkeletonOf(kSkeletonID, scene.SubjectAt(0, 0));
    ASSERT_TRUE(fixture.core->AddSkeleton(skeleton.release()));
    // Shows that there are no stored joints to copy, so the motion in the file can only come from
    // solving.
    ASSERT_FALSE(fixture.take->HasSkeletonData());
    ExportOptions options;
    options.takeIDs[0] = fixture.take->ID();
    options.frameRate = 100;
    options.lastFrame = kWalkFrames - 1;
    options.skeletonCount = 1;
    options.skeletonIDs[0] = kSkeletonID;
    const std::string path = folder.Path() + "/walk.bvh";
    std::string reason;
    ASSERT_TRUE(ExportBvh(*fixture.core, path.c_str(), options, nullptr, &reason)) << reason;
    const BvhFile bvh = ReadBvh(ReadFile(path));
    ASSERT_TRUE(bvh.ok) << bvh.error;
    // The same count as the full skeleton without its fingers.
    EXPECT_EQ(bvh.joints.size(), 21u);
    ASSERT_EQ(bvh.motion.size(), static_cast<std::size_t>(kWalkFrames));
    // Frames 0 and 1 are not compared. From frame 2 on, the solved hips must lie within 5 cm of
    // the subject's on each axis, with x mirrored as in the other exports.
    for (int f = 2; f < kWalkFrames; ++f) {
        const Eigen::Vector3d hips = scene.SubjectAt(0, f).Joint(1) * 100.0;
        const std::vector<double>& row = bvh.motion[static_cast<std::size_t>(f)];
        EXPECT_NEAR(row[0], -hips.x(), 5.0) << "frame " << f;
        EXPECT_NEAR(row[1], hips.y(), 5.0) << "frame " << f;
        EXPECT_NEAR(row[2], hips.z(), 5.0) << "frame " << f;
    }
    // The core's skeleton is not the one that was solved.
    EXPECT_EQ(fixture.core->SkeletonByID(kSkeletonID)->bones[0]->position.x,
              SkeletonSolver::testing::BodySkeletonOf(kSkeletonID, scene.SubjectAt(0, 0))->bones[0]->position.x);
}

}  // namespace
