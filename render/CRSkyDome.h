#pragma once

// CRSkyDome: a gradient dome of 20 m radius around the eye that fogs the upper
// background while the application's fog effect is on: transparent from 10 m
// below the eye down, opaque mid grey at the top. GUI thread only.

#include "render/CRenderable.h"

class CDXMesh;

class CRSkyDome : public CRenderable {
public:
    ~CRSkyDome() override;
    int RenderableType() override { return 1; }
    void Render(CDXView* view, int pass) override;

    // Makes the dome (16 slices, 10 stacks) with its vertex colours; false
    // when it cannot be made.
    bool Create();
    // The colour of a dome vertex at height y above the dome's centre.
    static void DomeColour(float y, float rgba[4]);

    CDXMesh* DomeMesh = nullptr;
};
