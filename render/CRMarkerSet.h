#pragma once

// CRMarkerSet: the scene's 3D markers as small spheres in their group colour,
// the selected ones enclosed in yellow, a line and a distance read-out between
// exactly two selected markers, name labels, and marker picking by ray and by
// rectangle. It keeps no copy of the markers: every call reads them from the
// application (CDXApp). GUI thread only.

#include "render/CRenderable.h"

class CDXMesh;

class CRMarkerSet : public CRenderable {
public:
    CRMarkerSet() = default;
    ~CRMarkerSet() override;

    int RenderableType() override { return 3; }
    void Render(CDXView* view, int pass) override;
    void RenderOverlay(CDXView* view) override;
    // Nearest marker whose sphere the ray passes through (ties go to the later
    // marker): index = its index within its group, subIndex = -1.
    bool PickRay(const float origin[3], const float direction[3], bool subKind, int* index,
                 int* subIndex) override;
    // index in: the start index; out: the first marker index at or after it
    // inside all four planes (a later visible group's hit wins), or -1.
    bool PickVolume(const float planes[4][4], bool subKind, int* index, int* subIndex) override;

    // Makes the unit-diameter sphere (16 slices, 10 stacks) and the white
    // colour texture; false when either cannot be made.
    bool Create();
    // One lit sphere of the diameter at each point, in one colour.
    void DrawSpheres(const float (*points)[3], int count, float diameter, const float colour[4]);

    // "%0.1f mm" of d x 1000 below 1 m, else "%0.4f m" (into a 50-character buffer).
    static void FormatDistance(float metres, char* buffer, int size);

    CDXMesh* SphereMesh = nullptr;

private:
    void DrawSphere(const float position[3], float diameter);
};
