#pragma once

// CRVolume: the capture volume of camera group 0 as a translucent box whose
// edges show through everything, and the box-drawing operations with which the
// application draws the group's coverage grid while it is shown. Box, colours
// and the coverage switch come from the application (CDXApp) every frame; the
// renderable keeps no geometry. Drawn after the other renderables of a view.
// GUI thread only.

#include "render/CRenderable.h"

class CRVolume : public CRenderable {
public:
    // Face flags of the box-drawing operations.
    enum : unsigned {
        kFaceMinX = 0x01,
        kFaceMaxX = 0x02,
        kFaceMinY = 0x04,
        kFaceMaxY = 0x08,
        kFacePlusZ = 0x10,   // at -z + size z / 2
        kFaceMinusZ = 0x20,  // at -z - size z / 2
    };

    CRVolume();

    int RenderableType() override { return 9; }
    // Lets the application write the coverage colour and switch.
    void FrameMove(float seconds) override;
    void Render(CDXView* view, int pass) override;

    // The faces of a box centred at (x, y, -z) (the given z is negated), as
    // two-triangle fans in the coverage colour with outward normals, drawn with
    // the caller's technique in the lit colour layout (23).
    void DrawBoxFaces(float x, float y, float z, float sizeX, float sizeY, float sizeZ, unsigned faces);
    // The edges of the same faces as closed four-segment line strips in the
    // coverage colour, with the caller's technique in the colour layout (24).
    void DrawBoxOutline(float x, float y, float z, float sizeX, float sizeY, float sizeZ, unsigned faces);

    float CoverageColour[4] = {1, 1, 1, 1};
    bool CoverageShown = false;
};
