#pragma once

// The Levenberg-Marquardt engines' common base: the option vector, parameter
// bounds, the shared numerical pieces, and the finite-difference Jacobian with
// its worker threads.
//
// An engine minimises F(x) = 0.5 * sum r_i(x)^2 for a residual function given as
// an IFunctionEvaluator. It serves one Optimize call at a time, on the caller's
// thread; options and bounds must not change during a call. Only the threaded
// Jacobian runs work on other threads, all of which end before it returns.

#include "solver/IMocapSolver.h"

#include <Eigen/Core>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Ombrel {

// Dense row-major matrix. The Jacobian is held parameter-major: row k holds the
// derivatives of every residual by parameter k.
using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Result codes of Optimize and ComputeJacobian (texts: OptimizationResultString).
enum OptimizeResult : int {
    kStopSmallError = 0,
    kStopSmallGradient = 1,
    kStopSmallStep = 2,
    kStopIterationLimit = 3,
    kFailDegenerate = 50,
    kFailEvaluation = 51,
    kFailNonFiniteResidual = 52,
    kFailOverflow = 53,
    kErrorNonFiniteStart = 103,
    kErrorJacobian = 104,
    kErrorJacobianNonFinite = 105,
    kJacobianOk = 500,
};

// SetOptions' results.
constexpr int kOptionsAccepted = 500;
constexpr int kOptionsRefused = 100;

// The most Jacobian worker threads an engine starts, whatever option 6 asks.
constexpr std::uint64_t kMaxJacobianThreads = 64;

// What a residual function may offer the finite-difference Jacobian besides
// whole evaluations: the residuals at points that differ from one base point
// in a single component, each computed from the work that all such points
// share, and which residuals such a change can move at all. Every entry
// outside those spans keeps its value at the base point, so its derivative is
// exactly 0.
class IColumnEvaluator {
public:
    // Residual indexes [first, last).
    struct Span {
        std::size_t first = 0;
        std::size_t last = 0;
    };

    virtual ~IColumnEvaluator() = default;

    // Makes x the base point of the following column evaluations, for up to
    // `workers` callers at once. Runs on the engine's thread while no column is
    // evaluated. 0, or nonzero when columns cannot be evaluated at x (the
    // engine then evaluates whole points instead).
    virtual int BeginColumns(const std::vector<double>& x, std::size_t workers) = 0;
    // The spans of residuals that component k reaches, sorted and disjoint.
    // Valid until the next BeginColumns.
    virtual const std::vector<Span>& ColumnSpans(std::size_t k) const = 0;
    // The residuals at the base point with component k set to value, written
    // into out (at least the residual count long) inside ColumnSpans(k) only.
    // worker is below the BeginColumns count; calls with different workers may
    // run at once. 0 on success.
    virtual int EvaluateColumn(std::size_t k, double value, std::vector<double>& out,
                               std::size_t worker) = 0;
};

// Threads that an engine keeps for its Jacobians, so that a solve of a few
// milliseconds does not spend most of it starting threads. Run hands one task
// to the caller and to count - 1 of them and returns when all have finished.
class CJacobianWorkers {
public:
    CJacobianWorkers() = default;
    // Stops and joins the threads.
    ~CJacobianWorkers();
    CJacobianWorkers(const CJacobianWorkers&) = delete;
    CJacobianWorkers& operator=(const CJacobianWorkers&) = delete;

    using Task = void (*)(void* context, std::size_t worker);
    // Runs task(context, w) for w = 0 (on the calling thread) to count - 1 (on
    // the kept threads, started as needed) and waits for all of them. When
    // threads cannot be started, fewer workers run; returns how many ran.
    std::size_t Run(std::size_t count, Task task, void* context);

private:
    void Main(std::size_t worker, std::uint64_t seen);

    std::vector<std::thread> threads;
    std::mutex lock;                  // with the two conditions, for sleeping threads
    std::condition_variable wake;     // a new task, or stop
    std::condition_variable finished; // the last worker of a task is done
    // The last task posted: its number times 256 plus its participant count
    // (at most kMaxJacobianThreads); changed under lock.
    std::atomic<std::uint64_t> posted{0};
    std::atomic<std::size_t> running{0};  // kept threads still in the task
    std::atomic<bool> stopping{false};    // set under lock
    // The current task; written by Run before it is posted, read by the
    // participants, unchanged until all of them have finished.
    Task task = nullptr;
    void* context = nullptr;
};

class CSolverEngine {
public:
    // evaluator is not owned and must outlive the engine. Options start as 7
    // zeros; the kinds store their defaults.
    CSolverEngine(IFunctionEvaluator* evaluator, int kind);
    virtual ~CSolverEngine() = default;

    CSolverEngine(const CSolverEngine&) = delete;
    CSolverEngine& operator=(const CSolverEngine&) = delete;

