#pragma once

// The graph panel of the graph editor windows and the series it plots.
//
// glGraph is a 2D panel object of glRenderer that plots series against
// frames: in curve mode the values as curves with a grid, frame labels, key
// boxes at high zoom, the selection box with grab handles, the cursor line
// and a hover readout; in lane mode one row per marker (three consecutive
// series per marker), a bar where the marker has data and the names in a
// column on the left.
//
// Threads: GUI thread. The panel's lock guards its series list and view
// against a render: FitToData takes it, and the window holds it while it
// copies the shared view into the panel and renders.

#include "mocapcore/UID.h"
#include "ui/timeline/glRenderer.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MoCapCore {
class Vector3fChannel;
}

// One plotted quantity; the panel keeps pointers to series it does not own.
class glGraphSeries {
public:
    // Value() of a sample without a value.
    static constexpr double kNoValue = 999999.9999;

    glGraphSeries() = default;
    virtual ~glGraphSeries() = default;
    glGraphSeries(const glGraphSeries&) = delete;
    glGraphSeries& operator=(const glGraphSeries&) = delete;

    virtual double X(int i) const = 0;
    // kNoValue outside 0..count-1 and where a sample has no value.
    virtual double Value(int i) const = 0;
    // Minimum and maximum over the samples first..last; false when none has a value.
    virtual bool ValueRange(int first, int last, double& min, double& max) const = 0;
    virtual void SetValue(int i, double value) = 0;
    virtual void OffsetValues(int first, int last, double delta) = 0;
    bool HasValue(int i) const { return Value(i) != kNoValue; }

    int count = 0;
    std::string name;
    MoCapCore::UID node;
    bool selected = false;
    int hoverIndex = -1;
    float color[4] = {1, 1, 1, 1};
    bool highlighted = false;
    bool indexAsX = false;
};

// Arrays of numbers, referred to or copied.
class glGraphDoubleSeries : public glGraphSeries {
public:
    void SetData(const double* xs, const double* values, int n, bool copy);
    double X(int i) const override;
    double Value(int i) const override;
    bool ValueRange(int first, int last, double& min, double& max) const override;
    void SetValue(int i, double value) override;
    void OffsetValues(int first, int last, double delta) override;

private:
    const double* mXs = nullptr;
    double* mValues = nullptr;
    std::vector<double> mOwnXs, mOwnValues;
};

// One component (0 x, 1 y, 2 z) of a position channel; the sample index is
// the frame. It covers every frame from 0 to the channel's last key.
class glGraphChannelSeries : public glGraphSeries {
public:
    void SetChannel(MoCapCore::Vector3fChannel* channel, int component);
    MoCapCore::Vector3fChannel* Channel() const { return mChannel; }
    int Component() const { return mComponent; }

    double X(int i) const override { return i; }
    double Value(int i) const override;
    bool ValueRange(int first, int last, double& min, double& max) const override;
    // Sets the component of the key at frame i (undo item inside a channel
    // batch with an undo group open); frames without a key are left alone.
    void SetValue(int i, double value) override;
    // Adds delta to the component of every key from frame first to last;
    // nothing when delta is 0 or frame first holds no key.
    void OffsetValues(int first, int last, double delta) override;

private:
    MoCapCore::Vector3fChannel* mChannel = nullptr;
    int mComponent = 0;
};

class glGraph : public glObject2D {
public:
    // The wanted frame step of the grid and of the time ruler for span frames
    // over pixels (family 0..3).
    static int ChooseTickStep(int family, int span, int pixels);
    // The frames between two frame labels of the ruler, at pixelsPerFrame,
    // for frames minX..maxX: 15 x 5^k frames at least 26 pixels apart, and
    // wide enough that the widest label (glyphWidth pixels a character) and a
    // gap fit between two labels.
    static float FrameLabelStep(float pixelsPerFrame, float minX, float maxX, int glyphWidth);
    // The text of a frame label at that step.
    static std::string FrameLabelText(float frame, float step);

