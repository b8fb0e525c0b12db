// The camera view's layers that follow the mouse: the mask tools' drag shape
// and the pixel inspection of a marked rectangle.

#include "app/cameras/CameraImage.h"
#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/gl/CameraViewOverlays.h"
#include "app/gl/GLToolkit.h"
#include "camera/Camera.h"
#include "camera/modules/cModuleSync.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Alignment comes from the absence of a flag: with neither kTextRight nor kTextCentre, the text
// starts at the given x. kPointerCentred carries no shadow, so the size label adds kTextShadow
// itself.
constexpr unsigned kPointerLeftShadow = kTextShadow;
constexpr unsigned kPointerRightShadow = kTextRight | kTextShadow;
constexpr unsigned kPointerCentred = kTextCentre;
constexpr float kTwoPi = 6.2831853f;

// Emits vertices only, so it must be called between glBegin(GL_LINES) and glEnd.
void SegmentLine(float x0, float y0, float x1, float y1) {
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
}

// The low byte of the view image at (x, y); pixels outside the image (a
// windowed or decimated camera) are not read: -1.
int ViewPixel(const CameraImage* image, int x, int y) {
    // A null image gives the same -1, so callers test just p < 0. A black pixel returns 0 and
    // remains distinct from one that cannot be read.
    if (image == nullptr || x < 0 || y < 0 || x >= image->Width() || y >= image->Height()) return -1;
    return image->At(x, y);
}

// drag.kind is a set of bits: 4 takes the shape from a window centred in the image, 1 draws guide
// lines across the whole image, and 2 draws an ellipse. Bits 1 and 2 can combine with each other
// and with 4. Blending is off on return, whatever the caller had.
void DragShape(cAppCore& core, TrackerCamera& camera, const cCameraDragShape& drag, float W, float H) {
    glEnable(GL_BLEND);
    glLineWidth(0.25f);
    float x0 = std::trunc(W * drag.pu), y0 = std::trunc(H * drag.pv);
    float x1 = std::trunc(W * drag.qu), y1 = std::trunc(H * drag.qv);
    // The window is set by its top left corner (qu, qv) alone; the other side mirrors it. With W =
    // 640 and qu = 0.1, left is 64 and right is 640 - 64 - 1 = 575, both inclusive, which is why
    // the outline is drawn to right + 1.
    if (drag.kind & 4) {
        int left = static_cast<int>(W * drag.qu), top = static_cast<int>(H * drag.qv);
        int right = static_cast<int>(W) - left - 1, bottom = static_cast<int>(H) - top - 1;
        if (CameraLibrary::Camera* device = camera.Device()) device->WindowLimits(left, top, right, bottom);
        glColor4f(0.4f, 0.6f, 0.8f, 0.45f);
        for (float cut : {20.0f, 6.0f})
            core.DrawChamferedRect(static_cast<float>(right + 1), static_cast<float>(top), static_cast<float>(left),
                                   static_cast<float>(bottom + 1), cut);
        // Replaces the dragged corners, so the guide lines and the ellipse below follow the window
        // too.
        x0 = static_cast<float>(left);
        y0 = static_cast<float>(top);
        x1 = static_cast<float>(right);
        y1 = static_cast<float>(bottom);
    }
    // A drag may run up or to the left. Ordering the corners keeps x0 and y0 the smaller ones and
    // the radii below non-negative.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    glColor4f(0, 1, 1, 0.25f);
    if (drag.kind & 1) {
        glBegin(GL_LINES);
        SegmentLine(0, y0, W, y0);
        SegmentLine(0, y1, W, y1);
        SegmentLine(x0, 0, x0, H);
        SegmentLine(x1, 0, x1, H);
        glEnd();
        // With the ellipse bit set as well, the ellipse is the filled shape and the rectangle
        // keeps just its guide lines.
        if (!(drag.kind & 2)) core.DrawFilledRect(x0, y0, x1, y1);
    }
    if (drag.kind & 2) {
        const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
        // The same 73 points are drawn twice, first as the fill and then as the rim. Step 72
        // repeats the angle of step 0 and closes the curve. The fan starts from a rim point
        // instead of the centre, which works because an ellipse is convex.
        for (GLenum mode : {GLenum(GL_TRIANGLE_FAN), GLenum(GL_LINE_STRIP)}) {
            glBegin(mode);
            for (int i = 0; i <= 72; ++i) {
                const float a = static_cast<float>(i) * kTwoPi / 72.0f;
                glVertex2f(cx + rx * std::cos(a), cy + ry * std::sin(a));
            }
            glEnd();
        }
    }
    glDisable(GL_BLEND);
}

