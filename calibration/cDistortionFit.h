#pragma once

// The distortion fit of one camera: the free parameters of a lens model are
// fitted so that the wand's three collinear markers lie on a straight line in
// the corrected image. Runs on the solver thread alone.

#include "calibration/LeastSquares.h"
#include "calibration/cLensModel.h"

#include <span>
#include <vector>

// One wand observation: the image points (pixels) of the first end, the
// centre and the second end.
struct cWandImagePoints {
    double x[3];
    double y[3];
};

class cDistortionFit {
public:
    static constexpr int kMaxSamples = 2000;

    // Starts from the given model whole (values, flags and free list) and the
    // samples; samples beyond kMaxSamples are not used.
    cDistortionFit(const cLensModel& model, std::span<const cWandImagePoints> samples);

    // Fits the model's free parameters (at most 10000 x (n + 1) evaluations)
    // and leaves the result in Model(). A result that is not finite or whose
    // sum of squares is worse than the start's is not taken: the model keeps
    // its starting values and Run returns false. A problem the minimiser
    // refuses (no free parameter, fewer samples than parameters) also returns
    // false with the model unchanged.
    bool Run();

    // The residual of sample t (its index as a double) under the parameters:
    // the distance in pixels of the corrected first end from the line through
    // the corrected centre and second end. Writes the parameters into the
    // working model.
    double Residual(double t, const double* parameters);

    const cLensModel& Model() const { return mModel; }
    int SampleCount() const { return mCount; }
    const cLmStatus& Status() const { return mStatus; }

private:
    double SumOfSquares(const double* parameters);

    cLensModel mModel;
    // The x values of all samples apart from their y values.
    std::vector<double> mX;  // 3 per sample
    std::vector<double> mY;
    int mCount = 0;
    cLmStatus mStatus;
};
