/*
 * Holds the parts that the least-squares engines share: starting a run, solving for a damped step,
 * judging it, adapting the damping and building finite-difference Jacobians. An engine calls
 * BeginRun once, then loops over TryStep and WeighStep, refreshing J, g and A in its own way, and
 * leaves through Run::Finish. J has one row per parameter and one column per residual. Jacobians
 * are built on the calling thread or by kept worker threads that read their task from the engine's
 * job fields. Those fields and the column buffers belong to the engine, so one engine can serve
 * only one solve at a time.
 */
#include "solver/CSolverEngine.h"

#include <algorithm>
#include <chrono>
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
    // The bound is 2^64; converting a double that large to the integer type is undefined, so it
    // saturates instead. Smaller values lose their fraction: 2.9 becomes 2.
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

}  // namespace

// By position these include 100 iterations (option 0), difference type 2 (option 5) and 0 Jacobian
// threads (option 6), which means the calling thread.
std::vector<double> DefaultEngineOptions() {
    return {100.0, 1e-7, 0.001, 1e-4, 1e-8, 2.0, 0.0};
}

// The options stay zero until a derived constructor assigns the defaults.
CSolverEngine::CSolverEngine(IFunctionEvaluator* evaluator, int kind)
    : evaluator(evaluator), options(kOptionCount, 0.0), kind(kind) {}

// Takes the whole vector or nothing. Values are not range-checked here; the functions that read an
// option clamp or reject it.
int CSolverEngine::SetOptions(const std::vector<double>& values) {
    if (values.size() != kOptionCount) return kOptionsRefused;
    std::copy(values.begin(), values.end(), options.begin());
    return kOptionsAccepted;
}

// The three vectors grow on demand, and skipped slots become unbounded: a first call for index 4
// adds slots 0 to 3 with bounded false. Negative indices are ignored.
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
    // The condition is negated so that NaN also ends in -1, a type that ComputeJacobianSingle
    // refuses. The margins of 1 admit values that truncate into the int range.
    if (!(value > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
          value < static_cast<double>(std::numeric_limits<int>::max()) + 1.0)) {
        return -1;
    }
    return static_cast<int>(value);
}

std::uint64_t CSolverEngine::ThreadCount() const {
    // The cap matters to CJacobianWorkers::Run, which packs the helper count into eight bits.
    return std::min(ToCount(options[kOptionJacobianThreads]), kMaxJacobianThreads);
}

// Sorts magnitudes into tiny, ordinary and huge, and scales the outer two groups by their largest
// member so that squaring neither underflows nor overflows. For 3e200 and 4e200 the scaled sum
// goes from 1 to 1 + 0.75^2 = 1.5625, and the result is 4e200 * 1.25 = 5e200.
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
    // Dividing twice by largeMax avoids forming its square, which could overflow. Tiny values are
    // left out because they cannot matter beside huge ones.
    if (largeSum != 0.0) return largeMax * std::sqrt(largeSum + (plainSum / largeMax) / largeMax);
    if (plainSum != 0.0) {
        // The larger of the two terms is factored out, so the tiny values are added without
        // squaring smallMax on its own.
        if (plainSum >= smallMax) {
            return std::sqrt(plainSum * (1.0 + (smallMax / plainSum) * (smallMax * smallSum)));
        }
        return std::sqrt(smallMax * ((plainSum / smallMax) + (smallMax * smallSum)));
    }
    return smallMax * std::sqrt(smallSum);
}

// NaN for an empty vector or a NaN entry makes comparisons with a tolerance false, so such a
// gradient is not taken for convergence. GradientAndNormal turns it into an overflow code.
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

