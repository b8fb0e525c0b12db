/*
 * Checks the binary file that CFileSolver writes where other solvers would compute a pose. The
 * tests hand it a rig and solve requests, build the expected bytes separately with a small chained
 * builder, and compare them with the file read back from a temporary folder. An output file has to
 * be opened before SetSkeleton or Solve can succeed, and records appear in the order of the calls.
 * The file is read while the solver still exists, so the bytes must have reached it by the time a
 * call returns. Further tests cover failed opens, failed writes, reopening and the fixed answers
 * of the query methods.
 */
#include "solver/CFileSolver.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Ombrel;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Expected file content, spelled out field by field.
class Expect {
public:
    Expect& Raw(std::initializer_list<int> values) {
        for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    // Least significant byte first, whatever the byte order of the host. For example, -2 becomes
    // FE followed by seven FF bytes.
    Expect& Int64(std::int64_t value) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    Expect& Int32(std::int32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    // Copies the bit pattern into an integer instead of converting the value, so 1.5f is stored as
    // 0x3FC00000 and written as 00 00 C0 3F.
    Expect& Float(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return Int32(static_cast<std::int32_t>(bits));
    }
    Expect& Double(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        return Int64(static_cast<std::int64_t>(bits));
    }
    // A 64-bit length comes first and no terminator follows: "Hip" takes 8 + 3 = 11 bytes, and an
    // empty string is eight zero bytes.
    Expect& Text(const std::string& text) {
        Int64(static_cast<std::int64_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Expect& Doubles(std::initializer_list<double> values) {
        for (double v : values) Double(v);
        return *this;
    }

    Bytes bytes;
};

class CFileSolverTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with a path built
    // from an empty folder name.
    void SetUp() override {
        ASSERT_FALSE(folder.Path().empty());
        path = folder.PathOf("problem.bin");
    }

    // Opens the file afresh on each call, so it sees what has been written so far. Binary mode
    // prevents newline translation, and a file that cannot be opened gives an empty vector.
    Bytes FileBytes() const {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Must stay declared before directory, because members are initialised in declaration order
    // and directory is taken from folder.
    TarvexTest::TempFolder folder{"tarvex-file-solver"};
    const std::filesystem::path directory = folder.Path();
    std::string path;
};

// These 34 bytes are expected once, ahead of the rig record. They come with SetSkeleton, not with
// opening the file: a file that has only seen Solve calls holds solve records alone.
Expect Header(std::int32_t userValue) {
    Expect e;
    e.Raw({0xA1, 0xA0, 0x00, 0x00});  // magic
    e.Int32(userValue);
    e.Int32(0);  // iterations
    e.Raw({0});  // optimisation method
    e.Text("2.6.0");
    e.Int32(0);  // reserved
    e.Int32(0);  // gradient samples
    return e;
}

TEST_F(CFileSolverTest, OneRootJointWithoutRestStates) {
    CFileSolver solver;
    ASSERT_EQ(solver.SetOutputFile(path.c_str()), 0);
    RigDescription rig;
    rig.userValue = -7;
    Transform hip;
    hip.name = "Hip";
    hip.rotation.values = {10.0, -20.0, 370.0, 0.0};  // degrees, written unconverted
    hip.rotationOrder = 5;
    hip.translation = {0.1, 0.9, -0.25};
    hip.preMatrix[12] = 4.0;   // the pre matrix is written second
    hip.postMatrix[13] = 5.0;  // the post matrix first
    rig.transforms.push_back(hip);
    ASSERT_EQ(solver.SetSkeleton(&rig), 0);

    Expect e = Header(-7);
    e.Raw({0x90, 0xA0, 0, 0}).Int64(1);
    e.Text("Hip").Text("");
    e.Doubles({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1});  // post
    e.Doubles({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1});  // pre
    // The leading 3 is the number of rotation values that follow, so the fourth slot is dropped.
    // 370 stays as it is and is not folded into one turn.
    e.Raw({3}).Doubles({10.0, -20.0, 370.0});
    e.Int32(5);
    e.Doubles({0.1, 0.9, -0.25});
    // The transform's type closes its entry: 0 for this joint, 1 for the marker in the next test.
    e.Int32(0);
    // The rest state record is written even when there are none, with a count of zero.
    e.Raw({0x91, 0xA0, 0, 0}).Int64(0);
    EXPECT_EQ(FileBytes(), e.bytes);
}

TEST_F(CFileSolverTest, RigWithQuaternionsRestStatesAndSolveRecords) {
    CFileSolver solver;
    ASSERT_EQ(solver.SetOutputFile(path.c_str()), 0);
    RigDescription rig;
    rig.userValue = 3;
    Transform root;
    root.name = "Hip";
    root.rotation = {true, {0.0, 0.0, 0.6, 0.8}};
    Transform marker;
    marker.name = "Hip-1";
    marker.parentName = "Hip";
    marker.type = Marker;
    marker.translation = {1.0, 2.0, 3.0};
    rig.transforms = {root, marker};
    TransformState rest;
    rest.name = "Hip";
    rest.hasTranslation = true;  // presence flags are not recorded
    rest.rotation = {true, {0.1, 0.2, 0.3, 0.9}};
    rest.translation = {-1.0, -2.0, -3.0};
    TransformState restEuler;
    restEuler.name = "Other";
    restEuler.rotation.values = {45.0, 0.0, -45.0, 99.0};
    rig.restPose = {rest, restEuler};
    ASSERT_EQ(solver.SetSkeleton(&rig), 0);

    SolveRequest empty;
    // Eight different bytes, so a swapped or shortened tag would show up in the comparison.
    empty.tag = 0x0102030405060708;
    ASSERT_EQ(solver.Solve(&empty), 0);

    SolveRequest request;
    request.tag = -2;
    TransformState eulerTarget;
    eulerTarget.name = "Hip";
    eulerTarget.rotation.values = {0.5, 0.25, 0.125, 7.0};
    eulerTarget.translation = {4.0, 5.0, 6.0};
    TransformState quaternionTarget;
    quaternionTarget.name = "Hip-1";
    quaternionTarget.rotation = {true, {0.0, 1.0, 0.0, 0.0}};
    quaternionTarget.translation = {7.0, 8.0, 9.0};
    request.targets = {eulerTarget, quaternionTarget};
    TransformParameters joint;
    joint.name = "Hip";
    joint.isJoint = true;
    joint.lengthDOF = true;
    joint.rotationDOF = {true, false, true};
    joint.translationDOF = {false, true, false};
    joint.rotationShare = true;
    joint.rotationStiffness = 1.5f;
    joint.lengthStiffness = 2.5f;
    joint.translationStiffness = {3.5f, 4.5f, 5.5f};
    joint.orientationStiffness = 6.5f;
    joint.rotationShareRatio = 0.75f;
    joint.lengthAxis = {0.0, 1.0, -2.0};
    joint.translationWeight = 99.0f;  // marker fields are not written for joints
    TransformParameters weights;
    weights.name = "Hip-1";
    weights.translationWeight = 1.0f;
    weights.rotationWeight = 0.0f;
    request.parameters = {joint, weights};
    ASSERT_EQ(solver.Solve(&request), 0);

    Expect e = Header(3);
    e.Raw({0x90, 0xA0, 0, 0}).Int64(2);
    e.Text("Hip").Text("");
    for (int m = 0; m < 2; ++m) e.Doubles({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // A quaternion is announced by a 4 and keeps its four values. The Int32(1) after it is the
    // rotation order left at its default.
    e.Raw({4}).Doubles({0.0, 0.0, 0.6, 0.8}).Int32(1).Doubles({0, 0, 0}).Int32(0);
    e.Text("Hip-1").Text("Hip");
    for (int m = 0; m < 2; ++m) e.Doubles({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    e.Raw({3}).Doubles({0, 0, 0}).Int32(1).Doubles({1, 2, 3}).Int32(1);
    e.Raw({0x91, 0xA0, 0, 0}).Int64(2);
    // Rest states use the same 3 or 4 count as the rig, followed by the translation. The 99.0 in
    // the Euler state's fourth slot does not reach the file.
    e.Text("Hip").Raw({4}).Doubles({0.1, 0.2, 0.3, 0.9}).Doubles({-1, -2, -3});
    e.Text("Other").Raw({3}).Doubles({45.0, 0.0, -45.0}).Doubles({0, 0, 0});

    // The empty solve.
    e.Raw({0x95, 0xA0, 0, 0}).Raw({8, 7, 6, 5, 4, 3, 2, 1});
    e.Raw({0x92, 0xA0, 0, 0}).Int64(0);
    e.Raw({0x93, 0xA0, 0, 0}).Int64(0);

    // The full one.
    e.Raw({0x95, 0xA0, 0, 0}).Int64(-2);
    e.Raw({0x92, 0xA0, 0, 0}).Int64(2);
    // Targets mark the rotation kind differently from the rig: 1 means three Euler values follow,
    // 0 means four quaternion values.
    e.Text("Hip").Raw({1}).Doubles({0.5, 0.25, 0.125}).Doubles({4, 5, 6});
    e.Text("Hip-1").Raw({0}).Doubles({0.0, 1.0, 0.0, 0.0}).Doubles({7, 8, 9});
    e.Raw({0x93, 0xA0, 0, 0}).Int64(2);
    // The byte before the name is 0 for a joint and 1 for a marker, the reverse of isJoint.
    e.Raw({0}).Text("Hip");
    // Taken after the name, so the size check below covers just the fixed part: 9 flag bytes, 5
    // floats, 4 zero bytes, 2 floats and 3 doubles, or 9 + 20 + 4 + 8 + 24 = 65.
    const std::size_t jointStart = e.bytes.size();
    e.Raw(
        {1, 0, 1, 0, 1, 0, 1, 0, 1});  // length, reserved, rotation x y z, translation x y z, share
    // Rotation stiffness, length stiffness, then translation stiffness for x, y and z.
    e.Float(1.5f).Float(2.5f).Float(3.5f).Float(4.5f).Float(5.5f);
    e.Raw({0, 0, 0, 0});
    e.Float(6.5f).Float(0.75f);
    e.Doubles({0.0, 1.0, -2.0});
    EXPECT_EQ(e.bytes.size() - jointStart, 65u);
    e.Raw({1}).Text("Hip-1").Float(0.0f).Float(1.0f);  // rotation weight first

    EXPECT_EQ(FileBytes(), e.bytes);
}

TEST_F(CFileSolverTest, NothingIsWrittenWithoutAnOpenFile) {
    CFileSolver solver;
    SolveRequest request;
    RigDescription rig;
    EXPECT_EQ(solver.Solve(&request), kAllocationFailed);
    EXPECT_EQ(solver.SetSkeleton(&rig), kAllocationFailed);
    // The parent folder does not exist, so the open fails. It must not be created on the way, and
    // the solver must go on refusing Solve as before.
    EXPECT_EQ(solver.SetOutputFile((directory / "missing" / "problem.bin").c_str()),
              kAllocationFailed);
    EXPECT_EQ(solver.Solve(&request), kAllocationFailed);
    EXPECT_FALSE(std::filesystem::exists(directory / "missing"));
}

TEST_F(CFileSolverTest, ReopeningTruncatesTheFile) {
    CFileSolver solver;
    ASSERT_EQ(solver.SetOutputFile(path.c_str()), 0);
    SolveRequest request;
    ASSERT_EQ(solver.Solve(&request), 0);
    ASSERT_EQ(solver.Solve(&request), 0);
    // An empty solve takes 36 bytes: a 4-byte mark, the 8-byte tag, and two sections of a 4-byte
    // mark and an 8-byte zero count. No skeleton is needed for it.
    ASSERT_EQ(FileBytes().size(), 2u * (4 + 8 + 12 + 12));
    ASSERT_EQ(solver.SetOutputFile(path.c_str()), 0);
    ASSERT_EQ(solver.Solve(&request), 0);
    EXPECT_EQ(FileBytes().size(), 4u + 8 + 12 + 12);
}

TEST_F(CFileSolverTest, WriteErrorsAreReported) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    CFileSolver solver;
    // On Linux this device opens normally but fails writes for lack of space. Buffered output
    // would show that only on a flush, so the failing call itself has to notice it.
    ASSERT_EQ(solver.SetOutputFile("/dev/full"), 0);
    RigDescription rig;
    rig.transforms.resize(1);
    EXPECT_EQ(solver.SetSkeleton(&rig), kAllocationFailed);
    SolveRequest request;
    EXPECT_EQ(solver.Solve(&request), kAllocationFailed);
}

TEST(CFileSolver, SolvesNothingAndKeepsThreeOptions) {
    CFileSolver solver;
    EXPECT_EQ(solver.Method(), 1);
    EXPECT_EQ(solver.OptimizationMethod(), 0);
    EXPECT_EQ(*solver.Options(), std::vector<double>{0.0});
    // Two and seven values are refused and leave the old options in place, while three are
    // accepted, although the default list has a single entry.
    EXPECT_EQ(solver.SetOptions({1.0, 2.0}), kInvalidParameterCount);
    EXPECT_EQ(solver.SetOptions(std::vector<double>(7, 1.0)), kInvalidParameterCount);
    EXPECT_EQ(*solver.Options(), std::vector<double>{0.0});
    EXPECT_EQ(solver.SetOptions({1.0, 2.0, 3.0}), 0);
    EXPECT_EQ(*solver.Options(), (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(solver.Error(), 0.0);
    EXPECT_EQ(solver.Iterations(), 0u);
    EXPECT_EQ(solver.OptimizationResult(), 500);
    char buffer[8] = "intact";
    // The empty text is returned without touching the caller's buffer, so callers have to use the
    // returned pointer and not the buffer.
    EXPECT_STREQ(solver.OptimizationResultText(buffer, sizeof(buffer)), "");
    EXPECT_STREQ(buffer, "intact");
    EXPECT_TRUE(solver.Results(false)->empty());
    EXPECT_TRUE(solver.JointResiduals()->empty());
}

}  // namespace
