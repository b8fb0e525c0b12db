#pragma once

// CRLogo: the program's logo at half size in the lower right corner of each
// view, 30 pixels inside its edges, while the application shows it.
// CRStatus: a badge in the upper left corner for the application's state
// (1 live, 2 recording, 3 edit), 15 pixels inside the corner. GUI thread only.

#include "render/CRenderable.h"

class CRLogo : public CRenderable {
public:
    ~CRLogo() override;
    int RenderableType() override { return 13; }
    void RenderOverlay(CDXView* view) override;

    // Loads the logo image (resource id) through the texture cache; false when
    // it cannot be loaded.
    bool Create(int resourceId);

    CDXTexture* Texture = nullptr;
    int Width = 0;
    int Height = 0;
    float Scale = 0.5f;
    int Margin = 30;
};

class CRStatus : public CRenderable {
public:
    ~CRStatus() override;
    int RenderableType() override { return 14; }
    void OnLostDevice() override;
    void OnResetDevice(DXDevice* device) override;
    void RenderOverlay(CDXView* view) override;

    // Loads up to three images at their own size (the second and third id may
    // be 0); false when any requested one fails.
    bool LoadTextures(int first, int second = 0, int third = 0);
    // Draws icon 1, 2 or 3 with its top left corner at (x, y); other numbers
    // draw nothing.
    void DrawIcon(int icon, float x, float y);

    struct Icon {
        int id = 0;
        CDXTexture* texture = nullptr;
        int width = 0;
        int height = 0;
    };
    Icon Icons[3];
    float Scale = 1.0f;
    int Margin = 15;

private:
    void ReleaseTextures();
    void DrawQuad(int technique, const Icon& icon, float x0, float y0, float x1, float y1);
};
