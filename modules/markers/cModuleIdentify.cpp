/*
 * Gives the records of a frame an ID that follows each marker over time. LinkFrame opens a new
 * frame in the linker, adds every record as a point, links, and then copies the trajectory ids
 * back. The linker carries its state from call to call, so frames must arrive in order.
 */
#include "modules/markers/cModuleIdentify.h"

#include "app/core/cAppCore.h"
#include "camera/modules/cTrajectorizer3D.h"
#include "core/cTimer.h"

cModuleIdentify::cModuleIdentify() : mLinker(std::make_unique<Predictive::cTrajectorizer3D>()) {}

cModuleIdentify::~cModuleIdentify() = default;

void cModuleIdentify::ProcessFrameMarkers(cFrameMarkerList& markers) {
    const bool activeLabeling = cAppCore::Instance()->ApplicationSettings().ActiveMarkerLabeling == 1;
    LinkFrame(markers, activeLabeling);
}

void cModuleIdentify::LinkFrame(cFrameMarkerList& markers, bool activeLabeling) {
    // Returning before NextFrame leaves the linker and the last processing time untouched.
    if (activeLabeling) return;
    const Core::cTimer timer;
    mLinker->NextFrame();
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const cFrameMarker& m = markers[i];
        // The linker keeps the size as its caller id; the tag is the record's
        // index, where the trajectory id goes back.
        mLinker->AddPoint(m.x, m.y, m.z, static_cast<int>(m.size), static_cast<int>(i));
    }
    mLinker->LinkFrames();
    for (int i = 0; i < mLinker->PointCount(); ++i) {
        const Predictive::cTrajectorizer3D::Record* point = mLinker->Point(i);
        // The tag, not i, selects the record, and the range check keeps the write below inside
        // markers.
        if (point == nullptr || point->tag < 0 || point->tag >= static_cast<int>(markers.size())) continue;
        markers[static_cast<std::size_t>(point->tag)].ID = point->trajectoryId;
    }
    mProcessingTime_s.store(timer.Elapsed(), std::memory_order_relaxed);
}
