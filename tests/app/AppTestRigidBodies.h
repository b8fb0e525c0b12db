#pragma once

// Rigid bodies for the application-core tests, made from known points.

#include "reconstruction/TrackableSettings.h"
#include "reconstruction/cTrackable.h"

#include <Eigen/Core>

#include <vector>

namespace TarvexTest {

// A rigid body of the given points with asset ID id: with centre its pivot is
// their centroid, else the origin. Its search may take long: a loaded test
// machine must not cut a search short.
inline cTrackable* MakeRigidBody(const std::vector<Eigen::Vector3d>& points, int id, bool centre) {
    std::vector<TrackableFrameMarker> records(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        records[i].x = float(points[i].x());
        records[i].y = float(points[i].y());
        records[i].z = float(points[i].z());
        records[i].size = 0.014f;
    }
    auto* body = new cTrackable(int(records.size()), records.data(), centre);
    body->SetID(id);
    TrackableSettings settings = body->Settings();
    settings.calculationTime = 1000.0;
    body->SetSettings(settings);
    return body;
}

}  // namespace TarvexTest
