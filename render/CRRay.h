#pragma once

// CRRay: the camera rays of every camera group: tracked rays (those that
// belong to a reconstructed marker) fading in towards their marker, untracked
// rays fading out from their camera, and missing rays from each camera that
// should see a marker (it projects inside its image) but has no 2D object
// near it. With the application's "Track Selected Markers" on, tracked and
// missing rays are drawn only at the selected markers.
//
// It reads the application core every frame: its groups' settings, rays and
// markers, their cameras' latest frames (each held by a reference while it is
// read) and the display settings. GUI thread only; the caller holds the
// core's device-list lock while the views are drawn, so no camera or group
// goes away meanwhile.

#include "render/CRenderable.h"

#include <array>
#include <vector>

struct SyncGroupRay;

class CRRay : public CRenderable {
public:
    CRRay();
    ~CRRay() override;

    int RenderableType() override { return 4; }
    void Render(CDXView* view, int pass) override;

private:
    void AddLine(const float a[3], const float colourA[4], const float b[3], const float colourB[4]);
    bool NearSelected(const float p[3], float distanceSquared) const;
    bool WithinSelectedBox(const float p[3], float half) const;
    void CollectSelectedMarkers();

    std::vector<DXColourVertex> mVertices;          // the frame's line list
    std::vector<SyncGroupRay> mRays;                // a group's rays, reused
    std::vector<std::array<float, 3>> mSelected;    // the selected markers' positions
};
