/*
 * Keeps the rig as a linked tree and turns a vector of unknowns into residuals for the engine.
 * BuildTransforms creates and links the tree, and a derived solver then lays out unknowns and
 * residuals and sets layoutReady. Evaluate computes all residuals, by plain recursion or, while
 * planActive is set, from the tables of BuildPlan. BeginColumns stores a base point and
 * EvaluateColumn then recomputes just the part of the rig that one unknown moves. The plan and
 * base are shared and read-only during column calls, while each worker has its own scratch.
 */
#include "solver/CMocapSolver.h"

#include "solver/CQuickSMarquardt.h"
#include "solver/CSMarquardt.h"
#include "solver/CSlowSMarquardt.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Ombrel {

// A code outside 1 to 3 leaves the engine null, which the methods using it have to test. The
// infinite error stands until an engine reports one.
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
    if (engine) engine->SetColumnEvaluator(this);
}

CMocapSolver::~CMocapSolver() = default;

// root points into transforms, so the two are cleared together. The engine, its options and the
// scale are kept.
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
    planActive = false;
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

// Creates all transforms before linking any, since a child may stand before its parent in the
// list. A second root ends the loop at once; a missing root, duplicate names, link errors and
// unreached transforms are tested afterwards in that order. Any failure leaves an empty rig.
int CMocapSolver::BuildTransforms(const std::vector<Transform>& rig) {
    // Every rig starts from an empty name index, so that a rig may be replaced
    // by one with other names.
    ClearRig();
    std::size_t rootIndex = 0;
    bool haveRoot = false;
    for (std::size_t i = 0; i < rig.size(); ++i) {
        transforms.push_back(std::make_unique<CTransform>(rig[i]));
        // emplace keeps the first entry of a repeated name, so duplicates show up later as a
        // smaller index: five transforms with one name used twice give four entries.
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
        // The index is the transform's slot in the pose, world and plan arrays, so it has to equal
        // its place in the list.
        for (std::size_t i = 0; i < transforms.size(); ++i)
            transforms[i]->index = static_cast<int>(i);
        result = LinkTransform(rootIndex, -1);
        // Linking starts at the root, so a transform that names an unknown parent, or two that
        // name each other, are not reached and still have no parent here.
        for (std::size_t i = 0; i < transforms.size() && result == 0; ++i) {
            if (!transforms[i]->isRoot && transforms[i]->parent == nullptr) result = kMultipleRoots;
        }
    }
    if (result != 0) ClearRig();
    return result;
}

// Attaches the transform to its parent, then scans the whole list for its children and recurses
// into each, so siblings are added in list order. parentIndex -1 marks the root. Unique names,
// tested by the caller beforehand, make sure each transform is linked once and the recursion ends.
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
        // Tested when a child turns up, so a marker without children passes. Compose relies on
        // this rule: a transform that is not a joint has no children to read its world matrix.
        if (transform->type != Joint) return kPassiveParent;
        if (int result = LinkTransform(i, static_cast<int>(index)); result != 0) return result;
    }
    return 0;
}

int CMocapSolver::SetOptions(const std::vector<double>& options) {
    if (engine == nullptr) return kInvalidParameterCount;
    return engine->SetOptions(options) == kOptionsAccepted ? 0 : kInvalidParameterCount;
}

// Changes the current value directly. BuildPlan copies it into the constant pose of a transform
// without unknowns, so during a planned solve a change to such a transform has no effect.
void CMocapSolver::SetTranslation(int index, double x, double y, double z) {
    if (index < 0 || static_cast<std::size_t>(index) >= transforms.size()) return;
    transforms[static_cast<std::size_t>(index)]->translation = {x, y, z};
}

int CMocapSolver::OptimizationMethod() const {
    return engine ? engine->Kind() : 0;
}

// Throws rather than returning null, unlike SetOptions, which answers a missing engine with a
// code. The pointer refers to the engine's own list.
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

// Reports twice the engine's value, so a finalError of 0.5 is read as 1.0.
double CMocapSolver::Error() const {
    if (finalError == std::numeric_limits<double>::infinity()) return finalError;
    return 2.0 * finalError;
}

