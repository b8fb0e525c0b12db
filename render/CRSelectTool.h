#pragma once

// CRSelectTool: what the current 3D tool shows: the translate gizmo (three
// axis arrows and three plane squares) or the rotate gizmo (three rings) at
// the tool's gizmo frame, the active handle yellow, and the rubber band of a
// rectangle selection. Every frame it writes the tool's gizmo scale so that a
// gizmo unit spans about 200 pixels whatever the zoom; the tool's next hit
// test uses it. Drawn after the other renderables. GUI thread only.

#include "render/CRenderable.h"
#include "render/DXVertexLayouts.h"

class CSelectTool;

class CRSelectTool : public CRenderable {
public:
    // The lit-colour layout of the rings (40 bytes).
    struct RingVertex {
        float x, y, z;
        float nx, ny, nz;
        float r, g, b, a;
    };

    CRSelectTool();

    int RenderableType() override { return 10; }
    void Render(CDXView* view, int pass) override;
    void RenderOverlay(CDXView* view) override;
    // The current tool's start and current points differ.
    virtual bool IsDragging();

    // The gizmo scale for a view: 200 / (10 l), l the largest of 1 and the
    // pixel lengths of 0.1 m along each world axis through the origin.
    static float ScreenScale(CDXView* view, const float origin[3]);

    // Gizmo geometry in gizmo units.
    DXColourVertex TranslateVertices[90];
    RingVertex RotateVertices[3][41];

private:
    static CSelectTool* CurrentTool();
};
