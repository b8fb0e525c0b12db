/*
 * Plots series of values over frames with fixed-function OpenGL, either as curves or as lanes in
 * which three consecutive series share one row. The view limits and the margins define a mapping
 * between pixels and graph units, and drawing, picking and fitting all go through it. Pixel y
 * counts upwards from the bottom. A full draw runs a pending fit first, then the grid and series,
 * the selection box, the cursor and the overlays; otherwise just the cursor line is added to the
 * picture already there. Drawing switches between a pixel projection and the graph's projection,
 * so each step has to set the one its coordinates need.
 */
#include "ui/timeline/glGraph.h"

#include "mocapcore/Vector3fChannel.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// One unit is one pixel, with the origin at the bottom left. This replaces the graph's projection,
// so ApplyProjection must run again before anything is drawn in graph units.
void PixelProjection(int vw, int vh) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, vw, 0, vh, -20, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void Color(float r, float g, float b, float a) { glColor4f(r, g, b, a); }

}  // namespace

// ---- glGraphDoubleSeries ----

void glGraphDoubleSeries::SetData(const double* xs, const double* values, int n, bool copy) {
    mOwnXs.clear();
    mOwnValues.clear();
    count = std::max(0, n);
    if (copy) {
        mOwnXs.assign(xs ? xs : values, (xs ? xs : values) + count);
        mOwnValues.assign(values, values + count);
        mXs = mOwnXs.data();
        mValues = mOwnValues.data();
    } else {
        mXs = xs;
        // Without a copy the series works on the caller's array: it must outlive the series, and
        // it must really be writable if SetValue or OffsetValues is used, because they write
        // through this pointer.
        mValues = const_cast<double*>(values);
    }
}

double glGraphDoubleSeries::X(int i) const {
    // The index itself serves as x when there is no x array, and in that case it is not checked
    // against count.
    if (indexAsX || !mXs) return i;
    return (i >= 0 && i < count) ? mXs[i] : 0.0;
}

double glGraphDoubleSeries::Value(int i) const {
    return (i >= 0 && i < count && mValues) ? mValues[i] : kNoValue;
}

bool glGraphDoubleSeries::ValueRange(int first, int last, double& min, double& max) const {
    min = max = 0;
    if (count == 0 || !mValues) return false;
    // The range is clamped, not intersected: with 10 samples, -5..20 becomes 0..9, but 15..20
    // becomes 9..9 and reports the last sample.
    first = std::clamp(first, 0, count - 1);
    last = std::clamp(last, 0, count - 1);
    if (last < first) return false;
    min = max = mValues[first];
    for (int i = first + 1; i <= last; ++i) {
        min = std::min(min, mValues[i]);
        max = std::max(max, mValues[i]);
    }
    return true;
}

void glGraphDoubleSeries::SetValue(int i, double value) {
    if (i >= 0 && i < count && mValues) mValues[i] = value;
}

void glGraphDoubleSeries::OffsetValues(int first, int last, double delta) {
    if (!mValues) return;
    // Unlike ValueRange, this cuts the range to the samples that exist, so a range wholly past the
    // end changes nothing.
    for (int i = std::max(0, first); i <= last && i < count; ++i) mValues[i] += delta;
}

// ---- glGraphChannelSeries ----

void glGraphChannelSeries::SetChannel(MoCapCore::Vector3fChannel* channel, int component) {
    // The channel is not copied, so it must stay alive while the series uses it. The frame count
    // is worked out once here; Value reports no value for keys added beyond it until SetChannel
    // runs again.
    mChannel = channel;
    mComponent = std::clamp(component, 0, 2);
    // Every frame up to the last key: a channel with gaps or a late start has
    // more frames than keys.
    count = (channel && channel->HasKeys()) ? channel->Keys().back().frame + 1 : 0;
    // A last key at frame 9 gives 10 frames; a last key at frame -5 would give -4, which becomes
    // 0.
    if (count < 0) count = 0;
}

double glGraphChannelSeries::Value(int i) const {
    if (!mChannel || i < 0 || i >= count || !mChannel->HasKeys()) return kNoValue;
    bool exact = false;
    const std::size_t p = mChannel->LowerBoundKey(i, exact);
    // A frame between two keys has no value of its own. Nothing is interpolated, so gaps in the
    // channel stay visible as breaks in the curve.
    if (!exact) return kNoValue;
    return mChannel->Keys()[p].value[mComponent];
}

bool glGraphChannelSeries::ValueRange(int first, int last, double& min, double& max) const {
    min = max = 0;
    if (!mChannel || last < first) return false;
    const auto& keys = mChannel->Keys();
    bool any = false;
    // Starts at the first key at or after the first frame and relies on the keys being sorted by
    // frame. The result stays false, with both limits 0, when no key falls inside the range.
    for (std::size_t p = mChannel->LowerBoundKey(first); p < keys.size() && keys[p].frame <= last; ++p) {
        const double v = keys[p].value[mComponent];
        if (!any) {
            min = max = v;
            any = true;
        } else {
            min = std::min(min, v);
            max = std::max(max, v);
        }
    }
    return any;
}

void glGraphChannelSeries::SetValue(int i, double value) {
    if (!mChannel) return;
    bool exact = false;
    const std::size_t p = mChannel->LowerBoundKey(i, exact);
    if (!exact) return;
    // The whole key is copied first so that the two other components keep their values. Frames
    // without a key are left alone: this edits keys and does not create them.
    auto key = mChannel->Keys()[p];
    key.value[mComponent] = static_cast<float>(value);
    // SetKey on an existing frame records the old key when recording.
    mChannel->SetKey(key);
}

