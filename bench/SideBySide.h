#pragma once

// Times a piece of work and its reference alternately inside one benchmark, so
// both run under the same conditions, and reports the work's time as the
// iteration time (register the benchmark with UseManualTime) together with the
// reference's time and their ratio:
//
//     SideBySide timer;
//     for (auto _ : state) {
//         prepare();                                   // not timed
//         timer.Measure([&] { subject(); });
//         timer.MeasureReference([&] { reference(); });
//         timer.EndIteration(state);
//     }
//     timer.Report(state);

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>

namespace TarvexBench {

// Keeps freed memory in the process, as in an application whose heap has warmed
// up. Otherwise memory that a benchmark frees and takes again every iteration
// goes back to the system and comes back as fresh pages, and both sides measure
// mostly the first touch of those pages.
inline void KeepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

class SideBySide {
public:
    template <class F>
    void Measure(F&& work) {
        mIteration += Time(work);
    }
    // Adds a time the caller measured itself (work that ends on another thread).
    void AddMeasured(double seconds) { mIteration += seconds; }
    template <class F>
    void MeasureReference(F&& work) {
        mReference += Time(work);
    }
    double SubjectSeconds() const { return mSubject; }

    void EndIteration(benchmark::State& state) {
        state.SetIterationTime(mIteration);
        mSubject += mIteration;
        mIteration = 0;
    }
    // Adds the counters "reference_ns" (per iteration) and "ratio".
    void Report(benchmark::State& state) const {
        const double n = static_cast<double>(state.iterations());
        state.counters["reference_ns"] = mReference / n * 1e9;
        state.counters["ratio"] = mReference > 0 ? mSubject / mReference : 0.0;
    }
private:
    template <class F>
    static double Time(F& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double mIteration = 0;
    double mSubject = 0;
    double mReference = 0;
};

}  // namespace TarvexBench
