#pragma once

// What both calibration dialogs do alike with their status panel and solver:
// the rule of when the panel is rebuilt, its scroll offset and the wait for a
// stopped solver.
//
// Threads: user-interface thread only.

#include "core/cTimer.h"

#include <chrono>
#include <thread>

class QScrollBar;

// The panel is rebuilt when it is visible and either not current or, with an
// engine, 0.1 s after the last rebuild or after a scroll.
struct cPanelRefresh {
    bool current = false;
    bool scrolled = false;
    Core::cTimer timer;

    cPanelRefresh() { timer.Restart(); }
    // Whether to rebuild now (a hidden panel becomes not current).
    bool Due(bool visible, bool engine);
};

// The panel's vertical offset for content of that height in the available
// height: the scroll position's share of the overflow. Enables the scroll bar
// while the content overflows; otherwise disables it and puts it back to 0.
int PanelScrollOffset(QScrollBar& bar, int available, int content);

// Asks the solver to stop and polls its running flag every 10 ms until it has.
template <class Engine>
void StopSolverAndWait(Engine& engine) {
    engine.StopSolver();
    while (engine.IsSolverRunning()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