void glGraphChannelSeries::OffsetValues(int first, int last, double delta) {
    if (!mChannel) return;
    mChannel->OffsetKeysComponent(static_cast<float>(delta), mComponent, MoCapCore::FrameRange(first, last));
}

// ---- glGraph ----

int glGraph::ChooseTickStep(int family, int span, int pixels) {
    // m is the number of steps the width has room for. The first step of the family that divides
    // the span into fewer than m parts wins, then it is doubled until the lines are at least 30
    // pixels apart. Family 0, span 1200, 800 pixels: m is 20, steps 10, 25 and 50 give 120, 48 and
    // 24 parts, so 100 is taken. With span 12000 the 100 is doubled up to 800, which gives 15
    // parts of 53 pixels.
    int m = 100;
    if (pixels < 100) {
        m = 5;
    } else if (pixels < 400) {
        m = 10;
    } else if (pixels < 900) {
        m = 20;
    } else if (pixels < (family == 1 ? 1600 : 1500)) {
        m = 40;
    }
    static constexpr int kSteps[4][4] = {{10, 25, 50, 100}, {10, 30, 60, 120}, {50, 100, 150, 200}, {5, 10, 30, 60}};
    const int* s = kSteps[std::clamp(family, 0, 3)];
    // The coarsest step stands when none of the three finer ones passes the test.
    int step = s[3];
    for (int i = 0; i < 3; ++i) {
        if (span / s[i] < m) {
            step = s[i];
            break;
        }
    }
    while (span / step > 0 && pixels / (span / step) < 30) step *= 2;
    return step;
}

float glGraph::FrameLabelStep(float pixelsPerFrame, float minX, float maxX, int glyphWidth) {
    // The spacing is first brought to a readable size in factors of 5. At 0.5 pixels per frame 15
    // frames are 7.5 pixels, so the step becomes 75; at 10 pixels per frame 15 frames are 150
    // pixels, so it becomes 3.
    float g = 15;
    while (g * pixelsPerFrame > 1 && g * pixelsPerFrame < 26) g *= 5;
    while (g / 5 * pixelsPerFrame > 20) g /= 5;
    // A scale that is zero, negative or not a number leaves the step at 15, and without a glyph
    // width there is nothing to measure labels with.
    if (!(pixelsPerFrame > 0) || glyphWidth <= 0) return g;
    const float widest = std::max(std::fabs(minX), std::fabs(maxX)) + g;
    auto labelWidth = [&](float step) {
        // The longest label is measured, with its minus sign if the view reaches below 0, plus one
        // glyph of space. At 10 pixels per frame, step 3, maxX 200 and 9-pixel glyphs, "203" needs
        // 36 pixels but has 30, so the step doubles to 6.
        const int characters = static_cast<int>(FrameLabelText(minX < 0 ? -widest : widest, step).size());
        return static_cast<float>(characters * glyphWidth + glyphWidth);
    };
    for (int i = 0; i < 40 && g * pixelsPerFrame < labelWidth(g); ++i) g *= 2;
    return g;
}

std::string glGraph::FrameLabelText(float frame, float step) {
    // The decimals follow the step so that neighbouring labels differ: with a step of 0.6, frame
    // 1.2 must not be shown as "1".
    const char* format = step < 0.1f ? "%2.2f" : step < 1 ? "%2.1f" : "%2.0f";
    char text[48];
    std::snprintf(text, sizeof(text), format, static_cast<double>(frame));
    return text;
}

glGraph::glGraph() {
    auto hover = std::make_unique<glLabel>();
    hover->name = "Label Title";
    hover->text = "Label Text";
    // Hidden until something under the mouse gives it a position and text.
    hover->visible = false;
    labels.push_back(std::move(hover));
}

glGraph::~glGraph() = default;

// The rectangle inside the margins, in pixels. When the margins are larger than the rectangle the
// corners come out swapped, so callers that need a size must limit it themselves.
void glGraph::PlotArea(float& x0, float& y0, float& x1, float& y1) const {
    x0 = static_cast<float>(rectX) + marginLeft;
    y0 = static_cast<float>(rectY) + marginBottom;
    x1 = static_cast<float>(rectX + rectW) - marginRight;
    y1 = static_cast<float>(rectY + rectH) - marginTop;
}

// Converts a length, not a position: with 1200 frames over 600 pixels, 10 pixels are 20 frames. An
// extent below one pixel counts as one, which avoids dividing by zero, and the result is held
// within 100000 units either way.
float glGraph::PixelsToUnits(float pixels, int axis) const {
    float x0, y0, x1, y1;
    PlotArea(x0, y0, x1, y1);
    const float extent = std::max(1.0f, axis == 0 ? x1 - x0 : y1 - y0);
    const float range = axis == 0 ? maxX - minX : maxY - minY;
    return std::clamp(pixels * range / extent, -100000.0f, 100000.0f);
}

float glGraph::UnitsToPixels(float units, int axis) const {
    float x0, y0, x1, y1;
    PlotArea(x0, y0, x1, y1);
    const float extent = axis == 0 ? x1 - x0 : y1 - y0;
    const float range = axis == 0 ? maxX - minX : maxY - minY;
    // An empty or invalid range has no scale, so every length becomes 1 pixel instead of being
    // divided by zero.
    if (!(range > 0)) return 1;
    return units * extent / range;
}

