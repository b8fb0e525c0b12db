#pragma once

// Residual functions for the engine tests: a function given as a lambda, with a
// record of the points it was evaluated at.

#include "solver/IMocapSolver.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace Ombrel::testing {

class LambdaEvaluator : public IFunctionEvaluator {
public:
    // Fills the residuals for x; returns the evaluator's result (0 for success).
    using Function = std::function<int(const std::vector<double>& x, std::vector<double>& r)>;

    explicit LambdaEvaluator(Function function) : function(std::move(function)) {}

    int Evaluate(const std::vector<double>& x, std::vector<double>& r, bool keep) override {
        {
            std::lock_guard<std::mutex> guard(lock);
            calls.push_back({x, keep});
        }
        return function(x, r);
    }

    struct Call {
        std::vector<double> x;
        bool keep;
    };

    // The points of the evaluations whose residuals the engine keeps.
    std::vector<std::vector<double>> KeptPoints() const {
        std::vector<std::vector<double>> points;
        for (const Call& call : calls) {
            if (call.keep) points.push_back(call.x);
        }
        return points;
    }

    Function function;
    std::mutex lock;
    std::vector<Call> calls;  // guarded by lock while evaluations run
};

// Residuals from a plain function of x, m values.
inline LambdaEvaluator::Function Residuals(
    std::size_t m, std::function<void(const std::vector<double>&, std::vector<double>&)> fill) {
    return [m, fill](const std::vector<double>& x, std::vector<double>& r) {
        r.assign(m, 0.0);
        fill(x, r);
        return 0;
    };
}

}  // namespace Ombrel::testing
