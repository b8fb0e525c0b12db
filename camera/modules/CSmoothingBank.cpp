/*
 * Smooths a pair of values by moving the previous output part of the way to each new input, the
 * share depending on the filter in use. CSmoothingBank::Update hands the addresses of its own
 * outputs to the current filter, so the result of one call is the starting point of the next. The
 * rate-driven kinds turn the size of the step into a weight for the previous output; the New and
 * Kalman kinds use an incomplete beta function instead. The running average and Kalman kinds also
 * keep their own position, so a bank switched to one of them needs a Reset to start from the
 * present value.
 */
#include "camera/modules/CSmoothingBank.h"

#include <Eigen/Core>
#include <Eigen/LU>

#include <algorithm>
#include <cmath>

namespace {

// Weight of the previous output for the rate-driven kinds: it falls from about
// 2^(limit / spread) towards 0 as the difference approaches the limit, and is 0
// beyond it.
double RateWeight(double difference, double limit, double spread) {
    if (difference > limit) return 0.0;
    // Subtracting 1 brings the weight to exactly 0 at the limit, so there is no jump there. With
    // limit 60 and spread 8.67, a difference of 0 gives about 120 and a difference of 60 gives 0.
    return std::max(std::pow(2.0, (limit - difference) / spread) - 1.0, 0.0);
}

// Moves the output 1 / (weight + 1) of the way to the input: weight 3, previous 10 and input 14
// give 11. Weights must not be negative, which keeps the divisor at 1 or more.
double Blend(double weight, double previous, double input) {
    return (weight * previous + input) / (weight + 1.0);
}

// The logarithm of the gamma function by the six-term Lanczos series.
float LogGamma(float xx) {
    static const double kCoefficients[6] = {76.18009172947146,     -86.50532032941677,
                                            24.01409824083091,     -1.231739572450155,
                                            0.1208650973866179e-2, -0.5395239384953e-5};
    double x = xx;
    double y = xx;
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double series = 1.000000000190015;
    // The increment comes before the division, so the six divisors are xx + 1 to xx + 6. The
    // argument must be above 0, as the result below divides by x.
    for (double c : kCoefficients) series += c / ++y;
    return static_cast<float>(-tmp + std::log(2.50662827465 * series / x));
}

// The continued fraction of the incomplete beta (modified Lentz evaluation).
float BetaContinuedFraction(float a, float b, float x) {
    constexpr int kMaxIterations = 100;
    constexpr float kTolerance = 3.0e-7f;
    constexpr float kTiny = 1.0e-30f;
    // Keeps a vanishing denominator from turning the recurrence into infinities.
    auto guard = [](float v) { return std::fabs(v) < kTiny ? kTiny : v; };

    const float qab = a + b;
    const float qap = a + 1.0f;
    const float qam = a - 1.0f;
    float c = 1.0f;
    float d = 1.0f / guard(1.0f - qab * x / qap);
    float h = d;
    for (int m = 1; m <= kMaxIterations; ++m) {
        const float fm = static_cast<float>(m);
        const float m2 = 2.0f * fm;
        // Each pass applies two terms of the fraction, the even one here and the odd one below,
        // and multiplies both corrections into h.
        float aa = fm * (b - fm) * x / ((qam + m2) * (a + m2));
        d = 1.0f / guard(1.0f + aa * d);
        c = guard(1.0f + aa / c);
        h *= d * c;
        aa = -(a + fm) * (qab + fm) * x / ((a + m2) * (qap + m2));
        d = 1.0f / guard(1.0f + aa * d);
        c = guard(1.0f + aa / c);
        const float delta = d * c;
        h *= delta;
        // The tolerance is only a few float steps around 1, so a much tighter one might never be
        // met. After 100 passes the value reached so far is returned.
        if (std::fabs(delta - 1.0f) < kTolerance) break;
    }
    return h;
}

// I(a, b; t) for t in [0, 1], with logBeta = log Gamma(a + b) - log Gamma(a) -
// log Gamma(b).
float IncompleteBetaWith(float a, float b, float t, float logBeta) {
    float front = 0.0f;
    // At the end points a logarithm would be infinite; with front left at 0 the branches below
    // give exactly 0 for t = 0 and 1 for t = 1.
    if (t != 0.0f && t != 1.0f) front = std::exp(logBeta + a * std::log(t) + b * std::log(1.0f - t));
    // The fraction converges fast only below this point, 3 / 4.5 = 0.667 for shapes 2 and 0.5.
    // Above it the symmetry I(a, b; t) = 1 - I(b, a; 1 - t) is used.
    if (t < (a + 1.0f) / (a + b + 2.0f)) return front * BetaContinuedFraction(a, b, t) / a;
    return 1.0f - front * BetaContinuedFraction(b, a, 1.0f - t) / b;
}

float LogBeta(float a, float b) { return LogGamma(a + b) - LogGamma(a) - LogGamma(b); }

}  // namespace

