/*
 * Puts a camera image behind a 3D view as ten textured triangle strips. The constructor fixes the
 * texture coordinates once; Render lets the application rewrite positions and texture at the video
 * rate and draws whatever texture is held. Losing or resetting the device drops the texture, and
 * drawing resumes after a later refresh supplies another.
 */
#include "render/CRVideo.h"

#include "render/CDXApp.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"

#include <cmath>

CRVideo::CRVideo() {
    for (int r = 0; r < kStrips; ++r) {
        for (int k = 0; k < kStripVertices; ++k) {
            DXScreenQuadVertex& v = Vertices[r * kStripVertices + k];
            // Integer division pairs the vertices: k = 4 and k = 5 both get u = 0.2, one on each
            // row.
            const float u = static_cast<float>(k / 2) / 10.0f;
            const float row = static_cast<float>(r) / 10.0f;
            v = {0, 0, 1, 1, u, k % 2 == 0 ? row + 0.1f : row, 0, 0};
        }
    }
}

CRVideo::~CRVideo() { ReleaseTexture(); }

void CRVideo::ReleaseTexture() {
    if (VideoTexture) VideoTexture->Release();
    VideoTexture = nullptr;
}

void CRVideo::OnLostDevice() {
    CRenderable::OnLostDevice();
    ReleaseTexture();
}

void CRVideo::OnResetDevice(DXDevice* device) {
    CRenderable::OnResetDevice(device);
    ReleaseTexture();
}

float CRVideo::Now() const {
    const CDXEngine* engine = CDXEngine::Instance();
    return engine ? engine->ElapsedSeconds() : 0.0f;
}

void CRVideo::Render(CDXView* view, int pass) {
    CDXEngine* engine = CDXEngine::Instance();
    CDXApp* app = CDXApp::Instance();
    if (pass != 0 || engine == nullptr || app == nullptr || Drawn || view->VideoDrawn || !app->ShowsCameraVideo(view))
        return;
    const float now = Now();
    // At 25 frames per second this waits 0.04 s; the absolute difference also lets a clock that
    // jumped back trigger a refresh.
    if (1.0f / app->VideoOverlayFps() <= std::fabs(now - LastRefresh)) {
        LastRefresh = now;
        app->UpdateCameraVideoTexture(view, &TextureWidth, &TextureHeight, &VideoTexture);
        app->MapCameraVideoVertices(view, app->UndistortVideoOverlay(), Vertices, kVertexCount);
    }
    if (VideoTexture == nullptr) return;
    engine->SetTechnique(50);
    engine->SetEffectTexture(kTxQuad, VideoTexture);
    engine->BeginEffect();
    for (int r = 0; r < kStrips; ++r)
        engine->DrawPrimitiveUP(DXPrimitive::TriangleStrip, kStripVertices - 2, Vertices + r * kStripVertices,
                                sizeof(DXScreenQuadVertex));
    engine->EndEffect();
    engine->SetEffectTexture(kTxQuad, nullptr);
    // Set only after a real draw, so a missing texture leaves both the view and this object free.
    Drawn = true;
    view->VideoDrawn = true;
}
