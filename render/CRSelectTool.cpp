/*
 * Shows the active tool's gizmo and its selection rectangle. The constructor builds the gizmo's
 * vertices once, in units where an axis is 1 long; Render places them through one world matrix
 * from the tool, after storing in the tool the scale that ScreenScale finds for this view. Colour
 * comes from the material and not from the white vertices, so the active handle can change without
 * touching the arrays. Render's offsets depend on the order in which the constructor writes them.
 */
#include "render/CRSelectTool.h"

#include "core/Matrix4x4.h"
#include "render/C3DView.h"
#include "render/CDXApp.h"
#include "render/CDXView.h"
#include "render/CSelectTool.h"
#include "render/RenderConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kAxisColours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
constexpr float kPlaneFill[4] = {1, 1, 0, 0.2f};
constexpr float kBandOutline[4] = {0.4f, 0.8f, 1, 0.7f};
constexpr float kBandFill[4] = {0.2f, 0.4f, 0.5f, 0.3f};

DXColourVertex White(float x, float y, float z) { return {x, y, z, 1, 1, 1, 1}; }

}  // namespace

CRSelectTool::CRSelectTool() {
    DrawLast = true;
    // The 90 vertices are 6 for the axis lines, 3 x 24 for the arrows from index 6 on, and 3 x 4
    // for the squares from index 78 on.
    DXColourVertex* v = TranslateVertices;
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a) {
        *v++ = White(axes[a][0], axes[a][1], axes[a][2]);
        *v++ = White(0, 0, 0);
    }
    // Arrow k: tip on its axis at 1, cone base and cap at 0.8 with radius 1/24.
    for (int a = 0; a < 3; ++a) {
        // Each part is a fan of 12 vertices: a centre and 11 rim points in 36 degree steps, the
        // last repeating the first to close the circle of 10 triangles.
        for (int part = 0; part < 2; ++part) {
            float centre[3] = {0, 0, 0};
            centre[a] = part == 0 ? 1.0f : 0.8f;
            *v++ = White(centre[0], centre[1], centre[2]);
            // Flipping the cosine reverses the direction of the rim, so cone and cap are wound
            // opposite ways.
            const float sign = part == 0 ? -1.0f : 1.0f;
            for (int k = 0; k <= 10; ++k) {
                const float t = 0.2f * kPi * static_cast<float>(k);
                const float s = std::sin(t) / 24, c = sign * std::cos(t) / 24;
                float p[3];
                if (a == 0) p[0] = 0.8f, p[1] = s, p[2] = c;
                else if (a == 1) p[0] = s, p[1] = 0.8f, p[2] = c;
                else p[0] = s, p[1] = c, p[2] = 0.8f;
                *v++ = White(p[0], p[1], p[2]);
            }
        }
    }
    // Each square starts at the origin, so its vertices 1 to 3 trace the two outer edges, which
    // Render draws as lines from square + 1.
    const float squares[12][3] = {{0, 0, 0}, {0.4f, 0, 0}, {0.4f, 0.4f, 0}, {0, 0.4f, 0},
                                  {0, 0, 0}, {0, 0.4f, 0}, {0, 0.4f, 0.4f}, {0, 0, 0.4f},
                                  {0, 0, 0}, {0, 0, 0.4f}, {0.4f, 0, 0.4f}, {0.4f, 0, 0}};
    for (const auto& p : squares) *v++ = White(p[0], p[1], p[2]);

    for (int ring = 0; ring < 3; ++ring)
        for (int k = 0; k <= 40; ++k) {
            // 41 points in 9 degree steps make 40 segments and close the ring.
            const float t = static_cast<float>(k) * kPi / 20;
            const float s = 0.5f * std::sin(t), c = -0.5f * std::cos(t);
            float p[3];
            if (ring == 0) p[0] = 0, p[1] = s, p[2] = c;
            else if (ring == 1) p[0] = s, p[1] = 0, p[2] = c;
            else p[0] = s, p[1] = c, p[2] = 0;
            // The ring's radius is 0.5, so twice the position is a normal of length 1.
            RotateVertices[ring][k] = {p[0], p[1], p[2], 2 * p[0], 2 * p[1], 2 * p[2], 1, 1, 1, 1};
        }
}

CSelectTool* CRSelectTool::CurrentTool() {
    CDXApp* app = CDXApp::Instance();
    // dynamic_cast turns both a null tool and a tool of another class into null, so callers need a
    // single test.
    return app ? dynamic_cast<CSelectTool*>(app->ActiveTool()) : nullptr;
}

bool CRSelectTool::IsDragging() {
    CSelectTool* tool = CurrentTool();
    return tool != nullptr && tool->StartPoint != tool->CurrentPoint;
}