// Converts a position, counted from the plot's left or bottom edge. Pixels in the margins are
// accepted and give values outside the view limits.
float glGraph::ScreenToGraph(float pixel, int axis) const {
    const float origin = axis == 0 ? static_cast<float>(rectX) + marginLeft : static_cast<float>(rectY) + marginBottom;
    return (axis == 0 ? minX : minY) + PixelsToUnits(pixel - origin, axis);
}

float glGraph::GraphToScreen(float value, int axis) const {
    const float origin = axis == 0 ? static_cast<float>(rectX) + marginLeft : static_cast<float>(rectY) + marginBottom;
    return UnitsToPixels(value - (axis == 0 ? minX : minY), axis) + origin;
}

void glGraph::ApplyProjection() const {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The plot's scale is extended over the whole viewport, so that the view limits land on the
    // plot's edges and not on the window's. With the plot from pixel 50 to 650, a viewport of 700
    // and frames 0..1200, left is -100 and right is 1300.
    const double left = ScreenToGraph(0, 0), right = ScreenToGraph(static_cast<float>(viewportWidth), 0);
    const double bottom = ScreenToGraph(0, 1), top = ScreenToGraph(static_cast<float>(viewportHeight), 1);
    // glOrtho rejects equal limits with an error, so a degenerate view keeps the identity matrix.
    if (left != right && bottom != top) glOrtho(left, right, bottom, top, -20, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void glGraph::GetRect(float& x0, float& y0, float& x1, float& y1) const { glObject2D::GetRect(x0, y0, x1, y1); }

int glGraph::OnButtonDown(int flags, int x, int y) {
    // The press point stays fixed during a drag while OnMouseMove advances the mouse point, so the
    // two together give the drag's extent.
    pressX = mouseX = x;
    pressY = mouseY = y;
    return 0;
}

int glGraph::OnMouseMove(int flags, int x, int y) {
    mouseX = x;
    mouseY = y;
    return 0;
}

int glGraph::OnButtonUp(int flags, int x, int y) {
    // The box is gone after this call; code that needs the selected range must read it beforehand.
    ClearSelectionBox();
    return 0;
}

void glGraph::SetSelectionBox(float x0, float y0, float x1, float y1) {
    // Both x at 0 is the request to remove the box, as produced by a click without a drag at frame
    // 0.
    if (x0 == 0 && x1 == 0) {
        ClearSelectionBox();
        return;
    }
    // The corners may come in any order. The left edge is held at frame 0, not at the view's first
    // frame: x from 50 to -20 gives 0..50. The right edge is limited by the view only when there
    // are series.
    selMinX = std::max(0.0f, std::min(x0, x1));
    selMaxX = std::max(x0, x1);
    if (!series.empty()) selMaxX = std::min(selMaxX, maxX);
    selMinY = std::max(minY, std::min(y0, y1));
    selMaxY = std::min(maxY, std::max(y0, y1));
}

// The reach grows at the same zoom at which DrawGridAndSeries starts to draw key boxes, so the
// larger targets are also easier to hit.
float glGraph::PickTolerancePixels() const { return PixelsPerFrame() > keyBoxThreshold ? 10.0f : 5.0f; }

float glGraph::LaneLineY(int row) const {
    // Rows are one graph unit apart going down, while rowHeight and laneScroll are pixels and must
    // be converted. With maxY 20, a rowHeight worth one unit and no scroll, the rows lie at 19, 18
    // and 17.
    return maxY - static_cast<float>(row) - PixelsToUnits(static_cast<float>(rowHeight), 1) +
           PixelsToUnits(laneScroll, 1);
}

glGraphSeries* glGraph::SeriesNear(float px, float py) {
    const float f = ScreenToGraph(px, 0);
    const float v = ScreenToGraph(py, 1);
    const float tolerance = PixelsToUnits(PickTolerancePixels(), 1);
    // Just the value at the nearest frame is compared, so a point close to the line between two
    // distant keys does not count as near.
    const int frame = static_cast<int>(f + 0.5f);
    glGraphSeries* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    if (laneMode) {
        // A row is represented by the first of its three series, and the horizontal position plays
        // no part in finding it.
        for (std::size_t i = 0, row = 0; i < series.size(); i += 3, ++row) {
            const float d = std::fabs(v - LaneLineY(static_cast<int>(row)));
            if (d < tolerance && d < bestDistance) {
                bestDistance = d;
                best = series[i];
            }
        }
    } else {
        for (glGraphSeries* s : series) {
            if (!s->HasValue(frame)) continue;
            const float d = std::fabs(static_cast<float>(s->Value(frame)) - v);
            if (d < tolerance && d < bestDistance) {
                bestDistance = d;
                best = s;
            }
        }
    }
    // Marks the frame on the series found and leaves the marks of the others alone; ClearHover
    // removes those.
    if (best) best->hoverIndex = frame;
    return best;
}

// The two outputs are written only when true is returned. The selection of other series is
// untouched, so selecting a single one needs ClearSeriesSelection first.
bool glGraph::SelectSeriesAt(float px, float py, bool toggle, MoCapCore::UID& node, bool& selectedOut) {
    const float f = ScreenToGraph(px, 0);
    const float v = ScreenToGraph(py, 1);
    const float pixels = PickTolerancePixels();
    const float tolX = std::fabs(PixelsToUnits(pixels, 0));
    const float tolY = std::fabs(PixelsToUnits(pixels, 1));
    if (laneMode) {
        int bestRow = -1;
        float bestDistance = std::numeric_limits<float>::max();
        for (std::size_t i = 0, row = 0; i < series.size(); i += 3, ++row) {
            const float d = std::fabs(v - LaneLineY(static_cast<int>(row)));
            if (d <= tolY && d < bestDistance) {
                bestDistance = d;
                bestRow = static_cast<int>(row);
            }
        }
        if (bestRow < 0) return false;
        const std::size_t first = static_cast<std::size_t>(bestRow) * 3;
        glGraphSeries* s = series[first];
        s->hoverIndex = static_cast<int>(f + 0.5f);
        s->selected = toggle ? !s->selected : true;
        // All three series of a row carry the same selection state. The limit covers a last row
        // with fewer than three series.
        for (std::size_t k = first + 1; k < std::min(first + 3, series.size()); ++k) series[k]->selected = s->selected;
        node = s->node;
        selectedOut = s->selected;
        return true;
    }
    // The window is rounded outwards so that no candidate is lost: f 10.4 with a tolerance of 0.3
    // looks at samples 10 and 11, and the exact test below decides.
    const int from = static_cast<int>(std::floor(f - tolX));
    const int to = static_cast<int>(std::ceil(f + tolX));
    for (glGraphSeries* s : series) {
        for (int i = std::max(0, from); i <= to && i < s->count; ++i) {
            if (!s->HasValue(i)) continue;
            if (std::fabs(static_cast<float>(s->X(i)) - f) <= tolX &&
                std::fabs(static_cast<float>(s->Value(i)) - v) <= tolY) {
                // The first series in list order with a value inside the tolerance wins, even if a
                // later one lies closer to the point.
                s->hoverIndex = i;
                s->selected = toggle ? !s->selected : true;
                node = s->node;
                selectedOut = s->selected;
                return true;
            }
        }
    }
    return false;
}

void glGraph::ClearSeriesSelection() {
    for (glGraphSeries* s : series) s->selected = false;
}

void glGraph::ClearHover() {
    for (glGraphSeries* s : series) {
        s->hoverIndex = -1;
        s->highlighted = false;
    }
}

void glGraph::FitToData() {
    // The mutex is recursive because FitAll and FitVisible already hold it when they call this.
    std::lock_guard<std::recursive_mutex> lock(mLock);
    autoFitPending = false;
    // Lanes fit the frames to the data and derive the vertical range from the window alone. Curves
    // do the reverse: the frames stay as they are and the values are fitted.
    if (laneMode) {
        bool any = false;
        float lo = 0, hi = 0;
        for (glGraphSeries* s : series) {
            for (int i = 0; i < s->count; ++i) {
                const float xv = static_cast<float>(s->X(i));
                lo = any ? std::min(lo, xv) : xv;
                hi = any ? std::max(hi, xv) : xv;
                any = true;
            }
        }
        if (any) {
            minX = lo;
            maxX = hi;
        }
        minY = -0.5f;
        // Gives each row roughly 18 pixels: a viewport 360 pixels high shows 20 units above zero.
        maxY = static_cast<float>(viewportHeight) / 18.0f;
        return;
    }
    if (series.empty()) {
        minY = 0;
        maxY = 1;
        // Without data a last frame outside 1..frameLimit falls back to the limit, so the empty
        // graph still has a usable width.
        if (maxX < 1 || maxX > frameLimit) maxX = frameLimit;
        return;
    }
    bool first = true;
    double lo = 0, hi = 0;
    for (glGraphSeries* s : series) {
        double a = 0, b = 0;
        if (fitAll) {
            s->ValueRange(0, s->count - 1, a, b);
        } else {
            s->ValueRange(static_cast<int>(minX), static_cast<int>(maxX), a, b);
        }
        // The first series sets the range instead of widening one that starts at 0: 5..9 and 7..12
        // give 5..12, not 0..12.
        lo = first ? a : std::min(lo, a);
        hi = first ? b : std::max(hi, b);
        first = false;
    }
    minY = static_cast<float>(lo);
    maxY = static_cast<float>(hi);
    // A flat range (one value, or no keys at all) would leave the projection
    // without height.
    if (!(maxY > minY)) {
        // A constant 3 becomes 2.5..3.5, which puts the line in the middle.
        minY -= 0.5f;
        maxY = minY + 1.0f;
    }
}

void glGraph::FitAll() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const bool saved = fitAll;
    fitAll = true;
    FitToData();
    fitAll = saved;
    // The padding has to be worked out after the fit, because it depends on the new range, and
    // before either limit moves, so that both sides get the same amount. A range of 0..200 over
    // 100 pixels gets 10 units on each side.
    const float pad = PixelsToUnits(5, 1);
    minY -= pad;
    maxY += pad;
}

void glGraph::FitVisible() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    const bool saved = fitAll;
    // Restricts the fit to values between the current minX and maxX; the caller's fitAll setting
    // is put back afterwards.
    fitAll = false;
    FitToData();
    fitAll = saved;
    const float pad = PixelsToUnits(5, 1);
    minY -= pad;
    maxY += pad;
}

