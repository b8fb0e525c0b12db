#pragma once

// "Marker Trajectorizer": links every reconstructed frame's markers to the
// previous frame's by predicted motion and writes the trajectory id into each
// record's label number, before any module sees the markers in its later hooks,
// so that markers keep their identity from frame to frame. Idle while the
// core's "Active Marker Labeling" is on (active markers carry their own labels).
// No pane, no drawing.
//
// Threads: ProcessFrameMarkers runs on the frame-processing thread only;
// ProcessingTime may be read from any thread.

#include "app/core/cApplicationModule.h"

#include <atomic>
#include <memory>

namespace Predictive {
class cTrajectorizer3D;
}

class cModuleIdentify : public cApplicationModule {
public:
    cModuleIdentify();
    ~cModuleIdentify() override;

    const char* Name() override { return "Marker Trajectorizer"; }
    int ModuleType() override { return 1; }
    void ProcessFrameMarkers(cFrameMarkerList& markers) override;
    double ProcessingTime() override { return mProcessingTime_s.load(std::memory_order_relaxed); }

    // Links markers as one frame: only the first 512 records take a trajectory
    // id, the others keep their label numbers. activeLabeling true leaves
    // everything as it is (ProcessFrameMarkers passes the core's setting).
    void LinkFrame(cFrameMarkerList& markers, bool activeLabeling);

private:
    std::unique_ptr<Predictive::cTrajectorizer3D> mLinker;
    std::atomic<double> mProcessingTime_s{0.0};
};
