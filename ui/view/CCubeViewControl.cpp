/*
 * Holds the camera grid's interaction state and decides what mouse input means: panning, zooming,
 * selecting, opening a menu or editing a mask. Button releases and FitView only record requests;
 * the painting code then calls UpdateDisplayOrder, ApplyFit and the click handlers, in that order,
 * once per frame. Positions pass through the core's grid functions to a slot, through
 * mDisplayOrder to a camera, and end as fractions of its image. Mask edits run from BeginMaskEdit
 * through MouseMove to EndMaskEdit, which commits the masks. The class takes no lock itself, so
 * callers that reach cameras must hold the device list lock.
 */
#include "ui/view/CCubeViewControl.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "core/cTimer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kWheelStep = 1.2f;
// Added to the extent of the fitted cells before dividing, so the gap it leaves around them scales
// with the zoom.
constexpr float kFitMargin = 9.0f;
// Being below one pixel, the step leaves no pixel row or column between the two ends without a
// sample.
constexpr double kMaskSampleStep = 0.33;

}  // namespace

CCubeViewControl::CCubeViewControl(cAppCore& core) : mCore(core) {
    SetClock(nullptr);
    for (int i = 0; i < kMaxSlots; ++i) mDisplayOrder[i] = static_cast<std::int16_t>(i);
}

// A null clock selects the core's timer. A replacement must also count in seconds, since
// differences are compared with kClickSeconds.
void CCubeViewControl::SetClock(Clock clock) {
    mClock = clock ? std::move(clock) : Clock([] {
        return static_cast<double>(Core::cTimer::Counter()) / static_cast<double>(Core::cTimer::Frequency());
    });
}

double CCubeViewControl::Now() const { return mClock(); }

void CCubeViewControl::SetClientSize(int width, int height) {
    mWidth = width;
    mHeight = height;
}

void CCubeViewControl::SetViewType(int type) {
    mViewType = type;
    // Other view types leave zoom and pan as they were; only entering the grid resets them.
    if (type != kCameraGridViewType) return;
    mZoom = 1.0f;
    // Uses the current client size. A fit scale of 0.7 turns fit mode on and ApplyFit then picks
    // the zoom; with 1.8 the view stays at zoom 1.
    mFitMode = mCore.CameraGridFitScale(mGrid, mWidth, mHeight) <= 1.0f;
    mPanX = mPanY = 0;
    mAnchorX = mAnchorY = 0;
    mPanning = false;
}

void CCubeViewControl::SetZoom(float zoom) {
    mZoom = zoom;
    // With fit mode left on, the next ApplyFit would overwrite the chosen zoom. The value is
    // stored as given, without clamping.
    mFitMode = false;
    mPanX = mPanY = 0;
}

// Only records what ApplyFit is to do in the next frame. Repeated calls alternate: with camera A
// selected, the first call fits A, the second finds the selection unchanged and fits all, which
// empties mFitted, and the third sees A as new and fits it again.
void CCubeViewControl::FitView() {
    const int count = mCore.CameraCount();
    if (mFitMode) {
        bool changed = false;
        for (TrackerCamera* camera : mFitted)
            if (!camera->IsSelected()) changed = true;
        for (int i = 0; i < count && !changed; ++i) {
            TrackerCamera* camera = mCore.CameraAt(i);
            if (camera && camera->IsSelected() &&
                std::find(mFitted.begin(), mFitted.end(), camera) == mFitted.end())
                changed = true;
        }
        if (!changed || count == 0) mFitAllRequest = true;
    }
    mFitMode = true;
    mFitRequest = true;
}

void CCubeViewControl::SetMaskTool(int tool) {
    mMaskTool = tool;
    // Drops a shape begun with the old tool. If the button is still down, the next move with a
    // shape tool starts a new one.
    mShapeDrag = false;
}

TrackerCamera* CCubeViewControl::SlotCamera(int slot) const {
    if (slot < 0 || slot >= kMaxSlots) return nullptr;
    return mCore.CameraAt(mDisplayOrder[slot]);
}

