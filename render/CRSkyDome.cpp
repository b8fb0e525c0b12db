/*
 * Builds a sphere whose vertex colours fade with height and draws it centred on the eye as
 * background fog. Create has to make the mesh first, since Render returns early without one. The
 * colours are baked in there, so drawing only supplies a new world matrix.
 */
#include "render/CRSkyDome.h"

#include "render/CDXApp.h"
#include "render/CDXMesh.h"
#include "render/CDXView.h"

#include <algorithm>

namespace {
constexpr float kRadius = 20.0f;
}

CRSkyDome::~CRSkyDome() {
    if (DomeMesh) DomeMesh->Release();
}

void CRSkyDome::DomeColour(float y, float rgba[4]) {
    // Linear in height and clamped at both ends: y = 5 gives h = (0.25 + 0.5) / 1.5 = 0.5, so grey
    // becomes 63/255 and alpha 127/255.
    const float h = std::max(0.0f, (y / kRadius + 0.5f) / 1.5f);
    // As packed 8-bit channels: scaled to 0..255 and truncated.
    const auto channel = [](float value) { return static_cast<float>(static_cast<int>(value * 255.0f)) / 255.0f; };
    rgba[0] = rgba[1] = rgba[2] = channel(std::min(1.0f, 0.5f * h));
    rgba[3] = channel(std::min(1.0f, h));
}

bool CRSkyDome::Create() {
    if (DomeMesh) DomeMesh->Release();
    DomeMesh = nullptr;
    CDXMesh* sphere = CDXMesh::CreateSphere(kRadius, 16, 10);
    if (sphere == nullptr) return false;
    DomeMesh = sphere->CloneTo(DXDecl::Colour);
    sphere->Release();
    if (DomeMesh == nullptr || DomeMesh->NumVertices() == 0) return false;
    auto* vertices = reinterpret_cast<DXColourVertex*>(DomeMesh->Vertices().data());
    for (int v = 0; v < DomeMesh->NumVertices(); ++v) {
        float rgba[4];
        DomeColour(vertices[v].y, rgba);
        vertices[v].r = rgba[0], vertices[v].g = rgba[1], vertices[v].b = rgba[2], vertices[v].a = rgba[3];
    }
    DomeMesh->Invalidate();
    return true;
}

void CRSkyDome::Render(CDXView* view, int pass) {
    CDXEngine* engine = CDXEngine::Instance();
    CDXApp* app = CDXApp::Instance();
    if (pass != 0 || engine == nullptr || app == nullptr || DomeMesh == nullptr || !app->FogEffect(view)) return;
    const float* eye = view->Camera().Eye;
    // The dome moves with the eye.
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, eye[0], eye[1], eye[2], 1};
    engine->SetTechnique(24);
    engine->BeginEffect();
    engine->SetWorldTransform(world, true);
    // The eye is inside the sphere, so its inner faces must not be culled.
    engine->SetCullMode(DXCull::None);
    engine->SetDepthTest(false);
    DomeMesh->DrawSubset(0);
    // These are fixed values, not the state found on entry.
    engine->SetCullMode(DXCull::CounterClockwise);
    engine->SetDepthTest(true);
    engine->EndEffect();
}
