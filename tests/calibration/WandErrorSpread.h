#pragma once

// The wand-error statistics of either calibration engine computed again from
// its triangulated points: the partnered points' wand errors in millimetres,
// their mean and their sample deviation.

#include <cmath>
#include <vector>

namespace WandErrorSpread {

struct Statistics {
    int count = 0;
    double mean_mm = 0.0;
    double deviation_mm = 0.0;
};

template <class Engine>
Statistics OfPartneredPoints(const Engine& engine) {
    std::vector<double> errors_mm;
    for (int i = 0; i < engine.WandPointCount(); ++i)
        if (engine.WandPoint(i).hasPartner) errors_mm.push_back(1000.0 * engine.WandPoint(i).wandError);
    Statistics s;
    s.count = static_cast<int>(errors_mm.size());
    if (s.count < 2) return s;
    for (double e : errors_mm) s.mean_mm += e / s.count;
    double squares = 0.0;
    for (double e : errors_mm) squares += (e - s.mean_mm) * (e - s.mean_mm);
    s.deviation_mm = std::sqrt(squares / (s.count - 1));
    return s;
}

}  // namespace WandErrorSpread