// The order holds when the first n slots contain each index from 0 to n - 1 once and the sync
// positions never decrease. A missing camera or a negative position makes it invalid, so the order
// is then rebuilt on each call.
bool CCubeViewControl::DisplayOrderValid() const {
    const int n = std::min(mCore.CameraCount(), kMaxSlots);
    std::vector<bool> seen(n, false);
    int previous = -1;
    for (int slot = 0; slot < n; ++slot) {
        const int index = mDisplayOrder[slot];
        if (index < 0 || index >= n || seen[index]) return false;
        seen[index] = true;
        TrackerCamera* camera = mCore.CameraAt(index);
        const int position = camera ? camera->SyncIndex() : -1;
        if (position < 0 || position < previous) return false;
        previous = position;
    }
    return true;
}

void CCubeViewControl::UpdateDisplayOrder() {
    if (DisplayOrderValid()) return;
    const int n = std::min(mCore.CameraCount(), kMaxSlots);
    // Starting again from the core's order, not from the old one, is what gives equal positions a
    // fixed result. Positions 2, 0, 1 of cameras 0, 1, 2 give the order 1, 2, 0.
    for (int slot = 0; slot < n; ++slot) mDisplayOrder[slot] = static_cast<std::int16_t>(slot);
    auto position = [&](int slot) {
        TrackerCamera* camera = mCore.CameraAt(mDisplayOrder[slot]);
        return camera ? camera->SyncIndex() : -1;
    };
    // Neighbours swap only when the right one's position is smaller, so equal
    // positions keep the core's order.
    for (int pass = 0; pass < n; ++pass) {
        bool swapped = false;
        for (int slot = 0; slot + 1 < n; ++slot) {
            if (position(slot + 1) < position(slot)) {
                std::swap(mDisplayOrder[slot], mDisplayOrder[slot + 1]);
                swapped = true;
            }
        }
        // A pass without a swap means the order is sorted.
        if (!swapped) break;
    }
}

// Turns fit requests into zoom and pan. A request comes from FitView or from a camera asking to be
// shown; either one rebuilds mFitted from the selection, and an empty mFitted stands for all
// cameras. In fit mode the fit is repeated on each call, so it follows changes of size and layout.
void CCubeViewControl::ApplyFit() {
    const int n = std::min(mCore.CameraCount(), kMaxSlots);
    bool autoFit = mFitRequest;
    mFitRequest = false;
    if (autoFit) mFitted.clear();
    for (int slot = 0; slot < n; ++slot) {
        TrackerCamera* camera = SlotCamera(slot);
        if (camera && camera->ShowInViewRequested()) {
            autoFit = true;
            mFitted.clear();
        }
    }
    if (autoFit && !mFitAllRequest) {
        mFitted.clear();
        // Filled in slot order, which the matching in the passes below relies on.
        for (int slot = 0; slot < n; ++slot)
            if (TrackerCamera* camera = SlotCamera(slot); camera && camera->IsSelected()) mFitted.push_back(camera);
    }
    const bool fitAll = mFitAllRequest;
    // Cleared before the early return so that a request to fit all counts for one call only.
    mFitAllRequest = false;
    if (!mFitMode && !autoFit) return;

    // The cell rectangles are asked for at the current zoom, so a newly set zoom may change them.
    // Repeating the calculation lets the two settle.
    for (int pass = 0; pass < 3; ++pass) {
        float minX = 1e10f, minY = 1e10f, maxX = -1e10f, maxY = -1e10f;
        bool extended = false;
        std::size_t next = 0;
        for (int slot = 0; slot < n; ++slot) {
            TrackerCamera* camera = SlotCamera(slot);
            bool counted = false;
            // A single cursor walks mFitted alongside the slots, so a fitted camera is found only
            // if mFitted has the same order as the slots.
            if (next < mFitted.size() && camera == mFitted[next]) {
                counted = true;
                ++next;
            } else if (fitAll || mFitted.empty()) {
                counted = true;
            }
            if (!counted) continue;
            std::array<float, 4> rect = mCore.CameraGridCellRect(mGrid, mWidth, mHeight, slot, mZoom);
            if (camera) camera->RequestShowInView(false);
            // Cells without width or height are left out, since they would pull the box towards a
            // place where nothing is drawn.
            if (rect[2] - rect[0] + 1 > 1 && rect[3] - rect[1] + 1 > 1) {
                // The box must also take in the caption above the image and the footer below it; y
                // grows downwards here.
                rect[1] -= static_cast<float>(mGrid.CaptionHeight());
                rect[3] += static_cast<float>(mGrid.FooterHeight());
                minX = std::min(minX, rect[0]);
                minY = std::min(minY, rect[1]);
                maxX = std::max(maxX, rect[2]);
                maxY = std::max(maxY, rect[3]);
                extended = true;
            }
        }
        // With no cell to show, zoom and pan stay as they are.
        if (!extended) return;
        // Fits the height first and falls back to the width if that overflows. A box of 391 x 291
        // becomes 400 x 300 with the margin; a view of 800 x 450 gives 1.5, while one of 500 x 450
        // would need a width of 600 and so gets 1.25.
        float zoom = mHeight / (maxY - minY + kFitMargin);
        if ((maxX - minX + kFitMargin) * zoom > mWidth) zoom = mWidth / (maxX - minX + kFitMargin);
        zoom = static_cast<float>(cCameraViewGrid::ClampZoom(zoom));
        // Moves the centre of the box to the centre of the view: a centre at 100 with zoom 1.5
        // gives a pan of -150. Whole numbers match the integer pan that is passed on for drawing.
        const float panX = std::trunc(-((maxX + minX) * 0.5f * zoom));
        const float panY = std::trunc(-((maxY + minY) * 0.5f * zoom));
        if (mFitMode || std::fabs(zoom - mZoom) > 0.001f || std::fabs(panX - mPanX) > 0.001f ||
            std::fabs(panY - mPanY) > 0.001f) {
            mZoom = zoom;
            mPanX = panX;
            mPanY = panY;
        }
    }
}

