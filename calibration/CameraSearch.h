#pragma once

// The per-camera parameter search both calibration variants run: the 14
// values one search works on, the pattern search over a list of them and the
// choice between the found focal pair and the two equal pairs.

#include "calibration/WandGeometry.h"

#include <vector>

// The values one camera search works on: 0..3 rotation quaternion (x, y, z,
// w), 4..6 position, 7 fx, 8 fy, 9 k1, 10 k2, 11 cx, 12 cy, 13 k3. CameraT is
// either variant's camera.
template <class CameraT>
class cCameraParameterVectorOf {
public:
    static constexpr int kCount = 14;

    // Takes the camera's values (fy = fx when equalFocal).
    void Load(CameraT& c, bool rescale, bool equal) {
        camera = &c;
        rescaleWithFocal = rescale;
        equalFocal = equal;
        const Core::cQuaternion q = QuaternionOf(c.orientation);
        values[0] = q.x;
        values[1] = q.y;
        values[2] = q.z;
        values[3] = q.w;
        for (int k = 0; k < 3; ++k) values[4 + k] = c.position[k];
        values[7] = c.lens.fx;
        values[8] = equal ? c.lens.fx : c.lens.fy;
        values[9] = c.lens.k1;
        values[10] = c.lens.k2;
        values[11] = c.lens.cx;
        values[12] = c.lens.cy;
        values[13] = c.lens.k3;
    }
    // Stores value at index; with the rescale flag a focal change moves the
    // position by new / previous focal first, which keeps the image scale of
    // the scene. Then writes all into the camera.
    void Set(int index, double value) {
        if (rescaleWithFocal && (index == 7 || index == 8) && values[index] != 0.0) {
            const double factor = value / values[index];
            for (int k = 4; k < 7; ++k) values[k] *= factor;
        }
        values[index] = value;
        Store();
    }
    // Whether Set(index, v) after other values of that index gives back
    // exactly the state it had at v: not for a focal length that rescales the
    // position (the factors do not cancel exactly in floating point).
    bool SetsExactly(int index) const { return !(rescaleWithFocal && (index == 7 || index == 8)); }
    // Writes all values into the camera (orientation from the quaternion,
    // scaled by its inverse squared norm).
    void Store() {
        const Core::cQuaternion q{values[0], values[1], values[2], values[3]};
        double rotation[9];
        q.ToMatrix(rotation);
        camera->orientation = FromRowMajor(rotation);
        for (int k = 0; k < 3; ++k) camera->position[k] = values[4 + k];
        camera->lens.fx = values[7];
        camera->lens.fy = equalFocal ? values[7] : values[8];
        camera->lens.k1 = values[9];
        camera->lens.k2 = values[10];
        camera->lens.cx = values[11];
        camera->lens.cy = values[12];
        camera->lens.k3 = values[13];
    }

    double values[kCount] = {};
    CameraT* camera = nullptr;
    bool rescaleWithFocal = false;
    bool equalFocal = false;
};

// The pattern search over each index of `parameters` in turn: from the
// current value, steps of `a` (first `firstStep`) are taken up or down while
// the cost falls, at most `budget` evaluations a parameter; then a shrinks by
// `divisor` while it stays above `minimumStep`. cost() is the cost of the
// camera as the vector has set it, a function of the vector's values alone;
// stop() is polled before each parameter. Returns the last cost reached.
// A smaller step starts from the cost already found at the value kept, where
// setting that value again gives back exactly the state it was found at.
template <class Vector, class Cost, class Stop>
double PatternSearch(Vector& vector, const std::vector<int>& parameters, double firstStep, int budget,
                     double minimumStep, double divisor, Cost cost, Stop stop) {
    auto costAt = [&](int index, double value) {
        vector.Set(index, value);
        return cost();
    };
    double current = 0.0;
    for (int index : parameters) {
        if (stop()) break;
        double a = firstStep;
        int count = 0;
        bool known = false;  // current is the cost at the kept value
        do {
            double v = vector.values[index];
            double c0 = known ? current : costAt(index, v);
            double c = costAt(index, v + a);
            if (c < c0) {
                v += a;
                c0 = c;
                while (count < budget && (c = costAt(index, v + a)) < c0) {
                    v += a;
                    c0 = c;
                    ++count;
                }
            } else if ((c = costAt(index, v - a)) < c0) {
                v -= a;
                c0 = c;
                while (count < budget && (c = costAt(index, v - a)) < c0) {
                    v -= a;
                    c0 = c;
                    ++count;
                }
            }
            vector.Set(index, v);
            current = c0;
            known = vector.SetsExactly(index);
            ++count;
            a /= divisor;
        } while (count <= budget && a > minimumStep);
    }
    return current;
}

// The found focal pair (fx, fy) stays only when its cost is strictly below
// both equal pairs (fy, fy) and (fx, fx); otherwise the cheaper equal pair,
// (fx, fx) on a tie.
template <class Vector, class Cost>
void ChooseFocalPair(Vector& vector, Cost cost) {
    const Vector found = vector;
    const double fx = found.values[7], fy = found.values[8];
    const double costFound = cost();
    vector.Set(7, fy);
    const double costY = cost();
    const Vector pairY = vector;
    vector = found;
    vector.Store();
    vector.Set(8, fx);
    const double costX = cost();
    const Vector pairX = vector;
    if (costFound < costY && costFound < costX)
        vector = found;
    else
        vector = costY < costX ? pairY : pairX;
    vector.Store();
}
