/*
 * Checks how a grid of camera images is laid out in a window: column choice, caption height, cell
 * rectangles, hit testing and fit scale. The Grid helper puts the inputs in, runs UpdateLayout and
 * hands back a grid ready to query. A changed view count, window size or spacing marks the layout
 * dirty until UpdateLayout succeeds, whereas zoom and pan act on the queries without a new layout.
 * The later tests go through the core, which fills in the grid from its cameras and display
 * settings before answering.
 */
#include "app/cameras/cCameraViewGrid.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "tests/app/AppTestCameras.h"
#include "tests/app/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Built during static initialisation, so it exists before main starts the first test.
const TarvexTest::AppTestEnvironment kEnvironment;

cCameraViewGrid Grid(int views, int imageWidth, int imageHeight, int windowWidth, int windowHeight,
                     int spacing = 0, double zoom = 1.0) {
    cCameraViewGrid grid;
    grid.SetViewCount(views);
    grid.SetImageSize(imageWidth, imageHeight);
    grid.SetWindowSize(windowWidth, windowHeight);
    grid.SetSpacing(spacing);
    // The zoom has to be set before UpdateLayout, because the caption height depends on it and the
    // layout height includes the captions.
    grid.zoom = zoom;
    grid.UpdateLayout();
    return grid;
}

// The last two fields are the expected result. The name becomes part of the test name, so it must
// be unique and hold only letters, digits and underscores.
struct ShapeCase {
    const char* name;
    int views, imageWidth, imageHeight, windowWidth, windowHeight;
    int columns, rows;
};

class GridShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(GridShape, ChoosesTheColumnsThatCoverMostOfTheWindow) {
    const ShapeCase& c = GetParam();
    const cCameraViewGrid grid = Grid(c.views, c.imageWidth, c.imageHeight, c.windowWidth, c.windowHeight);
    EXPECT_FALSE(grid.Dirty());
    EXPECT_EQ(grid.Columns(), c.columns);
    EXPECT_EQ(grid.Rows(), c.rows);
    // Grid was called with spacing 0, so the layout is just the cells, each with one caption band.
    EXPECT_EQ(grid.LayoutWidth(), c.columns * c.imageWidth);
    EXPECT_EQ(grid.LayoutHeight(), c.rows * (c.imageHeight + grid.CaptionHeight()));
}