    // Copies exactly 7 values and returns 500; any other count returns 100 and
    // changes nothing. Values are not validated.
    virtual int SetOptions(const std::vector<double>& options);

    // Minimises from start. On return solution is the last accepted point,
    // residuals its residuals, finalError its F (half the sum of squares) and
    // iterations the step counter; returns a stop code (1 to 3) or a failure
    // code. A start with a non-finite component returns 103 and leaves every
    // output untouched; a failed first evaluation leaves solution = start,
    // finalError = +infinity, iterations = 0 and residuals empty.
    virtual int Optimize(const std::vector<double>& start, std::vector<double>& solution,
                         std::vector<double>& residuals, double& finalError,
                         std::uint64_t& iterations) = 0;

    // 1, 2 or 3.
    virtual int Kind() const { return kind; }

    // The live option vector (7 values).
    virtual std::vector<double>& Options() { return options; }

    // Lets the Jacobian evaluate single columns through columns (not owned;
    // null: whole evaluations only). The numbers are those of whole
    // evaluations; only the work differs.
    void SetColumnEvaluator(IColumnEvaluator* columns) { columnEvaluator = columns; }

    // Bounds parameter index to [lower, upper] (honoured by kind 1 only).
    // Negative indexes are ignored.
    void SetParameterBounds(int index, bool bounded, double lower, double upper);

    // Fills J (n rows of m entries) with the finite-difference derivatives of the
    // residual function at x, whose residuals are f0. With threads 0 it works on
    // the calling thread with difference type 0 (forward), 1 (central) or 2
    // (five-point); with threads > 0 that many workers (at most
    // kMaxJacobianThreads: the calling thread and threads the engine keeps
    // between Jacobians) share the parameters and take forward differences
    // with an absolute step of 1e-8; the call returns when all have finished.
    // Returns 500, or 51 (an evaluation failed), 52 (single-threaded: a
    // non-finite residual), 104 (single-threaded: unknown type) or 105 (a
    // non-finite entry of J). After a failure J is undefined.
    int ComputeJacobian(const std::vector<double>& x, const std::vector<double>& f0, Matrix& J,
                        int type, std::uint64_t threads);

    // The worker routine of the threaded Jacobian; worker numbers the caller's
    // scratch (0 is the calling thread).
    static void JacobianWorker(CSolverEngine* engine, std::size_t worker);

    // The Euclidean norm of v, scaled so that very large or very small components
    // neither overflow nor underflow.
    static double EuclideanNorm(const std::vector<double>& v);

    // Solves (A + mu I) h = -g by Cholesky. Each failed factorisation raises mu
    // tenfold (the caller keeps the raised value). Returns false, leaving h
    // undefined, when a factorisation fails while mu is not a positive finite
    // number, since raising it could then never help.
    static bool DampedStep(const Matrix& A, const std::vector<double>& g, double& mu,
                           std::vector<double>& h);

protected:
    // Option values read as the engines use them. Counts that do not convert
    // (negative, NaN) read as 0; thread counts are capped at kMaxJacobianThreads;
    // a difference type outside the int range reads as -1 (unknown).
    std::uint64_t IterationLimit() const;
    int DifferenceType() const;
    std::uint64_t ThreadCount() const;

    // Evaluates at p into r and F. 0, or 51 (failure, or a residual count other
    // than m; m = SIZE_MAX accepts any count), 52 (non-finite residual), 53 (sum
    // of squares overflowed, F = +infinity).
    int EvaluatePoint(const std::vector<double>& p, std::vector<double>& r, double& F,
                      std::size_t m);

    // The state of one Optimize call, shared by the kinds' loops.
    class Run {
    public:
        // The outputs of Optimize, written by BeginRun and Finish.
        Run(std::vector<double>& solution, std::vector<double>& residuals, double& finalError,
            std::uint64_t& iterations);

        // Hands the last accepted point, its residuals, its F and the step
        // counter to the outputs; returns result.
        int Finish(int result);

        std::vector<double> x;  // the last accepted point
        std::vector<double> f;  // its residuals
        double F = 0.0;         // half their sum of squares
        Matrix J;               // the Jacobian the kind keeps (parameter-major)
        Matrix A;               // J J^T
        std::vector<double> g;  // J f
        double mu = 0.0;        // damping
        double nu = 2.0;        // damping growth after a refused step
        std::uint64_t counter = 0;
        double gradientTolerance = 0.0;
        double stepTolerance = 0.0;
        // The current trial: step h, point x + h, its residuals and F.
        std::vector<double> h;
        std::vector<double> trial;
        std::vector<double> trialResiduals;
        double trialF = 0.0;
        std::vector<double> shifted;  // scratch of WeighStep

