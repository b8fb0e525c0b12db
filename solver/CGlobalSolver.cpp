/*
 * Solves for all joints of a rig together and keeps the answer in the rig's own transforms.
 * SetSkeleton has to come first: it builds the tree, the rest world matrices and the scale. Solve
 * then lets PrepareSolve lay out the unknowns and fill initialGuess, runs the engine, which
 * evaluates through the base class, and writes the solution back. Results reads those same
 * transforms, so they are both the output of one frame and the start of the next.
 */
#include "solver/CGlobalSolver.h"

#include <algorithm>
#include <cmath>

namespace Ombrel {

CGlobalSolver::CGlobalSolver(int optimizationMethod) : CMocapSolver(optimizationMethod) {}

// A child needs its parent's finished world matrix, so the recursion goes from the root down.
// Matrices act on row vectors: local stands left of the parent's.
void CGlobalSolver::ComputeRestWorld(CTransform* transform, const Matrix4* parentWorld) {
    const Matrix4 local =
        transform->LocalMatrix(Pose{transform->restTranslation, transform->restRotation});
    transform->restWorld = parentWorld ? MultiplyMatrix(local, *parentWorld) : local;
    for (CTransform* child : transform->children) ComputeRestWorld(child, &transform->restWorld);
}

int CGlobalSolver::SetSkeleton(const RigDescription* rig) {
    if (rig == nullptr) return kUnexpectedException;
    try {
        if (int result = BuildTransforms(rig->transforms); result != 0) return result;
        if (root == nullptr || transforms.empty()) return kNoSkeleton;
        // BuildTransforms clears up after its own failures; here the tree already exists and has
        // to be dropped, so that no rig with a partly set rest pose remains.
        if (int result = root->SetPose(rig->restPose, false, true); result != 0) {
            ClearRig();
            return result;
        }
        ComputeRestWorld(root, nullptr);
        double sum = 0.0;
        for (const auto& transform : transforms) {
            if (transform->parent == nullptr) continue;
            const Vector3 own = WorldPosition(transform->restWorld);
            const Vector3 parent = WorldPosition(transform->parent->restWorld);
            sum += std::sqrt((own[0] - parent[0]) * (own[0] - parent[0]) +
                             (own[1] - parent[1]) * (own[1] - parent[1]) +
                             (own[2] - parent[2]) * (own[2] - parent[2]));
        }
        // The divisor counts the root too, though it adds no length: a root with bones of 0.4 and
        // 0.2 gives 0.6 / 3 = 0.2. The floor keeps the scale above zero for a lone root, whose sum
        // is 0.
        scale = std::max(sum / static_cast<double>(transforms.size()), 1e-6);
        return 0;
    } catch (...) {
        ClearRig();
        return kUnexpectedException;
    }
}

int CGlobalSolver::PrepareSolve(const SolveRequest& request, std::vector<double>& start) {
    if (root == nullptr || transforms.empty()) return kNoSkeleton;
    // Cleared before anything can fail, so that after an early return the evaluation refuses to
    // run instead of using the layout of an earlier request.
    layoutReady = false;
    for (const TransformParameters& parameters : request.parameters) {
        const auto found = nameIndex.find(parameters.name);
        if (found == nameIndex.end()) return kTransformNotFound;
        if (int result = transforms[found->second]->ApplyParameters(parameters); result != 0) {
            return result;
        }
    }
    if (int result = root->SetupRotationChains(); result != 0) return result;
    if (int result = root->CheckSlidingMarkers(); result != 0) return result;
    if (int result = root->CheckDegreesOfFreedom(); result != 0) return result;

    std::size_t unknowns = 0;
    std::size_t residualTotal = 0;
    root->CountUnknowns(&unknowns, &residualTotal);
    parameterCount = unknowns;
    residualCount = residualTotal;
    layoutReady = true;
    if (unknowns == 0) return kNoDegreesOfFreedom;
    if (residualTotal == 0) return kNoActiveTransforms;

    // The start is read before the targets are applied, so it holds the values left by the last
    // solve or set since.
    start.assign(unknowns, 0.0);
    root->GetParameters(start, scale);

    for (const TransformState& target : request.targets) {
        const auto found = nameIndex.find(target.name);
        if (found == nameIndex.end()) return kTooManyTargets;
        if (int result = transforms[found->second]->ApplyTarget(target); result != 0) {
            return result;
        }
    }
    return 0;
}

int CGlobalSolver::Solve(const SolveRequest* request) {
    if (request == nullptr) return kUnexpectedException;
    if (root == nullptr || transforms.empty()) return kNoSkeleton;
    try {
        if (int result = PrepareSolve(*request, initialGuess); result != 0) return result;
        // The engine is null for a method code outside 1 to 3. Testing it after the preparation
        // lets errors in the request or rig be reported first.
        if (engine == nullptr) return kOptimizationFailed;
        if (IncrementalEvaluation()) BuildPlan();
        // The plan holds for this solve only: between solves the rig may change.
        struct PlanScope {
            bool& active;
            // Runs on an exception as well, so the plan is already off when the catch block
            // returns.
            ~PlanScope() { active = false; }
        } scope{planActive};
        planActive = IncrementalEvaluation();
        optimizationResult =
            engine->Optimize(initialGuess, solution, residuals, finalError, iterations);
        planActive = false;
        // A solution of another length does not match the layout and would be misread. The scale
        // has to be the one GetParameters used for the start.
        if (solution.size() == parameterCount) root->SetParameters(solution, scale);
        // For example, engine code 2 returns 0, code 52 returns kCannotSolve and code 10 returns
        // kOptimizationFailed.
        if (optimizationResult >= 0 && optimizationResult <= 3) return 0;
        if (optimizationResult >= 50 && optimizationResult <= 56) return kCannotSolve;
        return kOptimizationFailed;
    } catch (...) {
        return kUnexpectedException;
    }
}

// The list is rebuilt in a member, so the returned pointer stays good but its contents change with
// the next call.
const std::vector<TransformState>* CGlobalSolver::Results(bool jointsOnly) {
    results.clear();
    for (const auto& transform : transforms) {
        if (jointsOnly && !transform->IsJoint()) continue;
        TransformState state;
        state.name = transform->name;
        state.hasTranslation = true;
        state.hasRotation = true;
        state.translation = transform->translation;
        state.rotation = transform->rotation;
        // Only the copy is converted; the transform keeps its angles in radians for the next
        // solve.
        if (!state.rotation.isQuaternion) {
            for (int i = 0; i < 3; ++i) {
                state.rotation.values[i] = SolverRadiansToDegrees(transform->rotation.values[i]);
            }
            state.rotation.values[3] = 0.0;
        }
        results.push_back(state);
    }
    return &results;
}

}  // namespace Ombrel
