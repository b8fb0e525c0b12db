#pragma once

// Everything the OpenGL camera view (CCubeView) decides without OpenGL: the
// display order of the cameras, zoom, pan and the fit, click timing and what
// a click hits, the wheel zoom about the cursor, and the blocking-mask tools
// (brush, rectangle, ellipse). CCubeView feeds it the widget's events and
// draws what it says; tests drive it directly.
//
// Threads: the GUI thread. The caller holds the core's device list lock
// while the camera list is read (Render, the clicks, the mask edits).

#include "app/cameras/CameraViewPointer.h"
#include "app/cameras/cCameraViewGrid.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class cAppCore;
class TrackerCamera;

class CCubeViewControl {
public:
    static constexpr int kMaxSlots = 256;
    // Camera view: the viewport's view type of the camera grid.
    static constexpr int kCameraGridViewType = 11;
    // A press is a click when released within this many seconds.
    static constexpr double kClickSeconds = 0.22;
    // Points of one brush stroke per mouse move.
    static constexpr int kMaxBrushPoints = 2000;
    enum MaskTool { kNoTool = 0, kBrush = 1, kRectangle = 2, kEllipse = 4 };
    enum Button { kLeft, kMiddle, kRight };

    explicit CCubeViewControl(cAppCore& core);

    using Clock = std::function<double()>;
    // Seconds on a monotonic clock (the default); tests put their own in.
    void SetClock(Clock clock);

    // ---- viewport operations ----
    void SetViewType(int type);
    int ViewType() const { return mViewType; }
    // 0.5, 1 or 2: fit mode off, pan (0, 0).
    void SetZoom(float zoom);
    // "Zoom To Fit": the selected cameras, or all of them when pressed again
    // with the same selection (or nothing selected).
    void FitView();
    void SetMaskTool(int tool);
    int MaskTool() const { return mMaskTool; }
    void SetClientSize(int width, int height);

    // ---- per frame ----
    // Keeps the display order when valid, else rebuilds it sorted by sync
    // position (unknown positions first, ties in the core's order).
    void UpdateDisplayOrder();
    bool DisplayOrderValid() const;
    // The fit, inside every frame.
    void ApplyFit();
    // The mask-shape preview for the core's pass.
    cCameraDragShape DragShape() const;

    // ---- mouse (client pixels) ----
    // Left and middle presses act by the display settings' button choices
    // (1 pan, 3 draw mask); the right button only times its click.
    void ButtonDown(Button button, int x, int y);
    void ButtonUp(Button button, int x, int y);
    void MouseMove(int x, int y);
    // Zooms by 1.2 per 120 of delta about the cursor (window centre when the
    // cursor lies outside), fit mode off.
    void Wheel(int delta, int x, int y);
    bool TakePendingLeftClick();
    bool TakePendingRightClick();

    // What a click at (x, y) hits: a display slot's caption menu zone, or its
    // cell (left click: the image, caption band and footer; right click: the
    // image only). slot -1: nothing.
    struct ClickTarget {
        int slot = -1;
        bool menuZone = false;
    };
    ClickTarget HitClick(int x, int y, bool rightClick);
    // Selection of a left click (ctrl toggles, shift adds, else alone); returns
    // the slot whose camera menu opens (a caption menu zone), else -1.
    int HandleLeftClick(int x, int y, bool ctrl, bool shift);
    // Selects the camera alone and returns the slot whose menu opens; on
    // empty space deselects every camera and returns -1.
    int HandleRightClick(int x, int y);

    // ---- mask editing ----
    void BeginMaskEdit(int x, int y);
    void EndMaskEdit();
    bool MaskEditArmed() const { return mEditArmed; }
    // Whether the cross-hair cursor shows (a mask edit runs).
    bool CrossCursor() const { return mCrossCursor; }

    // ---- state ----
    float Zoom() const { return mZoom; }
    float PanX() const { return mPanX; }
    float PanY() const { return mPanY; }
    void SetPan(float x, float y) {
        mPanX = x;
        mPanY = y;
    }
    bool FitMode() const { return mFitMode; }
    bool LeftHeld() const { return mLeftHeld; }
    int MouseX() const { return mMouseX; }
    int MouseY() const { return mMouseY; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    const std::int16_t* DisplayOrder() const { return mDisplayOrder.data(); }
    cCameraViewGrid& Grid() { return mGrid; }
    const std::vector<TrackerCamera*>& FittedCameras() const { return mFitted; }

private:
    // Whether (x, y) lies in a camera's image: its slot and the point as
    // fractions of the camera's window.
    bool CameraPoint(int x, int y, int& slot, float& u, float& v);
    // The point's fractions of slot's camera window (inside or not).
    void SlotPoint(int x, int y, int slot, float& u, float& v, float* caption);
    TrackerCamera* SlotCamera(int slot) const;
    void PaintBrushPoint(int x, int y);
    void ShapeMove(int x, int y);
    void BrushMove(int x, int y);
    double Now() const;

    cAppCore& mCore;
    Clock mClock;
    cCameraViewGrid mGrid;
    int mWidth = 0;
    int mHeight = 0;
    int mViewType = 0;
    std::array<std::int16_t, kMaxSlots> mDisplayOrder{};
    float mZoom = 1.0f;
    float mPanX = 0;
    float mPanY = 0;
    float mAnchorX = 0;
    float mAnchorY = 0;
    bool mPanning = false;
    bool mFitMode = false;
    bool mFitRequest = true;
    bool mFitAllRequest = false;
    std::vector<TrackerCamera*> mFitted;
    bool mLeftHeld = false;
    bool mPendingLeft = false;
    bool mPendingRight = false;
    double mLeftPressed = 0;
    double mRightPressed = 0;
    int mMouseX = -1;
    int mMouseY = -1;
    int mMaskTool = kNoTool;
    bool mEditArmed = false;
    bool mPaintValue = true;
    int mLastBrushX = 0;
    int mLastBrushY = 0;
    bool mShapeDrag = false;
    int mShapeSlot = -1;
    float mShapeStartX = 0, mShapeStartY = 0;
    float mShapeEndX = 0, mShapeEndY = 0;
    bool mCrossCursor = false;
};