// ---- CSmoothing ("None") ----

CSmoothing::CSmoothing() = default;
CSmoothing::~CSmoothing() = default;

void CSmoothing::Update(double x, double y, double* px, double* py, double, double) {
    *px = x;
    *py = y;
}

void CSmoothing::Reset(double, double) {}

void CSmoothing::Initialise(double, double, double) {}

float CSmoothing::IncompleteBeta(float a, float b, float t) {
    if (!(t >= 0.0f && t <= 1.0f)) return 0.0f;  // NaN lies outside too
    return IncompleteBetaWith(a, b, t, LogBeta(a, b));
}

// ---- Default ----

CDefaultSmoothing::CDefaultSmoothing() { name = "Default"; }

void CDefaultSmoothing::Update(double x, double y, double* px, double* py, double rateX, double) {
    const double dx = std::min(std::fabs(*px - x), 200.0);
    const double dy = std::min(std::fabs(*py - y), 200.0);
    // At rate 60 the limit is about 41.1 and the spread about 4.05, so a larger step has raw
    // weight 0.
    const double h = rateX / 1.46;
    const double l = h / 20.0 + base;
    double w = RateWeight(dx, h, l);
    double v = RateWeight(dy, h, l);

    // Weights rise slowly and fall gently, and a coordinate that settles lends
    // some of its weight to the other; every test sees the earlier changes.
    const double W = mPreviousWeightX;
    const double V = mPreviousWeightY;
    if (w > W) w = (W + w) * 0.5;
    if (v > V) v = (V + v) * 0.5;
    // A jump does not drop the memory at once: an old weight of 100 and a raw weight of 0 give 15
    // / 1.15 = 13.0. The averages above never end below the old weight, so a coordinate takes one
    // path or the other.
    if (W > w) w = (W * 0.15 + w) / 1.15;
    if (V > v) v = (V * 0.15 + v) / 1.15;
    if (w > W && v > w) v = v * 0.5 + w;
    if (V > v && w > v) w = w + v * 0.5;
    mPreviousWeightX = w;
    mPreviousWeightY = v;

    *px = Blend(w, *px, x);
    *py = Blend(v, *py, y);
}

// ---- New ----

CNewSmoothing::CNewSmoothing() { name = "Default"; }

void CNewSmoothing::Update(double x, double y, double* px, double* py, double, double) {
    const double d = std::fabs(*px - x);
    // With shapes 2 and 0.5, a difference of half the scale gives t = 0.5 and a weight of about
    // 0.116. Here the weight belongs to the input, so x moves 11.6 % of the way; from one full
    // scale on it jumps to the input.
    const float tx = static_cast<float>(std::min(d / scale, 1.0));
    const float ty = static_cast<float>(std::min(d / (0.8 * scale), 1.0));
    // Both weights come from the x difference.
    const double wx = std::max(static_cast<double>(IncompleteBeta(shapeA, shapeB, tx)), 0.001);
    // The floor of 0.001 prevents a division by 0 below and still lets a resting output creep 0.1
    // % of the way per update.
    const double wy = std::max(static_cast<double>(IncompleteBeta(shapeA, shapeB, ty)), 0.001);
    *px = ((1.0 / wx - 1.0) * *px + x) / (1.0 / wx);
    *py = ((1.0 / wy - 1.0) * *py + y) / (1.0 / wy);
    mLastWeightX = wx;
    mLastWeightY = wy;
}

// ---- Old ----

COldSmoothing::COldSmoothing() { name = "Old"; }

