/*
 * Creates and destroys joint-chain solvers behind one interface and turns their numeric results
 * into English text. CreateSolver picks the concrete class, and the caller owns the object until
 * it hands it to DestroySolver. An exception thrown during construction becomes a return code
 * instead of reaching the caller. Two separate tables hold the texts, one for interface errors and
 * one for engine results, and both are searched by Find. Nothing is remembered between calls.
 */
#include "solver/IMocapSolver.h"

#include "solver/CFileSolver.h"
#include "solver/CGlobalSolver.h"

#include <cstdio>
#include <memory>
#include <new>

namespace Ombrel {

namespace {

struct CodeText {
    int code;
    const char* text;
};

// Keep this in step with ErrorCode in the header: a code without a row here gets the unknown-code
// text. Row order does not matter to the lookup, but a repeated code would hide the later row.
constexpr CodeText kErrorTexts[] = {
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

// Engine results need their own table because the numbers overlap: 103 is a missing transform in
// kErrorTexts but a non-real first guess here. A code must be looked up in the table that belongs
// to its source.
constexpr CodeText kOptimizationTexts[] = {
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

// Scans from the start and returns the first match, or null so that the caller can build its own
// fallback. N is deduced from the array, so a new row needs no count updated. The result points at
// a string literal and stays valid for the whole run.
template <std::size_t N>
const char* Find(const CodeText (&table)[N], int code) {
    for (const CodeText& entry : table) {
        if (entry.code == code) return entry.text;
    }
    return nullptr;
}

}  // namespace

int CreateSolver(IMocapSolver** handle, int method, int optimizationMethod) {
    // Tested first because the next line writes through handle. Clearing the target there means
    // that every later failure leaves it null.
    if (handle == nullptr) return kNullPointer;
    *handle = nullptr;
    try {
        // optimizationMethod is not examined on this path, so its value cannot make the call fail.
        if (method == 1) {
            *handle = new CFileSolver();
            return kNoError;
        }
        if (method != 0) return kInvalidMethod;
        // The solver judges the engine number itself and reads back 0 when it has no engine. On
        // that return unique_ptr deletes the object; release passes ownership on only after the
        // check.
        auto solver = std::make_unique<CGlobalSolver>(optimizationMethod);
        if (solver->OptimizationMethod() == 0) return kInvalidOptimizationMethod;
        *handle = solver.release();
        return kNoError;
    } catch (...) {
        // Whatever the constructor threw, not just a failed allocation, ends up as this one code.
        return kAllocationFailed;
    }
}

int DestroySolver(IMocapSolver* solver) {
    try {
        delete solver;
    } catch (...) {
        return kUnexpectedException;
    }
    return kNoError;
}

char* ErrorText(int code, char* buffer) {
    if (buffer == nullptr) return nullptr;
    if (const char* text = Find(kErrorTexts, code)) {
        std::snprintf(buffer, kErrorTextBufferSize, "%s", text);
    } else {
        // The number stays visible in the text: code 42 gives "Unknown error code (42)."
        std::snprintf(buffer, kErrorTextBufferSize, "Unknown error code (%d).", code);
    }
    return buffer;
}

std::string OptimizationResultString(int code) {
    if (const char* text = Find(kOptimizationTexts, code)) return text;
    // The fixed text takes 36 characters and a 32-bit int at most 11, so 100 bytes are enough. The
    // return copies the array into a std::string before it goes out of scope.
    char formatted[100];
    std::snprintf(formatted, sizeof(formatted), "Unknown optimization result code (%d).", code);
    return formatted;
}

}  // namespace Ombrel
