#include "solver/CMocapSolver.h"

#include "solver/CQuickSMarquardt.h"
#include "solver/CSMarquardt.h"
#include "solver/CSlowSMarquardt.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Ombrel {

CMocapSolver::CMocapSolver(int optimizationMethod)
    : finalError(std::numeric_limits<double>::infinity()) {
    switch (optimizationMethod) {
        case 1:
            engine = std::make_unique<CSMarquardt>(this);
            break;
        case 2:
            engine = std::make_unique<CQuickSMarquardt>(this);
            break;
        case 3:
            engine = std::make_unique<CSlowSMarquardt>(this);
            break;
        default:
            break;
    }
}

CMocapSolver::~CMocapSolver() = default;

void CMocapSolver::ClearRig() {
    root = nullptr;
    transforms.clear();
    nameIndex.clear();
    residuals.clear();
    solution.clear();
    jointResiduals.clear();
    residualCount = 0;
    parameterCount = 0;
    layoutReady = false;
}

int CMocapSolver::SetSkeleton(const RigDescription* rig) {
    if (rig == nullptr) return kUnexpectedException;
    try {
        return BuildTransforms(rig->transforms);
    } catch (...) {
        ClearRig();
        return kUnexpectedException;
    }
}

int CMocapSolver::BuildTransforms(const std::vector<Transform>& rig) {
    // Every rig starts from an empty name index, so that a rig may be replaced
    // by one with other names.
    ClearRig();
    std::size_t rootIndex = 0;
    bool haveRoot = false;
    for (std::size_t i = 0; i < rig.size(); ++i) {
        transforms.push_back(std::make_unique<CTransform>(rig[i]));
        nameIndex.emplace(rig[i].name, i);
        if (rig[i].parentName.empty()) {
            if (haveRoot) {
                ClearRig();
                return kMoreThanOneRoot;
            }
            haveRoot = true;
            rootIndex = i;
        }
    }
    int result = 0;
    if (!haveRoot) {
        result = kNoRootJoint;
    } else if (transforms.size() != nameIndex.size()) {
        result = kDuplicateName;
    } else {
        for (std::size_t i = 0; i < transforms.size(); ++i)
            transforms[i]->index = static_cast<int>(i);
        result = LinkTransform(rootIndex, -1);
        for (std::size_t i = 0; i < transforms.size() && result == 0; ++i) {
            if (!transforms[i]->isRoot && transforms[i]->parent == nullptr) result = kMultipleRoots;
        }
    }
    if (result != 0) ClearRig();
    return result;
}

int CMocapSolver::LinkTransform(std::size_t index, int parentIndex) {
    if (index >= transforms.size()) return kTransformNotFound;
    if (parentIndex >= 0 && static_cast<std::size_t>(parentIndex) >= transforms.size()) {
        return kTransformNotFound;
    }
    CTransform* transform = transforms[index].get();
    if (parentIndex == -1) {
        root = transform;
        if (transform->type != Joint) return kRootNotJoint;
    } else {
        transforms[static_cast<std::size_t>(parentIndex)]->AddChild(transform);
    }
    for (std::size_t i = 0; i < transforms.size(); ++i) {
        // A transform never parents itself (a root named "" would otherwise).
        if (i == index || transforms[i]->parentName != transform->name) continue;
        if (transform->type != Joint) return kPassiveParent;
        if (int result = LinkTransform(i, static_cast<int>(index)); result != 0) return result;
    }
    return 0;
}

int CMocapSolver::SetOptions(const std::vector<double>& options) {
    if (engine == nullptr) return kInvalidParameterCount;
    return engine->SetOptions(options) == kOptionsAccepted ? 0 : kInvalidParameterCount;
}

void CMocapSolver::SetTranslation(int index, double x, double y, double z) {
    if (index < 0 || static_cast<std::size_t>(index) >= transforms.size()) return;
    transforms[static_cast<std::size_t>(index)]->translation = {x, y, z};
}

int CMocapSolver::OptimizationMethod() const {
    return engine ? engine->Kind() : 0;
}

const std::vector<double>* CMocapSolver::Options() {
    if (engine == nullptr) throw std::runtime_error("No Optimizer Error");
    return &engine->Options();
}

const std::vector<JointResidual>* CMocapSolver::JointResiduals() {
    jointResiduals.clear();
    // Residuals laid out for another rig or request would be misread.
    if (residuals.size() != residualCount) return &jointResiduals;
    const std::vector<double> copy = residuals;
    for (const auto& transform : transforms) {
        if (transform->IsJoint()) transform->AppendJointResidual(jointResiduals, copy);
    }
    return &jointResiduals;
}

double CMocapSolver::Error() const {
    if (finalError == std::numeric_limits<double>::infinity()) return finalError;
    return 2.0 * finalError;
}

const char* CMocapSolver::OptimizationResultText(char* buffer, std::size_t size) const {
    if (buffer == nullptr || size == 0) return nullptr;
    const std::string text = OptimizationResultString(optimizationResult);
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return buffer;
}

void CMocapSolver::SetParameterBounds(int index, bool bounded, double lower, double upper) {
    if (index < 0 || engine == nullptr) return;
    engine->SetParameterBounds(index, bounded, lower, upper);
}

int CMocapSolver::Evaluate(const std::vector<double>& parameters, std::vector<double>& out,
                           bool keep) {
    if (out.size() < residualCount) out.assign(residualCount, 0.0);
    std::vector<double> values;
    const int result = ComputeResiduals(parameters, values);
    if (result == 0 && values.size() == out.size() && !values.empty()) {
        std::copy(values.begin(), values.end(), out.begin());
    }
    return result;
}

void CMocapSolver::ComputeWorld(const CTransform* transform, const Matrix4* parentWorld,
                                const std::vector<Pose>& poses, std::vector<Matrix4>& world) const {
    const Matrix4 local = transform->LocalMatrix(poses[transform->index]);
    world[transform->index] = parentWorld ? MultiplyMatrix(local, *parentWorld) : local;
    for (const CTransform* child : transform->children) {
        ComputeWorld(child, &world[transform->index], poses, world);
    }
}

int CMocapSolver::ComputeResiduals(const std::vector<double>& x, std::vector<double>& out) const {
    if (root == nullptr || !layoutReady || x.size() < parameterCount) {
        return kInvalidParameterCount;
    }
    std::vector<Pose> poses;
    poses.reserve(transforms.size());
    for (const auto& transform : transforms) poses.push_back(transform->PoseFromUnknowns(x, scale));
    std::vector<Matrix4> world(transforms.size(), kIdentityMatrix4);
    if (poses.size() != transforms.size() || world.size() != transforms.size()) {
        return kInvalidParameterCount;
    }
    ComputeWorld(root, nullptr, poses, world);
    out.assign(residualCount, 0.0);
    root->EvaluateResiduals(poses, world, scale, out);
    return 0;
}

}  // namespace Ombrel