cCameraDragShape CCubeViewControl::DragShape() const {
    cCameraDragShape shape;
    // The default shape is returned when no drag is running or when the drag began outside a
    // camera image.
    if (!mShapeDrag || mShapeSlot < 0) return shape;
    shape.kind = mMaskTool == kEllipse ? 3 : 1;
    shape.cell = mShapeSlot;
    shape.pu = mShapeStartX;
    shape.pv = mShapeStartY;
    shape.qu = mShapeEndX;
    shape.qv = mShapeEndY;
    return shape;
}

// ---- mouse ----

void CCubeViewControl::ButtonDown(Button button, int x, int y) {
    mMouseX = x;
    mMouseY = y;
    const cApplicationSettings& display = mCore.ApplicationSettings();
    switch (button) {
        case kLeft:
            // The press time is kept so that ButtonUp can tell a click from a longer hold.
            mLeftPressed = Now();
            mLeftHeld = true;
            if (display.CameraViewLeftButton == 3) {
                BeginMaskEdit(x, y);
            } else if (display.CameraViewLeftButton == 1) {
                mPanning = true;
                // The anchor is the mouse position minus the pan, so MouseMove can set the pan
                // without a jump: a press at 300 with pan 40 stores 260, and a move to 310 gives
                // 50.
                mAnchorX = x - mPanX;
                mAnchorY = y - mPanY;
            }
            break;
        case kMiddle:
            if (display.CameraViewMiddleButton == 3) {
                BeginMaskEdit(x, y);
            } else if (display.CameraViewMiddleButton == 1) {
                // Fit mode has to end here, or the next ApplyFit would undo the pan.
                mFitMode = false;
                mPanning = true;
                mAnchorX = x - mPanX;
                mAnchorY = y - mPanY;
            }
            break;
        case kRight:
            mRightPressed = Now();
            break;
    }
}

void CCubeViewControl::ButtonUp(Button button, int x, int y) {
    mMouseX = x;
    mMouseY = y;
    switch (button) {
        case kLeft:
            mLeftHeld = false;
            mPanning = false;
            EndMaskEdit();
            // Only the time decides, not the distance moved. The flag waits until the next frame
            // takes it.
            if (Now() - mLeftPressed < kClickSeconds) mPendingLeft = true;
            break;
        case kMiddle:
            mPanning = false;
            EndMaskEdit();
            break;
        case kRight:
            if (Now() - mRightPressed < kClickSeconds) mPendingRight = true;
            break;
    }
}

