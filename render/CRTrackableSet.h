#pragma once

// CRTrackableSet: every rigid body of the application core's rigid-body
// engine in the 3D views: template markers as lit spheres, interconnects that
// turn red as a pair deviates from its template distance, the pivot with its
// spokes, position and orientation histories, local axes, or instead of the
// markers the loaded OBJ model (the base's); in the overlay each body's name
// in a pill-shaped box. Picks rigid bodies by ray and by rectangle.
//
// It keeps nothing of the rigid bodies: every call reads them from
// cAppCore::Instance() under the core's rigid-body solve lock (the residual
// marker listener's), which the frame thread holds while it replaces solve
// states. Each body shows what its own display settings ask for. The pose
// drawn is the reported (smoothed) one. GUI thread only.

#include "render/CRStaticModel.h"

class CDXMesh;
class cTrackable;

class CRTrackableSet : public CRStaticModel {
public:
    CRTrackableSet() = default;
    ~CRTrackableSet() override;

    int RenderableType() override { return 8; }
    void Render(CDXView* view, int pass) override;
    void RenderOverlay(CDXView* view) override;
    // The nearest visible rigid body whose pivot lies within min(3 cm, 1.5 x
    // its first template marker's size) of the ray (ties to the later one):
    // index = its index in the engine; subIndex = -1.
    bool PickRay(const float origin[3], const float direction[3], bool subKind, int* index,
                 int* subIndex) override;
    // The first visible rigid body at or after index whose pivot lies inside
    // all four planes; subIndex = -1.
    bool PickVolume(const float planes[4][4], bool subKind, int* index, int* subIndex) override;

    // Makes the sphere (unit diameter) and the white colour texture; false
    // when either cannot be made.
    bool Create();

    // Whether a rigid body is drawn and picked at all: enabled, and shown in
    // its current tracking state.
    static bool IsShown(const cTrackable& body);

    CDXMesh* SphereMesh = nullptr;

private:
    void RenderBody(CDXView* view, int index, cTrackable& body);
    void DrawSphere(const float position[3], float diameter, const float colour[4]);
    void DrawSegment(const float a[3], const float b[3], const float colour[4]);
    void DrawAxisGlyph(float scale, float yaw, float pitch, float roll, const float position[3]);
    void DrawModel(cTrackable& body, bool selected);
};