// Declared ahead because the caller below comes before the definition, which sits in the reopened
// unnamed namespace.
void PixelInspection(cAppCore& core, TrackerCamera& camera, int n, float W, float H, const cCameraViewPass& pass);

}  // namespace

void DrawCameraPointerOverlays(cAppCore& core, TrackerCamera& camera, int n, CameraLibrary::Frame*, float W, float H,
                               const cCameraViewPass& pass) {
    // A drag belongs to one cell, so the other cells of the view skip it; kind 0 means there is no
    // shape to draw.
    if (pass.drag != nullptr && pass.drag->kind != 0 && pass.drag->cell == n) DragShape(core, camera, *pass.drag, W, H);
    if (core.DisplaySettings().PixelInspection) PixelInspection(core, camera, n, W, H, pass);
    if (camera.FrameDeliveryOverlay()) {
        std::vector<CameraLibrary::FrameDelivery> log;
        // A camera without a group leaves the log empty, and the chart then returns without
        // drawing.
        if (SyncGroup* group = camera.Group()) group->FrameDeliveryLog(log);
        DrawFrameDeliveryChart(core, camera.SyncIndex(), log, W, H);
    }
}

namespace {

void PixelInspection(cAppCore& core, TrackerCamera& camera, int n, float W, float H, const cCameraViewPass& pass) {

    glEnable(GL_BLEND);
    const float zoom = pass.zoom;
    // Overlay sizes are divided by m to undo the zoom: a text of 20 / m is 10 image pixels high at
    // zoom 2. Below 0.85 the divisor stops shrinking, so the texts no longer grow in image pixels.
    const float m = std::max(zoom, 0.85f);
    const cCameraPointerRegion& region = pass.region;
    const bool marked = region.Marked(n);
    auto pixelX = [&](float u) { return W * u + 0.5f / zoom; };
    auto pixelY = [&](float v) { return zoom == 1.0f ? H * v : H * v + 0.5f / zoom; };

    float S = 0, T = 0, R = 0, B = 0;
    if (marked) {
        // Truncation picks whole pixels and the + 1 makes R and B exclusive. Corners at 10.25 and
        // 14.25 give S = 10 and R = 15, five pixels wide. A region pinned and released on one
        // pixel is still 1 wide.
        float ax = std::trunc(pixelX(region.pinnedU)), ay = std::trunc(pixelY(region.pinnedV));
        float bx = std::trunc(pixelX(region.liveU)), by = std::trunc(pixelY(region.liveV));
        S = std::min(ax, bx);
        R = std::max(ax, bx) + 1;
        T = std::min(ay, by);
        B = std::max(ay, by) + 1;
    }
    // The depth of the two intensity strips in image pixels; a value of 255 fills it.
    const float k = 128.0f / m;
    const float cx = (S + R) / 2, cy = (T + B) / 2;

    // The cursor's cross-hair and coordinates.
    if (pass.hoveredCell == n) {
        const float x = pixelX(pass.hoveredU), y = pixelY(pass.hoveredV);
        // Inside the marked rectangle the row and column highlights below show the cursor, so the
        // cross-hair is left out there.
        const bool insideMarked = marked && S < x && x < R && T < y && y < B;
        if (!insideMarked) {
            glLineWidth(0.25f);
            glColor4f(0, 1, 1, pass.buttonHeld ? 0.5f : 0.25f);
            glBegin(GL_LINES);
            SegmentLine(0, y, W, y);
            SegmentLine(x, 0, x, H);
            glEnd();
            glColor4f(1, 1, 1, 0.8f);
            if (zoom > 4)
                DrawTextGL(LargeBitmapFont(), x + 2 / m, y - 1 / m - 20 / m, kPointerLeftShadow, 20 / m, "%.2f, %.2f", x, y);
            else
                DrawTextGL(LargeBitmapFont(), x + 2 / m, y - 1 / m - 20 / m, kPointerLeftShadow, 20 / m, "%.0f, %.0f", x, y);
        }
    }
    // Everything below relies on S, T, R and B, which are still 0 without a marked region.
    // Blending has to be switched off on this path as well.
    if (!marked) {
        glDisable(GL_BLEND);
        return;
    }

    glLineWidth(1.0f);
    glColor4f(0, 1, 1, 0.5f);
    core.DrawRectOutline(S, T, R, B);
    glColor4f(1, 1, 1, 1);
    // The centre cross and corner ticks are half an image pixel long on each arm, so they grow
    // with the zoom.
    glBegin(GL_LINES);
    SegmentLine(cx - 0.5f, cy, cx + 0.5f, cy);
    SegmentLine(cx, cy - 0.5f, cx, cy + 0.5f);
    SegmentLine(S, T, S + 0.5f, T);
    SegmentLine(S, T, S, T + 0.5f);
    SegmentLine(R, T, R - 0.5f, T);
    SegmentLine(R, T, R, T + 0.5f);
    SegmentLine(S, B, S + 0.5f, B);
    SegmentLine(S, B, S, B - 0.5f);
    SegmentLine(R, B, R - 0.5f, B);
    SegmentLine(R, B, R, B - 0.5f);
    glEnd();
    glColor4f(0, 1, 1, 0.25f);
    glBegin(GL_LINES);
    SegmentLine(cx, T, cx, B);
    SegmentLine(S, cy, R, cy);
    glEnd();
    glColor4f(0, 1, 1, 0.1875f);
    glBegin(GL_LINES);
    SegmentLine(0, T, W, T);
    SegmentLine(0, B, W, B);
    SegmentLine(S, 0, S, H);
    SegmentLine(R, 0, R, H);
    glEnd();
    glColor4f(0, 1, 1, 0.1f);
    glBegin(GL_LINES);
    // S and R are whole numbers, so stepping by 1 reaches R exactly and both borders get a line: S
    // = 10 and R = 15 give six.
    for (float x = S; x <= R; x += 1) SegmentLine(x, T, x, B);
    for (float y = T; y <= B; y += 1) SegmentLine(S, y, R, y);
    glEnd();
    glColor4f(1, 1, 0, 0.1f);
    // The strip above the rectangle holds the intensities along the cursor's row, the one to its
    // left those along the cursor's column.
    core.DrawFilledRect(S, T - k, R, T);
    core.DrawFilledRect(S - k, T, S, B);
    glColor4f(0, 1, 1, 0.1875f);
    core.DrawRectOutline(S, T - k, R, T);
    core.DrawRectOutline(S - k, T, S, B);

    // The values under and around the cursor, read from the view image only
    // where it has pixels.
    if (!pass.buttonHeld && pass.hoveredCell == n) {
        const float x = W * pass.hoveredU + 0.5f / zoom, y = H * pass.hoveredV + 0.5f / zoom;
        if (S < x && x < R && T < y && y < B) {
            const int cc = static_cast<int>(x), rr = static_cast<int>(y);
            const CameraImage* image = camera.ViewImage();
            glColor4f(1, 1, 0, 0.25f);
            core.DrawFilledRect(S, static_cast<float>(rr), R, static_cast<float>(rr + 1));
            core.DrawFilledRect(static_cast<float>(cc), T, static_cast<float>(cc + 1), B);
            // One bar per column, rising from the rectangle's top edge. At m = 1, where k is 128,
            // a value of 51 gives 51 / 255 * 128 = 25.6 image pixels. Columns without a readable
            // pixel leave a gap.
            for (int px = static_cast<int>(S); px < static_cast<int>(R); ++px) {
                const int p = ViewPixel(image, px, rr);
                if (p < 0) continue;
                glColor4f(1, 1, 0, 0.35f);
                core.DrawFilledRect(static_cast<float>(px), T - p / 255.0f * k, static_cast<float>(px + 1), T);
                if (p > 0) {
                    glColor4f(1, 1, 0, 1);
                    glPushMatrix();
                    glTranslatef(px + 0.9f, T - 0.25f, 0);
                    // Right-aligned text extends towards negative x. The quarter turn maps that to
                    // negative y, so the figure runs away from the rectangle along its bar.
                    glRotatef(90, 0, 0, 1);
                    DrawTextGL(LargeBitmapFont(), 0, 0, kPointerRightShadow, 0.8f, "%d", p);
                    glPopMatrix();
                }
            }
            for (int py = static_cast<int>(T); py < static_cast<int>(B); ++py) {
                const int p = ViewPixel(image, cc, py);
                if (p < 0) continue;
                glColor4f(1, 1, 0, 0.35f);
                core.DrawFilledRect(S - p / 255.0f * k, static_cast<float>(py), S, static_cast<float>(py + 1));
                if (p > 0) {
                    glColor4f(1, 1, 0, 1);
                    DrawTextGL(LargeBitmapFont(), S - 0.25f, py + 0.1f, kPointerRightShadow, 0.8f, "%d", p);
                }
            }
            glColor4f(0, 0, 0, 1);
            // The cursor's pixel and its eight neighbours get their value and coordinates written
            // inside them, hence text sizes below 1. Neighbours may lie outside the marked
            // rectangle but not outside the image.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int p = ViewPixel(image, cc + dx, rr + dy);
                    if (p < 0) continue;
                    DrawTextGL(LargeBitmapFont(), cc + dx + 0.5f, rr + dy + 0.1f, kPointerCentred, 0.5f, "%d", p);
                    DrawTextGL(LargeBitmapFont(), cc + dx + 0.5f, rr + dy + 0.65f, kPointerCentred, 0.25f, "%d,%d", cc + dx,
                               rr + dy);
                }
        }
    }

