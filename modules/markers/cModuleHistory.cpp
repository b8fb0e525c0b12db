/*
 * Two halves meet at mTrails: OnFrame picks the frame's marker records and hands them to
 * UpdateTrails, while DrawGL3D and Render3D take a newest-first copy through CopyTrails. Slots 0
 * to mCount - 1 are the trails in use, packed without gaps and each with its own label; slots
 * beyond them hold leftovers. Ending a trail therefore only moves slots and lowers mCount, and
 * starting one takes the slot at mCount.
 */
#include "modules/markers/cModuleHistory.h"

#include "app/core/cAppCore.h"
#include "core/cTimer.h"
#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/UID.h"
#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "render/CRenderable.h"
#include "render/DXVertexLayouts.h"

#include <GL/gl.h>

#include <algorithm>
#include <utility>

namespace Fennick {
namespace {

// Grey of entry j (0 the newest) of a trail of count entries: the newest white,
// the oldest darkest.
float GreyOf(int j, int count) { return static_cast<float>(count - j) / static_cast<float>(count); }

}  // namespace

cModuleHistory::cModuleHistory() : mTrails(std::make_unique<Trail[]>(kMaxTrails)) {
    mSelectedRecords.reserve(kMaxTrails);
}

cModuleHistory::~cModuleHistory() = default;

void cModuleHistory::OnFrame(double /*frameTime*/, int frameNumber, cFrameMarkerList& markers) {
    cAppCore* core = cAppCore::Instance();
    if (core->DisplaySettings().ShowMarkerHistory == 0) {
        ClearTrails();
        mProcessingTime_s.store(0.0, std::memory_order_relaxed);
        return;
    }
    if (core->DisplaySettings().SelectedHistoryOnly != 0) {
        MoCapCore::ActiveMarkerList* list = core->ActiveMarkerList();
        // clear keeps the capacity reserved in the constructor. If there is no list or no
        // selection the records stay empty, and the update below then ends every trail.
        mSelectedRecords.clear();
        if (list != nullptr) {
            // A selected marker is used only while a current list holding it is held.
            const MoCapCore::MarkerHandle current = list->CurrentMarkers();
            const MoCapCore::MarkerHandle selected = list->SelectedMarkers();
            if (selected) {
                for (MoCapCore::RealMarker* marker : *selected) {
                    if (marker == nullptr) continue;
                    const MoCapCore::Vector3<float> p = marker->PositionAt(frameNumber);
                    mSelectedRecords.emplace_back(p.x, p.y, p.z, MoCapCore::LegacyIDValue(marker->ID()),
                                                  marker->Size());
                }
            }
        }
        UpdateTrails(mSelectedRecords.data(), static_cast<int>(mSelectedRecords.size()));
        return;
    }
    UpdateTrails(markers.data(), static_cast<int>(markers.size()));
}

void cModuleHistory::UpdateTrails(const cFrameMarker* records, int count) {
    const Core::cTimer timer;
    {
        std::lock_guard<std::mutex> lock(mTrailLock);
        // Indexed by trail slot, so a mark has to move along whenever its trail changes slot.
        std::array<bool, kMaxTrails> marked{};
        for (int t = 0; t < mCount; ++t) {
            for (int r = 0; r < count; ++r) {
                if (records[r].ID == mTrails[t].label) {
                    marked[static_cast<std::size_t>(t)] = true;
                    break;
                }
            }
        }
        // Unmarked trails swap with the last in use; the one moved in is
        // examined in turn.
        for (int t = 0; t < mCount;) {
            if (marked[static_cast<std::size_t>(t)]) {
                ++t;
                continue;
            }
            // With three trails and only slot 0 unmarked, mCount drops to 2, slot 2 moves into
            // slot 0 with its mark, and t stays 0 so that the moved trail is checked next. Slots
            // are freed before the records are stored, so labels new in this frame can take them.
            --mCount;
            if (t != mCount) {
                std::swap(mTrails[t], mTrails[mCount]);
                marked[static_cast<std::size_t>(t)] = marked[static_cast<std::size_t>(mCount)];
            }
        }
        for (int r = 0; r < count; ++r) {
            const cFrameMarker& record = records[r];
            Trail* trail = nullptr;
            for (int t = 0; t < mCount; ++t) {
                if (mTrails[t].label == record.ID) {
                    trail = &mTrails[t];
                    break;
                }
            }
            if (trail == nullptr) {
                // Label 0 is never given a trail, so its lookup fails and it ends here. A full
                // table skips just this record: later ones may still extend trails that exist.
                if (record.ID == 0 || mCount == kMaxTrails) continue;
                trail = &mTrails[mCount++];
                // A reused slot still holds an ended trail's records. Resetting both numbers hides
                // them, since CopyTrails reads no more than count entries.
                trail->write = 0;
                trail->count = 0;
                trail->label = record.ID;
            }
            trail->ring[static_cast<std::size_t>(trail->write)] = record;
            // After slot 249 the position wraps to 0. From then on count stays at 250 and each new
            // record overwrites the oldest one.
            trail->write = (trail->write + 1) % kTrailLength;
            trail->count = std::min(trail->count + 1, kTrailLength);
        }
    }
    // The timer started before the lock was taken, so time spent waiting for a drawing copy is
    // included.
    mProcessingTime_s.store(timer.Elapsed(), std::memory_order_relaxed);
}

void cModuleHistory::ClearTrails() {
    std::lock_guard<std::mutex> lock(mTrailLock);
    // Lowering the count is enough to end the trails; the rings stay allocated for reuse.
    mCount = 0;
}

int cModuleHistory::TrailCount() const {
    std::lock_guard<std::mutex> lock(mTrailLock);
    return mCount;
}

void cModuleHistory::CopyTrails(std::vector<TrailCopy>& out) const {
    std::lock_guard<std::mutex> lock(mTrailLock);
    out.resize(static_cast<std::size_t>(mCount));
    for (int t = 0; t < mCount; ++t) {
        const Trail& trail = mTrails[t];
        TrailCopy& copy = out[static_cast<std::size_t>(t)];
        copy.label = trail.label;
        copy.newestFirst.resize(static_cast<std::size_t>(trail.count));
        // write is one past the newest record, so the loop steps back before it reads. A full ring
        // with write at 0 is read from slot 249 down to 0.
        int index = trail.write;
        for (int j = 0; j < trail.count; ++j) {
            index = index == 0 ? kTrailLength - 1 : index - 1;
            copy.newestFirst[static_cast<std::size_t>(j)] = trail.ring[static_cast<std::size_t>(index)];
        }
    }
}

void cModuleHistory::DrawGL3D() {
    CopyTrails(mDrawCopy);
    for (const TrailCopy& trail : mDrawCopy) {
        const int count = static_cast<int>(trail.newestFirst.size());
        glBegin(GL_LINE_STRIP);
        for (int j = 0; j < count; ++j) {
            // Four positions get the greys 1, 0.75, 0.5 and 0.25. The division by count is never
            // by zero here, because the loop body runs only when count is at least 1.
            const float g = GreyOf(j, count);
            const cFrameMarker& m = trail.newestFirst[static_cast<std::size_t>(j)];
            glColor3f(g, g, g);
            glVertex3f(m.x, m.y, m.z);
        }
        glEnd();
    }
}

void cModuleHistory::Render3D(void* engine, void* /*view*/) {
    auto* dx = static_cast<CDXEngine*>(engine);
    if (dx == nullptr) return;
    CopyTrails(mDrawCopy);
    // The identity transform draws the positions just as they were recorded.
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<DXColourVertex> vertices;
    for (const TrailCopy& trail : mDrawCopy) {
        const int count = static_cast<int>(trail.newestFirst.size());
        // A line strip of count vertices has count - 1 segments, so a trail with a single position
        // has nothing to draw.
        if (count < 2) continue;
        dx->SetTechnique(24);
        dx->BeginEffect();
        dx->SetWorldTransform(kIdentity, true);
        // One buffer serves all trails in turn; it is refilled completely before each draw call.
        vertices.resize(static_cast<std::size_t>(count));
        for (int j = 0; j < count; ++j) {
            const float g = GreyOf(j, count);
            const cFrameMarker& m = trail.newestFirst[static_cast<std::size_t>(j)];
            vertices[static_cast<std::size_t>(j)] = {m.x, m.y, m.z, g, g, g, 1.0f};
        }
        dx->DrawPrimitiveUP(DXPrimitive::LineStrip, count - 1, vertices.data(), sizeof(DXColourVertex));
        dx->EndEffect();
    }
}

}  // namespace Fennick
