#pragma once

// The base of the working solver: it owns the rig (a tree of CTransform) and
// one Levenberg-Marquardt engine, and is the residual function the engine
// minimises.
//
// Threads: every IMocapSolver operation runs on the caller's thread, one call
// at a time; the solver takes no lock. Evaluate may run on several Jacobian
// worker threads at once during a solve: it only reads the rig and keeps its
// scratch state local. Nothing may change the rig while a solve runs.

#include "solver/CSolverEngine.h"
#include "solver/CTransform.h"
#include "solver/IMocapSolver.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Ombrel {

class CMocapSolver : public IMocapSolver, public IFunctionEvaluator {
public:
    // Creates the engine for optimizationMethod: 1 CSMarquardt, 2
    // CQuickSMarquardt, 3 CSlowSMarquardt; any other value leaves the solver
    // without engine.
    explicit CMocapSolver(int optimizationMethod);
    ~CMocapSolver() override;

    CMocapSolver(const CMocapSolver&) = delete;
    CMocapSolver& operator=(const CMocapSolver&) = delete;

    // Builds the transforms of rig (no rest pose). Returns BuildTransforms' code,
    // 998 for a null rig.
    int SetSkeleton(const RigDescription* rig) override;
    // 0 when the engine takes the 7 values, else 104 (also without engine).
    int SetOptions(const std::vector<double>& options) override;
    void SetTranslation(int index, double x, double y, double z) override;
    int Method() const override { return 0; }
    int OptimizationMethod() const override;
    // The engine's live options. Throws std::runtime_error("No Optimizer Error")
    // without engine.
    const std::vector<double>* Options() override;
    const std::vector<JointResidual>* JointResiduals() override;
    double Error() const override;
    std::uint64_t Iterations() const override { return iterations; }
    int OptimizationResult() const override { return optimizationResult; }
    const char* OptimizationResultText(char* buffer, std::size_t size) const override;
    // Always 104: this solver writes no file.
    int SetOutputFile(const char* path) override { return kInvalidParameterCount; }
    void SetParameterBounds(int index, bool bounded, double lower, double upper) override;

    // The residual function at parameters (the unknowns of the rig laid out by
    // the last counting pass). Returns 0, or 104 without a rig, before the first
    // counting pass, after a request changed the parameters without a new count,
    // or for too short a parameter vector. keep is ignored. Re-entrant.
    int Evaluate(const std::vector<double>& parameters, std::vector<double>& out,
                 bool keep) override;

    // Replaces the rig by one transform per record, linked by parent names.
    // Returns 0, 101 (no root), 102 (two roots), 105 (a repeated name), 114,
    // 115 or 116 (from the linking). On failure no rig is left.
    virtual int BuildTransforms(const std::vector<Transform>& rig);
    // Links transform index below parentIndex (-1: makes it the root), then every
    // transform naming it as parent below it, recursively. 114 for a root that is
    // no joint, 115 for a target that would parent a transform, 103 for an index
    // out of range.
    virtual int LinkTransform(std::size_t index, int parentIndex);

    // The rig's mean rest bone length, the unit of translation unknowns.
    double Scale() const { return scale; }
    // Unknowns and residuals of the rig as laid out by the last solve.
    std::size_t ParameterCount() const { return parameterCount; }
    std::size_t ResidualCount() const { return residualCount; }

protected:
    // Fills out with the residuals at x. 0, or 104 as for Evaluate.
    int ComputeResiduals(const std::vector<double>& x, std::vector<double>& out) const;
    // Drops the rig.
    void ClearRig();

    double scale = 1.0;
    std::vector<double> residuals;
    CTransform* root = nullptr;
    std::vector<std::unique_ptr<CTransform>> transforms;
    double finalError;
    int optimizationResult = kOptimizationFailed;
    std::uint64_t iterations = 0;
    std::unique_ptr<CSolverEngine> engine;
    std::vector<double> solution;
    std::map<std::string, std::size_t> nameIndex;
    std::vector<JointResidual> jointResiduals;
    std::size_t residualCount = 0;
    std::size_t parameterCount = 0;
    // True while the transforms' places in the unknown and residual vectors match
    // their applied parameters (set by a counting pass, cleared when parameters
    // change or the rig is replaced). Evaluate refuses to run otherwise.
    bool layoutReady = false;

private:
    void ComputeWorld(const CTransform* transform, const Matrix4* parentWorld,
                      const std::vector<Pose>& poses, std::vector<Matrix4>& world) const;
};

}  // namespace Ombrel