// Cuts a long text to leave room for the terminator: with size 5, a text of 12 characters gives
// its first 4 and a zero byte.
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

// A short out is enlarged first. Residuals are copied only when out then has exactly residualCount
// entries; a longer one keeps its contents.
int CMocapSolver::Evaluate(const std::vector<double>& parameters, std::vector<double>& out,
                           bool keep) {
    if (out.size() < residualCount) out.assign(residualCount, 0.0);
    if (planActive) {
        if (root == nullptr || !layoutReady || parameters.size() < parameterCount) {
            return kInvalidParameterCount;
        }
        // Whole evaluations during a solve come from the engine's thread, or
        // from several at once; each thread keeps its own scratch.
        thread_local Scratch scratch;
        EvaluatePlannedPoses(parameters, scratch.poses, nullptr, scratch.world);
        if (out.size() == residualCount && residualCount > 0) {
            // ComputeResiduals starts from zeros too, so a slot that no transform writes reads 0
            // on both routes and not a value from the last call.
            std::fill(out.begin(), out.end(), 0.0);
            root->EvaluateResiduals(scratch.poses, scratch.world, scale, out);
        }
        return 0;
    }
    std::vector<double> values;
    const int result = ComputeResiduals(parameters, values);
    if (result == 0 && values.size() == out.size() && !values.empty()) {
        std::copy(values.begin(), values.end(), out.begin());
    }
    return result;
}

namespace {

// a * b for matrices whose last column is (0, 0, 0, 1): the products with
// that column's zeros are left out, the rest summed in MultiplyMatrix's order.
void MultiplyAffine(const Matrix4& a, const Matrix4& b, Matrix4& c) {
    // c has to be a different matrix from a and b, because its rows are filled while those of b
    // are still being read.
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            c[row * 4 + column] = a[row * 4 + 0] * b[column] + a[row * 4 + 1] * b[4 + column] +
                                  a[row * 4 + 2] * b[8 + column];
        }
        c[row * 4 + 3] = 0.0;
    }
    for (int column = 0; column < 3; ++column) {
        c[12 + column] = a[12] * b[column] + a[13] * b[4 + column] + a[14] * b[8 + column] +
                         a[15] * b[12 + column];
    }
    c[15] = 1.0;
}

// The comparison is exact because MultiplyAffine leaves these products out altogether; even a tiny
// value in the column would be lost.
bool KeepsLastColumn(const Matrix4& m) {
    return m[3] == 0.0 && m[7] == 0.0 && m[11] == 0.0 && m[15] == 1.0;
}

}  // namespace

