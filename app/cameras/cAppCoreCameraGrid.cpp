// cAppCore: the camera view grid loaded from the core's cameras and display
// settings, and the grid questions the camera view window asks.

#include "app/cameras/cCameraViewGrid.h"
#include "app/core/cAppCore.h"

#include <algorithm>
#include <cmath>

namespace {

// With a reported maximum of 1 by 1, the grid is laid out for images of 355 by 288, so the cells
// keep a usable size.
constexpr int kMinimumImageWidth = 355;
constexpr int kMinimumImageHeight = 288;

}  // namespace

// The other grid questions call this first, so each answer comes from the current cameras and the
// caller's own size, pan and zoom, whatever the grid held before. UpdateLayout comes last because
// it works from the values set above it.
void cAppCore::LoadCameraGrid(cCameraViewGrid& grid, int width, int height, double panX, double panY,
                              double zoom) {
    const double gap = DisplaySettings().PaneGap;
    // The clamp precedes the cast because converting a double outside the range of int is
    // undefined; a gap that is NaN or infinite becomes 12.
    grid.SetSpacing(std::isfinite(gap) ? static_cast<int>(std::clamp(gap, -1e6, 1e6)) : 12);
    grid.SetViewCount(CameraCount());
    grid.SetImageSize(std::max(MaxCameraWidth(), kMinimumImageWidth),
                      std::max(MaxCameraHeight(), kMinimumImageHeight));
    grid.SetPan(panX, panY);
    grid.SetWindowSize(width, height);
    grid.zoom = cCameraViewGrid::ClampZoom(zoom);
    grid.UpdateLayout();
}

bool cAppCore::CameraGridHitTest(cCameraViewGrid& grid, int width, int height, double panX, double panY,
                                 float zoom, int x, int y, int& cell, float& u, float& v) {
    LoadCameraGrid(grid, width, height, panX, panY, zoom);
    return grid.HitTest(x, y, cell, u, v);
}

void cAppCore::CameraGridCellPosition(cCameraViewGrid& grid, int width, int height, double panX, double panY,
                                      float zoom, int x, int y, int n, float& u, float& v, float* caption) {
    LoadCameraGrid(grid, width, height, panX, panY, zoom);
    grid.ToCellCoordinates(x, y, n, u, v);
    if (caption != nullptr) *caption = static_cast<float>(grid.CaptionHeight());
}

float cAppCore::CameraGridFitScale(cCameraViewGrid& grid, int width, int height) {
    if (CameraCount() < 1 || width < 10 || height < 10) return 1.0f;
    LoadCameraGrid(grid, width, height, 0, 0, 1.0);
    // The argument is evaluated before the reload, so each pass lays the grid out at the scale
    // that the previous layout gave, starting from zoom 1.0.
    for (int pass = 0; pass < 2; ++pass) LoadCameraGrid(grid, width, height, 0, 0, grid.FitScale());
    return static_cast<float>(grid.FitScale());
}

std::array<float, 4> cAppCore::CameraGridCellRect(cCameraViewGrid& grid, int width, int height, int n,
                                                  float zoom) {
    if (CameraCount() < 1 || width < 10 || height < 10) return {0, 0, 0, 0};
    LoadCameraGrid(grid, width, height, 0, 0, zoom);
    double left, top, right, bottom;
    grid.CellBounds(n, left, top, right, bottom);
    // Moves the origin from the layout's corner to its centre: in a layout 800 wide, a left edge
    // at 0 becomes -400.
    const int halfWidth = grid.LayoutWidth() / 2, halfHeight = grid.LayoutHeight() / 2;
    return {static_cast<float>(left - halfWidth), static_cast<float>(top - halfHeight),
            static_cast<float>(right - halfWidth), static_cast<float>(bottom - halfHeight)};
}
