/*
 * Draws two kinds of screen overlay, a logo in the bottom right corner and one of three status
 * icons in the top left, both through DrawStrip. The logo's size comes from its loaded texture.
 * The status icons keep their resource ids apart from their textures, so the textures can be
 * dropped when the device is lost and loaded again from the same ids on reset.
 */
#include "render/CRLogo.h"

#include "render/CDXApp.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"

#include <QImage>
#include <QImageReader>

namespace {

// A textured screen quad as a strip: top left, top right, bottom left, bottom right.
void DrawStrip(int technique, CDXTexture* texture, float x0, float y0, float x1, float y1) {
    CDXEngine* engine = CDXEngine::Instance();
    // Callers rely on this check: an icon slot without a texture simply draws nothing.
    if (engine == nullptr || texture == nullptr) return;
    const DXScreenQuadVertex quad[4] = {{x0, y0, 1, 1, 0, 0, 0, 0},
                                        {x1, y0, 1, 1, 1, 0, 1, 0},
                                        {x0, y1, 1, 1, 0, 1, 0, 1},
                                        {x1, y1, 1, 1, 1, 1, 1, 1}};
    engine->SetTechnique(technique);
    engine->SetEffectTexture(kTxQuad, texture);
    engine->BeginEffect();
    engine->DrawPrimitiveUP(DXPrimitive::TriangleStrip, 2, quad, sizeof(DXScreenQuadVertex));
    engine->EndEffect();
    engine->SetEffectTexture(kTxQuad, nullptr);
}

}  // namespace

CRLogo::~CRLogo() {
    if (Texture) Texture->Release();
}

bool CRLogo::Create(int resourceId) {
    if (Texture) Texture->Release();
    Texture = nullptr;
    if (!LoadResourceTexture(resourceId, &Texture)) return false;
    Width = Texture->LevelWidth(0);
    Height = Texture->LevelHeight(0);
    return true;
}

void CRLogo::RenderOverlay(CDXView* view) {
    CDXApp* app = CDXApp::Instance();
    if (app == nullptr || Texture == nullptr || !app->ShowLogo(view)) return;
    const float w = Width * Scale, h = Height * Scale;
    // The position uses the truncated size, the quad the full one: a 101 pixel texture at scale
    // 0.5 in an 800 pixel view with margin 10 starts at 740 and is 50.5 wide.
    const float x0 = static_cast<float>(view->Width() - static_cast<int>(w) - Margin);
    const float y0 = static_cast<float>(view->Height() - static_cast<int>(h) - Margin);
    DrawStrip(50, Texture, x0 - 0.5f, y0 - 0.5f, x0 + w - 0.5f, y0 + h - 0.5f);
}

CRStatus::~CRStatus() { ReleaseTextures(); }

void CRStatus::ReleaseTextures() {
    for (Icon& icon : Icons) {
        if (icon.texture) icon.texture->Release();
        icon.texture = nullptr;
    }
}

bool CRStatus::LoadTextures(int first, int second, int third) {
    // Must come before the slots are reset below, which would otherwise lose the pointers still to
    // be released.
    ReleaseTextures();
    const int ids[3] = {first, second, third};
    bool loaded = true;
    for (int i = 0; i < 3; ++i) {
        Icons[i] = Icon{};
        Icons[i].id = ids[i];
        // An id of 0 leaves the second or third slot empty without counting as a failure; the
        // first is always tried.
        if (ids[i] == 0 && i > 0) continue;
        CDXApp* app = CDXApp::Instance();
        const QString folder = app ? app->ResourceInstance() : QStringLiteral(":/rcdata");
        const QImage image(folder + QLatin1Char('/') + QString::number(ids[i] & 0xFFFF));
        // One level at the image's own size.
        Icons[i].texture = image.isNull() ? nullptr : CDXTexture::FromImage(image, 1);
        if (Icons[i].texture == nullptr) {
            // The remaining icons are still loaded, and the id stays in the slot so a later device
            // reset tries again.
            loaded = false;
            continue;
        }
        Icons[i].width = image.width();
        Icons[i].height = image.height();
    }
    return loaded;
}

void CRStatus::OnLostDevice() {
    CRenderable::OnLostDevice();
    ReleaseTextures();
}

void CRStatus::OnResetDevice(DXDevice* device) {
    CRenderable::OnResetDevice(device);
    // The ids are passed by value, so resetting the slots during loading does not disturb them.
    LoadTextures(Icons[0].id, Icons[1].id, Icons[2].id);
}

void CRStatus::DrawQuad(int technique, const Icon& icon, float x0, float y0, float x1, float y1) {
    DrawStrip(technique, icon.texture, x0, y0, x1, y1);
}

void CRStatus::DrawIcon(int icon, float x, float y) {
    // Icons are numbered from 1; other numbers draw nothing.
    if (icon < 1 || icon > 3) return;
    const Icon& chosen = Icons[icon - 1];
    DrawQuad(50, chosen, x, y, x + chosen.width * Scale, y + chosen.height * Scale);
}

void CRStatus::RenderOverlay(CDXView* view) {
    CDXApp* app = CDXApp::Instance();
    if (app == nullptr) return;
    const int state = app->StatusImageState(view);
    if (state < 1 || state > 3) return;
    const Icon& icon = Icons[state - 1];
    const float m = static_cast<float>(Margin);
    // Drawn at the image's own size; unlike DrawIcon, this ignores Scale.
    DrawQuad(51, icon, m, m, m + icon.width, m + icon.height);
}