// Takes graph units, so ApplyProjection must be in effect.
void glGraph::DrawVerticalLine(float frame, float y0, float y1) {
    // Through the middle of the pixel column, so the line is one column wide.
    frame += PixelsToUnits(0.5f, 0);
    glBegin(GL_LINES);
    glVertex2f(frame, y0);
    glVertex2f(frame, y1);
    glEnd();
}

void glGraph::DrawCursorLine() {
    if (static_cast<float>(cursorFrame) < minX) return;
    // In lane mode the area left of the plot holds the row names, which the line must not cross.
    if (laneMode && GraphToScreen(static_cast<float>(cursorFrame), 0) < static_cast<float>(rectX) + marginLeft) return;
    ApplyProjection();
    // This saves the drawing state but not the matrices: the graph's projection is still set when
    // the function returns.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
    glLineWidth(1);
    if (lightBackground) {
        Color(0.376f, 0.376f, 0.376f, 1);
    } else {
        Color(1, 1, 1, 1);
    }
    float frame = static_cast<float>(cursorFrame);
    // Frame 0 is moved one more pixel to the right, clear of the border at the plot's left edge.
    if (cursorFrame == 0) frame += PixelsToUnits(1, 0);
    DrawVerticalLine(frame, minY, maxY);
    glPopAttrib();
    // Records which frame's line is on the screen; a full Draw clears the overlay flag again.
    lastCursorFrame = cursorFrame;
    cursorOverlayDrawn = true;
}