// Solves (A + mu I) h = -g by Cholesky factorisation, raising mu tenfold until the matrix factors.
// The raised mu goes back to the caller and takes part in WeighStep's prediction. With A = 4, mu =
// 1 and g = 10, h is -2.
bool CSolverEngine::DampedStep(const Matrix& A, const std::vector<double>& g, double& mu,
                               std::vector<double>& h) {
    const Eigen::Index n = A.rows();
    thread_local Matrix L;
    L.resize(n, n);
    for (;;) {
        // A failed attempt has overwritten part of L, so each retry starts again from A.
        L = A;
        for (Eigen::Index k = 0; k < n; ++k) L(k, k) += mu;
        // Row by row (Cholesky-Crout): the sums over p < j are dot products of
        // the leading parts of two rows.
        bool factored = true;
        for (Eigen::Index j = 0; j < n && factored; ++j) {
            const auto rowJ = L.row(j).head(j);
            const double pivot = L(j, j) - rowJ.dot(rowJ);
            // The negated test also catches a NaN pivot.
            if (!(pivot > 0.0)) {
                factored = false;
                break;
            }
            const double diagonal = std::sqrt(pivot);
            L(j, j) = diagonal;
            for (Eigen::Index i = j + 1; i < n; ++i) {
                L(i, j) = (L(i, j) - L.row(i).head(j).dot(rowJ)) / diagonal;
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
    Eigen::Map<Eigen::VectorXd> hv(h.data(), n);
    for (Eigen::Index i = 0; i < n; ++i) {
        hv(i) = (-g[static_cast<std::size_t>(i)] - L.row(i).head(i).dot(hv.head(i))) / L(i, i);
    }
    for (Eigen::Index i = n - 1; i >= 0; --i) {
        double value = hv(i);
        // L^T is read as column i of L below the diagonal. The entries above the diagonal are
        // still those of A and must not be used.
        for (Eigen::Index p = i + 1; p < n; ++p) value -= L(p, i) * hv(p);
        hv(i) = value / L(i, i);
    }
    return true;
}

// Evaluates the residuals r at p and sets F to half their sum of squares. SIZE_MAX for m accepts
// any residual count. F is left alone when the evaluation fails or a residual is not finite, but
// becomes infinite when finite residuals, such as 1e200, overflow on squaring.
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

// Copies the last accepted state. The trial point lives in separate vectors, so a rejected or
// failed trial does not reach the caller.
int CSolverEngine::Run::Finish(int result) {
    solution = x;
    residuals = f;
    finalError = F;
    iterations = counter;
    return result;
}

// Prepares the state that TryStep and WeighStep need, and fills the caller's outputs as it goes. A
// false return therefore needs no Finish: the solution is already the start point, unless the
// start itself was not finite, in which case the outputs stay untouched.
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
    // This evaluation fixes the number of residuals; TryStep requires later points to return the
    // same count.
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

// Checks convergence, solves for a step and evaluates the trial point. True means that h, trial,
// trialResiduals and trialF describe a usable point; false means the run is over and code holds
// the reason. The current point is not changed here.
bool CSolverEngine::TryStep(Run& run, double stepFloor, bool honourBounds, int& code) {
    if (MaxNorm(run.g) <= run.gradientTolerance) {
        code = kStopSmallGradient;
        return false;
    }
    if (!DampedStep(run.A, run.g, run.mu, run.h)) {
        code = kFailDegenerate;
        return false;
    }
    // The limit is relative to the size of x: a tolerance of 0.001 and a norm of 10 stop at steps
    // of 0.01 or less. A positive stepFloor keeps the limit above zero when x is at the origin.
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
        // Later calculations need the move actually made after rounding and clamping. With x = 1,
        // h = 0.5 and an upper bound of 1.2, h becomes 0.2.
        run.h[k] = run.trial[k] - run.x[k];
    }
    code = EvaluatePoint(run.trial, run.trialResiduals, run.trialF, run.f.size());
    return code == 0;
}

// Compares the real drop dF with dL, the drop predicted by the linear model, and moves to the
// trial point if the step is accepted. For g = -4, A = 3 and mu = 1 the step is h = 1, and dL =
// 0.5 * (1 + 4) = 2.5.
bool CSolverEngine::WeighStep(Run& run, bool anyGain) {
    const std::size_t n = run.x.size();
    for (std::size_t k = 0; k < n; ++k) run.shifted[k] = run.mu * run.h[k] - run.g[k];
    const double dL = 0.5 * Dot(run.h, run.shifted);
    const double dF = run.F - run.trialF;
    // With anyGain a real drop is enough; otherwise the model must have predicted one too. The
    // negated form rejects a NaN.
    if (!(dF > 0.0 && (anyGain || dL > 0.0))) {
        RejectDamping(run.mu, run.nu);
        return false;
    }
    // After the swaps trial and trialResiduals hold the old point, so callers must finish with the
    // trial data before this call.
    run.x.swap(run.trial);
    run.f.swap(run.trialResiduals);
    run.F = run.trialF;
    // Without a positive prediction the ratio dF / dL has no useful meaning, so mu and nu stay as
    // they are.
    if (dL > 0.0) AcceptDamping(dF, dL, run.mu, run.nu);
    return true;
}

// With parameters in rows, the gradient is g = J f and the normal matrix is A = J J^T. Returns
// kFailOverflow if an entry of either is not finite; an empty g fails as well, because its norm is
// NaN.
int CSolverEngine::GradientAndNormal(const Matrix& J, const std::vector<double>& f,
                                     std::vector<double>& g, Matrix& A) {
    const Eigen::Index n = J.rows();
    const Eigen::Index m = J.cols();
    g.assign(static_cast<std::size_t>(n), 0.0);
    A.resize(n, n);
    // Each row of J is zero outside the band from its first to its last
    // non-zero entry (a parameter moves only some residuals), so every dot
    // product runs over the overlap of two bands only. A non-finite entry
    // counts as non-zero, so that it reaches g and A.
    thread_local std::vector<Eigen::Index> first, last;
    first.resize(static_cast<std::size_t>(n));
    last.resize(static_cast<std::size_t>(n));
    for (Eigen::Index k = 0; k < n; ++k) {
        const double* row = J.row(k).data();
        // The band is the half-open range [a, b). A row 0 0 5 0 2 0 gives a = 2 and b = 5, with
        // the inner zero kept; an all-zero row gives an empty band and so zeros in g and A.
        Eigen::Index a = 0, b = m;
        while (a < m && row[a] == 0.0) ++a;
        while (b > a && row[b - 1] == 0.0) --b;
        first[static_cast<std::size_t>(k)] = a;
        last[static_cast<std::size_t>(k)] = b;
    }
    Eigen::Map<const Eigen::RowVectorXd> fv(f.data(), m);
    for (Eigen::Index k = 0; k < n; ++k) {
        const Eigen::Index a = first[static_cast<std::size_t>(k)];
        const Eigen::Index b = last[static_cast<std::size_t>(k)];
        g[static_cast<std::size_t>(k)] = b > a ? J.row(k).segment(a, b - a).dot(fv.segment(a, b - a)) : 0.0;
        for (Eigen::Index l = 0; l <= k; ++l) {
            const Eigen::Index lo = std::max(a, first[static_cast<std::size_t>(l)]);
            const Eigen::Index hi = std::min(b, last[static_cast<std::size_t>(l)]);
            const double value = hi > lo ? J.row(k).segment(lo, hi - lo).dot(J.row(l).segment(lo, hi - lo)) : 0.0;
            A(k, l) = value;
            A(l, k) = value;
        }
    }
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

// Damping grows faster with each rejection in a row: from mu = 1 and nu = 2 it goes to 2, 8 and
// 64. AcceptDamping resets nu.
void CSolverEngine::RejectDamping(double& mu, double& nu) {
    mu *= nu;
    nu *= 2.0;
}

// ---- CJacobianWorkers ----

namespace {

// How long a kept thread (or the caller waiting for them) polls before it
// sleeps: the Jacobians of one solve follow each other within tens of
// microseconds, and waking a sleeping thread can take longer than a column.
constexpr auto kSpin = std::chrono::microseconds(100);

template <class Ready>
bool SpinUntil(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 0;; ++i) {
        if (ready()) return true;
        // The clock is read only on every 64th round, which keeps the polling cheap.
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
}

}  // namespace

CJacobianWorkers::~CJacobianWorkers() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Setting the flag under the lock prevents a thread from testing its wait condition,
        // missing the change and then sleeping through the notification.
        stopping.store(true);
    }
    wake.notify_all();
    for (std::thread& thread : threads) thread.join();
}

// Runs work on the caller as worker 0 and on up to count - 1 kept threads, and returns once they
// have all finished. The result is the number of participants, which can be below count if threads
// could not be started, so the work must not depend on a fixed share per worker.
std::size_t CJacobianWorkers::Run(std::size_t count, Task work, void* workContext) {
    if (count == 0) return 0;
    while (threads.size() + 1 < count) {
        try {
            // The new thread waits for tasks after the ones posted so far.
            threads.emplace_back(&CJacobianWorkers::Main, this, threads.size() + 1, posted.load());
        } catch (const std::system_error&) {
            break;  // go on with the threads that did start
        }
    }
    const std::size_t helpers = std::min(count - 1, threads.size());
    if (helpers > 0) {
        task = work;
        context = workContext;
        // The task, its context and the running count must be set before posted changes, because a
        // polling thread may start at once and count itself off.
        running.store(helpers);
        {
            std::lock_guard<std::mutex> guard(lock);
            // A new generation and its participant count in one word, so that a
            // thread never pairs one task's number with another's count.
            const std::uint64_t generation = (posted.load() >> 8) + 1;
            posted.store(generation << 8 | helpers);
        }
        wake.notify_all();
    }
    work(workContext, 0);
    // The task uses data owned by the caller, so Run must not return while a helper is still
    // working.
    if (helpers > 0 && !SpinUntil([this] { return running.load() == 0; })) {
        std::unique_lock<std::mutex> guard(lock);
        finished.wait(guard, [this] { return running.load() == 0; });
    }
    return helpers + 1;
}

void CJacobianWorkers::Main(std::size_t worker, std::uint64_t seen) {
    for (;;) {
        if (!SpinUntil([&] { return stopping.load() || posted.load() != seen; })) {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [&] { return stopping.load() || posted.load() != seen; });
        }
        if (stopping.load()) return;
        seen = posted.load();
        // Helpers are numbered from 1: with a count of 2, thread 3 skips the task and leaves
        // running alone, since it was not counted there.
        if (worker > (seen & 0xFF)) continue;  // not needed for this task
        // task and context were written before the task was posted and stay
        // unchanged until every participant has finished.
        task(context, worker);
        // fetch_sub returns the value before the subtraction, so 1 marks the last helper. Taking
        // the lock keeps the notification from falling between the caller's check and its sleep.
        if (running.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> guard(lock);
            finished.notify_one();
        }
    }
}