void CCubeViewControl::MouseMove(int x, int y) {
    mMouseX = x;
    mMouseY = y;
    // Set by BeginMaskEdit and cleared by EndMaskEdit, so moves without an edit button held do not
    // touch the masks.
    if (mEditArmed) {
        if (mMaskTool == kRectangle || mMaskTool == kEllipse) ShapeMove(x, y);
        if (mMaskTool == kBrush) BrushMove(x, y);
    }
    if (mPanning) {
        mPanX = x - mAnchorX;
        mPanY = y - mAnchorY;
    }
}

void CCubeViewControl::Wheel(int delta, int x, int y) {
    // Integer division keeps whole notches only: 240 gives 2 steps, 180 gives 1 and 60 gives none.
    const int steps = delta / 120;
    // The fixed point of the zoom is measured from the centre of the view. For a cursor outside
    // the view it stays 0, so the view zooms about its centre.
    float cx = 0, cy = 0;
    if (x >= 0 && x <= mWidth && y >= 0 && y <= mHeight) {
        cx = static_cast<float>(x - mWidth / 2);
        cy = static_cast<float>(y - mHeight / 2);
    }
    for (int i = 0; i < std::abs(steps); ++i) {
        const float factor = steps > 0 ? kWheelStep : 1.0f / kWheelStep;
        const double zoom = static_cast<double>(mZoom) * factor;
        mFitMode = false;
        // Beyond the zoom range the cells' arithmetic is no longer finite.
        if (zoom > cCameraViewGrid::kMaxZoom || zoom < cCameraViewGrid::kMinZoom) break;
        mZoom = static_cast<float>(zoom);
        // Keeps the point under the cursor in place. With pan 0, cx 100 and factor 1.2 the pan
        // becomes -20; the point drawn at 100 moves to 120 by the zoom and back to 100 by the pan.
        mPanX = (mPanX - cx) * factor + cx;
        mPanY = (mPanY - cy) * factor + cy;
    }
}

bool CCubeViewControl::TakePendingLeftClick() {
    // Reading also clears the flag, so one click is handled once.
    const bool pending = mPendingLeft;
    mPendingLeft = false;
    return pending;
}

bool CCubeViewControl::TakePendingRightClick() {
    const bool pending = mPendingRight;
    mPendingRight = false;
    return pending;
}

// ---- clicks ----

void CCubeViewControl::SlotPoint(int x, int y, int slot, float& u, float& v, float* caption) {
    // Unlike CameraPoint this takes a given slot, so u and v may fall outside 0 to 1 when the
    // position is off that camera's image.
    mCore.CameraGridCellPosition(mGrid, mWidth, mHeight, mPanX, mPanY, mZoom, x, y, slot, u, v, caption);
    if (TrackerCamera* camera = SlotCamera(slot); camera && camera->Device()) {
        CameraLibrary::Camera& device = *camera->Device();
        cAppCore::FitAspectScale(static_cast<float>(mGrid.ImageWidth()), static_cast<float>(mGrid.ImageHeight()),
                                 static_cast<float>(device.Width()), static_cast<float>(device.Height()), u, v);
    }
}

CCubeViewControl::ClickTarget CCubeViewControl::HitClick(int x, int y, bool rightClick) {
    ClickTarget target;
    const int n = std::min(mCore.CameraCount(), kMaxSlots);
    for (int slot = 0; slot < n; ++slot) {
        TrackerCamera* camera = SlotCamera(slot);
        // Cameras without a device have no image size to test against and cannot be hit.
        if (camera == nullptr || camera->Device() == nullptr) continue;
        float u = 0, v = 0, s = 0;
        SlotPoint(x, y, slot, u, v, &s);
        const float W = static_cast<float>(camera->Device()->ImageWidth());
        const float H = static_cast<float>(camera->Device()->ImageHeight());
        const float px = u * W, py = v * H;
        // The caption lies above the image, where py is negative. The menu zone is its right end,
        // 1.58 caption heights wide: with W 640 and s 20 it runs from 608.4 to 640.
        const bool menu = W - 1.58f * s <= px && px <= W && -s < py && py < 0;
        // A right click needs the image itself or the menu zone, while a left click also accepts
        // the rest of the caption and the footer.
        bool cell;
        if (rightClick)
            cell = 0 <= px && px <= W && 0 <= py && py < H;
        else
            cell = !menu && 0 <= px && px <= W && -s <= py && py <= H + mGrid.FooterHeight();
        if (menu || cell) {
            target.slot = slot;
            target.menuZone = menu;
            return target;
        }
    }
    return target;
}