void glGraph::Draw(glRenderer& renderer) {
    // The short path draws over the existing picture and erases nothing, so it depends on the
    // earlier contents still being there.
    if (!fullRedraw) {
        DrawCursorLine();
        return;
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    // Both pushes are undone at the end of the function. A return added in between would leave the
    // OpenGL stacks unbalanced.
    glPushMatrix();
    // Must be set before anything asks for the plot area, which shrinks by the title's height.
    if (titleBar && !filledBackground) marginTop = titleHeight;
    glObject2D::Draw(renderer);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    DrawAxisLetter();
    // The pending fit runs before the grid and series are drawn, because their projection, steps
    // and labels all read the view limits.
    if (autoFitPending) FitToData();
    DrawGridAndSeries(renderer);
    if (laneMode) {
        glEnable(GL_SCISSOR_TEST);
        // DrawGridAndSeries leaves clipping off, so it is set again here to keep the selection box
        // and the cursor out of the name column.
        glScissor(rectX + static_cast<int>(marginLeft), rectY, std::max(0, rectW - static_cast<int>(marginLeft)), rectH);
    }
    glEnable(GL_BLEND);
    DrawSelectionBox(renderer);
    if (cursorInline) {
        ApplyProjection();
        Color(1, 1, 1, 1);
        glLineWidth(1);
        float frame = static_cast<float>(cursorFrame);
        if (cursorFrame == 0) frame += PixelsToUnits(1, 0);
        const bool leftOfView = laneMode && frame < minX;
        if (!leftOfView) DrawVerticalLine(frame, minY, maxY);
    }
    glDisable(GL_SCISSOR_TEST);
    PixelProjection(viewportWidth, viewportHeight);
    glLabel& hover = HoverLabel();
    if (!laneMode && hover.visible) {
        float lx = hover.x + 8;
        // Pulls the text towards the middle so that it stays in view: 25 pixels up at the bottom
        // edge, 25 pixels down at the top edge, nothing halfway.
        const float ly = hover.y + (0.5f - hover.y / std::max(1, viewportHeight)) * 50;
        // In the right 15 percent the text moves to the left of the point by the name's width plus
        // 20: 10 characters of 8 pixels shift it by 100.
        if (hover.x > 0.85f * static_cast<float>(viewportWidth)) {
            int gw = 0, gh = 0;
            renderer.MeasureGlyph(gw, gh);
            lx -= static_cast<float>(hover.name.size() * static_cast<std::size_t>(gw) + 20);
        }
        Color(1, 1, 1, 1);
        renderer.DrawAtlasText(lx, ly, 0, 0.5f, 0, "%s", hover.name.c_str());
        renderer.DrawText(lx + 6, ly - 16, "%s", hover.text.c_str());
    }
    if (titleLabel.visible && !titleLabel.name.empty()) {
        glColor4fv(titleLabel.color);
        renderer.DrawText(static_cast<float>(viewportWidth) / 2 - static_cast<float>(titleLabel.name.size()) * 2,
                          static_cast<float>(viewportHeight) - 10, "%s", titleLabel.name.c_str());
    }
    if (showBorder) {
        const float w = static_cast<float>(viewportWidth), h = static_cast<float>(viewportHeight);
        glLineWidth(1);
        glBegin(GL_LINES);
        if (laneMode) {
            const float dark = 0.125f, light = 0.353f;
            const float shades[5] = {dark, light, light, light, dark};
            for (int i = 0; i < 5; ++i) {
                Color(shades[i], shades[i], shades[i], 1);
                // Five neighbouring columns form a raised divider. The half puts each line on a
                // pixel centre: with a margin of 100 they run from 100.5 down to 96.5.
                const float lx = marginLeft - static_cast<float>(i) + 0.5f;
                glVertex2f(lx, 0);
                glVertex2f(lx, h);
            }
            Color(dark, dark, dark, 1);
            glVertex2f(0, h - 0.5f);
            glVertex2f(w, h - 0.5f);
        } else {
            if (axisLetter == "X") {
                Color(0.125f, 0.125f, 0.125f, 1);
                glVertex2f(0, h - 0.5f);
                glVertex2f(w, h - 0.5f);
            }
            glColor4fv(border);
            glVertex2f(0, 0.5f);
            glVertex2f(w, 0.5f);
            glVertex2f(marginLeft - 0.5f, 0);
            glVertex2f(marginLeft - 0.5f, h);
        }
        glEnd();
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
    cursorOverlayDrawn = false;
}

void glGraph::DrawAxisLetter() {
    if (axisLetter.empty()) return;
    const float h = static_cast<float>(viewportHeight);
    struct P {
        float x, y;
    };
    std::vector<P> points;
    const char letter = axisLetter[0];
    if (letter == 'X') {
        // The heights scale with the viewport while the widths are fixed pixels. The points go
        // around the letter's contour, since the outline below joins them in this order.
        points = {{50, 0.8f * h},  {75, 0.5f * h},  {50, 0.2f * h},  {75, 0.2f * h},
                  {87.5f, 0.35f * h}, {100, 0.2f * h}, {125, 0.2f * h}, {100, 0.5f * h},
                  {125, 0.8f * h}, {100, 0.8f * h}, {87.5f, 0.65f * h}, {75, 0.8f * h}};
    } else if (letter == 'Y') {
        points = {{50, 0.8f * h},  {75, 0.5f * h},  {75, 0.2f * h},     {100, 0.2f * h}, {100, 0.5f * h},
                  {125, 0.8f * h}, {100, 0.8f * h}, {87.5f, 0.65f * h}, {75, 0.8f * h}};
    } else if (letter == 'Z') {
        points = {{50, 0.8f * h},         {50, 0.8f * h - 20}, {85, 0.8f * h - 20}, {50, 0.2f * h},
                  {125, 0.2f * h},        {125, 0.2f * h + 20}, {90, 0.2f * h + 20}, {125, 0.8f * h}};
    } else {
        return;
    }
    PixelProjection(viewportWidth, viewportHeight);
    glTranslatef(5, 0, 0);
    float grey[3] = {0.608f, 0.608f, 0.608f};
    const int channel = letter == 'X' ? 0 : letter == 'Y' ? 1 : 2;
    Color(grey[0], grey[1], grey[2], lightBackground ? 0.45f : 0.25f);
    glBegin(GL_LINE_LOOP);
    for (const P& p : points) glVertex2f(p.x, p.y);
    glEnd();
    // X is tinted red, Y green and Z blue, by raising that channel from 0.608 to 0.808.
    grey[channel] += 0.2f;
    Color(grey[0], grey[1], grey[2], lightBackground ? 0.25f : 0.05f);
    // Quads take the same points four at a time: 12 for X, 8 for Z. Y has 9, and OpenGL ignores
    // the last one here, though the outline uses it.
    glBegin(GL_QUADS);
    for (const P& p : points) glVertex2f(p.x, p.y);
    glEnd();
    glLoadIdentity();
}

void glGraph::DrawGridAndSeries(glRenderer& renderer) {
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LINE_SMOOTH);
    float px0, py0, px1, py1;
    PlotArea(px0, py0, px1, py1);
    const float vw = static_cast<float>(viewportWidth);
    // Captions, in pixels.
    PixelProjection(viewportWidth, viewportHeight);
    Color(0.569f, 0.569f, 0.569f, 1);
    if (showXCaption) renderer.DrawText(vw / 2 - 50, py0 - 22, "%s", xCaption.c_str());
    if (showYCaption && !laneMode) renderer.DrawText(vw / 2 - 50, py1 - 20, "%s", yCaption.c_str());

    // Clips to the plot area from here on. The x caption lies below that area, so it had to be
    // drawn first. Scissor rectangles are in window pixels and are not affected by the projection
    // changes that follow.
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<int>(px0), static_cast<int>(py0), std::max(0, static_cast<int>(px1 - px0)),
              std::max(0, static_cast<int>(py1 - py0)));
    const int step = ChooseTickStep(tickFamily, static_cast<int>(maxX - minX), static_cast<int>(px1 - px0 - 3));

    if (showRangeLabels && !laneMode) {
        Color(0.490f, 0.490f, 0.490f, 0.412f);
        renderer.DrawText(px0 + 2, py0 + 5, "%2.2f", minY);
        renderer.DrawText(px0 + 2, py1 - 12, "%2.2f", maxY);
    }
    // Frame labels every g frames, never overlapping.
    const int digit = renderer.DigitAdvance();
    // The fallback of 9 matters: with a glyph width of 0 FrameLabelStep would skip its overlap
    // check.
    const float g = FrameLabelStep(UnitsToPixels(1, 0), minX, maxX, digit > 0 ? digit : 9);
    if (showFrameLabels && g > 0) {
        Color(1, 1, 1, 1);
        int n = 0;
        // Counting starts at 0, not at minX, so labels stay on multiples of the step while the
        // view scrolls. With step 75 and a view of 100..200 only 150 is shown. The cap also counts
        // skipped labels and ends the loop if the step is tiny against the range.
        for (float f = 0; f <= maxX && n < 10000; f += g, ++n) {
            if (f < minX) continue;
            renderer.DrawText(GraphToScreen(f, 0) - 5, py0 + 4, "%s", FrameLabelText(f, g).c_str());
        }
        n = 0;
        for (float f = -g; f >= minX && n < 10000; f -= g, ++n)
            renderer.DrawText(GraphToScreen(f, 0) - 5, py0 - 10, "%s", FrameLabelText(f, g).c_str());
    }
    // Grid.
    ApplyProjection();
    glEnable(GL_LINE_STIPPLE);
    // Each pattern bit covers 3 pixels, giving dashes of 3 on and 3 off.
    glLineStipple(3, 0xAAAA);
    Color(0.251f, 0.251f, 0.251f, 1);
    glLineWidth(1);
    glBegin(GL_LINES);
    // Grid lines stand on positive multiples of their own step, which is chosen separately from
    // the label step, so the two need not coincide.
    for (int f = step; f <= maxX && step > 0; f += step) {
        glVertex2f(static_cast<float>(f), minY);
        glVertex2f(static_cast<float>(f), maxY);
    }
    glEnd();
    glDisable(GL_LINE_STIPPLE);

    // Curves or lanes.
    const float ppf = PixelsPerFrame();
    if (!laneMode && ppf <= keyBoxThreshold) glEnable(GL_LINE_SMOOTH);
    // When frames are narrower than a pixel, samples are taken about 2 pixels apart to limit the
    // work: at 0.25 pixels per frame every 8th frame is used. Values in between are not drawn.
    const int u = ppf >= 1 ? 1 : std::max(1, static_cast<int>(2 / ppf));
    // Each segment runs from a - u to a, so the loop starts one stride in: minX 10 with stride 8
    // begins at 18 and draws 10..18 first. The last segment may pass the end, where the scissor
    // cuts it.
    const int start = static_cast<int>(minX + 0.5f) + u;
    const int end = static_cast<int>(maxX + 0.5f);
    const std::size_t stride = laneMode ? 3 : 1;
    int row = 0;
    for (std::size_t index = 0; index < series.size(); index += stride, ++row) {
        glGraphSeries* s = series[index];
        const float lineY = laneMode ? LaneLineY(row) : 0;
        auto drawSegments = [&](bool ticksOnly) {
            glBegin(GL_LINES);
            for (int a = start; a - u < end; a += u) {
                // Both ends need a value, which leaves a gap in the line where the data has one.
                if (!s->HasValue(a - u) || !s->HasValue(a)) continue;
                const float v0 = static_cast<float>(s->Value(a - u)), v1 = static_cast<float>(s->Value(a));
                if (laneMode) {
                    // Leaves the row line open where the white tick will stand. The difference is
                    // signed: a step from 0 to 150 opens the line, a fall from 150 to 0 does not.
                    if (v1 - v0 > 100) continue;
                    glVertex2f(static_cast<float>(a - u), lineY);
                    glVertex2f(static_cast<float>(a), lineY);
                } else if (!ticksOnly) {
                    glVertex2f(static_cast<float>(s->X(a - u)), v0);
                    glVertex2f(static_cast<float>(s->X(a)), v1);
                }
            }
            glEnd();
        };
        // The wide translucent pass comes first so that the normal line lies on top of it as a
        // halo's core.
        if (s->highlighted && !laneMode) {
            glLineWidth(lightBackground ? 5.0f : 7.0f);
            Color(s->color[0], s->color[1], s->color[2], 0.3f);
            drawSegments(false);
        }
        glLineWidth(laneMode ? 2.0f : 1.3f);
        // Selection takes precedence over highlighting, which in turn replaces the series' own
        // colour.
        if (s->selected) {
            Color(1, 1, 0, 1);
            glLineWidth(2);
        } else if (s->highlighted) {
            if (laneMode) {
                Color(0.3f, 1, 0.3f, 1);
            } else if (lightBackground) {
                Color(0, 0, 0, 0.6f);
            } else {
                Color(1, 1, 1, 0.6f);
            }
        } else if (laneMode) {
            Color(0.2f, 0.8f, 0.2f, 0.8f);
        } else {
            glColor4fv(s->color);
        }
        drawSegments(false);
        if (laneMode) {
            // A rise of more than 100 is a white tick across the row line.
            const float tick = PixelsToUnits(3, 1);
            Color(1, 1, 1, 1);
            glBegin(GL_LINES);
            for (int a = start; a - u < end; a += u) {
                if (!s->HasValue(a - u) || !s->HasValue(a)) continue;
                if (s->Value(a) - s->Value(a - u) > 100) {
                    glVertex2f(static_cast<float>(a), lineY - tick);
                    glVertex2f(static_cast<float>(a), lineY + tick);
                }
            }
            glEnd();
        }
        if (!laneMode && ppf > keyBoxThreshold) {
            // A box is a fifth of the frame spacing wide: at 40 pixels per frame, 8 pixels.
            // Converting the half size separately for each axis keeps it square on the screen
            // although the units differ.
            const float half = ppf / 10;
            const float hx = PixelsToUnits(half, 0), hy = PixelsToUnits(half, 1);
            for (int a = std::max(0, static_cast<int>(minX)); a <= end && a < s->count; ++a) {
                if (!s->HasValue(a)) continue;
                const float cx = static_cast<float>(s->X(a)), cy = static_cast<float>(s->Value(a));
                if (a == s->hoverIndex) {
                    Color(0.98f, 0.98f, 0, 0.61f);
                } else {
                    glColor4fv(s->color);
                }
                glBegin(GL_QUADS);
                glVertex2f(cx - hx, cy - hy);
                glVertex2f(cx + hx, cy - hy);
                glVertex2f(cx + hx, cy + hy);
                glVertex2f(cx - hx, cy + hy);
                glEnd();
                Color(1, 1, 1, 1);
                // OpenGL does not allow the point size to change between glBegin and glEnd, so the
                // box and the dot of each key need separate blocks.
                glPointSize(2);
                glBegin(GL_POINTS);
                glVertex2f(cx, cy);
                glEnd();
            }
        }
        // The frame is checked again because the nearest-frame pick in lane mode or a later edit
        // can leave the index on a frame without a value.
        if (!laneMode && s->hoverIndex >= 0 && s->HasValue(s->hoverIndex)) {
            const float cx = static_cast<float>(s->X(s->hoverIndex)), cy = static_cast<float>(s->Value(s->hoverIndex));
            const float rx = PixelsToUnits(3, 0), ry = PixelsToUnits(2, 1);
            if (lightBackground) {
                Color(0, 0, 0, 0.7f);
            } else {
                Color(1, 1, 1, 0.7f);
            }
            glBegin(GL_TRIANGLE_FAN);
            glVertex2f(cx, cy);
            // Runs to 16 inclusive so that the last rim point repeats the first and closes the
            // fan.
            for (int k = 0; k <= 16; ++k) {
                const float t = static_cast<float>(k) * 2 * 3.14159265f / 16;
                glVertex2f(cx + rx * std::cos(t), cy + ry * std::sin(t));
            }
            glEnd();
        }
        if (showSeriesNames) {
            glColor4fv(s->color);
            // The graph's projection is still active, so this position is in graph units, unlike
            // the captions and frame labels above.
            renderer.DrawText(ScreenToGraph(px0 + 4, 0), static_cast<float>(index) + 0.6f, "%s", s->name.c_str());
        }
    }
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_SCISSOR_TEST);

    if (laneMode) {
        glEnable(GL_SCISSOR_TEST);
        // The name column stops 3 pixels short of the margin, leaving room for the divider that
        // Draw adds.
        glScissor(rectX, rectY, std::max(0, static_cast<int>(marginLeft) - 3), rectH);
        PixelProjection(viewportWidth, viewportHeight);
        Color(0.25f, 0.25f, 0.25f, 1);
        glBegin(GL_QUADS);
        glVertex2f(0, 0);
        glVertex2f(marginLeft, 0);
        glVertex2f(marginLeft, static_cast<float>(viewportHeight));
        glVertex2f(0, static_cast<float>(viewportHeight));
        glEnd();
        int r = 0;
        for (std::size_t index = 0; index < series.size(); index += 3, ++r) {
            glGraphSeries* s = series[index];
            // The row's height is in graph units, but the column is drawn in pixels, so it is
            // converted to stay level with its lane.
            const float lineY = GraphToScreen(LaneLineY(r), 1);
            if (s->selected) {
                Color(1, 1, 0, 0.8f);
            } else if (s->highlighted) {
                Color(0.9f, 0.9f, 0.9f, 1);
            } else {
                Color(0.8f, 0.8f, 0.8f, 0.8f);
            }
            renderer.DrawText(5, lineY - 4, "%s", s->name.c_str());
        }
        if (series.empty()) {
            Color(0.8f, 0.8f, 0.8f, 0.8f);
            renderer.DrawText(5, GraphToScreen(LaneLineY(0), 1) - 4, "%s", "No Markers Selected");
        }
        glDisable(GL_SCISSOR_TEST);
    }
}