// ---- the Jacobian ----

int CSolverEngine::ComputeJacobian(const std::vector<double>& x, const std::vector<double>& f0,
                                   Matrix& J, int type, std::uint64_t threads) {
    int code = kJacobianOk;
    // With no threads the difference type applies, and an unsupported type reaches
    // ComputeJacobianSingle to be refused. With threads the type is ignored and forward
    // differences are used. Either way the column route is tried first, and full evaluations are
    // the fallback.
    if (threads == 0) {
        if (columnEvaluator != nullptr && (type == 0 || type == 1 || type == 2) &&
            ComputeJacobianColumns(x, f0, J, type, code)) {
            return code;
        }
        return ComputeJacobianSingle(x, f0, J, type);
    }
    threads = std::min(threads, kMaxJacobianThreads);
    if (columnEvaluator != nullptr && ComputeJacobianColumnsThreaded(x, f0, J, threads, code)) {
        return code;
    }
    return ComputeJacobianThreaded(x, f0, J, threads);
}

namespace {

// No non-finite value inside the spans of v.
template <class Vector>
bool SpansFinite(const Vector& v, const std::vector<IColumnEvaluator::Span>& spans) {
    for (const IColumnEvaluator::Span& span : spans) {
        for (std::size_t i = span.first; i < span.last; ++i) {
            if (!std::isfinite(v[static_cast<Eigen::Index>(i)])) return false;
        }
    }
    return true;
}

}  // namespace

