#pragma once

// The inconsistent frame groups both calibration variants refuse alike, as a
// table for an acquisition fixture: Fixture has `devices` (the rig's test
// cameras), Engine() (made on first use) and Feed(frame).

#include "calibration/cWandCalibrationEngineBase.h"
#include "tests/calibration/WandFrames.h"

#include <functional>
#include <vector>

namespace AcquisitionErrorCases {

template <class Fixture>
struct Case {
    const char* name;
    std::function<void(Fixture&)> feed;
    int error;
    const char* text;
};

template <class Fixture>
std::vector<Case<Fixture>> Shared() {
    const char* const kSync =
        "Hardware camera synchronization required.  Ensure all cameras are synchronized and active.";
    return {
        {"frame ids differ",
         [](Fixture& t) {
             WandFrames::Group group;
             group.Add(t.devices[0], 17, 0.0, {});
             group.Add(t.devices[1], 18, 0.0, {});
             t.Engine().AddFrameGroup(1, 0, group.Count(), group.Frames());
         },
         kErrorSynchronization, kSync},
        {"a new camera joins known ones",
         [](Fixture& t) {
             t.Feed(0);
             if (t.Engine().Error() != kErrorNone) return;  // the case then fails on the code
             // A camera not seen before comes in the place of the last one.
             static TarvexTest::AppTestCamera joining(9000, 11, true, 1280, 1024);
             joining.cameraID = 9;
             WandFrames::Group second;
             for (int i = 0; i < 7; ++i) second.Add(t.devices[i], 2, 0.01, {});
             second.Add(&joining, 2, 0.01, {});
             t.Engine().AddFrameGroup(2, 0, second.Count(), second.Frames());
         },
         kErrorSynchronization, kSync},
        {"two cameras share an identifier",
         [](Fixture& t) {
             t.devices[3]->cameraID = 2;
             t.Feed(0);
         },
         kErrorDuplicateIdentifier,
         "All cameras must have a unique identifier.  Ensure all cameras are synchronized and have a "
         "unique identifier."},
        {"an identifier changes while wanding",
         [](Fixture& t) {
             t.Feed(0);
             if (t.Engine().Error() != kErrorNone) return;
             t.devices[5]->cameraID = 60;
             t.Feed(1);
         },
         kErrorIdentifierChanged,
         "Camera identifier changed during wanding process.  Ensure all cameras are properly synchronized."},
    };
}

}  // namespace AcquisitionErrorCases