// Collects what stays fixed during one solve: the visiting order, the local matrices of transforms
// without unknowns, and the residual ranges each joint can change. It reads the parameter and
// residual bases, so the counting pass has to run first, and any change to the rig or layout calls
// for a new plan.
void CMocapSolver::BuildPlan() {
    const std::size_t count = transforms.size();
    plan.order.clear();
    plan.position.assign(count, -1);
    plan.parentIndex.assign(count, -1);
    plan.moving.assign(count, 0);
    plan.simpleLocal.assign(count, 0);
    plan.positionOnly.assign(count, 0);
    plan.slidingParent.assign(count, -1);
    plan.constantPoses.resize(count);
    plan.constantLocals.resize(count);
    plan.spans.resize(count);
    // An owner of -1 marks an unknown that no joint claims; ColumnSpans gives it an empty list and
    // EvaluateColumn refuses it.
    plan.owner.assign(parameterCount, -1);
    plan.affine = true;
    if (root == nullptr) return;

    // Depth first, children in order: the order of the counting pass, so that
    // a subtree's residuals are one run from its root's residual base on.
    std::vector<const CTransform*>& stack = scratchStack;
    stack.clear();
    stack.push_back(root);
    while (!stack.empty()) {
        const CTransform* t = stack.back();
        stack.pop_back();
        plan.position[t->index] = static_cast<int>(plan.order.size());
        plan.order.push_back(t->index);
        // Pushed in reverse so that the first child is popped first: for children A and B, B goes
        // in before A, and A's whole subtree is visited before B.
        for (auto child = t->children.rbegin(); child != t->children.rend(); ++child) {
            stack.push_back(*child);
        }
    }
    plan.subtreeEnd.assign(plan.order.size(), 0);
    // Goes backwards because children stand after their parent, so their ends are already known.
    // For the order root, A, A1, B the ends are 4, 3, 3, 4: A's subtree covers positions 1 and 2.
    for (std::size_t p = plan.order.size(); p-- > 0;) {
        const CTransform& t = *transforms[plan.order[p]];
        int end = static_cast<int>(p) + 1;
        for (const CTransform* child : t.children) {
            end = std::max(end, plan.subtreeEnd[plan.position[child->index]]);
        }
        plan.subtreeEnd[p] = end;
    }

    for (std::size_t i = 0; i < count; ++i) {
        const CTransform& t = *transforms[i];
        if (t.parent != nullptr) plan.parentIndex[i] = t.parent->index;
        // This concerns the transform's own pose. One that is not moving can still be carried
        // along by a parent, so its local matrix is constant but its world matrix is not.
        plan.moving[i] = t.IsJoint() && t.parameterCount > 0;
        plan.simpleLocal[i] = t.preMatrix == kIdentityMatrix4 && t.postMatrix == kIdentityMatrix4;
        plan.positionOnly[i] = t.type == Marker || t.type == SlidingMarker || t.type == AimTarget;
        // A single matrix with another last column turns the shortcut off for the whole rig, since
        // its effect passes down into the world matrices below it.
        if (!KeepsLastColumn(t.preMatrix) || !KeepsLastColumn(t.postMatrix)) plan.affine = false;
        plan.constantPoses[i] = Pose{t.translation, t.rotation};
        // PlannedLocal reads simpleLocal, so that flag has to be set before this call.
        if (!plan.moving[i]) plan.constantLocals[i] = PlannedLocal(static_cast<int>(i), plan.constantPoses[i]);
        // Each unknown in the joint's run gets the joint as owner: base 6 with count 3 claims
        // unknowns 6, 7 and 8.
        for (std::size_t k = t.parameterBase; plan.moving[i] && k < t.parameterBase + t.parameterCount; ++k) {
            if (k < plan.owner.size()) plan.owner[k] = static_cast<int>(i);
        }
        // Sliding markers are siblings of this joint, so they lie outside its subtree, yet their
        // residuals are evaluated again when it moves. Only the first joint among the parent's
        // children takes this role.
        if (t.IsJoint() && t.parent != nullptr && t.parent->hasSlidingChild) {
            const CTransform* bone = nullptr;
            for (const CTransform* sibling : t.parent->children) {
                if (sibling->IsJoint()) {
                    bone = sibling;
                    break;
                }
            }
            if (bone == &t) plan.slidingParent[i] = t.parent->index;
        }
    }

    for (std::size_t i = 0; i < count; ++i) {
        // Lists the residuals that this joint's unknowns can change. A range left out here would
        // hide a real change from whoever reads the column through ColumnSpans.
        std::vector<Span>& spans = plan.spans[i];
        spans.clear();
        if (!plan.moving[i]) continue;
        const CTransform& t = *transforms[i];
        const int first = plan.position[i];
        const int last = plan.subtreeEnd[static_cast<std::size_t>(first)];
        // The subtree's residuals end where those of the next transform in the order begin, or at
        // residualCount when the subtree is the last one.
        const std::size_t end = static_cast<std::size_t>(last) < plan.order.size()
                                    ? transforms[plan.order[static_cast<std::size_t>(last)]]->residualBase
                                    : residualCount;
        spans.push_back({t.residualBase, end});
        for (const CTransform* a = t.parent; a != nullptr; a = a->parent) {
            if (a->rotationShare && a->residualCount > 0) {
                // The rotation share is the last residual of the ancestor's own run: base 20 with
                // count 7 gives slot 26, so the range is 26 to 27.
                const std::size_t slot = a->residualBase + a->residualCount - 1;
                spans.push_back({slot, slot + 1});
            }
        }
        if (plan.slidingParent[i] >= 0) {
            for (const CTransform* c : transforms[plan.slidingParent[i]]->children) {
                if (c->type == SlidingMarker) spans.push_back({c->residualBase, c->residualBase + 3});
            }
        }
        // Sorting lets one pass join ranges that overlap or touch and drop empty ones: 10-30, 5-6
        // and 30-33 become 5-6 and 10-33. The result is written in place, which works because
        // merged never passes s.
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
        std::size_t merged = 0;
        for (std::size_t s = 0; s < spans.size(); ++s) {
            if (spans[s].first >= spans[s].last) continue;
            if (merged > 0 && spans[s].first <= spans[merged - 1].last) {
                spans[merged - 1].last = std::max(spans[merged - 1].last, spans[s].last);
            } else {
                spans[merged++] = spans[s];
            }
        }
        spans.resize(merged);
    }
}