    // The rectangle's size and corners.
    glColor4f(1, 1, 1, 1);
    // The width goes below a rectangle in the upper half of the image and above one in the lower
    // half, where it must also clear the strip of depth k. The height label chooses its side the
    // same way.
    const float wy = cy < H / 2 ? B + 2 / m + 20 / m : T - 2 / m - 20 / m - k;
    DrawTextGL(LargeBitmapFont(), cx, wy, kPointerCentred | kTextShadow, 20 / m, "%d pixels", static_cast<int>(R - S));
    if (cx < W / 2)
        DrawTextGL(LargeBitmapFont(), R + 4 / m, cy - 10 / m, kPointerLeftShadow, 20 / m, "%d pixels", static_cast<int>(B - T));
    else
        DrawTextGL(LargeBitmapFont(), S - 4 / m - k, cy - 10 / m, kPointerRightShadow, 20 / m, "%d pixels",
                   static_cast<int>(B - T));
    // The corner labels name the pixels that belong to the rectangle, so R and B are reduced by 1.
    DrawTextGL(LargeBitmapFont(), S - 4 / m, T - 2 / m - 20 / m, kPointerRightShadow, 20 / m, "%d,%d", static_cast<int>(S),
               static_cast<int>(T));
    DrawTextGL(LargeBitmapFont(), R + 4 / m, T - 2 / m - 20 / m, kPointerLeftShadow, 20 / m, "%d,%d", static_cast<int>(R - 1),
               static_cast<int>(T));
    DrawTextGL(LargeBitmapFont(), R + 4 / m, B + 2 / m, kPointerLeftShadow, 20 / m, "%d,%d", static_cast<int>(R - 1),
               static_cast<int>(B - 1));
    DrawTextGL(LargeBitmapFont(), S - 4 / m, B + 2 / m, kPointerRightShadow, 20 / m, "%d,%d", static_cast<int>(S),
               static_cast<int>(B - 1));
    glDisable(GL_BLEND);
}

}  // namespace