// With captions of 28, eight 640 x 480 views in 1600 x 600 need 2560 x 1016 in four columns, which
// scales by 0.59. Three columns need 1920 x 1524 and scale by only 0.39, five need 3200 x 1016 and
// scale by 0.5, so four win.
INSTANTIATE_TEST_SUITE_P(
    Windows, GridShape,
    ::testing::Values(ShapeCase{"OneCameraWide", 1, 640, 480, 1600, 300, 1, 1},
                      ShapeCase{"OneCameraTall", 1, 640, 480, 300, 1600, 1, 1},
                      ShapeCase{"EightInAWideWindow", 8, 640, 480, 1600, 600, 4, 2},
                      ShapeCase{"ThreeShrunkToTheWidth", 3, 640, 480, 1000, 300, 3, 1},
                      ShapeCase{"FourInASquare", 4, 640, 480, 800, 800, 2, 2},
                      ShapeCase{"TwoInATallWindow", 2, 400, 400, 100, 10000, 1, 2}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

struct CaptionCase {
    int imageWidth;
    double zoom;
    int caption, radius;
};

TEST(cCameraViewGrid, CaptionBandsShrinkInGridUnitsAsTheZoomGrows) {
    // Caption heights are in grid units, and the zoom turns them into pixels: 48 * 0.5 = 24, 28 *
    // 1 = 28 and 15 * 2 = 30, so the band on screen changes far less than the images. At tiny
    // zooms the height levels off, at 76 for zoom 0.01. In these cases the radius is a fifth of
    // the caption, rounded down: 48 gives 9.
    for (const CaptionCase& c : {CaptionCase{640, 0.5, 48, 9}, CaptionCase{640, 1.0, 28, 5},
                                 CaptionCase{640, 2.0, 15, 3}, CaptionCase{640, 0.01, 76, 15},
                                 // Wider than 832: 40 and 8, scaled with a = 0.5.
                                 CaptionCase{1280, 1.0, 32, 6}, CaptionCase{1280, 0.05, 126, 25}}) {
        const cCameraViewGrid grid = Grid(2, c.imageWidth, 480, 1000, 1000, 0, c.zoom);
        EXPECT_EQ(grid.CaptionHeight(), c.caption) << c.imageWidth << " at " << c.zoom;
        EXPECT_EQ(grid.CaptionCornerRadius(), c.radius) << c.imageWidth << " at " << c.zoom;
        EXPECT_EQ(grid.FooterHeight(), 0);
    }
}

TEST(cCameraViewGrid, OnlyRealChangesReLayTheGrid) {
    cCameraViewGrid grid = Grid(8, 640, 480, 1600, 600, 12);
    const double fit = grid.FitScale();
    EXPECT_NEAR(fit, 600.0 / (2 * (480 + 28) + 12 + 9), 1e-6);  // the height limits it (single-precision margin)
    // Assigning the zoom does not mark the grid dirty. UpdateLayout then keeps the old layout and
    // fit, although CaptionHeight already answers for the new zoom.
    grid.zoom = 0.5;
    grid.UpdateLayout();
    EXPECT_EQ(grid.CaptionHeight(), 48);
    EXPECT_EQ(grid.LayoutHeight(), 2 * (480 + 28) + 12);  // kept from zoom 1
    EXPECT_EQ(grid.FitScale(), fit);
    // Setting the spacing it already has is no change, and the pan only moves the finished layout.
    grid.SetSpacing(12);
    grid.SetPan(40, 40);
    EXPECT_FALSE(grid.Dirty());
    grid.SetSpacing(20);
    EXPECT_TRUE(grid.Dirty());
    grid.UpdateLayout();
    // The new spacing forces a real layout, which now takes in the caption of zoom 0.5: 2 * 528 +
    // 20 = 1076.
    EXPECT_EQ(grid.LayoutHeight(), 2 * (480 + 48) + 20);
    EXPECT_NE(grid.FitScale(), fit);

    // No views, or no window: nothing changes, and the grid stays dirty.
    grid.SetViewCount(0);
    grid.UpdateLayout();
    EXPECT_TRUE(grid.Dirty());
    EXPECT_EQ(grid.Columns(), 4);
    // A valid view count again, so that the zero window width alone blocks the layout.
    grid.SetViewCount(3);
    grid.SetWindowSize(0, 600);
    grid.UpdateLayout();
    EXPECT_TRUE(grid.Dirty());
    EXPECT_EQ(grid.Columns(), 4);
}

TEST(cCameraViewGrid, CellsSitInRowsBelowTheirCaptionsAndLandOnWholePixelsAtZoomOne) {
    cCameraViewGrid grid = Grid(5, 640, 480, 1601, 1001, 12);
    ASSERT_EQ(grid.Columns(), 3);
    const int caption = grid.CaptionHeight();
    double l, t, r, b;
    // Cells are numbered row by row: 4 % 3 = 1 is the column and 4 / 3 = 1 the row. The left edge
    // is one image plus one gap, 640 + 12 = 652. The top lies below two captions, one image and
    // one gap.
    grid.CellBounds(4, l, t, r, b);  // column 1, row 1
    EXPECT_EQ(l, 652);
    EXPECT_EQ(t, 2 * caption + 480 + 12);
    EXPECT_EQ(r, 652 + 640);
    EXPECT_EQ(b, t + 480);

    grid.SetPan(0.75, -0.25);
    grid.CellRect(4, l, t, r, b);
    // At zoom 1 the window centre plus pan is truncated before the layout is centred on it: 801.25
    // becomes 801, and 801 - 972 + 652 = 481. Without this step the image would start at a
    // fraction of a pixel.
    EXPECT_EQ(l, std::trunc(800.5 + 0.75) - grid.LayoutWidth() / 2 + 652);
    EXPECT_EQ(t, std::trunc(500.5 - 0.25) - grid.LayoutHeight() / 2 + 2 * caption + 492);
    EXPECT_EQ(l, std::floor(l));
    EXPECT_EQ(t, std::floor(t));
    EXPECT_EQ(r - l, 640);

    // At another zoom the corner is not snapped.
    grid.zoom = 0.5;
    grid.UpdateLayout();
    grid.CellRect(0, l, t, r, b);
    // The layout is still 1944 wide, as a zoom change does not lay it out again: 801.25 - 972 *
    // 0.5 = 315.25, fraction kept. The caption in the next check is the one for zoom 0.5.
    EXPECT_DOUBLE_EQ(l, 800.5 + 0.75 - (grid.LayoutWidth() / 2) * 0.5);
    EXPECT_DOUBLE_EQ(t, 500.5 - 0.25 - (grid.LayoutHeight() / 2) * 0.5 + grid.CaptionHeight() * 0.5);
    EXPECT_DOUBLE_EQ(r - l, 320);
}

// The hit test is strict on all four edges and uses the unsnapped corner.
TEST(cCameraViewGrid, HitTestFindsOnlyPointsStrictlyInsideAnImage) {
    cCameraViewGrid grid = Grid(2, 640, 480, 1400, 700, 12);
    ASSERT_EQ(grid.Columns(), 2);
    grid.SetPan(0.5, 0.5);
    // Half a pixel of pan puts the first image's corner at 700.5 - 646 = 54.5 and 350.5 - 254 + 28
    // = 124.5, so no whole-pixel probe can fall exactly on an edge.
    double corner_x = 700 + 0.5 - grid.LayoutWidth() / 2;
    double corner_y = 350 + 0.5 - grid.LayoutHeight() / 2 + grid.CaptionHeight();
    int cell = -7;
    float u = -1, v = -1;
    struct Probe {
        double x, y;
        int cell;
    };
    for (const Probe& p : {Probe{corner_x + 1, corner_y + 1, 0}, Probe{corner_x + 639, corner_y + 479, 0},
                           Probe{corner_x + 652 + 320, corner_y + 240, 1},
                           Probe{corner_x - 0.5 + 640 + 6, corner_y + 100, -1},  // the spacing
                           Probe{corner_x + 100, corner_y - 3, -1},               // the caption band
                           Probe{corner_x + 100, corner_y + 481, -1}}) {
        // HitTest takes whole pixels, so the expected u and v below are worked out from the
        // truncated position: the first probe, 55.5, becomes 55 and lies 0.5 inside the image.
        const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
        const bool hit = grid.HitTest(x, y, cell, u, v);
        EXPECT_EQ(hit, p.cell >= 0) << x << ", " << y;
        if (!hit || p.cell < 0) continue;
        EXPECT_EQ(cell, p.cell);
        const double left = corner_x + p.cell * 652;
        EXPECT_FLOAT_EQ(u, static_cast<float>((x - left) / 640));
        EXPECT_FLOAT_EQ(v, static_cast<float>((y - corner_y) / 480));
        float u2, v2;
        // Given the cell, this must return exactly the same floats as the hit test, hence the
        // comparison without tolerance.
        grid.ToCellCoordinates(x, y, p.cell, u2, v2);
        EXPECT_EQ(u2, u);
        EXPECT_EQ(v2, v);
    }
    // A point on the left edge: with the pan of a whole pixel the edge is a
    // whole pixel, and the strict test leaves it out.
    grid.SetPan(0, 0);
    // The edge is now at 700 - 646 = 54, so 54 misses and 55 hits. corner_y still has the old pan,
    // which does not matter 50 pixels down.
    corner_x = 700 - grid.LayoutWidth() / 2;
    EXPECT_FALSE(grid.HitTest(static_cast<int>(corner_x), static_cast<int>(corner_y + 50), cell, u, v));
    EXPECT_TRUE(grid.HitTest(static_cast<int>(corner_x) + 1, static_cast<int>(corner_y + 50), cell, u, v));
    grid.SetViewCount(0);
    EXPECT_FALSE(grid.HitTest(700, 350, cell, u, v));
}

TEST(cCameraViewGrid, ImageFitScaleKeepsTheAspect) {
    const cCameraViewGrid grid = Grid(1, 640, 480, 100, 100);
    // The scale is the smaller of the width and height ratios to the grid's 640 x 480 image, not
    // to the window: 1280 x 720 gives min(0.5, 0.67), and 480 x 480 gives min(1.33, 1).
    EXPECT_DOUBLE_EQ(grid.ImageFitScale(320, 240), 2.0);
    EXPECT_DOUBLE_EQ(grid.ImageFitScale(1280, 720), 0.5);  // width-limited
    EXPECT_DOUBLE_EQ(grid.ImageFitScale(480, 480), 1.0);   // height-limited
}

TEST(cCameraViewGrid, ZoomIsKeptWithinAFiniteRange) {
    EXPECT_EQ(cCameraViewGrid::ClampZoom(1e300), cCameraViewGrid::kMaxZoom);
    EXPECT_EQ(cCameraViewGrid::ClampZoom(0.0), cCameraViewGrid::kMinZoom);
    EXPECT_EQ(cCameraViewGrid::ClampZoom(-3.0), cCameraViewGrid::kMinZoom);
    // NaN compares false with both limits, so it needs an answer of its own: the neutral zoom 1.
    EXPECT_EQ(cCameraViewGrid::ClampZoom(std::nan("")), 1.0);
    EXPECT_EQ(cCameraViewGrid::ClampZoom(2.5), 2.5);
}

class CameraGridCore : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the camera manager is built before the core and
    // outlives it.
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    cCameraViewGrid grid;

    // Serials count up from 100, so they differ within one call, but a second call in the same
    // test would repeat them.
    void AddCameras(int count, int width, int height) {
        for (int i = 0; i < count; ++i)
            core->AddCamera(new TrackerCamera(*core, new TarvexTest::AppTestCamera(100 + i, 11, true, width, height)),
                            true);
        core->UpdateMaxCameraResolution();
    }
};

TEST_F(CameraGridCore, WithoutCamerasOrWindowTheAnswersAreNeutral) {
    EXPECT_EQ(core->CameraGridFitScale(grid, 800, 600), 1.0f);
    EXPECT_EQ(core->CameraGridCellRect(grid, 800, 600, 0, 1.0f), (std::array<float, 4>{0, 0, 0, 0}));
    AddCameras(2, 640, 480);
    // With cameras present, only the window can cause the neutral answer: a side of 9 pixels is
    // too small, whether width or height.
    EXPECT_EQ(core->CameraGridFitScale(grid, 9, 600), 1.0f);
    EXPECT_EQ(core->CameraGridCellRect(grid, 800, 9, 0, 1.0f), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(CameraGridCore, SmallCamerasGetMinimumCellsAndTheGridFitsAfterSettling) {
    AddCameras(4, 320, 240);
    core->DisplaySettings().PaneGap = 10.7;
    const float fit = core->CameraGridFitScale(grid, 1000, 800);
    EXPECT_EQ(grid.ImageWidth(), 355);
    EXPECT_EQ(grid.ImageHeight(), 288);
    EXPECT_EQ(grid.Spacing(), 10);
    EXPECT_EQ(grid.ViewCount(), 4);
    // 2 x 2 cells of 355 x (288 + 34) with 10 between them; the height limits.
    ASSERT_EQ(grid.Columns(), 2);
    EXPECT_EQ(grid.LayoutWidth(), 720);
    EXPECT_EQ(grid.LayoutHeight(), 654);
    // The height gives 800 / 663 = 1.207, while the width would allow nearly 1000 / 720 = 1.39, so
    // the smaller one counts.
    EXPECT_NEAR(fit, 800.0 / (654 + 9), 1e-5);

    const std::array<float, 4> rect = core->CameraGridCellRect(grid, 1000, 800, 3, 1.0f);
    ASSERT_EQ(grid.Columns(), 2);
    // The rectangle is relative to the window centre: cell 3 is in column 1, so its left edge is
    // 365 - 360 = 5.
    EXPECT_EQ(rect[0], 355 + 10 - grid.LayoutWidth() / 2);
    EXPECT_EQ(rect[1], 2 * grid.CaptionHeight() + 288 + 10 - grid.LayoutHeight() / 2);
    EXPECT_EQ(rect[2] - rect[0], 355);
    EXPECT_EQ(rect[3] - rect[1], 288);

    float u = 0, v = 0, caption = 0;
    core->CameraGridCellPosition(grid, 1000, 800, 0, 0, 1.0f, 500, 400, 3, u, v, &caption);
    EXPECT_EQ(caption, static_cast<float>(grid.CaptionHeight()));
    // The point is the window centre, 5 pixels left of the cell, so u is -5 / 355. Positions
    // outside the cell are reported as they are, not clamped to 0..1.
    EXPECT_NEAR(u, (500 - (500 + rect[0])) / 355.0, 1e-5);
    EXPECT_NEAR(v, (400 - (400 + rect[1])) / 288.0, 1e-5);
}

}  // namespace
