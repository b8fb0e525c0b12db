/*
 * Checks the drawn selection tools by rendering a view with one skeleton in it and probing pixels.
 * The tests select a bone, switch tools and feed mouse events to them, then use the tool's own
 * gizmo transform and the camera to find where a handle should appear. A frame has to be drawn
 * before handles are measured, because drawing brings the gizmo's scale in line with the camera.
 */
#include "render/CRSelectTool.h"

#include "core/Matrix4x4.h"
#include "render/CSelectTool.h"
#include "render/DXMouse.h"
#include "skeleton/CSkeleton.h"
#include "tests/render/RenderFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using SkeletonSolver::CSkeleton;

class CRSelectToolTest : public testing::Test, public RenderFixture {
protected:
    // The application receives a plain pointer to the skeleton while the fixture keeps ownership.
    // The select tool is tied to this view because its rubber band is drawn only in the view it
    // names.
    void SetUp() override {
        app.renderables.push_back([this] { return gizmo = new CRSelectTool; });
        ASSERT_TRUE(CreateEngine()) << engine->LastError().toStdString();
        view = AddView(0, 0, 400, 400, false);
        Look(3);
        walker = std::make_unique<CSkeleton>(1);
        walker->CreateBones(38, 1.8f);
        app.skeletons = {walker.get()};
        app.SelectTool().View = view;
    }

    // Eye and target share the height 0.925, so changing the distance zooms without tilting the
    // view.
    void Look(float distance) {
        const float eye[3] = {0, 0.925f, -distance}, target[3] = {0, 0.925f, 0}, up[3] = {0, 1, 0};
        Aim(*view, eye, target, up);
    }

    QImage Frame(const QString& screenshot) { return RenderFrame(*view, screenshot); }

    // The pixel of a point of gizmo space with the tool's present scale.
    QPoint GizmoPixel(const CModifyTool& tool, float x, float y, float z) {
        const float local[3] = {x, y, z};
        float transform[16], world[3], s[2];
        // The transform carries the scale of the last drawn frame, so after a camera move a frame
        // must be rendered before this gives matching pixels.
        tool.GizmoTransform(transform);
        TransformPoint4x4(world, local, transform);
        EXPECT_TRUE(view->Camera().WorldToScreen(s, world));
        return QPoint(static_cast<int>(std::lround(s[0])), static_cast<int>(std::lround(s[1])));
    }

    CRSelectTool* gizmo = nullptr;
    CDXView* view = nullptr;
    std::unique_ptr<CSkeleton> walker;
};

TEST_F(CRSelectToolTest, TranslateGizmoKeepsItsScreenSizeWhileZoomingWithTheActiveHandleYellow) {
    app.Select(7, 0, 0, 0);  // the hips
    app.SwitchTool(CSelectTool::kTranslate);
    CTranslateTool& tool = app.TranslateTool();
    Frame({});
    const QPoint origin = GizmoPixel(tool, 0, 0, 0), tip = GizmoPixel(tool, 1, 0, 0);
    // One unit of gizmo space should span 200 pixels, half the view's width; the tolerance of 3
    // covers rounding at both ends.
    EXPECT_NEAR(200, std::hypot(tip.x() - origin.x(), tip.y() - origin.y()), 3);
    const QImage near = Frame("gizmo-translate");
    const QPoint xLine = GizmoPixel(tool, 0.6f, 0, 0), yCone = GizmoPixel(tool, 0, 0.9f, 0);
    EXPECT_TRUE(ColourNear(near, xLine.x(), xLine.y(), {255, 0, 0, 255}, 2));
    EXPECT_TRUE(ColourNear(near, yCone.x(), yCone.y(), {0, 255, 0, 255}, 2));

    // The eye moves from 3 to 9 units away, so the gizmo must grow threefold in the world to keep
    // its 200 pixels.
    Look(9);
    Frame({});  // the scale follows the zoom from this frame on
    const QImage far = Frame("gizmo-translate-far");
    const QPoint farOrigin = GizmoPixel(tool, 0, 0, 0), farTip = GizmoPixel(tool, 1, 0, 0);
    EXPECT_NEAR(200, std::hypot(farTip.x() - farOrigin.x(), farTip.y() - farOrigin.y()), 3);
    const QPoint farLine = GizmoPixel(tool, 0.6f, 0, 0);
    EXPECT_TRUE(ColourNear(far, farLine.x(), farLine.y(), {255, 0, 0, 255}, 2));

    // Hovering the x axis turns it yellow; the plane square's fill stays off.
    tool.OnMouseMove(view, 0, GizmoPixel(tool, 0.7f, 0.01f, 0));
    // The hover point sits slightly off the axis, at y = 0.01, and must still activate handle 1,
    // the x axis.
    ASSERT_EQ(1, tool.ActiveHandle());
    const QImage hover = Frame("gizmo-translate-x-active");
    EXPECT_TRUE(ColourNear(hover, farLine.x(), farLine.y(), {255, 255, 0, 255}, 2));
    const QPoint squareMiddle = GizmoPixel(tool, 0.2f, 0.2f, 0);
    EXPECT_TRUE(ColourNear(hover, squareMiddle.x(), squareMiddle.y(), {0, 0, 0, 255}, 2));

    tool.OnMouseMove(view, 0, squareMiddle);
    ASSERT_EQ(4, tool.ActiveHandle());
    const QImage plane = Frame("gizmo-translate-xy-active");
    // The fill is yellow at one fifth over black: 0.2 * 255 = 51 in red and green.
    EXPECT_TRUE(ColourNear(plane, squareMiddle.x(), squareMiddle.y(), {51, 51, 0, 255}, 3));
    const QPoint edge = GizmoPixel(tool, 0.4f, 0.2f, 0);
    // The square's edge at x = 0.4 is a thin line that may land on either of two neighbouring
    // columns, so both are accepted.
    EXPECT_TRUE(ColourNear(plane, edge.x(), edge.y(), {255, 255, 0, 255}, 2) ||
                ColourNear(plane, edge.x() - 1, edge.y(), {255, 255, 0, 255}, 2));
}

