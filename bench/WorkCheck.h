#pragma once

// A benchmark that times nothing must not pass for a fast one: each benchmark
// states how much work it did (objects decoded, points reconstructed, bodies
// tracked) and fails when that falls short of what it is meant to time.
//
//     for (auto _ : state) { objects = Decode(); }
//     TarvexBench::RequireWork(state, "objects", objects, 200);

#include <benchmark/benchmark.h>

#include <cstdio>

namespace TarvexBench {

// Adds the counter `what` = done and fails the benchmark when done < atLeast.
// Returns whether the work was enough.
inline bool RequireWork(benchmark::State& state, const char* what, double done, double atLeast) {
    state.counters[what] = done;
    if (done >= atLeast) return true;
    char message[200];
    std::snprintf(message, sizeof(message), "timed too little work: %s = %g, at least %g expected", what, done,
                  atLeast);
    state.SkipWithError(message);
    return false;
}

}  // namespace TarvexBench