Matrix4 CMocapSolver::PlannedLocal(int t, const Pose& pose) const {
    const CTransform& transform = *transforms[static_cast<std::size_t>(t)];
    if (!plan.simpleLocal[static_cast<std::size_t>(t)]) return transform.LocalMatrix(pose);
    // Identity pre and post matrices: the rotation with the translation row.
    Matrix4 local = QuaternionToMatrix(transform.PoseQuaternion(pose));
    local[12] = pose.translation[0];
    local[13] = pose.translation[1];
    local[14] = pose.translation[2];
    return local;
}

// The parent's entry in world has to be up to date already, so callers go through the plan's
// order.
void CMocapSolver::Compose(int t, const Matrix4& local, std::vector<Matrix4>& world) const {
    const std::size_t i = static_cast<std::size_t>(t);
    const int parent = plan.parentIndex[i];
    Matrix4& out = world[i];
    if (parent < 0) {
        out = local;
        return;
    }
    const Matrix4& p = world[static_cast<std::size_t>(parent)];
    // Fills just the translation row; the other twelve entries keep whatever they held, so no code
    // may read a rotation from the world matrix of such a transform.
    if (plan.positionOnly[i]) {
        for (int column = 0; column < 4; ++column) {
            out[12 + column] = local[12] * p[column] + local[13] * p[4 + column] +
                               local[14] * p[8 + column] + local[15] * p[12 + column];
        }
    } else if (plan.affine) {
        MultiplyAffine(local, p, out);
    } else {
        out = MultiplyMatrix(local, p);
    }
}

// Writes only to the vectors passed in and reads the plan, so several threads may run it at once
// with their own scratch. A null locals skips storing the local matrices, which are needed just
// for the base of column evaluations.
void CMocapSolver::EvaluatePlannedPoses(const std::vector<double>& x, std::vector<Pose>& poses,
                                        std::vector<Matrix4>* locals,
                                        std::vector<Matrix4>& world) const {
    const std::size_t count = transforms.size();
    poses.resize(count);
    world.resize(count);
    if (locals != nullptr) locals->resize(count);
    for (int t : plan.order) {
        const std::size_t i = static_cast<std::size_t>(t);
        if (plan.moving[i]) {
            poses[i] = transforms[i]->PoseFromUnknowns(x, scale);
            const Matrix4 local = PlannedLocal(t, poses[i]);
            Compose(t, local, world);
            if (locals != nullptr) (*locals)[i] = local;
        } else {
            poses[i] = plan.constantPoses[i];
            Compose(t, plan.constantLocals[i], world);
            if (locals != nullptr) (*locals)[i] = plan.constantLocals[i];
        }
    }
}

// Has to return 0 before EvaluateColumn is used for this x, and may not overlap with column calls,
// since it rewrites the base and can move the scratch list.
int CMocapSolver::BeginColumns(const std::vector<double>& x, std::size_t workers) {
    if (!planActive || root == nullptr || !layoutReady || x.size() < parameterCount) return 1;
    baseX.assign(x.begin(), x.end());
    EvaluatePlannedPoses(x, basePoses, &baseLocals, baseWorld);
    // The new number makes every worker's copy out of date; each refreshes its own at its first
    // column, so unused workers cost no copying.
    ++baseGeneration;
    if (columnScratch.size() < workers) columnScratch.resize(workers);
    return 0;
}

const std::vector<IColumnEvaluator::Span>& CMocapSolver::ColumnSpans(std::size_t k) const {
    // Static, so that the returned reference outlives the call.
    static const std::vector<Span> kNone;
    if (k >= plan.owner.size() || plan.owner[k] < 0) return kNone;
    return plan.spans[static_cast<std::size_t>(plan.owner[k])];
}