void COldSmoothing::Update(double x, double y, double* px, double* py, double rateX, double) {
    const double dx = std::min(std::fabs(*px - x), 200.0);
    const double dy = std::min(std::fabs(*py - y), 200.0);
    // At rate 60 the spread is 8.67. The differences are capped at 200, so a rate above that never
    // reaches weight 0: rate 240 leaves at least 1.63, or a move of about 38 % per update.
    const double k = rateX / 9.0 + 2.0;
    *px = Blend(RateWeight(dx, rateX, k), *px, x);
    *py = Blend(RateWeight(dy, rateX, k), *py, y);
}

// ---- QX ----

CQxSmoothing::CQxSmoothing() { name = "QX"; }

double CQxSmoothing::Step(double input, double previous, double rate) const {
    // Tested for each coordinate on its own; a previous output of exactly 0 is still blended.
    if (previous < 0.0) return input;
    const double d = std::min(std::fabs(input - previous), static_cast<double>(mDifferenceCap));
    return Blend(RateWeight(d, rate, rate / 9.0 + 2.0), previous, input);
}

void CQxSmoothing::Update(double x, double y, double* px, double* py, double rateX, double rateY) {
    *px = Step(x, *px, rateX);
    *py = Step(y, *py, rateY);
}

// ---- Running average ----

CRunningAverageSmoothing::CRunningAverageSmoothing() { name = "Running Average"; }

void CRunningAverageSmoothing::Update(double x, double y, double* px, double* py, double rateX,
                                      double rateY) {
    // Works from the stored average and ignores the incoming *px, so changing the output from
    // outside has no effect without Reset. Rates belong in [0, 1]: rate 0.9, average 10 and input
    // 20 give 11.
    mAverageX = (1.0 - rateX) * x + rateX * mAverageX;
    mAverageY = (1.0 - rateY) * y + rateY * mAverageY;
    *px = mAverageX;
    *py = mAverageY;
}

void CRunningAverageSmoothing::Reset(double x, double y) {
    mAverageX = x;
    mAverageY = y;
}

// ---- Kalman ----

// The filter's matrices: the transition A (identity), the measurement H (the
// pair itself: ones at (0, 0) and (1, 1)), the process noise Q (its first two
// diagonal entries set every update), the measurement noise R, and the state
// and its covariance before (predicted) and after (corrected) a measurement.
struct CKalmanSmoothing::State {
    using Matrix = Eigen::Matrix4f;
    using Vector = Eigen::Vector4f;
    Matrix transition = Matrix::Identity();
    Matrix measurement = Matrix::Zero();
    Matrix processNoise = Matrix::Identity() * 1e-30f;
    Matrix measurementNoise = Matrix::Identity() * 0.1f;
    Matrix covariancePre = Matrix::Zero();
    Matrix covariancePost = Matrix::Identity() * 0.1f;
    Vector statePre = Vector::Zero();
    Vector statePost = Vector::Zero();

    State() {
        measurement(0, 0) = 1.0f;
        measurement(1, 1) = 1.0f;
    }
    void Predict() {
        statePre = transition * statePost;
        covariancePre = transition * covariancePost * transition.transpose() + processNoise;
        // Copying the prediction into the corrected fields keeps the state consistent even if no
        // Correct follows.
        statePost = statePre;
        covariancePost = covariancePre;
    }
    // The innovation covariance S = H P- H' + R is symmetric positive definite
    // (R is), so its inverse gives the gain K = P- H' S^-1.
    void Correct(const Vector& z) {
        const Matrix hp = measurement * covariancePre;
        // The last two rows of H are zero, so there R alone keeps this matrix invertible.
        const Matrix innovation = hp * measurement.transpose() + measurementNoise;
        // Both S and P- are symmetric, so the transpose of S^-1 H P- equals P- H' S^-1 and hp can
        // be reused.
        const Matrix gain = (innovation.inverse() * hp).transpose();
        statePost = statePre + gain * (z - measurement * statePre);
        covariancePost = covariancePre - gain * hp;
    }
};

CKalmanSmoothing::CKalmanSmoothing() : mState(std::make_unique<State>()) {
    name = "Kalman";
    scale = 1.0;
    shapeA = 2.0f;
    shapeB = 0.5f;
}

// Defined here because unique_ptr can destroy State only where the type is complete.
CKalmanSmoothing::~CKalmanSmoothing() = default;

