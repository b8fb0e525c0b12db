#pragma once

// CRVideo: a camera's live image as the background of a 3D view that looks
// through a camera in a video mode (grey-scale or MJPEG). The application
// fills the texture and places the image in the view (through the camera's
// lens undistortion when asked); this renderable owns the texture, the
// 10 x 10 vertex grid and the refresh timing. Each CRVideo draws into at most
// one view per frame, the first video view that has no video yet, so the
// application makes four for up to four video views. GUI thread only.

#include "render/CRenderable.h"

class CRVideo : public CRenderable {
public:
    static constexpr int kStrips = 10;
    static constexpr int kStripVertices = 22;
    static constexpr int kVertexCount = kStrips * kStripVertices;

    CRVideo();
    // Releases the texture.
    ~CRVideo() override;

    int RenderableType() override { return 15; }
    void OnLostDevice() override;
    void OnResetDevice(DXDevice* device) override;
    // Clears Drawn for the new frame.
    void Update() override { Drawn = false; }
    // Pass 0 of a video view without video yet: refreshes the texture and the
    // vertex places from the application at most at its video rate, then
    // draws the grid with the last texture (nothing without one).
    void Render(CDXView* view, int pass) override;

    CDXTexture* VideoTexture = nullptr;
    int TextureWidth = 1;
    int TextureHeight = 1;
    // Strip r covers image rows r / 10 to r / 10 + 0.1; its even vertices lie
    // on the lower row, its odd ones on the upper, u = 0, 0.1, ..., 1.
    DXScreenQuadVertex Vertices[kVertexCount];
    float LastRefresh = 0.0f;
    bool Drawn = false;

protected:
    // Seconds on the engine's clock (tests give their own).
    virtual float Now() const;

private:
    void ReleaseTexture();
};
