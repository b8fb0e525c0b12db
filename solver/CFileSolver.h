#pragma once

// A solver that solves nothing: it records the rig and every solve request in a
// binary problem file, so that a problem can be replayed and examined outside
// the live program. All values in the file are little-endian; a string is an
// int64 byte count followed by the bytes.
//
// Threads: one caller at a time; no lock.

#include "solver/IMocapSolver.h"

#include <cstdio>
#include <string>
#include <vector>

namespace Ombrel {

// Block tags of the problem file.
constexpr std::uint32_t kProblemFileMagic = 0xA0A1;
constexpr std::uint32_t kRigBlockTag = 0xA090;
constexpr std::uint32_t kRestPoseBlockTag = 0xA091;
constexpr std::uint32_t kTargetBlockTag = 0xA092;
constexpr std::uint32_t kParameterBlockTag = 0xA093;
constexpr std::uint32_t kSolveRecordTag = 0xA095;
// The format version written into the header.
constexpr const char* kProblemFileVersion = "2.6.0";

class CFileSolver : public IMocapSolver {
public:
    CFileSolver();
    // Closes the file.
    ~CFileSolver() override;

    CFileSolver(const CFileSolver&) = delete;
    CFileSolver& operator=(const CFileSolver&) = delete;

    // Writes the header, the rig and the rest pose. 800 without an open file or
    // when the write fails, 998 for a null rig, else 0.
    int SetSkeleton(const RigDescription* rig) override;
    // Keeps exactly 3 values (0); any other count gives 104 and keeps the old.
    int SetOptions(const std::vector<double>& options) override;
    void SetTranslation(int index, double x, double y, double z) override {}
    int Method() const override { return 1; }
    int OptimizationMethod() const override { return 0; }
    // The kept values (one 0 until set).
    const std::vector<double>* Options() override { return &options; }
    // Always empty.
    const std::vector<TransformState>* Results(bool jointsOnly) override { return &results; }
    const std::vector<JointResidual>* JointResiduals() override { return &jointResiduals; }
    double Error() const override { return 0.0; }
    std::uint64_t Iterations() const override { return 0; }
    int OptimizationResult() const override { return kOptimizationFailed; }
    // An empty text; the buffer is left alone.
    const char* OptimizationResultText(char* buffer, std::size_t size) const override { return ""; }
    // Creates or truncates the problem file at path (closing one opened before).
    // 800 when it cannot be opened (then no file is open), else 0.
    int SetOutputFile(const char* path) override;
    // Appends one solve record. 800 without an open file (nothing is written) or
    // when the write fails, 998 for a null request, else 0.
    int Solve(const SolveRequest* request) override;
    void SetParameterBounds(int index, bool bounded, double lower, double upper) override {}

private:
    // Writes bytes and flushes them; false when either fails.
    bool WriteAll(const std::string& bytes);

    std::FILE* file = nullptr;
    std::vector<double> options;
    std::vector<TransformState> results;
    std::vector<JointResidual> jointResiduals;
};

}  // namespace Ombrel