    private:
        friend class CSolverEngine;
        std::vector<double>& solution;
        std::vector<double>& residuals;
        double& finalError;
        std::uint64_t& iterations;
    };

    // The common start of every kind: checks start, evaluates it, takes the
    // Jacobian there with the given thread count and forms g and A; mu starts
    // at option 2 and the counter at 0. Returns false with code set when the
    // run must end now: 103 (outputs untouched), an evaluation failure
    // (solution = start, finalError = +infinity, residuals empty), 104 (a
    // failed Jacobian) or 53 (g or A overflowed); after the first evaluation
    // the outputs hold the start point.
    bool BeginRun(const std::vector<double>& start, Run& run, std::uint64_t threads, int& code);

    // Proposes the next trial from run.x. Returns false with code set when the
    // run stops first: 1 (the gradient's largest component is within option 3),
    // 50 (DampedStep failed) or 2 (|h| <= option 4 * (|x| + stepFloor)).
    // Otherwise sets run.trial = x + h, clamped to the parameter bounds when
    // honourBounds (h then is the step actually taken), and evaluates it into
    // run.trialResiduals and run.trialF; returns false with the evaluation's
    // failure code, else true.
    bool TryStep(Run& run, double stepFloor, bool honourBounds, int& code);

    // Weighs the evaluated trial: the actual gain F - trialF against the gain
    // 0.5 h.(mu h - g) that the linear model predicts. The trial is taken (x,
    // f and F become its values) when both gains are positive or, with
    // anyGain, whenever the actual gain is. A taken step with a positive
    // predicted gain lowers the damping; a refused one raises it. Returns
    // whether the trial was taken.
    static bool WeighStep(Run& run, bool anyGain);

    // g = J f and A = J J^T. Returns 53 when the gradient's largest component or
    // A's largest entry is not finite (always for n = 0), else 0.
    static int GradientAndNormal(const Matrix& J, const std::vector<double>& f,
                                 std::vector<double>& g, Matrix& A);

    // The largest |v_k|; NaN for an empty vector or one holding a NaN.
    static double MaxNorm(const std::vector<double>& v);
    static double Dot(const std::vector<double>& a, const std::vector<double>& b);

    // Damping updates of an accepted and a rejected step.
    static void AcceptDamping(double dF, double dL, double& mu, double& nu);
    static void RejectDamping(double& mu, double& nu);

    IFunctionEvaluator* evaluator;
    IColumnEvaluator* columnEvaluator = nullptr;
    std::vector<double> options;
    int kind;
    std::vector<bool> bounded;
    std::vector<double> lower;
    std::vector<double> upper;

private:
    struct WorkItem {
        std::vector<double> parameters;  // x with component index moved by 1e-8
        double reciprocalStep = 0.0;
        std::int32_t taken = 0;  // guarded by jobLock
        std::uint64_t index = 0;
    };

    int ComputeJacobianSingle(const std::vector<double>& x, const std::vector<double>& f0,
                              Matrix& J, int type);
    int ComputeJacobianThreaded(const std::vector<double>& x, const std::vector<double>& f0,
                                Matrix& J, std::uint64_t threads);
    // The same two through columnEvaluator; false when it cannot evaluate
    // columns at x (nothing was evaluated then).
    bool ComputeJacobianColumns(const std::vector<double>& x, const std::vector<double>& f0,
                                Matrix& J, int type, int& code);
    bool ComputeJacobianColumnsThreaded(const std::vector<double>& x,
                                        const std::vector<double>& f0, Matrix& J,
                                        std::uint64_t threads, int& code);
    static void ColumnWorker(void* engine, std::size_t worker);
    static void ItemWorker(void* engine, std::size_t worker);

    // Job state of the threaded Jacobian, valid while one runs.
    Matrix* jobJacobian = nullptr;                 // rows written under jobLock
    const std::vector<double>* jobBase = nullptr;  // read-only while workers run
    std::mutex jobLock;
    std::vector<WorkItem> jobItems;  // taken flags guarded by jobLock
    bool jobFailed = false;          // guarded by jobLock

    // Job state of a threaded Jacobian through columnEvaluator: the base
    // point, the next column to claim and a failure mark; each worker writes
    // only the rows it claimed.
    const std::vector<double>* jobPoint = nullptr;
    std::atomic<std::size_t> jobNextColumn{0};
    std::atomic<bool> jobColumnFailed{false};
    std::atomic<bool> jobColumnNonFinite{false};
    // Residual vectors of the column workers, kept between Jacobians
    // (worker w uses entry w only).
    std::vector<std::vector<double>> columnResiduals;
    std::vector<double> minus1, minus2, plus1, plus2;  // single-threaded scratch
    std::unique_ptr<CJacobianWorkers> workers;
};

// The option vector every kind starts with.
std::vector<double> DefaultEngineOptions();

}  // namespace Ombrel