// The return value says only whether the column evaluator took the job; the outcome is in code. A
// failed column therefore returns true, so that ComputeJacobian does not start over with full
// evaluations.
bool CSolverEngine::ComputeJacobianColumns(const std::vector<double>& x,
                                           const std::vector<double>& f0, Matrix& J, int type,
                                           int& code) {
    if (columnEvaluator->BeginColumns(x, 1) != 0) return false;
    const std::size_t n = x.size();
    const std::size_t m = f0.size();
    J.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(m));
    // These buffers are kept between calls and only grow, so they may be longer than m or hold old
    // values. Only entries inside a column's spans are read.
    for (std::vector<double>* v : {&minus1, &minus2, &plus1, &plus2}) {
        if (v->size() < m) v->resize(m);
    }
    const double s = std::sqrt(5.55e-17);
    bool nonFinite = false;
    for (std::size_t k = 0; k < n; ++k) {
        // s is about 7.45e-9, so x = 0.5 moves by that amount and x = 1000 by about 7.45e-6.
        const double h = std::max(s, s * x[k]);
        // Storing the sum through a volatile double forces the rounding, so a is the distance
        // really moved and the divisor matches the evaluated points.
        volatile double shifted = x[k] + h;
        const double a = shifted - x[k];
        const std::vector<IColumnEvaluator::Span>& spans = columnEvaluator->ColumnSpans(k);
        auto evaluate = [&](double value, std::vector<double>& out) -> int {
            if (columnEvaluator->EvaluateColumn(k, value, out, 0) != 0) return kFailEvaluation;
            return SpansFinite(out, spans) ? 0 : kFailNonFiniteResidual;
        };
        double* row = J.row(static_cast<Eigen::Index>(k)).data();
        std::fill(row, row + m, 0.0);
        // The same arithmetic, entry by entry, as the whole-vector forms of
        // ComputeJacobianSingle.
        switch (type) {
            case 0: {
                if ((code = evaluate(x[k] + a, plus1)) != 0) return true;
                const double factor = 1.0 / a;
                for (const auto& span : spans) {
                    for (std::size_t i = span.first; i < span.last; ++i) {
                        row[i] = (plus1[i] - f0[i]) * factor;
                    }
                }
                break;
            }
            case 1: {
                if ((code = evaluate(x[k] - a, minus1)) != 0) return true;
                if ((code = evaluate(x[k] + a, plus1)) != 0) return true;
                const double factor = 0.5 / a;
                for (const auto& span : spans) {
                    for (std::size_t i = span.first; i < span.last; ++i) {
                        row[i] = (plus1[i] - minus1[i]) * factor;
                    }
                }
                break;
            }
            default: {
                if ((code = evaluate(x[k] - a, minus1)) != 0) return true;
                if ((code = evaluate(x[k] - 2.0 * a, minus2)) != 0) return true;
                if ((code = evaluate(x[k] + a, plus1)) != 0) return true;
                if ((code = evaluate(x[k] + 2.0 * a, plus2)) != 0) return true;
                // For f = x^2 at x = 3 with a = 1 the sum is 8 * 16 - 25 - 8 * 4 + 1 = 72, and 72
                // / 12 gives the slope 6.
                const double divisor = 12.0 * a;
                for (const auto& span : spans) {
                    for (std::size_t i = span.first; i < span.last; ++i) {
                        row[i] = (8.0 * plus1[i] - plus2[i] - 8.0 * minus1[i] + minus2[i]) / divisor;
                    }
                }
                break;
            }
        }
        // A failed evaluation of a later column still takes precedence.
        if (!SpansFinite(J.row(static_cast<Eigen::Index>(k)), spans)) nonFinite = true;
    }
    // The entries outside the spans are zeros.
    code = nonFinite ? kErrorJacobianNonFinite : kJacobianOk;
    return true;
}

