#include "solver/CSolverEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

namespace Ombrel {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool AllFinite(const std::vector<double>& v) {
    for (double value : v) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

// Reads an option as a non-negative count.
std::uint64_t ToCount(double value) {
    if (!(value > 0.0)) return 0;  // negative, zero or NaN
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

}  // namespace

std::vector<double> DefaultEngineOptions() {
    return {100.0, 1e-7, 0.001, 1e-4, 1e-8, 2.0, 0.0};
}

CSolverEngine::CSolverEngine(IFunctionEvaluator* evaluator, int kind)
    : evaluator(evaluator), options(kOptionCount, 0.0), kind(kind) {}

int CSolverEngine::SetOptions(const std::vector<double>& values) {
    if (values.size() != kOptionCount) return kOptionsRefused;
    std::copy(values.begin(), values.end(), options.begin());
    return kOptionsAccepted;
}

void CSolverEngine::SetParameterBounds(int index, bool isBounded, double lowerBound,
                                       double upperBound) {
    if (index < 0) return;
    const std::size_t slot = static_cast<std::size_t>(index);
    if (bounded.size() < slot + 1) bounded.resize(slot + 1, false);
    if (lower.size() < slot + 1) lower.resize(slot + 1, 0.0);
    if (upper.size() < slot + 1) upper.resize(slot + 1, 0.0);
    bounded[slot] = isBounded;
    lower[slot] = lowerBound;
    upper[slot] = upperBound;
}

std::uint64_t CSolverEngine::IterationLimit() const {
    return ToCount(options[kOptionIterationLimit]);
}

int CSolverEngine::DifferenceType() const {
    const double value = options[kOptionDifferenceType];
    if (!(value > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
          value < static_cast<double>(std::numeric_limits<int>::max()) + 1.0)) {
        return -1;
    }
    return static_cast<int>(value);
}

std::uint64_t CSolverEngine::ThreadCount() const {
    return std::min(ToCount(options[kOptionJacobianThreads]), kMaxJacobianThreads);
}

double CSolverEngine::EuclideanNorm(const std::vector<double>& v) {
    constexpr double kDwarf = 1e-160;
    constexpr double kGiant = 1e150;
    if (v.empty()) return 0.0;
    const double giant = kGiant / static_cast<double>(v.size());
    double largeSum = 0.0, plainSum = 0.0, smallSum = 0.0;
    double largeMax = 0.0, smallMax = 0.0;
    for (double value : v) {
        const double magnitude = std::fabs(value);
        if (magnitude > kDwarf && magnitude < giant) {
            plainSum += magnitude * magnitude;
        } else if (magnitude <= kDwarf) {
            if (magnitude > smallMax) {
                const double ratio = smallMax / magnitude;
                smallSum = 1.0 + smallSum * ratio * ratio;
                smallMax = magnitude;
            } else if (magnitude != 0.0) {
                const double ratio = magnitude / smallMax;
                smallSum += ratio * ratio;
            }
        } else {
            // Large magnitudes, and NaN, which then poisons the result.
            if (magnitude > largeMax) {
                const double ratio = largeMax / magnitude;
                largeSum = 1.0 + largeSum * ratio * ratio;
                largeMax = magnitude;
            } else {
                const double ratio = magnitude / largeMax;
                largeSum += ratio * ratio;
            }
        }
    }
    if (largeSum != 0.0) return largeMax * std::sqrt(largeSum + (plainSum / largeMax) / largeMax);
    if (plainSum != 0.0) {
        if (plainSum >= smallMax) {
            return std::sqrt(plainSum * (1.0 + (smallMax / plainSum) * (smallMax * smallSum)));
        }
        return std::sqrt(smallMax * ((plainSum / smallMax) + (smallMax * smallSum)));
    }
    return smallMax * std::sqrt(smallSum);
}

double CSolverEngine::MaxNorm(const std::vector<double>& v) {
    if (v.empty()) return kNaN;
    double largest = 0.0;
    for (double value : v) {
        if (std::isnan(value)) return kNaN;
        largest = std::max(largest, std::fabs(value));
    }
    return largest;
}

double CSolverEngine::Dot(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

bool CSolverEngine::DampedStep(const Matrix& A, const std::vector<double>& g, double& mu,
                               std::vector<double>& h) {
    const Eigen::Index n = A.rows();
    Matrix L(n, n);
    for (;;) {
        L = A;
        for (Eigen::Index k = 0; k < n; ++k) L(k, k) += mu;
        bool factored = true;
        for (Eigen::Index j = 0; j < n && factored; ++j) {
            double pivot = L(j, j);
            for (Eigen::Index p = 0; p < j; ++p) pivot -= L(j, p) * L(j, p);
            if (!(pivot > 0.0)) {
                factored = false;
                break;
            }
            const double diagonal = std::sqrt(pivot);
            L(j, j) = diagonal;
            for (Eigen::Index i = j + 1; i < n; ++i) {
                double value = L(i, j);
                for (Eigen::Index p = 0; p < j; ++p) value -= L(i, p) * L(j, p);
                L(i, j) = value / diagonal;
            }
        }
        if (factored) break;
        // A positive semi-definite A fails only for a damping too small to
        // outweigh rounding; a damping that is not positive can never be helped.
        if (!(mu > 0.0) || !std::isfinite(mu)) return false;
        mu *= 10.0;
    }
    // Forward substitution L y = -g, then back substitution L^T h = y.
    h.assign(static_cast<std::size_t>(n), 0.0);
    for (Eigen::Index i = 0; i < n; ++i) {
        double value = -g[i];
        for (Eigen::Index p = 0; p < i; ++p) value -= L(i, p) * h[p];
        h[i] = value / L(i, i);
    }
    for (Eigen::Index i = n - 1; i >= 0; --i) {
        double value = h[i];
        for (Eigen::Index p = i + 1; p < n; ++p) value -= L(p, i) * h[p];
        h[i] = value / L(i, i);
    }
    return true;
}

int CSolverEngine::EvaluatePoint(const std::vector<double>& p, std::vector<double>& r, double& F,
                                 std::size_t m) {
    if (evaluator->Evaluate(p, r, true) != 0) return kFailEvaluation;
    if (m != SIZE_MAX && r.size() != m) return kFailEvaluation;
    if (!AllFinite(r)) return kFailNonFiniteResidual;
    double sum = 0.0;
    for (double value : r) sum += value * value;
    if (std::isinf(sum)) {
        F = kInfinity;
        return kFailOverflow;
    }
    F = 0.5 * sum;
    return 0;
}

CSolverEngine::Run::Run(std::vector<double>& solution, std::vector<double>& residuals,
                        double& finalError, std::uint64_t& iterations)
    : solution(solution), residuals(residuals), finalError(finalError), iterations(iterations) {}

int CSolverEngine::Run::Finish(int result) {
    solution = x;
    residuals = f;
    finalError = F;
    iterations = counter;
    return result;
}

bool CSolverEngine::BeginRun(const std::vector<double>& start, Run& run, std::uint64_t threads,
                             int& code) {
    if (!AllFinite(start)) {
        code = kErrorNonFiniteStart;
        return false;
    }
    run.solution = start;
    run.finalError = kInfinity;
    run.iterations = 0;
    run.x = start;
    run.f.clear();
    code = EvaluatePoint(run.x, run.f, run.F, SIZE_MAX);
    if (code != 0) {
        // Residuals of a failed evaluation may be partly written; keep none.
        run.residuals.clear();
        return false;
    }
    run.residuals = run.f;
    run.finalError = run.F;

    if (ComputeJacobian(run.x, run.f, run.J, DifferenceType(), threads) != kJacobianOk) {
        code = kErrorJacobian;
        return false;
    }
    if (GradientAndNormal(run.J, run.f, run.g, run.A) != 0) {
        code = kFailOverflow;
        return false;
    }
    run.mu = options[kOptionInitialDamping];
    run.nu = 2.0;
    run.counter = 0;
    run.gradientTolerance = options[kOptionGradientTolerance];
    run.stepTolerance = options[kOptionStepTolerance];
    run.shifted.resize(run.x.size());
    return true;
}

bool CSolverEngine::TryStep(Run& run, double stepFloor, bool honourBounds, int& code) {
    if (MaxNorm(run.g) <= run.gradientTolerance) {
        code = kStopSmallGradient;
        return false;
    }
    if (!DampedStep(run.A, run.g, run.mu, run.h)) {
        code = kFailDegenerate;
        return false;
    }
    if (EuclideanNorm(run.h) <= run.stepTolerance * (EuclideanNorm(run.x) + stepFloor)) {
        code = kStopSmallStep;
        return false;
    }

    const std::size_t n = run.x.size();
    run.trial = run.x;
    for (std::size_t k = 0; k < n; ++k) {
        run.trial[k] += run.h[k];
        if (honourBounds && k < bounded.size() && bounded[k] && k < lower.size() &&
            k < upper.size()) {
            if (run.trial[k] > upper[k]) run.trial[k] = upper[k];
            if (run.trial[k] < lower[k]) run.trial[k] = lower[k];
        }
        run.h[k] = run.trial[k] - run.x[k];
    }
    code = EvaluatePoint(run.trial, run.trialResiduals, run.trialF, run.f.size());
    return code == 0;
}

bool CSolverEngine::WeighStep(Run& run, bool anyGain) {
    const std::size_t n = run.x.size();
    for (std::size_t k = 0; k < n; ++k) run.shifted[k] = run.mu * run.h[k] - run.g[k];
    const double dL = 0.5 * Dot(run.h, run.shifted);
    const double dF = run.F - run.trialF;
    if (!(dF > 0.0 && (anyGain || dL > 0.0))) {
        RejectDamping(run.mu, run.nu);
        return false;
    }
    run.x.swap(run.trial);
    run.f.swap(run.trialResiduals);
    run.F = run.trialF;
    if (dL > 0.0) AcceptDamping(dF, dL, run.mu, run.nu);
    return true;
}

int CSolverEngine::GradientAndNormal(const Matrix& J, const std::vector<double>& f,
                                     std::vector<double>& g, Matrix& A) {
    const Eigen::Index n = J.rows();
    const Eigen::Index m = J.cols();
    g.assign(static_cast<std::size_t>(n), 0.0);
    Eigen::Map<const Eigen::VectorXd> fv(f.data(), m);
    Eigen::Map<Eigen::VectorXd> gv(g.data(), n);
    if (n > 0) gv.noalias() = J * fv;
    A.resize(n, n);
    if (n > 0) A.noalias() = J * J.transpose();
    const double gradientNorm = MaxNorm(g);
    if (!std::isfinite(gradientNorm)) return kFailOverflow;
    for (Eigen::Index i = 0; i < A.size(); ++i) {
        if (!std::isfinite(A.data()[i])) return kFailOverflow;
    }
    return 0;
}

void CSolverEngine::AcceptDamping(double dF, double dL, double& mu, double& nu) {
    const double rho = dF / dL;
    const double t = 2.0 * rho - 1.0;
    mu *= std::max(1.0 / 3.0, 1.0 - t * t * t);
    nu = 2.0;
}

void CSolverEngine::RejectDamping(double& mu, double& nu) {
    mu *= nu;
    nu *= 2.0;
}

int CSolverEngine::ComputeJacobian(const std::vector<double>& x, const std::vector<double>& f0,
                                   Matrix& J, int type, std::uint64_t threads) {
    if (threads == 0) return ComputeJacobianSingle(x, f0, J, type);
    return ComputeJacobianThreaded(x, f0, J, std::min(threads, kMaxJacobianThreads));
}

int CSolverEngine::ComputeJacobianSingle(const std::vector<double>& x,
                                         const std::vector<double>& f0, Matrix& J, int type) {
    if (type != 0 && type != 1 && type != 2) return kErrorJacobian;
    const std::size_t n = x.size();
    const std::size_t m = f0.size();
    J.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(m));
    const double s = std::sqrt(5.55e-17);
    std::vector<double> moved = x;
    std::vector<double> minus1(m), minus2(m), plus1(m), plus2(m);
    Eigen::Map<const Eigen::VectorXd> base(f0.data(), static_cast<Eigen::Index>(m));

    for (std::size_t k = 0; k < n; ++k) {
        const double h = std::max(s, s * x[k]);
        // The step actually taken, after rounding x_k + h to a double.
        volatile double shifted = x[k] + h;
        const double a = shifted - x[k];

        auto evaluate = [&](double value, std::vector<double>& out) -> int {
            moved[k] = value;
            if (evaluator->Evaluate(moved, out, false) != 0 || out.size() != m) {
                return kFailEvaluation;
            }
            return AllFinite(out) ? 0 : kFailNonFiniteResidual;
        };
        auto row = J.row(static_cast<Eigen::Index>(k));
        auto view = [m](const std::vector<double>& v) {
            return Eigen::Map<const Eigen::RowVectorXd>(v.data(), static_cast<Eigen::Index>(m));
        };
        int code = 0;
        switch (type) {
            case 0:
                if ((code = evaluate(x[k] + a, plus1)) != 0) return code;
                row = (view(plus1) - base.transpose()) * (1.0 / a);
                break;
            case 1:
                if ((code = evaluate(x[k] - a, minus1)) != 0) return code;
                if ((code = evaluate(x[k] + a, plus1)) != 0) return code;
                row = (view(plus1) - view(minus1)) * (0.5 / a);
                break;
            default:
                if ((code = evaluate(x[k] - a, minus1)) != 0) return code;
                if ((code = evaluate(x[k] - 2.0 * a, minus2)) != 0) return code;
                if ((code = evaluate(x[k] + a, plus1)) != 0) return code;
                if ((code = evaluate(x[k] + 2.0 * a, plus2)) != 0) return code;
                row = (8.0 * view(plus1) - view(plus2) - 8.0 * view(minus1) + view(minus2)) /
                      (12.0 * a);
                break;
        }
        moved[k] = x[k];
    }
    return J.allFinite() ? kJacobianOk : kErrorJacobianNonFinite;
}

int CSolverEngine::ComputeJacobianThreaded(const std::vector<double>& x,
                                           const std::vector<double>& f0, Matrix& J,
                                           std::uint64_t threads) {
    const std::size_t n = x.size();
    J.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(f0.size()));
    jobJacobian = &J;
    jobBase = &f0;
    jobFailed = false;
    jobItems.clear();
    for (std::size_t k = 0; k < n; ++k) {
        WorkItem item;
        item.parameters = x;
        item.parameters[k] = x[k] + 1e-8;
        item.reciprocalStep = 1.0 / (item.parameters[k] - x[k]);
        item.index = k;
        jobItems.push_back(std::move(item));
    }

    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (std::uint64_t t = 0; t < threads; ++t) {
        try {
            workers.emplace_back(&CSolverEngine::JacobianWorker, this);
        } catch (const std::system_error&) {
            break;  // go on with the workers that did start
        }
    }
    if (workers.empty()) JacobianWorker(this);  // no thread at all: do the work here
    for (std::thread& worker : workers) worker.join();

