#include "render/CRVolume.h"

#include "render/CDXApp.h"
#include "render/DXVertexLayouts.h"

namespace {

// The lit-colour layout (40 bytes).
struct LitColourVertex {
    float x, y, z;
    float nx, ny, nz;
    float r, g, b, a;
};
static_assert(sizeof(LitColourVertex) == 40);

// Per face, in flag order: its outward normal and its four corners as indices
// into the box corners (bit 0 x, bit 1 y, bit 2 z: 0 the smaller bound).
struct Face {
    float normal[3];
    int corners[4];
};
// Corners run clockwise seen from inside the box: the walls turned away from
// the eye are the ones drawn, so from outside the far walls show through the
// open near side and from inside every wall shows.
constexpr Face kFaces[6] = {
    {{-1, 0, 0}, {0, 4, 6, 2}},  // smaller x
    {{1, 0, 0}, {1, 3, 7, 5}},   // larger x
    {{0, -1, 0}, {0, 1, 5, 4}},  // smaller y
    {{0, 1, 0}, {2, 6, 7, 3}},   // larger y
    {{0, 0, 1}, {4, 5, 7, 6}},   // larger z
    {{0, 0, -1}, {0, 2, 3, 1}},  // smaller z
};

void Corner(float out[3], int corner, const float low[3], const float high[3]) {
    for (int k = 0; k < 3; ++k) out[k] = (corner >> k) & 1 ? high[k] : low[k];
}

}  // namespace

CRVolume::CRVolume() { DrawLast = true; }

void CRVolume::FrameMove(float) {
    if (CDXApp* app = CDXApp::Instance()) app->CaptureVolumeDisplay(this);
}

void CRVolume::Render(CDXView*, int pass) {
    CDXEngine* engine = CDXEngine::Instance();
    CDXApp* app = CDXApp::Instance();
    if (pass != 0 || engine == nullptr || app == nullptr) return;
    float bounds[6], colour[4];
    if (app->CaptureVolumeBounds(bounds, colour)) {
        const float low[3] = {bounds[0], bounds[2], bounds[4]}, high[3] = {bounds[1], bounds[3], bounds[5]};
        DXColourVertex vertices[30];
        for (int f = 0; f < 6; ++f)
            for (int k = 0; k < 5; ++k) {
                float p[3];
                Corner(p, kFaces[f].corners[k % 4], low, high);
                vertices[5 * f + k] = {p[0], p[1], p[2], colour[0], colour[1], colour[2], colour[3]};
            }
        engine->SetTechnique(24);
        engine->BeginEffect();
        engine->SetWorldTransform(World, true);
        for (int f = 0; f < 6; ++f)
            engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, 2, vertices + 5 * f, sizeof(DXColourVertex));
        for (DXColourVertex& v : vertices) v.a = 0.4f;
        engine->SetDepthTest(false);
        for (int f = 0; f < 6; ++f)
            engine->DrawPrimitiveUP(DXPrimitive::LineStrip, 4, vertices + 5 * f, sizeof(DXColourVertex));
        engine->SetDepthTest(true);
        engine->EndEffect();
    }
    if (CoverageShown) app->DrawCoverageGrid(this);
}

void CRVolume::DrawBoxFaces(float x, float y, float z, float sizeX, float sizeY, float sizeZ, unsigned faces) {
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr) return;
    const float low[3] = {x - sizeX / 2, y - sizeY / 2, -z - sizeZ / 2};
    const float high[3] = {x + sizeX / 2, y + sizeY / 2, -z + sizeZ / 2};
    const float* c = CoverageColour;
    for (int f = 0; f < 6; ++f) {
        if (!(faces & (1u << f))) continue;
        const float* n = kFaces[f].normal;
        LitColourVertex quad[4];
        for (int k = 0; k < 4; ++k) {
            float p[3];
            Corner(p, kFaces[f].corners[k], low, high);
            quad[k] = {p[0], p[1], p[2], n[0], n[1], n[2], c[0], c[1], c[2], c[3]};
        }
        engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, 2, quad, sizeof(LitColourVertex));
    }
}

void CRVolume::DrawBoxOutline(float x, float y, float z, float sizeX, float sizeY, float sizeZ, unsigned faces) {
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr) return;
    const float low[3] = {x - sizeX / 2, y - sizeY / 2, -z - sizeZ / 2};
    const float high[3] = {x + sizeX / 2, y + sizeY / 2, -z + sizeZ / 2};
    const float* c = CoverageColour;
    for (int f = 0; f < 6; ++f) {
        if (!(faces & (1u << f))) continue;
        DXColourVertex strip[5];
        for (int k = 0; k < 5; ++k) {
            float p[3];
            Corner(p, kFaces[f].corners[k % 4], low, high);
            strip[k] = {p[0], p[1], p[2], c[0], c[1], c[2], c[3]};
        }
        engine->DrawPrimitiveUP(DXPrimitive::LineStrip, 4, strip, sizeof(DXColourVertex));
    }
}
