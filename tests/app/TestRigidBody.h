#pragma once

// A rigid body for the application-core tests: four markers about its origin,
// named and numbered as the test asks, added to the core's rigid-body engine
// under the frame-processing and residual-marker listener's locks, as the
// program adds one (a window's frame worker reads the engine meanwhile).

#include "app/core/CoreScopes.h"
#include "app/core/cAppCore.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"

#include <gtest/gtest.h>

namespace TarvexTest {

// The template's markers (metres), about the body's origin.
inline constexpr float kRigidBodyTemplate[4][3] = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.06f, 0}, {0.02f, 0.03f, 0.08f}};

inline cTrackable* AddTestRigidBody(cAppCore& core, int id, const char* name) {
    TrackableFrameMarker markers[4];
    for (int i = 0; i < 4; ++i) {
        markers[i].x = kRigidBodyTemplate[i][0];
        markers[i].y = kRigidBodyTemplate[i][1];
        markers[i].z = kRigidBodyTemplate[i][2];
        markers[i].size = 0.014f;
    }
    auto* body = new cTrackable(4, markers, false);
    body->SetID(id);
    TrackableSettings settings = body->Settings();
    settings.SetName(name);
    body->SetSettings(settings);
    cFrameProcessingScope frames(core);
    cListenerScope listener(*core.ResidualMarkerListener());
    EXPECT_TRUE(core.TrackableEngine()->AddTrackable(body, false));
    return body;
}

}  // namespace TarvexTest