void glGraph::DrawSelectionBox(glRenderer& renderer) {
    // A right edge above 0 is what marks a box as present; SetSelectionBox keeps the left edge at
    // 0 or more.
    if (!(selMaxX > 0)) return;
    ApplyProjection();
    Color(0.306f, 0.541f, 0.725f, 0.051f);
    glBegin(GL_QUADS);
    glVertex2f(selMinX, selMinY);
    glVertex2f(selMaxX, selMinY);
    glVertex2f(selMaxX, selMaxY);
    glVertex2f(selMinX, selMaxY);
    glEnd();
    const float edge[3] = {lightBackground ? 0.137f : 0.275f, lightBackground ? 0.353f : 0.706f,
                           lightBackground ? 0.451f : 0.902f};
    glColor4f(edge[0], edge[1], edge[2], 0.8f);
    glLineWidth(1);
    DrawVerticalLine(selMinX, selMinY, selMaxY);
    DrawVerticalLine(selMaxX, selMinY, selMaxY);
    // Returns with the graph's projection set, while the path below ends in pixels, so the caller
    // must choose its projection anew.
    if (!showHandles) return;
    PixelProjection(viewportWidth, viewportHeight);
    // The handles are built in pixels to keep their size at any zoom. Their base is held at the
    // view's lower limit, which may have moved since the box was set.
    const float bottom = GraphToScreen(std::max(selMinY, minY), 1);
    const float ends[2] = {GraphToScreen(selMinX, 0), GraphToScreen(selMaxX, 0)};
    const bool grabbed[2] = {leftHandleGrabbed, rightHandleGrabbed};
    for (int k = 0; k < 2; ++k) {
        const float cx = ends[k];
        // A pentagon with its tip on the box's edge, 12 pixels wide and 12 high.
        const float pts[5][2] = {{cx, bottom}, {cx + 6, bottom + 6}, {cx + 6, bottom + 12}, {cx - 6, bottom + 12},
                                 {cx - 6, bottom + 6}};
        if (grabbed[k]) {
            Color(1, 1, 0, 0.8f);
        } else {
            Color(edge[0], edge[1] + 0.1f, edge[2] + 0.1f, 0.8f);
        }
        glBegin(GL_POLYGON);
        for (const auto& p : pts) glVertex2f(p[0], p[1]);
        glEnd();
        Color(edge[0] + 0.2f, edge[1] + 0.3f, edge[2] + 0.3f, 0.9f);
        glBegin(GL_LINE_LOOP);
        for (const auto& p : pts) glVertex2f(p[0], p[1]);
        glEnd();
        renderer.DrawText(cx + 8, bottom + 4, "%3.0f", static_cast<double>(k == 0 ? selMinX : selMaxX));
    }
}