    const bool failed = jobFailed;
    jobItems.clear();
    jobJacobian = nullptr;
    jobBase = nullptr;
    if (failed) return kFailEvaluation;
    return J.allFinite() ? kJacobianOk : kErrorJacobianNonFinite;
}

void CSolverEngine::JacobianWorker(CSolverEngine* engine) {
    const std::vector<double>& base = *engine->jobBase;
    const std::size_t m = base.size();
    std::vector<double> residuals(m);
    std::size_t position = 0;
    for (;;) {
        WorkItem* item = nullptr;
        {
            std::lock_guard<std::mutex> guard(engine->jobLock);
            while (position < engine->jobItems.size() && engine->jobItems[position].taken != 0) {
                ++position;
            }
            if (position < engine->jobItems.size()) {
                item = &engine->jobItems[position];
                item->taken = 1;
            }
        }
        if (item == nullptr) return;

        int result = 0;
        try {
            result = engine->evaluator->Evaluate(item->parameters, residuals, false);
        } catch (...) {
            // An exception must not leave the worker thread; count it as a failure.
            result = -1;
        }
        if (result == 0 && residuals.size() != m) result = -1;

        std::lock_guard<std::mutex> guard(engine->jobLock);
        if (result != 0) {
            engine->jobFailed = true;
        } else {
            auto row = engine->jobJacobian->row(static_cast<Eigen::Index>(item->index));
            for (std::size_t i = 0; i < m; ++i) {
                row(static_cast<Eigen::Index>(i)) = (residuals[i] - base[i]) * item->reciprocalStep;
            }
        }
    }
}

}  // namespace Ombrel
