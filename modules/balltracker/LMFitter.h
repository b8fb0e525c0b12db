#pragma once

// Circle fitting for the ball finder: a least-squares circle through edge
// points (LMFitter) on a Levenberg-Marquardt minimiser with forward-difference
// derivatives (LMMinimize). The minimiser keeps the familiar lmdif conventions:
// its settings, its result record and its status codes (LMStatus).
//
// Threads: none of its own; everything runs on the caller's thread and shares
// nothing.

namespace BallTracker {

// A point of the image, pixels (the finder's window coordinates).
struct BallPoint {
    double x = 0.0;
    double y = 0.0;
};

// Outcome of LMMinimize.
enum LMStatus : int {
    kLMSumConverged = 1,          // relative reduction of the sum of squares below ftol
    kLMParametersConverged = 2,   // relative change of the parameters below xtol
    kLMBothConverged = 3,         // 1 and 2
    kLMOrthogonal = 4,            // residuals orthogonal to the Jacobian (gtol)
    kLMMaxIterations = 5,         // 200 iterations done
    kLMFtolTooSmall = 6,          // no further reduction possible
    kLMXtolTooSmall = 7,          // no further improvement of the parameters possible
    kLMGtolTooSmall = 8,          // orthogonality cannot improve
    kLMFunctionError = 0,         // the residual function reported an error
    kLMNonFinite = -16,           // a residual at the start was not finite
    kLMNoInput = -18,             // no residuals or no parameters
    kLMNoMemory = -20,            // work arrays could not be allocated
    kLMTooFewResiduals = -24,     // fewer residuals than free parameters
};

// Computes the m residuals for the n parameters; a non-zero return reports an
// error and ends the minimisation with kLMFunctionError.
using LMResidualFunction = int (*)(int m, int n, const double* parameters, double* residuals,
                                   void* data);

// What one minimisation did. residuals, when not null, receives the m final
// residuals.
struct LMResult {
    double bestnorm = 0.0;  // final sum of squared residuals
    double orignorm = 0.0;  // sum of squared residuals at the start
    int niter = 0;          // iterations (one Jacobian each)
    int nfev = 0;           // residual evaluations
    int status = 0;         // LMStatus
    int npar = 0;           // parameters
    int nfree = 0;          // free parameters (all of them)
    int npegged = 0;        // parameters at a limit (never: there are no limits)
    int nfunc = 0;          // residuals
    double* residuals = nullptr;
};

// Minimises the sum of squares of the m residuals over the n parameters,
// starting from and writing back parameters (only on a positive status).
// Tolerances ftol = xtol = gtol = 1e-10, at most 200 iterations, step bound
// factor 100, finite-difference step from the machine precision, parameters
// scaled by the Jacobian's column norms. result may be null. Returns the status.
int LMMinimize(int m, int n, double* parameters, LMResidualFunction function, void* data,
               LMResult* result);

// The residual data of a circle: the points and a weight per point.
struct CircleResidualData {
    const BallPoint* points = nullptr;
    const double* weights = nullptr;  // null: all 1
};

// Residual i = (distance of point i from (cx, cy) - r) / weight i, with the
// parameters (cx, cy, r). Never reports an error.
int CircleResiduals(int m, int n, const double* parameters, double* residuals, void* data);

// A circle fitter: Fit turns points into a centre and radius.
class BaseCircleFitter {
public:
    // Fits nothing: -1.
    virtual int Fit(const BallPoint* points, int count, double& cx, double& cy, double& r) {
        return -1;
    }
    // Root-mean-square distance of the points from the last circle fitted
    // successfully, pixels; 0 before the first.
    double Error() const { return mError; }

protected:
    ~BaseCircleFitter() = default;
    double mError = 0.0;
};

// Least-squares circle fit of all points.
class LMFitter final : public BaseCircleFitter {
public:
    // Starts from (cx, cy) and r. With 2 points or fewer, or when the minimiser
    // fails (status 0 or below), returns -1 and changes neither the circle nor
    // Error(). Otherwise writes the circle, sets Error() to the root mean square
    // of the final residuals and returns the iteration count (0 or more).
    int Fit(const BallPoint* points, int count, double& cx, double& cy, double& r) override;
    // The minimiser's status of the last Fit with at least 3 points.
    int LastStatus() const { return mLastStatus; }

private:
    int mLastStatus = 0;
};

}  // namespace BallTracker
