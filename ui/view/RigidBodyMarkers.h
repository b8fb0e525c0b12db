#pragma once

// Which rigid body a marker belongs to, from its identifier: a rigid body's
// marker in a take carries the label the trajectorizer gave it, an identifier
// of the rigid-body label kind with the body's asset ID in its upper and the
// marker's number (from 1) in its lower word. Live markers carry the point
// cloud's own numbers and belong to no rigid body here. GUI thread.

#include "mocapcore/UID.h"

class cAppCore;
class cTrackable;

struct RigidBodyMarker {
    cTrackable* body = nullptr;  // in the rigid-body engine
    int templateIndex = -1;      // the marker's index in the body's template
};

// The engine's rigid body whose template has the marker's number; an empty
// record (body null) for any other marker.
RigidBodyMarker FindRigidBodyMarker(cAppCore& core, const MoCapCore::UID& markerID);
