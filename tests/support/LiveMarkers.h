#pragma once

// Live markers for the tests of what reads them (asset creation, the skeleton
// page and its preview): one committed live frame of given positions, and the
// marker positions of a synthetic subject.

#include "mocapcore/ActiveMarkerList.h"
#include "mocapcore/RealMarker.h"
#include "tools/synthetic_scene/Subject.h"

#include <climits>
#include <cstddef>
#include <vector>

namespace TarvexTest {

// Replaces the live markers with one frame of 12 mm markers at points (legacy
// IDs 100, 101, ... of source 1), the first `selected` of them selected.
inline void ShowLiveMarkers(MoCapCore::ActiveMarkerList& live, const std::vector<MoCapCore::Vector3<float>>& points,
                            int selected = 0) {
    live.ClearSelection();
    live.ClearLiveMarkers();
    for (std::size_t i = 0; i < points.size(); ++i) {
        MoCapCore::RealMarker* marker = live.AcquireLiveMarker();
        marker->SetID(MoCapCore::MakeLegacyID(1, static_cast<int>(100 + i)));
        marker->SetPositionKey(INT_MIN, points[i]);
        marker->SetSize(0.012f);
    }
    live.CommitLiveFrame();
    if (selected <= 0) return;
    MoCapCore::MarkerHandle current = live.CurrentMarkers();
    for (int i = 0; i < selected; ++i) (*current)[static_cast<std::size_t>(i)]->SetSelected(true);
}

// The subject's marker positions, in the order of its markers.
inline std::vector<MoCapCore::Vector3<float>> SubjectMarkerPositions(const SyntheticScene::Subject& subject) {
    std::vector<MoCapCore::Vector3<float>> points;
    for (const SyntheticScene::SubjectMarker& m : subject.Markers())
        points.emplace_back(float(m.position.x()), float(m.position.y()), float(m.position.z()));
    return points;
}

}  // namespace TarvexTest
