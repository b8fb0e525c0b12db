/*
 * Resolves a marker identifier to a rigid body of the engine and a template index, by decoding the
 * identifier and searching the engine's list for the asset ID.
 */
#include "ui/view/RigidBodyMarkers.h"

#include "app/core/cAppCore.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"

RigidBodyMarker FindRigidBodyMarker(cAppCore& core, const MoCapCore::UID& markerID) {
    int kind = -1;
    std::uint32_t asset = 0, number = 0;
    if (!MoCapCore::DecodeLegacyID(markerID, kind, asset, number) || kind != MoCapCore::kLegacyKindRigidBody)
        return {};
    cTrackableEngine* engine = core.TrackableEngine();
    if (!engine) return {};
    for (int i = 0; i < engine->TrackableCount(); ++i) {
        cTrackable* body = engine->Trackable(i);
        if (!body || static_cast<std::uint32_t>(body->ID()) != asset) continue;
        // Numbers count from 1: with three template markers, 3 gives index 2, while 0 and 4 give
        // the empty record.
        if (number < 1 || number > static_cast<std::uint32_t>(body->TemplateCount())) return {};
        return {body, static_cast<int>(number) - 1};
    }
    return {};
}