    glGraph();
    ~glGraph() override;

    // ---- coordinates (axis 0 frames, 1 values) ----
    float PixelsToUnits(float pixels, int axis) const;
    float UnitsToPixels(float units, int axis) const;
    float ScreenToGraph(float pixel, int axis) const;
    float GraphToScreen(float value, int axis) const;
    void ApplyProjection() const;
    // The plot area in viewport pixels (the panel less its margins).
    void PlotArea(float& x0, float& y0, float& x1, float& y1) const;
    float PixelsPerFrame() const { return UnitsToPixels(1.0f, 0); }

    // ---- selection and picking (window pixels, y up) ----
    void SetSelectionBox(float x0, float y0, float x1, float y1);
    void ClearSelectionBox() { selMinX = selMinY = selMaxX = selMaxY = 0; }
    bool HasSelectionBox() const { return selMaxX > 0 || selMinX > 0; }
    glGraphSeries* SeriesNear(float px, float py);
    // The hit series' node and new selected flag, when something was hit.
    bool SelectSeriesAt(float px, float py, bool toggle, MoCapCore::UID& node, bool& selectedOut);
    void ClearSeriesSelection();
    void ClearHover();

    // ---- fitting (under the lock) ----
    void FitToData();
    void FitAll();
    void FitVisible();

    // ---- drawing ----
    void Draw(glRenderer& renderer) override;
    void GetRect(float& x0, float& y0, float& x1, float& y1) const override;
    int OnButtonDown(int flags, int x, int y) override;
    int OnMouseMove(int flags, int x, int y) override;
    int OnButtonUp(int flags, int x, int y) override;
    // The cursor line at cursorFrame over the value range (the window draws it
    // over the kept full render).
    void DrawCursorLine();

    std::recursive_mutex& Lock() { return mLock; }

    std::vector<glGraphSeries*> series;
    std::vector<std::unique_ptr<glLabel>> labels;  // labels[0]: the hover label
    glLabel titleLabel;
    glLabel& HoverLabel() { return *labels.front(); }

    std::string panelName = "Graph Panel";
    std::string axisLetter;
    std::string xCaption = "Yaw (Real)";
    std::string yCaption = "Yaw (In-Game)";

    bool showXCaption = true;
    bool showYCaption = true;
    bool showFrameLabels = true;
    bool showRangeLabels = true;
    bool showSeriesNames = false;
    bool laneMode = false;
    bool showHandles = false;
    bool showHover = true;
    bool showBorder = false;
    bool lightBackground = false;
    bool fitAll = false;
    bool leftHandleGrabbed = false;
    bool rightHandleGrabbed = false;
    int editMode = 0;  // 1 Draw Keys, 2 Move Keys
    float keyBoxThreshold = 8.0f;
    float marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
    float minX = 0, minY = 0, maxX = 200, maxY = 1;
    float selMinX = 0, selMinY = 0, selMaxX = 0, selMaxY = 0;
    int cursorFrame = 0;
    int lastCursorFrame = -1;
    float frameLimit = 200;
    int tickFamily = 1;
    int rowHeight = 12;
    float laneScroll = 0;
    bool fullRedraw = true;
    bool cursorOverlayDrawn = false;
    bool cursorInline = true;
    bool autoFitPending = true;

    // Press and current points of the last button event (panel pixels, y up).
    int pressX = 0, pressY = 0, mouseX = 0, mouseY = 0;

    // The line of lane row r in value units.
    float LaneLineY(int row) const;

private:
    void DrawGridAndSeries(glRenderer& renderer);
    void DrawSelectionBox(glRenderer& renderer);
    void DrawAxisLetter();
    void DrawVerticalLine(float frame, float y0, float y1);
    float PickTolerancePixels() const;

    std::recursive_mutex mLock;
};
