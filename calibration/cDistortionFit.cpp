/*
 * Fits the free values of a lens model so that each wand sample comes out straight. The
 * constructor flattens the samples into two arrays, and Run gives the minimiser one zero target
 * per sample. Each evaluation comes back through FitResidual to Residual, which writes the trial
 * parameters into the working model before measuring. Run therefore ends by writing either the
 * fitted or the starting values back.
 */
#include "calibration/cDistortionFit.h"

#include "core/Math3d.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDistortionPatience = 10000;

double FitResidual(double t, const double* parameters, void* context) {
    return static_cast<cDistortionFit*>(context)->Residual(t, parameters);
}

}  // namespace

cDistortionFit::cDistortionFit(const cLensModel& model, std::span<const cWandImagePoints> samples)
    : mModel(cLensModel::Default()) {
    mModel = model;
    // The minimum is taken in size_t, before narrowing, so a very large span cannot overflow the
    // int.
    mCount = static_cast<int>(std::min<std::size_t>(samples.size(), kMaxSamples));
    mX.resize(3 * mCount);
    mY.resize(3 * mCount);
    for (int i = 0; i < mCount; ++i)
        for (int j = 0; j < 3; ++j) {
            mX[3 * i + j] = samples[i].x[j];
            mY[3 * i + j] = samples[i].y[j];
        }
}

double cDistortionFit::Residual(double t, const double* parameters) {
    for (int k = 0; k < mModel.freeCount; ++k) mModel.SetParameter(k, parameters[k]);
    const int i = static_cast<int>(t);
    Core::cVector3d corrected[3];
    for (int j = 0; j < 3; ++j) {
        double x = mX[3 * i + j];
        double y = mY[3 * i + j];
        mModel.Correct(x, y);
        // With z at 0 the 3D distance is the distance in the image: a first end at (0, 3) with the
        // others at (5, 0) and (10, 0) gives 3.
        corrected[j] = {x, y, 0.0};
    }
    return Core::DistancePointToLine(corrected[0], corrected[1], corrected[2]);
}

double cDistortionFit::SumOfSquares(const double* parameters) {
    double sum = 0.0;
    for (int i = 0; i < mCount; ++i) {
        const double r = Residual(i, parameters);
        sum += r * r;
    }
    return sum;
}

bool cDistortionFit::Run() {
    const int n = mModel.freeCount;
    std::vector<double> start(n);
    // Must be read before the fit, because Residual overwrites the model's values.
    for (int k = 0; k < n; ++k) start[k] = mModel.GetParameter(k);
    std::vector<double> parameters = start;

    std::vector<double> t(mCount);
    for (int i = 0; i < mCount; ++i) t[i] = i;
    const std::vector<double> y(mCount, 0.0);

    cLmControl control = LmDefaultControl();
    control.patience = kDistortionPatience;
    mStatus = LmCurveFit(n, parameters.data(), mCount, t.data(), y.data(), FitResidual, this,
                         control);

    // The minimiser's result is taken only when it is finite and no worse
    // than where it started.
    const double before = SumOfSquares(start.data());
    const double after = SumOfSquares(parameters.data());
    const bool finite = std::all_of(parameters.begin(), parameters.end(),
                                    [](double v) { return std::isfinite(v); });
    // The sum needs its own finite test, since a NaN compares false with anything and would pass
    // the last condition. An equal sum is accepted.
    const bool accepted = !mStatus.refused && finite && std::isfinite(after) &&
                          !(after > before);
    const std::vector<double>& result = accepted ? parameters : start;
    // Needed on success too: the model still holds whatever the last evaluation wrote.
    for (int k = 0; k < n; ++k) mModel.SetParameter(k, result[k]);
    return accepted;
}