float CKalmanSmoothing::Weight(float t) {
    if (!(t >= 0.0f && t <= 1.0f)) return 0.0f;
    // The shapes are public and may change between calls, so they are compared every time. The
    // initial -1 is no valid shape, which forces the first computation.
    if (shapeA != mCachedA || shapeB != mCachedB) {
        mCachedA = shapeA;
        mCachedB = shapeB;
        mCachedLogBeta = LogBeta(shapeA, shapeB);
    }
    return IncompleteBetaWith(shapeA, shapeB, t, mCachedLogBeta);
}

void CKalmanSmoothing::Update(double x, double y, double* px, double* py, double, double) {
    State& s = *mState;
    // Measured against the last output, so both must be taken before *px and *py are overwritten.
    const double dx = std::fabs(*px - x);
    const double dy = std::fabs(*py - y);
    s.Predict();
    const float predictedX = s.statePre(0);
    const float predictedY = s.statePre(1);

    // The noise set here drives the next prediction: a jump opens the filter
    // from the following frame on, a resting value closes it.
    auto noise = [&](double difference) {
        const float t = static_cast<float>(std::min(difference / scale, 1.0));
        // A full weight gives noise 0.01 against the measurement noise of 0.1; held there, the
        // gain settles near 0.27. With noise 0 the gain keeps shrinking, for example 1/2, 1/3, 1/4
        // from a covariance of 0.1.
        const float q = Weight(t) / 100.0f;
        return q < 1e-10f ? 0.0f : q;
    };
    s.processNoise(0, 0) = noise(dx);
    s.processNoise(1, 1) = noise(dy);

    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    s.Correct(State::Vector(fx, fy, fx - predictedX, fy - predictedY));
    *px = s.statePost(0);
    *py = s.statePost(1);
}

// Moves only the position. The covariances and the process noise stay, so the filter goes on with
// the responsiveness it had.
void CKalmanSmoothing::Reset(double x, double y) {
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    mState->statePre(0) = fx;
    mState->statePre(1) = fy;
    mState->statePost(0) = fx;
    mState->statePost(1) = fy;
}

void CKalmanSmoothing::Initialise(double x, double y, double noise) {
    Reset(x, y);
    mState->processNoise(0, 0) = static_cast<float>(noise);
    mState->processNoise(1, 1) = static_cast<float>(noise);
    // The measurement equals the state just set, so only the covariance changes. On a fresh filter
    // covariancePre is zero, which makes covariancePost zero too, and the first update's gain is
    // noise / (noise + 0.1): 0.5 for a noise of 0.1.
    mState->Correct(State::Vector(static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f));
}

// ---- Bank ----

CSmoothingBank::CSmoothingBank() {
    mFilters[kDefault] = std::make_unique<CDefaultSmoothing>();
    mFilters[kNew] = std::make_unique<CNewSmoothing>();
    mFilters[kOld] = std::make_unique<COldSmoothing>();
    mFilters[kQx] = std::make_unique<CQxSmoothing>();
    mFilters[kNone] = std::make_unique<CSmoothing>();
    mFilters[kRunningAverage] = std::make_unique<CRunningAverageSmoothing>();
    mFilters[kKalman] = std::make_unique<CKalmanSmoothing>();
    // Runs after every slot is filled, as it dereferences them all, and overrides what the
    // constructors set.
    for (auto& filter : mFilters) {
        filter->base = 2.0;
        filter->scale = 1.0;
    }
}

CSmoothingBank::~CSmoothingBank() = default;

// The bank keeps ownership; the pointer is valid as long as the bank lives.
CSmoothing* CSmoothingBank::Filter(int index) const {
    if (index < 0 || index >= kFilterCount) return nullptr;
    return mFilters[index].get();
}

void CSmoothingBank::Update(double x, double y, double rateXOverride, double rateYOverride) {
    CSmoothing* filter = CurrentFilter();
    if (filter == nullptr) return;
    // Only exactly -1 selects the bank's rate; other negative values go to the filter as they are.
    const double rx = rateXOverride == -1.0 ? rateX : rateXOverride;
    const double ry = rateYOverride == -1.0 ? rateY : rateYOverride;
    filter->Update(x, y, &outputX, &outputY, rx, ry);
}

// The output is set even when the index selects no filter. Kinds without a position of their own
// restart through it alone.
void CSmoothingBank::Reset(double x, double y) {
    if (CSmoothing* filter = CurrentFilter()) filter->Reset(x, y);
    outputX = x;
    outputY = y;
}
