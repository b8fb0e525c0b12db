#pragma once

// Adaptive smoothing filters for jittery tracked values (the clip pose of the
// three-marker clip module; the positions and angles of rigid bodies).
//
// A filter takes a new input pair and moves its previous output pair towards
// it: by little when the input moved little, by much when it moved much, so a
// resting object stands still while a moving one follows without lag. Seven
// kinds share the CSmoothing interface; a CSmoothingBank holds one of each, the
// index of the one in use and the last output, so its owner switches kinds by
// writing `current` and tunes the selected filter's scale and shape directly.
//
// Threads: a filter and its bank belong to one tracked value and are used by
// one thread at a time; each filter keeps all of its state in itself. No lock.

#include <array>
#include <memory>

// The "None" kind and the base of all kinds: the output becomes the input.
class CSmoothing {
public:
    CSmoothing();
    virtual ~CSmoothing();
    CSmoothing(const CSmoothing&) = delete;
    CSmoothing& operator=(const CSmoothing&) = delete;

    // px and py hold the previous outputs on entry and receive the new ones.
    // The rates are per-kind tuning values (a frame rate for the adaptive
    // kinds, averaging factors for the running average).
    virtual void Update(double x, double y, double* px, double* py, double rateX, double rateY);
    // Restarts the filter's own state at (x, y); nothing for kinds without one.
    virtual void Reset(double x, double y);
    // Starts the Kalman kind at (x, y) with process noise `noise`; nothing for
    // the other kinds.
    virtual void Initialise(double x, double y, double noise);

    const char* Name() const { return name; }

    // The regularised incomplete beta function I(a, b; t) in single precision:
    // 0 for t outside [0, 1]; otherwise the continued fraction (at most 100
    // iterations, relative tolerance 3e-7) with the log-gamma of the six-term
    // Lanczos series. The adaptive kinds map a difference to a weight with it.
    static float IncompleteBeta(float a, float b, float t);

    const char* name = "None";
    double base = 2.0;
    double scale = 1.0;
    float shapeA = 2.0f;
    float shapeB = 0.5f;
};

// Index 0: the rate-driven adaptive filter with per-coordinate weight memory.
// Only rateX is used, for both coordinates.
class CDefaultSmoothing : public CSmoothing {
public:
    CDefaultSmoothing();
    void Update(double x, double y, double* px, double* py, double rateX, double rateY) override;

private:
    double mPreviousWeightX = 0.0;
    double mPreviousWeightY = 0.0;
};

// Index 1: weights from the incomplete beta of the x difference over `scale`
// (the y weight over 0.8 * scale). Rates are not used.
class CNewSmoothing : public CSmoothing {
public:
    CNewSmoothing();
    void Update(double x, double y, double* px, double* py, double rateX, double rateY) override;

    double LastWeightX() const { return mLastWeightX; }
    double LastWeightY() const { return mLastWeightY; }

private:
    double mLastWeightX = 0.0;
    double mLastWeightY = 0.0;
};

// Index 2: the older rate-driven filter without weight memory; rateX for both.
class COldSmoothing : public CSmoothing {
public:
    COldSmoothing();
    void Update(double x, double y, double* px, double* py, double rateX, double rateY) override;
};

// Index 3: the rate-driven filter with a capped difference and one rate per
// coordinate; a negative previous output passes the input through.
class CQxSmoothing : public CSmoothing {
public:
    CQxSmoothing();
    void Update(double x, double y, double* px, double* py, double rateX, double rateY) override;

private:
    double Step(double input, double previous, double rate) const;

    int mDifferenceCap = 200;
};

// Index 5: exponential averaging, the rates being the weights of the old
// averages (0 follows the input, 1 holds the average).
class CRunningAverageSmoothing : public CSmoothing {
public:
    CRunningAverageSmoothing();
    void Update(double x, double y, double* px, double* py, double rateX, double rateY) override;
    void Reset(double x, double y) override;

private:
    double mAverageX = 0.0;
    double mAverageY = 0.0;
};

// Index 6: a four-state linear Kalman filter (the pair and their changes) whose
// process noise follows the incomplete beta of each coordinate's difference.
// Single precision, fixed-size matrices: predict and correct in the textbook
// form (state and covariance before and after the measurement, the gain from
// the innovation covariance).
class CKalmanSmoothing : public CSmoothing {
public:
    CKalmanSmoothing();
    ~CKalmanSmoothing() override;
    void Update(double x, double y, double* px, double* py, double rateX, double rateY) override;
    void Reset(double x, double y) override;
    void Initialise(double x, double y, double noise) override;

private:
    struct State;
    // The weight of a difference: IncompleteBeta(shapeA, shapeB, t), with the
    // log-beta term of the current shapes kept between calls.
    float Weight(float t);

    std::unique_ptr<State> mState;
    float mCachedA = -1.0f;
    float mCachedB = -1.0f;
    float mCachedLogBeta = 0.0f;
};

// One filter of each kind, the kind in use and the last output.
class CSmoothingBank {
public:
    static constexpr int kFilterCount = 7;
    static constexpr int kDefault = 0;
    static constexpr int kNew = 1;
    static constexpr int kOld = 2;
    static constexpr int kQx = 3;
    static constexpr int kNone = 4;
    static constexpr int kRunningAverage = 5;
    static constexpr int kKalman = 6;

    CSmoothingBank();
    ~CSmoothingBank();
    CSmoothingBank(const CSmoothingBank&) = delete;
    CSmoothingBank& operator=(const CSmoothingBank&) = delete;

    // Runs the current filter from the last output towards (x, y). A rate of -1
    // stands for the bank's own rate. A current index outside the seven filters
    // leaves the output unchanged.
    void Update(double x, double y, double rateXOverride = -1.0, double rateYOverride = -1.0);
    // Restarts the current filter at (x, y) and makes (x, y) the output.
    void Reset(double x, double y);

    CSmoothing* Filter(int index) const;
    CSmoothing* CurrentFilter() const { return Filter(current); }

    double outputX = 0.0;
    double outputY = 0.0;
    int current = kDefault;
    double rateX = 60.0;
    double rateY = 60.0;

private:
    std::array<std::unique_ptr<CSmoothing>, kFilterCount> mFilters;
};
