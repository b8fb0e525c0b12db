#pragma once

// "Marker History": while the core's "Marker History" display setting is on,
// keeps a trail of the latest 250 positions of every labelled marker (with
// "Selected History Only", of every selected marker), at most 512 trails, and
// draws them as fading lines in the 3D view (renderer) and in the OpenGL 3D
// drawing. No pane.
//
// Threads: OnFrame runs on the frame-processing thread and writes the trails
// under the module's trail lock; the drawing hooks run on the user-interface
// thread, copy the trails in use under the same lock and draw the copy
// outside it. The trail storage is allocated once; the per-frame update
// allocates nothing.

#include "app/core/cApplicationModule.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Fennick {

class cModuleHistory : public cApplicationModule {
public:
    static constexpr int kTrailLength = 250;
    static constexpr int kMaxTrails = 512;

    // One trail: a ring of the latest records of one label number.
    struct Trail {
        std::array<cFrameMarker, kTrailLength> ring;
        int write = 0;  // where the next record goes
        int count = 0;  // stored records, 0..250
        int label = 0;  // never 0 for a trail in use
    };

    // A trail copied for drawing: positions newest first.
    struct TrailCopy {
        int label = 0;
        std::vector<cFrameMarker> newestFirst;
    };

    cModuleHistory();
    ~cModuleHistory() override;

    const char* Name() override { return "Marker History"; }
    int ModuleType() override { return 2; }
    // Reads the core's "Marker History" and "Selected History Only" settings.
    void OnFrame(double frameTime, int frameNumber, cFrameMarkerList& markers) override;
    // engine is the renderer's CDXEngine; view is not used.
    void Render3D(void* engine, void* view) override;
    void DrawGL3D() override;
    double ProcessingTime() override { return mProcessingTime_s.load(std::memory_order_relaxed); }

    // The update of one frame: trails of labels missing from records end, each
    // record (label 0 skipped) extends its label's trail or starts one while
    // fewer than 512 are in use.
    void UpdateTrails(const cFrameMarker* records, int count);
    // Ends every trail ("Marker History" off).
    void ClearTrails() override;

    int TrailCount() const;
    // The trails in use, copied under the trail lock (any thread).
    void CopyTrails(std::vector<TrailCopy>& out) const;

private:
    mutable std::mutex mTrailLock;
    std::unique_ptr<Trail[]> mTrails;  // kMaxTrails, guarded by mTrailLock
    int mCount = 0;                    // trails in use, guarded by mTrailLock
    std::atomic<double> mProcessingTime_s{0.0};
    // Frame thread only: the selected markers' records.
    std::vector<cFrameMarker> mSelectedRecords;
    // User-interface thread only: the copy being drawn.
    std::vector<TrailCopy> mDrawCopy;
};

}  // namespace Fennick
