#pragma once

// Where the camera views draw a pixel of a camera's image: the view's point
// (in its logical pixels) of pixel (x, y) of the image of `camera`, a square
// image of imageSide pixels (the emulated cameras' 832). The layout is the
// one the view drew last.

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "ui/view/CCubeView.h"

#include <QPoint>

#include <gtest/gtest.h>

namespace ViewTest {

inline QPoint CameraImagePoint(cAppCore& core, CCubeView& view, const TrackerCamera& camera, double x, double y,
                               int imageSide = 832) {
    CCubeViewControl& control = view.Control();
    int slot = -1;
    for (int n = 0; n < core.CameraCount(); ++n)
        if (core.CameraAt(control.DisplayOrder()[n]) == &camera) slot = n;
    EXPECT_GE(slot, 0) << "the camera has a cell";
    cCameraViewGrid probe = control.Grid();  // its layout size stays from its last dirty layout
    core.LoadCameraGrid(probe, control.Width(), control.Height(), control.PanX(), control.PanY(), control.Zoom());
    double l, t, r, b;
    probe.CellRect(slot, l, t, r, b);
    const double s = probe.ImageFitScale(imageSide, imageSide);
    const double ratio = view.devicePixelRatioF();
    return QPoint(static_cast<int>((l + probe.zoom * ((probe.ImageWidth() - imageSide * s) / 2 + x * s)) / ratio),
                  static_cast<int>((t + probe.zoom * ((probe.ImageHeight() - imageSide * s) / 2 + y * s)) / ratio));
}

}  // namespace ViewTest