// Returns a slot only when that camera's menu should open, which for the left button means the
// menu zone; selecting or deselecting returns -1.
int CCubeViewControl::HandleLeftClick(int x, int y, bool ctrl, bool shift) {
    const ClickTarget target = HitClick(x, y, false);
    if (target.slot < 0) {
        mCore.DeselectAllCameras();
        return -1;
    }
    if (target.menuZone) return target.slot;
    const int index = mDisplayOrder[target.slot];
    // Ctrl toggles the camera and takes precedence over shift. Without ctrl, shift decides the
    // flag given to SelectCamera.
    if (ctrl) {
        if (mCore.IsCameraSelected(index))
            mCore.DeselectCamera(index);
        else
            mCore.SelectCamera(index, false);
    } else {
        mCore.SelectCamera(index, !shift);
    }
    return -1;
}

int CCubeViewControl::HandleRightClick(int x, int y) {
    const ClickTarget target = HitClick(x, y, true);
    if (target.slot < 0) {
        mCore.DeselectAllCameras();
        return -1;
    }
    // The camera is selected before its slot is returned, so its menu opens on a selected camera.
    mCore.SelectCamera(mDisplayOrder[target.slot], true);
    return target.slot;
}

// ---- mask editing ----

bool CCubeViewControl::CameraPoint(int x, int y, int& slot, float& u, float& v) {
    if (!mCore.CameraGridHitTest(mGrid, mWidth, mHeight, mPanX, mPanY, mZoom, x, y, slot, u, v)) return false;
    TrackerCamera* camera = SlotCamera(slot);
    if (camera == nullptr || camera->Device() == nullptr) return false;
    CameraLibrary::Camera& device = *camera->Device();
    cAppCore::FitAspectScale(static_cast<float>(mGrid.ImageWidth()), static_cast<float>(mGrid.ImageHeight()),
                             static_cast<float>(device.Width()), static_cast<float>(device.Height()), u, v);
    return true;
}

void CCubeViewControl::PaintBrushPoint(int x, int y) {
    int slot = -1;
    float u = 0, v = 0;
    // Points off an image are skipped, so a stroke may cross gaps and go on in another camera's
    // cell.
    if (CameraPoint(x, y, slot, u, v)) SlotCamera(slot)->PaintBlockingMask(u, v, mPaintValue);
}

void CCubeViewControl::BeginMaskEdit(int x, int y) {
    mShapeSlot = -1;
    mShapeDrag = false;
    // The edit is armed even when the press misses every image, so a brush stroke can begin
    // outside and move into one.
    mEditArmed = true;
    int slot = -1;
    float u = 0, v = 0;
    const bool inImage = CameraPoint(x, y, slot, u, v);
    // A press on a camera with this video type starts no edit, and the following moves are ignored
    // as well.
    if (inImage && SlotCamera(slot)->Device()->VideoType() == 1) {
        mEditArmed = false;
        return;
    }
    // The shape tools start with the first move, in ShapeMove, so a press alone draws nothing.
    if (mMaskTool != kBrush) return;
    mPaintValue = true;
    mCrossCursor = true;
    mLastBrushX = x;
    mLastBrushY = y;
    if (inImage) {
        TrackerCamera* camera = SlotCamera(slot);
        // The pixel under the press sets the value for the whole stroke: starting on a masked
        // pixel erases, starting elsewhere paints.
        mPaintValue = !camera->IsMaskPixelSet(u, v);
        camera->PaintBlockingMask(u, v, mPaintValue);
    }
}

