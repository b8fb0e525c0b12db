#pragma once

// The base of the working solver: it owns the rig (a tree of CTransform) and
// one Levenberg-Marquardt engine, and is the residual function the engine
// minimises.
//
// Threads: every IMocapSolver operation runs on the caller's thread, one call
// at a time; the solver takes no lock. Evaluate and EvaluateColumn may run on
// several Jacobian worker threads at once during a solve: they only read the
// rig and the evaluation plan of the solve, and keep their scratch state per
// thread (Evaluate) or per worker (EvaluateColumn). Nothing may change the rig
// while a solve runs.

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

class CMocapSolver : public IMocapSolver, public IFunctionEvaluator, public IColumnEvaluator {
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

    // While a solve runs: the base point of the following column evaluations
    // (see IColumnEvaluator). Nonzero outside a solve, with incremental
    // evaluation off, or for too short an x.
    int BeginColumns(const std::vector<double>& x, std::size_t workers) override;
    // The residuals that unknown k can move: those of the transforms below
    // the joint that owns it, the rotation-share slots of that joint's
    // ancestors, and the sliding markers beside it whose bone it is.
    const std::vector<Span>& ColumnSpans(std::size_t k) const override;
    // Recomputes only the owning joint's subtree from the base point's poses
    // and matrices. Re-entrant for different workers.
    int EvaluateColumn(std::size_t k, double value, std::vector<double>& out,
                       std::size_t worker) override;

    // Incremental evaluation during a solve (on by default): the Jacobian's
    // columns recompute only what their unknown moves, from the work that all
    // columns of one Jacobian share, and whole evaluations reuse the matrices
    // of transforms without unknowns. Off, every evaluation walks the whole
    // rig (ComputeResiduals). Both give the same numbers up to the sign of
    // zero entries; call between solves.
    void SetIncrementalEvaluation(bool on) { incremental = on; }
    bool IncrementalEvaluation() const { return incremental; }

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
    // Lays out the incremental evaluation of the rig as the last counting pass
    // and the applied targets left it. Call after PrepareSolve succeeded.
    void BuildPlan();
    // True while Optimize runs with the plan of the current solve (set and
    // cleared by Solve around it).
    bool planActive = false;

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

    // Poses and world matrices of one evaluation.
    struct Scratch {
        std::vector<double> x;
        std::vector<Pose> poses;
        std::vector<Matrix4> world;
        std::uint64_t generation = 0;  // the base point the copies belong to
    };
    // The local matrix of transform t at pose (as CTransform::LocalMatrix).
    Matrix4 PlannedLocal(int t, const Pose& pose) const;
    // world[t] := local * world[parent of t] (local for the root); only the
    // position row for targets whose rotation no residual reads.
    void Compose(int t, const Matrix4& local, std::vector<Matrix4>& world) const;
    // Poses, locals (when locals is not null) and worlds of every transform at x.
    void EvaluatePlannedPoses(const std::vector<double>& x, std::vector<Pose>& poses,
                              std::vector<Matrix4>* locals, std::vector<Matrix4>& world) const;

    bool incremental = true;
    struct Plan {
        std::vector<int> order;         // transform indexes, depth first from the root
        std::vector<int> position;      // per transform: its place in order
        std::vector<int> subtreeEnd;    // per place: one past the last place of its subtree
        std::vector<int> parentIndex;   // per transform, -1 for the root
        std::vector<int> owner;         // per unknown: the joint that owns it
        std::vector<char> moving;       // per transform: owns unknowns
        std::vector<char> simpleLocal;  // per transform: identity pre and post matrices
        std::vector<char> positionOnly; // per transform: only its world position is read
        std::vector<int> slidingParent; // per transform: the parent whose sliding markers it steers, or -1
        std::vector<Pose> constantPoses;     // per transform: its current pose
        std::vector<Matrix4> constantLocals; // per transform without unknowns: its local matrix
        std::vector<std::vector<Span>> spans;  // per transform: the residuals its unknowns reach
        bool affine = true;  // every pre and post matrix keeps the last column (0, 0, 0, 1)
    } plan;
    // The base point of the current columns, read by every worker.
    std::vector<double> baseX;
    std::vector<Pose> basePoses;
    std::vector<Matrix4> baseLocals;
    std::vector<Matrix4> baseWorld;
    std::uint64_t baseGeneration = 0;
    std::vector<Scratch> columnScratch;  // one per worker
    std::vector<const CTransform*> scratchStack;  // BuildPlan's walk
};

}  // namespace Ombrel