TEST_F(CRSelectToolTest, RotateGizmoRingsInTheirAxisColoursAndNoGizmoWithoutASelection) {
    app.SwitchTool(CSelectTool::kRotate);
    const QImage empty = Frame({});
    // With nothing selected the picture must be one flat colour; every third pixel in each
    // direction is compared with the corner.
    for (int y = 0; y < empty.height(); y += 3)
        for (int x = 0; x < empty.width(); x += 3) ASSERT_EQ(empty.pixel(0, 0), empty.pixel(x, y));

    app.Select(7, 0, 0, 0);
    // Switching to the tool that is already active turns it off, so a second switch is needed to
    // have it active with the bone selected.
    app.SwitchTool(CSelectTool::kRotate);  // back to the select tool
    app.SwitchTool(CSelectTool::kRotate);
    CRotateTool& tool = app.RotateTool();
    Frame({});
    const QImage rings = Frame("gizmo-rotate");
    const float a = 0.6f;
    // The point lies on a circle of radius 0.5 in the plane z = 0, at an angle of 0.6 radians from
    // straight down: about (0.28, -0.41).
    const QPoint zRing = GizmoPixel(tool, 0.5f * std::sin(a), -0.5f * std::cos(a), 0);
    // Blue, shaded by the ring's normal (facing sideways: 0.6).
    bool blue = false;
    // The ring is thin, so a match in any of the nine pixels around the computed point is enough.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) blue |= ColourNear(rings, zRing.x() + dx, zRing.y() + dy, {0, 0, 153, 255}, 6);
    EXPECT_TRUE(blue);
}

TEST_F(CRSelectToolTest, RubberBandInItsColoursInTheToolsViewOnlyAndNotWhileAHandleIsDragged) {
    CSelectTool& tool = app.SelectTool();
    tool.StartPoint = QPoint(100, 100);
    tool.CurrentPoint = QPoint(250, 200);
    EXPECT_TRUE(gizmo->IsDragging());
    const QImage band = Frame("select-rubber-band");
    // The fill is about (0.2, 0.4, 0.5) at 0.3 over black: 0.4 * 0.3 * 255 gives 31 for green. On
    // the outline, green is 0.8 * 0.7 * 255 = 143 first; the fill then keeps 0.7 of that and adds
    // 31, which makes about 130.
    EXPECT_TRUE(ColourNear(band, 175, 150, {15, 31, 38, 255}, 3));
    // The outline (0.4, 0.8, 1) at 0.7, under the fill at 0.3.
    EXPECT_TRUE(ColourNear(band, 100, 150, {65, 130, 163, 255}, 4));
    EXPECT_TRUE(ColourNear(band, 90, 150, {0, 0, 0, 255}, 2));

    CDXView* other = AddView(0, 0, 100, 100, false);
    (void)other;
    // The band's points are unchanged and only the tool's view differs, so the first view must now
    // stay black at the band's middle.
    tool.View = other;
    EXPECT_TRUE(ColourNear(Frame({}), 175, 150, {0, 0, 0, 255}, 2));

    // A translate handle being dragged: no band.
    app.Select(7, 0, 0, 0);
    app.SwitchTool(CSelectTool::kTranslate);
    CTranslateTool& translate = app.TranslateTool();
    translate.View = view;
    Frame({});
    const QPoint grip = GizmoPixel(translate, 0.7f, 0.01f, 0);
    translate.OnMouseMove(view, 0, grip);
    // The press below acts on the handle that hovering made active, so the move has to come first.
    ASSERT_EQ(1, translate.ActiveHandle());
    translate.OnButtonDown(view, kKeyLButton, grip);
    translate.OnMouseMove(view, kKeyLButton, grip + QPoint(60, 40));
    EXPECT_TRUE(gizmo->IsDragging());
    const QImage dragging = Frame("gizmo-dragging");
    // This point lies inside the rectangle spanned by the press and the present position, 60 by 40
    // pixels, where a band would show its fill. IsDragging is true for a handle as well, so it
    // alone does not mean that a band is drawn.
    const QPoint between = grip + QPoint(30, 30);
    EXPECT_FALSE(ColourNear(dragging, between.x(), between.y(), {15, 31, 38, 255}, 3));
    translate.OnButtonUp(view, 0, grip + QPoint(60, 40));
    // Releasing the button must also give up the mouse capture held by the view.
    EXPECT_FALSE(view->MouseCaptured());
}

}  // namespace