void CCubeViewControl::ShapeMove(int x, int y) {
    if (!mShapeDrag) {
        mCrossCursor = true;
        mShapeDrag = true;
        int slot = -1;
        float u = 0, v = 0;
        // The hit test may have written a slot before CameraPoint failed, so it is reset to mark a
        // drag that began off an image.
        if (!CameraPoint(x, y, slot, u, v)) slot = -1;
        mShapeSlot = slot;
        mShapeStartX = mShapeEndX = u;
        mShapeStartY = mShapeEndY = v;
        return;
    }
    if (mShapeSlot < 0) return;
    TrackerCamera* camera = SlotCamera(mShapeSlot);
    if (camera == nullptr || camera->Device() == nullptr) return;
    float u = 0, v = 0;
    // The drag stays bound to the slot where it began, so the cursor may leave the cell; clamping
    // then holds the end point at the image's edge.
    SlotPoint(x, y, mShapeSlot, u, v, nullptr);
    const int W = std::max(camera->Device()->ImageWidth(), 1), H = std::max(camera->Device()->ImageHeight(), 1);
    // Half an image pixel is added before clamping: with W 640, 0.5 becomes about 0.5008 and 1.2
    // becomes 1. The minimum of 1 for W and H avoids a division by zero.
    mShapeEndX = std::clamp(u + 0.5f / W, 0.0f, 1.0f);
    mShapeEndY = std::clamp(v + 0.5f / H, 0.0f, 1.0f);
}

void CCubeViewControl::BrushMove(int x, int y) {
    mCrossCursor = true;
    // Bresenham from the last brush point to the cursor, capped.
    int x0 = mLastBrushX, y0 = mLastBrushY;
    // dy is kept negative so that one error term serves both axes. From (0, 0) to (3, 1) the loop
    // paints (0, 0), (1, 0), (2, 1) and (3, 1).
    const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    int error = dx + dy;
    for (int points = 0; points < kMaxBrushPoints; ++points) {
        PaintBrushPoint(x0, y0);
        if (x0 == x && y0 == y) break;
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y0 += sy;
        }
    }
    // The next segment starts at the cursor, even if the cap ended this one earlier.
    mLastBrushX = x;
    mLastBrushY = y;
}

void CCubeViewControl::EndMaskEdit() {
    // Button releases call this whether or not an edit is running, so without one it must do
    // nothing.
    if (!mEditArmed) return;
    mEditArmed = false;
    mCrossCursor = false;
    const bool shape = mMaskTool == kRectangle || mMaskTool == kEllipse;
    if (shape && mShapeDrag && mShapeSlot >= 0 && mShapeSlot < mCore.CameraCount()) {
        TrackerCamera* camera = SlotCamera(mShapeSlot);
        if (camera && camera->Device()) {
            const int W = camera->Device()->Width(), H = camera->Device()->Height();
            int x0 = static_cast<int>(W * mShapeStartX), x1 = static_cast<int>(W * mShapeEndX);
            int y0 = static_cast<int>(H * mShapeStartY), y1 = static_cast<int>(H * mShapeEndY);
            // The drag may run in any direction; the sampling below needs the smaller coordinate
            // first.
            if (x0 > x1) std::swap(x0, x1);
            if (y0 > y1) std::swap(y0, y1);
            const bool ellipse = mMaskTool == kEllipse;
            // An ellipse needs a width and a height above 0 because both are divisors below. A
            // rectangle may shrink to a line or a single point.
            if (W > 0 && H > 0 && (!ellipse || (x0 < x1 && y0 < y1))) {
                // Samples every 0.33 pixels, both ends included.
                auto samples = [](int from, int to) {
                    std::vector<double> at;
                    // From 0 to 1 this gives 0, 0.33, 0.66 and 0.99, then 1 is appended. When both
                    // ends are equal, only that one value remains.
                    for (int i = 0; from + i * kMaskSampleStep < to; ++i) at.push_back(from + i * kMaskSampleStep);
                    at.push_back(to);
                    return at;
                };
                const std::vector<double> xs = samples(x0, x1), ys = samples(y0, y1);
                for (double sx : xs) {
                    for (double sy : ys) {
                        if (ellipse) {
                            // Maps the box to -1 to 1 on each axis, so the ellipse becomes the
                            // unit circle: with x0 10 and x1 20, 15 gives 0 and 20 gives 1.
                            const double u = ((sx - x0) / (x1 - x0) - 0.5) * 2;
                            const double v = ((sy - y0) / (y1 - y0) - 0.5) * 2;
                            if (std::sqrt(u * u + v * v) > 1) continue;
                        }
                        camera->PaintBlockingMask(static_cast<float>(sx / W), static_cast<float>(sy / H), true);
                    }
                }
            }
        }
    }
    mShapeSlot = -1;
    mShapeDrag = false;
    // One commit closes the whole edit, for brush strokes painted during the moves as well as for
    // the shape filled above.
    mCore.CommitBlockingMasks();
}