// Computes the residuals with unknown k set to value and the others at the base point. Entries of
// out beyond ColumnSpans(k) are not brought up to date and have to be taken from the base. Calls
// running at the same time need different worker numbers.
int CMocapSolver::EvaluateColumn(std::size_t k, double value, std::vector<double>& out,
                                 std::size_t worker) {
    if (!planActive || k >= plan.owner.size() || plan.owner[k] < 0 || worker >= columnScratch.size() ||
        out.size() < residualCount) {
        return kInvalidParameterCount;
    }
    Scratch& s = columnScratch[worker];
    if (s.generation != baseGeneration) {
        s.x = baseX;
        s.poses = basePoses;
        s.world = baseWorld;
        s.generation = baseGeneration;
    }
    const int j = plan.owner[k];
    const std::size_t ji = static_cast<std::size_t>(j);
    const CTransform& joint = *transforms[ji];

    // The unknown is put back right after the pose is computed, because nothing later in the call
    // reads s.x.
    s.x[k] = value;
    s.poses[ji] = joint.PoseFromUnknowns(s.x, scale);
    s.x[k] = baseX[k];
    const std::size_t first = static_cast<std::size_t>(plan.position[ji]);
    const std::size_t last = static_cast<std::size_t>(plan.subtreeEnd[first]);
    // The joint gets a new local matrix, while its descendants reuse their base locals and are
    // only composed again. With first 5 and last 9, position 5 is rebuilt and 6 to 8 follow;
    // ancestors do not change.
    Compose(j, PlannedLocal(j, s.poses[ji]), s.world);
    for (std::size_t p = first + 1; p < last; ++p) {
        const int t = plan.order[p];
        Compose(t, baseLocals[static_cast<std::size_t>(t)], s.world);
    }

    joint.EvaluateResiduals(s.poses, s.world, scale, out);
    // A rotation share above the joint depends on world matrices below it, but its residual lies
    // outside the subtree just evaluated.
    for (const CTransform* a = joint.parent; a != nullptr; a = a->parent) {
        if (a->rotationShare) a->EvaluateRotationShare(s.world, out);
    }
    if (plan.slidingParent[ji] >= 0) {
        const CTransform& parent = *transforms[static_cast<std::size_t>(plan.slidingParent[ji])];
        for (const CTransform* c : parent.children) {
            if (c->type == SlidingMarker) c->EvaluateTargetResiduals(s.poses, s.world, scale, out);
        }
        parent.EvaluateSlidingChildren(s.world, scale, out);
    }

    // Undoes exactly the entries changed above, so the scratch equals the base again and the next
    // column of this worker needs no full copy. Leaving before this point would carry one column's
    // motion into the next.
    s.poses[ji] = basePoses[ji];
    for (std::size_t p = first; p < last; ++p) {
        const std::size_t t = static_cast<std::size_t>(plan.order[p]);
        s.world[t] = baseWorld[t];
    }
    return 0;
}

// The route without a plan: every world matrix is computed in full, position-only transforms
// included. world has to be sized beforehand, as the recursion keeps pointers into it.
void CMocapSolver::ComputeWorld(const CTransform* transform, const Matrix4* parentWorld,
                                const std::vector<Pose>& poses, std::vector<Matrix4>& world) const {
    const Matrix4 local = transform->LocalMatrix(poses[transform->index]);
    world[transform->index] = parentWorld ? MultiplyMatrix(local, *parentWorld) : local;
    for (const CTransform* child : transform->children) {
        ComputeWorld(child, &world[transform->index], poses, world);
    }
}

// Uses only local storage and no plan, so it also serves evaluations outside a solve once the
// layout is ready.
int CMocapSolver::ComputeResiduals(const std::vector<double>& x, std::vector<double>& out) const {
    if (root == nullptr || !layoutReady || x.size() < parameterCount) {
        return kInvalidParameterCount;
    }
    std::vector<Pose> poses;
    poses.reserve(transforms.size());
    // Appending in rig order puts each pose at its transform's index, which is how ComputeWorld
    // looks it up.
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