void DrawFrameDeliveryChart(cAppCore& core, int syncIndex, const std::vector<CameraLibrary::FrameDelivery>& log,
                            float W, float H) {
    if (log.size() < 2) return;
    const double first = log.front().timeMs;
    // Starting from 1 and 2 keeps highest - lowest at least 1, so Y never divides by zero, even
    // when the records share one index.
    int lowest = 1, highest = 2;
    for (const CameraLibrary::FrameDelivery& record : log) {
        lowest = std::min(lowest, record.syncIndex);
        highest = std::max(highest, record.syncIndex);
    }
    const float top = 0.25f * H, bottom = 0.8f * H;
    // The first record sits at 0.8 W and each millisecond takes 0.006 W. With W = 640, a record 50
    // ms older lands at 512 - 192 = 320.
    auto X = [&](double time) { return static_cast<float>(0.8 * W + (time - first) * 0.006 * W); };
    auto Y = [&](int index) {
        return bottom - static_cast<float>(index - lowest) / static_cast<float>(highest - lowest) * (bottom - top);
    };
    auto drawn = [&](const CameraLibrary::FrameDelivery& record) {
        const float x = X(record.timeMs), y = Y(record.syncIndex);
        return x >= 0.2f * W - 10 && x <= W && y >= 0 && y <= H;
    };
    const float textSize = 0.01875f * W;
    glEnable(GL_BLEND);
    glLineWidth(1.0f);

    // The runs of records of one group, each with its earliest time.
    std::vector<double> runEarliest;
    std::vector<int> runOf(log.size());
    for (size_t i = 0; i < log.size(); ++i) {
        // A change of groupKey between neighbours starts a new run. As the log is newest first,
        // run r - 1 is the group after run r.
        if (i == 0 || log[i].groupKey != log[i - 1].groupKey) runEarliest.push_back(log[i].timeMs);
        runEarliest.back() = std::min(runEarliest.back(), log[i].timeMs);
        runOf[i] = static_cast<int>(runEarliest.size()) - 1;
    }
    for (size_t i = 0; i < log.size(); ++i) {
        const CameraLibrary::FrameDelivery& record = log[i];
        if (!drawn(record)) continue;
        const float x = X(record.timeMs), y = Y(record.syncIndex);
        // A frame that came after the next group's first frame.
        if (runOf[i] > 0 && record.timeMs > runEarliest[runOf[i] - 1]) {
            glColor4f(1, 0, 0, 0.7f);
            glBegin(GL_LINES);
            SegmentLine(x, bottom, x, top);
            glEnd();
        }
        if (i > 0 && log[i - 1].groupKey == record.groupKey && drawn(log[i - 1])) {
            glColor4f(1, 1, 1, 1);
            glBegin(GL_LINES);
            SegmentLine(X(log[i - 1].timeMs), Y(log[i - 1].syncIndex), x, y);
            glEnd();
        }
        if (record.syncIndex == syncIndex)
            glColor4f(1, 0.6f, 0, 1);
        else
            glColor4f(1, 1, 1, 1);
        core.DrawCircleOutline(x, y, H / 200);
        // Only the newest group is labelled, since older records of the same index lie on the same
        // row.
        if (record.groupKey == log.front().groupKey)
            DrawTextGL(LargeBitmapFont(), x + H / 100, y - 0.009375f * W, kPointerLeftShadow, textSize, "#%d",
                       record.syncIndex);
    }
    // The time axis, the last 100 ms.
    for (int t = 0; t <= 100; t += 10) {
        // Uses the scale of X, so the marks line up with the records: -100 ms falls at 0.2 W.
        const float x = 0.8f * W - 0.006f * W * t;
        glColor4f(0.7f, 0.7f, 0.7f, 1);
        glBegin(GL_LINES);
        SegmentLine(x, 0.79f * H, x, 0.81f * H);
        glEnd();
        DrawTextGL(LargeBitmapFont(), x, 0.81f * H, kTextCentre | kTextShadow, textSize, "-%.0fms",
                   static_cast<double>(t));
    }
    glDisable(GL_BLEND);
}
