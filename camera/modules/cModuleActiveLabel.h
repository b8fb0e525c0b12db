#pragma once

#include "camera/cCameraModule.h"
#include "camera/modules/cTrajectorizer2D.h"

// Labels blinking (active) markers by their on/off pattern: each object of a
// frame is linked to the previous frame's objects; its label becomes the
// pattern of the last eight frames it was seen in. A marker dark in this
// frame is put back at its predicted place; a marker seen in all of the last
// eight frames (pattern 255, a steady marker) is removed from the frame.
//
// Runs on the camera's frame-delivery thread; serves one camera.

namespace CameraLibrary {

class cModuleActiveLabel final : public cCameraModule {
public:
    static constexpr int kFirstTrajectoryId = 1024;

    cModuleActiveLabel();
    cModuleActiveLabel(const cModuleActiveLabel&) = delete;
    cModuleActiveLabel& operator=(const cModuleActiveLabel&) = delete;
    ~cModuleActiveLabel() = default;

    void PreviewFrame(Camera* camera, Frame* frame) override;
    // Calls the trajectorizer's hook.
    void Reset();

private:
    Predictive::cTrajectorizer2DDraw mTrajectorizer;
};

// Labels each object with its index.
class cModulePoorLabel : public cCameraModule {
public:
    void PreviewFrame(Camera* camera, Frame* frame) override;
};

}  // namespace CameraLibrary
