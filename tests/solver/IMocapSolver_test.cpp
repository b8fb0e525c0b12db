/*
 * Checks the calls through which a solver is used: the texts for error and optimization codes,
 * creating and destroying solvers, and how a new solver answers before it has solved anything. Two
 * tables pair codes with their exact texts, and the text tests walk through them, so a changed
 * code or a reworded message fails here. Each test that works on a solver creates its own with
 * CreateSolver and hands it to DestroySolver at the end, so no test relies on state left behind by
 * another.
 */
#include "solver/IMocapSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Ombrel;

namespace {

struct CodeText {
    int code;
    const char* text;
};

// The system's messages, as the skeleton adapter shows them to the user.
const CodeText kErrorTable[] = {
    {0, "No errors."},
    {10, "Invalid solver version number. Different header files?"},
    {11, "Invalid solver method. Different header files?"},
    {12, "Invalid optimization method. Different header files?"},
    {13, "Invalid NULL pointer parameter."},
    {14, "Not enough space to return version string."},
    {100, "No skeleton defined."},
    {101, "The skeleton has no root joint!"},
    {102, "The skeleton has more than one root joint!"},
    {103, "Transform not found! The given parameters do not correspond to this rig."},
    {104, "Invalid number of parameters!"},
    {105, "Two or more transforms with the same name!"},
    {106, "The number of outputs does not correspond to the number of markers!"},
    {107, "The root joint cannot have variable length!"},
    {108, "There's a joint that has variable length DOF and zeroed length axis."},
    {109, "One or more transforms with length DOF and also calibration DOF!"},
    {110, "Invalid calibration type."},
    {111, "Sliding markers cannot be assigned to joints that parent more than one joint."},
    {112, "Sliding markers cannot be assigned to joints that don't have child joints."},
    {113, "Sliding markers cannot be assigned to the root joint."},
    {114, "Root transform must be of passive type."},
    {115, "Passive transforms cannot parent other transforms."},
    {116, "There are multiple roots in the given set of joints."},
    {117, "Transform type mismatch in solver parameters."},
    {118, "Missing rotation target for one or more transforms."},
    {119, "Missing translation target for one or more transforms."},
    {120, "One or more transforms with translation DOF and also length DOF!"},
    {121, "One or more transforms with translation DOF and also calibration DOF!"},
    {122, "Detected use of quaternion and euler rotations on the same joint."},
    {123, "Detected quaternion joint without 3DOF on rotation."},
    {124, "Rotation chain started without a joint with rotationShareRatio set to zero."},
    {125, "Rotation chain ended without a joint with rotationShareRatio set to one."},
    {126, "Rotation chain with a joint in the middle with rotationShareRatio set to one."},
    {127, "Splitted rotation chain! The chain goes to more than one child transform."},
    {128,
     "There's at least one transform with rotationShareRatio out of the valid range (0 to 1)."},
    {500,
     "The optimization algorithm failed due to invalid parameters or problems in "
     "initialization."},
    {501, "The skeleton has no degree of freedom. The solution is empty!"},
    {502, "There is no active transforms defined in the rig!"},
    {503, "Too many targets in the mocap data!"},
    {504, "The optimization algorithm can not solve this particular mocap data."},
    {505, "Could not invert joint transformation matrix!"},
    {800, "Error allocating mocap solver object."},
    {998, "Unexpected exception error."},
};

// These codes are a separate set from the error codes: 0, 103, 104, 105 and 500 occur in both
// tables with different texts, so a number means something only together with the function it is
// passed to.
const CodeText kOptimizationTable[] = {
    {0, "SUCCESS: Stopped by small error."},
    {1, "SUCCESS: Stopped by small solution improvement."},
    {2, "SUCCESS: Stopped by small solution variation."},
    {3, "SUCCESS: Stopped by maximum number of iterations."},
    {50, "FAILURE: The solution degenerated."},
    {51, "FAILURE: The evaluated function returned an error."},
    {52, "FAILURE: The evaluated function returned non-real numbers."},
    {53, "FAILURE: Overflow detected during optimization."},
    {103, "ERROR: The first guess contains non-real numbers."},
    {104, "ERROR: Error creating jacobian matrix (delta equals zero)."},
    {105, "ERROR: Error creating jacobian matrix (not real value)."},
    {500, "ok"},
};

TEST(ErrorText, EveryCodeHasItsText) {
    for (const CodeText& entry : kErrorTable) {
        char buffer[kErrorTextBufferSize];
        // With no zero byte left in the buffer, the string comparison can succeed only if
        // ErrorText writes its own terminator.
        std::memset(buffer, 'x', sizeof(buffer));
        // Compares addresses, not texts: the function hands back the caller's buffer, so the call
        // can be used directly as a string.
        EXPECT_EQ(ErrorText(entry.code, buffer), buffer);
        EXPECT_STREQ(buffer, entry.text) << entry.code;
    }
}

TEST(ErrorText, UnknownCodesNameTheCode) {
    // The values probe the gaps and ends of the table: 42 lies between 14 and 100, 99 just before
    // 100, 129 just after 128, 999 just after 998, and -1 below them all.
    for (int code : {42, -1, 99, 129, 999}) {
        char buffer[kErrorTextBufferSize];
        ErrorText(code, buffer);
        EXPECT_EQ(std::string(buffer), "Unknown error code (" + std::to_string(code) + ").");
    }
    // A null buffer gives null back even for a code that has a text.
    EXPECT_EQ(ErrorText(0, nullptr), nullptr);
}

TEST(OptimizationResultString, EveryCodeHasItsText) {
    for (const CodeText& entry : kOptimizationTable) {
        EXPECT_EQ(OptimizationResultString(entry.code), entry.text) << entry.code;
    }
    // 4 is the first value after the success codes 0 to 3 and falls in the gap before 50.
    EXPECT_EQ(OptimizationResultString(4), "Unknown optimization result code (4).");
    // The smallest int is written as a subtraction because 2147483648 does not fit in an int. It
    // has no positive counterpart, so number formatting that negates its input would go wrong
    // here.
    EXPECT_EQ(OptimizationResultString(-2147483647 - 1),
              "Unknown optimization result code (-2147483648).");
}

TEST(CreateSolver, MethodsAndOptimizationMethods) {
    struct Case {
        int method;
        int optimizationMethod;
        int expected;
    };
    // Method 0 takes optimization methods 1 to 3 and answers 12 to others. Method 1 ignores the
    // optimization argument, so 0 and 99 both succeed. An unknown method gives 11 even when the
    // optimization method is a valid one.
    const Case cases[] = {
        {0, 1, 0},   {0, 2, 0}, {0, 3, 0},  {0, 0, 12}, {0, 7, 12},
        {0, -1, 12}, {1, 0, 0}, {1, 99, 0}, {2, 1, 11}, {-1, 1, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "method " << c.method << ", optimization " << c.optimizationMethod);
        IMocapSolver* solver = reinterpret_cast<IMocapSolver*>(0x1);  // must be overwritten
        EXPECT_EQ(CreateSolver(&solver, c.method, c.optimizationMethod), c.expected);
        // A refused request must still set the pointer to null, replacing the 0x1 put there above.
        // There is no object to destroy then, so the loop moves on.
        if (c.expected != 0) {
            EXPECT_EQ(solver, nullptr);
            continue;
        }
        ASSERT_NE(solver, nullptr);
        EXPECT_EQ(solver->Method(), c.method);
        // Method 1 reports 0 whatever was asked for: {1, 99} reads back 0, while {0, 3} reads back
        // 3.
        EXPECT_EQ(solver->OptimizationMethod(), c.method == 0 ? c.optimizationMethod : 0);
        EXPECT_EQ(DestroySolver(solver), 0);
    }
    EXPECT_EQ(CreateSolver(nullptr, 0, 1), kNullPointer);
    EXPECT_EQ(DestroySolver(nullptr), 0);
}

TEST(GlobalSolverInterface, StateBeforeTheFirstSolve) {
    IMocapSolver* solver = nullptr;
    ASSERT_EQ(CreateSolver(&solver, 0, 1), 0);
    // isinf accepts either sign, so the next check pins it to plus infinity, which any finite
    // error of a later solve is below.
    EXPECT_TRUE(std::isinf(solver->Error()));
    EXPECT_GT(solver->Error(), 0.0);
    EXPECT_EQ(solver->Iterations(), 0u);
    EXPECT_EQ(solver->OptimizationResult(), 500);
    EXPECT_EQ(solver->SetOutputFile("/tmp/never-written"), kInvalidParameterCount);
    EXPECT_TRUE(solver->JointResiduals()->empty());
    EXPECT_TRUE(solver->Results(false)->empty());
    SolveRequest request;
    EXPECT_EQ(solver->Solve(&request), kNoSkeleton);
    // The same solver still has no skeleton, yet the answer differs from the line above: a null
    // request takes precedence over the missing skeleton.
    EXPECT_EQ(solver->Solve(nullptr), kUnexpectedException);
    EXPECT_EQ(solver->SetSkeleton(nullptr), kUnexpectedException);
    DestroySolver(solver);
}

TEST(GlobalSolverInterface, ResultTextFitsTheBuffer) {
    IMocapSolver* solver = nullptr;
    // No solve is needed to get a text: a new solver's result is 500, whose text is "ok".
    ASSERT_EQ(CreateSolver(&solver, 0, 2), 0);
    struct Case {
        std::size_t size;
        const char* expected;
    };
    // The size counts the terminator. "ok" needs 3 bytes, so size 3 holds it whole, size 2 cuts it
    // to "o", and size 1 has room for the terminator alone.
    for (const Case& c : {Case{100, "ok"}, Case{3, "ok"}, Case{2, "o"}, Case{1, ""}}) {
        // One byte more than the largest size tried, so that buffer[c.size] stays inside the array
        // and can show whether the call wrote beyond its limit.
        char buffer[101];
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(solver->OptimizationResultText(buffer, c.size), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past the given size";
    }
    char buffer[4];
    // Size 0 leaves no room even for a terminator, so the call returns null instead of the buffer.
    EXPECT_EQ(solver->OptimizationResultText(buffer, 0), nullptr);
    EXPECT_EQ(solver->OptimizationResultText(nullptr, 10), nullptr);
    DestroySolver(solver);
}

TEST(GlobalSolverInterface, OptionsAreReadChangedAndHandedBack) {
    IMocapSolver* solver = nullptr;
    ASSERT_EQ(CreateSolver(&solver, 0, 3), 0);
    // A copy, so the edits below reach the solver only through SetOptions.
    std::vector<double> options = *solver->Options();
    // Stops the test on a mismatch, since the code below indexes into this vector and counts on
    // its seven entries.
    ASSERT_EQ(options, (std::vector<double>{100, 1e-7, 0.001, 1e-4, 1e-8, 2, 0}));
    options[kOptionIterationLimit] = 50;
    options[kOptionJacobianThreads] = 5;
    // One entry too few here and one too many below: the length must match exactly, and a longer
    // vector is not cut down to fit.
    EXPECT_EQ(solver->SetOptions(std::vector<double>(options.begin(), options.end() - 1)),
              kInvalidParameterCount);
    std::vector<double> eight = options;
    eight.push_back(1.0);
    EXPECT_EQ(solver->SetOptions(eight), kInvalidParameterCount);
    // Both refused vectors carried 50 as the iteration limit, so reading 100 shows that a refused
    // call leaves the earlier options in place.
    EXPECT_EQ((*solver->Options())[kOptionIterationLimit], 100);
    EXPECT_EQ(solver->SetOptions(options), 0);
    EXPECT_EQ(*solver->Options(), options);
    DestroySolver(solver);
}

}  // namespace