// Workers share the columns through an atomic counter, each with its own residual buffer. As in
// ComputeJacobianColumns, false means the column evaluator declined and code was not set.
bool CSolverEngine::ComputeJacobianColumnsThreaded(const std::vector<double>& x,
                                                   const std::vector<double>& f0, Matrix& J,
                                                   std::uint64_t threads, int& code) {
    const std::size_t count = static_cast<std::size_t>(threads);
    if (columnEvaluator->BeginColumns(x, count) != 0) return false;
    const std::size_t n = x.size();
    J.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(f0.size()));
    // The buffers are sized before the workers start, because growing the outer vector later would
    // move buffers in use.
    if (columnResiduals.size() < count) columnResiduals.resize(count);
    for (std::size_t w = 0; w < count; ++w) {
        if (columnResiduals[w].size() < f0.size()) columnResiduals[w].resize(f0.size());
    }
    jobJacobian = &J;
    jobBase = &f0;
    jobPoint = &x;
    jobNextColumn.store(0);
    jobColumnFailed.store(false);
    jobColumnNonFinite.store(false);
    if (!workers) workers = std::make_unique<CJacobianWorkers>();
    workers->Run(count, &CSolverEngine::ColumnWorker, this);
    // The job pointers refer to the caller's vectors and are valid only for this call.
    jobJacobian = nullptr;
    jobBase = nullptr;
    jobPoint = nullptr;
    if (jobColumnFailed.load()) {
        code = kFailEvaluation;
    } else {
        code = jobColumnNonFinite.load() ? kErrorJacobianNonFinite : kJacobianOk;
    }
    return true;
}