float CRSelectTool::ScreenScale(CDXView* view, const float origin[3]) {
    // Starting at 1 keeps the divisor away from 0 and caps the scale at 20. If the longest
    // projected 0.1 m spans 40 pixels, the result is 200 / 400 = 0.5, and a gizmo unit of 0.5 m
    // covers 200 pixels. The longest axis is taken because one that points at the viewer looks
    // short.
    float l = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        float a[3] = {origin[0], origin[1], origin[2]}, b[3] = {origin[0], origin[1], origin[2]};
        a[axis] += 0.05f;
        b[axis] -= 0.05f;
        float sa[2], sb[2];
        view->Camera().WorldToScreen(sa, a);
        view->Camera().WorldToScreen(sb, b);
        const float d = std::hypot(sa[0] - sb[0], sa[1] - sb[1]);
        if (std::isfinite(d)) l = std::max(l, d);
    }
    return 200.0f / (10.0f * l);
}

void CRSelectTool::Render(CDXView* view, int pass) {
    CDXEngine* engine = CDXEngine::Instance();
    auto* tool = dynamic_cast<CModifyTool*>(CurrentTool());
    if (pass != 0 || engine == nullptr || tool == nullptr) return;
    const int type = tool->ToolType();
    if (type == CSelectTool::kSelect || type == CSelectTool::kAssign) return;
    if (tool->SelectedMarkerCount == 0 && tool->SelectedSkeletonCount == 0) return;

    const float s = ScreenScale(view, tool->GizmoFrame + 12);
    std::memset(tool->GizmoScale, 0, sizeof(tool->GizmoScale));
    tool->GizmoScale[0] = tool->GizmoScale[5] = tool->GizmoScale[10] = s;
    tool->GizmoScale[15] = 1;

    const bool rotate = type == CSelectTool::kRotate;
    const int active = tool->ActiveHandle();
    float world[16];
    tool->GizmoTransform(world);
    engine->SetTechnique(rotate ? 26 : 25);
    engine->BeginEffect();
    engine->SetWorldTransform(world, false);
    // Without depth testing the gizmo stays visible inside or behind objects; this and the cull
    // mode are put back before EndEffect.
    engine->SetDepthTest(false);
    engine->SetCullMode(DXCull::None);
    // Handles 1 to 3 are the axes or the rings, 4 to 6 the squares, which are matched by q + 4
    // further down.
    auto colour = [&](int handle, int axis) {
        engine->SetMaterialDiffuse(active == handle ? kYellow : kAxisColours[axis], true);
    };
    if (rotate) {
        for (int ring = 0; ring < 3; ++ring) {
            colour(ring + 1, ring);
            engine->DrawPrimitiveUP(DXPrimitive::LineStrip, 40, RotateVertices[ring], sizeof(RingVertex));
        }
    } else {
        const int stride = sizeof(DXColourVertex);
        for (int a = 0; a < 3; ++a) {
            colour(a + 1, a);
            engine->DrawPrimitiveUP(DXPrimitive::LineList, 1, TranslateVertices + 2 * a, stride);
        }
        for (int a = 0; a < 3; ++a) {
            colour(a + 1, a);
            engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, 10, TranslateVertices + 6 + 24 * a, stride);
            engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, 10, TranslateVertices + 18 + 24 * a, stride);
        }
        // Per square: its handle and the axes of its two outer edges.
        const int edgeAxes[3][2] = {{0, 1}, {1, 2}, {2, 0}};
        for (int q = 0; q < 3; ++q) {
            const DXColourVertex* square = TranslateVertices + 78 + 4 * q;
            if (active == q + 4) {
                engine->SetMaterialDiffuse(kYellow, true);
                engine->DrawPrimitiveUP(DXPrimitive::LineStrip, 2, square + 1, stride);
                engine->SetMaterialDiffuse(kPlaneFill, true);
                engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, 2, square, stride);
            } else {
                // An edge takes the colour of the axis it touches: the first square's edge
                // starting at (0.4, 0, 0) is red although it runs along y.
                for (int e = 0; e < 2; ++e) {
                    engine->SetMaterialDiffuse(kAxisColours[edgeAxes[q][e]], true);
                    engine->DrawPrimitiveUP(DXPrimitive::LineList, 1, square + 1 + e, stride);
                }
            }
        }
    }
    engine->SetCullMode(DXCull::CounterClockwise);
    engine->SetDepthTest(true);
    engine->EndEffect();
}

void CRSelectTool::RenderOverlay(CDXView* view) {
    CDXEngine* engine = CDXEngine::Instance();
    CSelectTool* tool = CurrentTool();
    // The band appears in the tool's own view alone, and a nonzero handle means that the drag is
    // working the gizmo instead of selecting.
    if (engine == nullptr || tool == nullptr || tool->View != view || tool->StartPoint == tool->CurrentPoint ||
        tool->ActiveHandle() != 0)
        return;
    engine->SetTechnique(52);
    engine->BeginEffect();
    DrawRectangle(static_cast<float>(tool->StartPoint.x()), static_cast<float>(tool->StartPoint.y()),
                  static_cast<float>(tool->CurrentPoint.x()), static_cast<float>(tool->CurrentPoint.y()), true,
                  kBandOutline, true, kBandFill);
    engine->EndEffect();
}
