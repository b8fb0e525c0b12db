/*
 * Ties a lens model's flags to the ordered list of values a fit may change, and applies the
 * resulting lens to points. RebuildFreeList turns the flags into parameter indices. GetParameter
 * and SetParameter translate a list position into such an index and pass it to GetValue and
 * SetValue. Correct reads the fields directly, so a written value counts from the next point on.
 */
#include "calibration/cLensModel.h"

#include "calibration/cLensRecord.h"

cLensModel cLensModel::Default() {
    cLensModel model;
    model.RebuildFreeList();
    return model;
}

void cLensModel::RebuildFreeList() {
    freeCount = 0;
    // The order of the calls below fixes each value's position in a fit's parameter array. The
    // default flags give k1, k2, k3 at positions 0 to 2.
    auto add = [this](int index) { freeList[freeCount++] = index; };
    if (principalPointFree) {
        add(kCx);
        add(kCy);
    }
    if (radialFree) {
        add(kK1);
        add(kK2);
        if (k3Free) add(kK3);
    }
    if (!twoFocal) {
        // Depends on tieFocal alone, so the aspect can be free while the focal length is held.
        if (!tieFocal) add(kAspect);
        if (focalFree) add(kFocal);
    } else if (focalFree) {
        add(kFx);
        if (!tieFocal) add(kFy);
    }
    if (tangentialFree) {
        add(kP1);
        add(kP2);
    }
}

double cLensModel::GetValue(int index) const {
    switch (index) {
    case kCx: return cx;
    case kCy: return cy;
    case kK1: return k1;
    case kK2: return k2;
    case kK3: return k3;
    case kFocal: return fx;
    case kAspect: return aspect;
    case kFx: return fx;
    case kFy: return fy;
    case kP1: return p1;
    case kP2: return p2;
    default: return 0.0;
    }
}

void cLensModel::SetValue(int index, double value) {
    switch (index) {
    case kCx: cx = value; break;
    case kCy: cy = value; break;
    case kK1: k1 = value; break;
    case kK2: k2 = value; break;
    case kK3: k3 = value; break;
    case kFocal:
        fx = value;
        if (tieFocal) fy = value;
        break;
    case kAspect: aspect = value; break;
    case kFx: fx = value; break;
    case kFy: fy = value; break;
    case kP1: p1 = value; break;
    case kP2: p2 = value; break;
    default: break;
    }
}

double cLensModel::GetParameter(int i) const {
    // Entries from freeCount on may be left from an earlier, longer list, so they must not be
    // used.
    if (i < 0 || i >= freeCount) return 0.0;
    return GetValue(freeList[i]);
}

void cLensModel::SetParameter(int i, double value) {
    if (i < 0 || i >= freeCount) return;
    SetValue(freeList[i], value);
}

void cLensModel::Correct(double& x, double& y) const {
    const double c = twoFocal ? fx / fy : aspect;
    const double W = imageWidth;
    const double u = (x - cx) / W;
    // Divided by the width as well, not the height, so that u and v share one scale and r2 is a
    // true squared radius.
    const double v = (y - cy) * c / W;
    const double r2 = u * u + v * v;
    const double radial = 1.0 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2;
    // Uses only u and v, so overwriting x does not disturb y. With W 1000, cx 500, k1 0.1, the
    // rest 0 and y at cy, x = 1000 gives u 0.5, radial 1.025 and a result of 1012.5.
    x = W * (radial * u + 2.0 * p1 * u * v + p2 * (r2 + 2.0 * u * u)) + cx;
    y = (W / c) * (radial * v + p1 * (r2 + 2.0 * v * v) + 2.0 * p2 * u * v) + cy;
}

void cLensModel::DistortPoint(double& x, double& y) const { RadialDisplayMapping(*this, x, y); }
