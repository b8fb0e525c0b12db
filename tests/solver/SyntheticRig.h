#pragma once

// Synthetic joint chains with known answers for the solver tests and the
// benchmark. Marker targets come from a forward kinematics of its own, built
// from elementary axis rotations (not from the solver's quaternion path), so
// that a solve reaching the true angles also checks the solver's kinematics.

#include "solver/IMocapSolver.h"

#include <Eigen/Core>

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace Ombrel::testing {

struct SyntheticJoint {
    std::string name;
    std::string parent;  // empty for the root
    std::array<double, 3> offset{0.0, 0.0, 0.0};
    std::array<bool, 3> rotationDOF{true, true, true};
};

struct SyntheticMarker {
    std::string name;
    std::string parent;
    std::array<double, 3> offset{0.0, 0.0, 0.0};
};

using Angles = std::array<double, 3>;  // radians, x y z

// A transform record of the given name, parent, type and offset, every other
// field at its default.
inline Transform MakeTransform(const std::string& name, const std::string& parent = "",
                               int type = Joint,
                               const std::array<double, 3>& translation = {0.0, 0.0, 0.0}) {
    Transform t;
    t.name = name;
    t.parentName = parent;
    t.type = type;
    t.translation = translation;
    return t;
}

inline double Degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}
inline double Radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// A rotation of a row vector (p' = p R) by angle about one axis.
inline Eigen::Matrix4d AxisRotation(int axis, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    Eigen::Matrix4d r = Eigen::Matrix4d::Identity();
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    // Turns axis a towards axis b.
    r(a, a) = c;
    r(a, b) = s;
    r(b, a) = -s;
    r(b, b) = c;
    return r;
}

// The axes of each rotation order, in the order they act on a point.
inline std::array<int, 3> OrderAxes(int rotationOrder) {
    switch (rotationOrder) {
        case 2:
            return {1, 2, 0};
        case 3:
            return {2, 0, 1};
        case 4:
            return {0, 2, 1};
        case 5:
            return {1, 0, 2};
        case 6:
            return {2, 1, 0};
        default:
            return {0, 1, 2};
    }
}

inline Eigen::Matrix4d EulerMatrix(const Angles& angles, int rotationOrder) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    for (int axis : OrderAxes(rotationOrder)) m = m * AxisRotation(axis, angles[axis]);
    return m;
}

struct SyntheticRig {
    std::vector<SyntheticJoint> joints;
    std::vector<SyntheticMarker> markers;
    int rotationOrder = 1;

    // World matrices of every joint and marker for the joint angles (radians).
    std::map<std::string, Eigen::Matrix4d> World(const std::vector<Angles>& angles) const {
        std::map<std::string, Eigen::Matrix4d> world;
        for (std::size_t j = 0; j < joints.size(); ++j) {
            Eigen::Matrix4d shift = Eigen::Matrix4d::Identity();
            for (int d = 0; d < 3; ++d) shift(3, d) = joints[j].offset[d];
            Eigen::Matrix4d local = EulerMatrix(angles[j], rotationOrder) * shift;
            world[joints[j].name] = joints[j].parent.empty()
                                        ? local
                                        : Eigen::Matrix4d(local * world.at(joints[j].parent));
        }
        for (const SyntheticMarker& marker : markers) {
            Eigen::Matrix4d shift = Eigen::Matrix4d::Identity();
            for (int d = 0; d < 3; ++d) shift(3, d) = marker.offset[d];
            world[marker.name] = shift * world.at(marker.parent);
        }
        return world;
    }

    // The rig with its joints starting at startAngles (radians) and a rest pose
    // at zero rotation.
    RigDescription Description(const std::vector<Angles>& startAngles) const {
        RigDescription rig;
        for (std::size_t j = 0; j < joints.size(); ++j) {
            Transform t = MakeTransform(joints[j].name, joints[j].parent, Joint, joints[j].offset);
            t.rotationOrder = rotationOrder;
            for (int i = 0; i < 3; ++i) t.rotation.values[i] = Degrees(startAngles[j][i]);
            rig.transforms.push_back(t);
            TransformState rest;
            rest.name = t.name;
            rest.hasTranslation = rest.hasRotation = true;
            rest.translation = t.translation;
            rig.restPose.push_back(rest);
        }
        for (const SyntheticMarker& marker : markers) {
            Transform t = MakeTransform(marker.name, marker.parent, Marker, marker.offset);
            t.rotationOrder = rotationOrder;
            rig.transforms.push_back(t);
        }
        return rig;
    }

    // Rotation DOFs on every joint, weight 1 on every marker, and the marker
    // positions of trueAngles as targets.
    SolveRequest Request(const std::vector<Angles>& trueAngles) const {
        SolveRequest request;
        for (const SyntheticJoint& joint : joints) {
            TransformParameters p;
            p.name = joint.name;
            p.isJoint = true;
            p.rotationDOF = joint.rotationDOF;
            request.parameters.push_back(p);
        }
        const auto world = World(trueAngles);
        for (const SyntheticMarker& marker : markers) {
            TransformParameters p;
            p.name = marker.name;
            p.translationWeight = 1.0f;
            request.parameters.push_back(p);
            TransformState target;
            target.name = marker.name;
            target.hasTranslation = true;
            const Eigen::Matrix4d& m = world.at(marker.name);
            target.translation = {m(3, 0), m(3, 1), m(3, 2)};
            request.targets.push_back(target);
        }
        return request;
    }
};

// Two links in the xy plane turning about z, with a marker halfway along the
// upper link and two on the lower one.
inline SyntheticRig PlanarArm() {
    SyntheticRig rig;
    rig.joints = {{"Shoulder", "", {0, 0, 0}, {false, false, true}},
                  {"Elbow", "Shoulder", {1, 0, 0}, {false, false, true}}};
    rig.markers = {{"Upper-1", "Shoulder", {0.5, 0, 0}},
                   {"Lower-1", "Elbow", {0.5, 0, 0}},
                   {"Lower-2", "Elbow", {1, 0, 0}}};
    return rig;
}

// A chain of joints along y, each with three rotation DOFs and two markers off
// its axis.
inline SyntheticRig Chain(int jointCount, int rotationOrder, double boneLength = 1.0) {
    SyntheticRig rig;
    rig.rotationOrder = rotationOrder;
    for (int j = 0; j < jointCount; ++j) {
        const std::string name = "Joint" + std::to_string(j);
        rig.joints.push_back({name,
                              j == 0 ? "" : "Joint" + std::to_string(j - 1),
                              {0, j == 0 ? 0.0 : boneLength, 0},
                              {true, true, true}});
        rig.markers.push_back(
            {name + "-1", name, {0.3 * boneLength, 0.5 * boneLength, 0.1 * boneLength}});
        rig.markers.push_back(
            {name + "-2", name, {-0.1 * boneLength, 0.4 * boneLength, 0.35 * boneLength}});
    }
    return rig;
}

// jointCount angle triples drawn uniformly from [-limit, limit] degrees.
inline std::vector<Angles> RandomAngles(std::mt19937& random, std::size_t jointCount,
                                        double limitDegrees) {
    std::uniform_real_distribution<double> draw(-Radians(limitDegrees), Radians(limitDegrees));
    std::vector<Angles> angles(jointCount);
    for (Angles& a : angles) a = {draw(random), draw(random), draw(random)};
    return angles;
}

}  // namespace Ombrel::testing