void CSolverEngine::ColumnWorker(void* context, std::size_t worker) {
    auto* engine = static_cast<CSolverEngine*>(context);
    const std::vector<double>& x = *engine->jobPoint;
    const std::vector<double>& base = *engine->jobBase;
    std::vector<double>& residuals = engine->columnResiduals[worker];
    const std::size_t m = base.size();
    for (;;) {
        // fetch_add gives each column to exactly one worker. Workers then write to different rows
        // of J, so no lock is needed.
        const std::size_t k = engine->jobNextColumn.fetch_add(1);
        if (k >= x.size()) return;
        const double moved = x[k] + 1e-8;
        const double reciprocal = 1.0 / (moved - x[k]);
        double* row = engine->jobJacobian->row(static_cast<Eigen::Index>(k)).data();
        std::fill(row, row + m, 0.0);
        int result = 0;
        try {
            result = engine->columnEvaluator->EvaluateColumn(k, moved, residuals, worker);
        } catch (...) {
            result = -1;  // an exception must not leave a worker thread
        }
        if (result != 0) {
            engine->jobColumnFailed.store(true);
            // The row stays zero and the other columns are still worked through; the flag makes
            // the whole Jacobian count as failed.
            continue;
        }
        const auto& spans = engine->columnEvaluator->ColumnSpans(k);
        for (const auto& span : spans) {
            for (std::size_t i = span.first; i < span.last; ++i) {
                row[i] = (residuals[i] - base[i]) * reciprocal;
            }
        }
        if (!SpansFinite(engine->jobJacobian->row(static_cast<Eigen::Index>(k)), spans)) {
            engine->jobColumnNonFinite.store(true);
        }
    }
}

int CSolverEngine::ComputeJacobianSingle(const std::vector<double>& x,
                                         const std::vector<double>& f0, Matrix& J, int type) {
    if (type != 0 && type != 1 && type != 2) return kErrorJacobian;
    const std::size_t n = x.size();
    const std::size_t m = f0.size();
    J.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(m));
    const double s = std::sqrt(5.55e-17);
    // One working copy serves all columns, with a single coordinate displaced at a time.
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
            // The evaluator gets the output vector itself and may resize it, so the count is
            // checked before the vector is mapped with length m.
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
        // Without this exact restore the remaining columns would be differentiated at a displaced
        // point.
        moved[k] = x[k];
    }
    return J.allFinite() ? kJacobianOk : kErrorJacobianNonFinite;
}

// Fallback for evaluators without usable columns: each parameter becomes a work item with its own
// displaced copy of x, so workers share no vector that changes.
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

    if (!workers) workers = std::make_unique<CJacobianWorkers>();
    workers->Run(static_cast<std::size_t>(threads), &CSolverEngine::ItemWorker, this);

    const bool failed = jobFailed;
    jobItems.clear();
    jobJacobian = nullptr;
    jobBase = nullptr;
    // This comes before the finite check because the rows of failed items were never written and
    // hold no meaningful values.
    if (failed) return kFailEvaluation;
    return J.allFinite() ? kJacobianOk : kErrorJacobianNonFinite;
}

void CSolverEngine::ItemWorker(void* context, std::size_t worker) {
    JacobianWorker(static_cast<CSolverEngine*>(context), worker);
}

void CSolverEngine::JacobianWorker(CSolverEngine* engine, std::size_t) {
    const std::vector<double>& base = *engine->jobBase;
    const std::size_t m = base.size();
    std::vector<double> residuals(m);
    std::size_t position = 0;
    for (;;) {
        WorkItem* item = nullptr;
        {
            std::lock_guard<std::mutex> guard(engine->jobLock);
            // Items are not released during a job, so position only moves forward and no worker
            // rescans those it has passed.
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
            // The evaluation runs outside the lock, so evaluations can overlap; the lock covers
            // only claiming an item and storing its result.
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
