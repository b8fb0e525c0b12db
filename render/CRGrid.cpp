/*
 * Draws the floor lines and two axis letters from vertex lists kept in memory and rebuilt when the
 * size, colour, layout or handedness behind them changes. Render takes the settings from the
 * application, lets BuildLines refresh the lines, asks TurnedLayout how the view faces the grid,
 * and draws lines in the first pass; letters follow in the second, or in the first for a turned
 * view. Lines are stored flat at y = 0 and turned by a matrix while drawing, whereas letters are
 * stored already in the turned plane. Create must run before the first Render.
 */
#include "render/CRGrid.h"

#include "render/C3DView.h"
#include "render/CDXApp.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"
#include "skeleton/Geometry.h"

#include <cstring>

namespace {

// Texture coordinates of the atlas letters: u from, u to, v from, v to.
struct LetterCell {
    float u0, u1, v0, v1;
};
// Pixel edges in a 512 pixel wide atlas: the X cell spans 5 to 32 across and 2 to 38 down.
constexpr LetterCell kX = {5 / 512.0f, 32 / 512.0f, 2 / 512.0f, 38 / 512.0f};
constexpr LetterCell kY = {43 / 512.0f, 71 / 512.0f, 2 / 512.0f, 38 / 512.0f};
constexpr LetterCell kZ = {83 / 512.0f, 107 / 512.0f, 2 / 512.0f, 38 / 512.0f};

// The values index the position array in Quad, so they must stay 0, 1, 2.
enum Axis { kAxisX, kAxisY, kAxisZ };

// One letter quad in fan order (a0, b0), (a1, b0), (a1, b1), (a0, b1): a runs
// along axis `aAxis`, b along `bAxis`, the third coordinate is `fixed`.
void Quad(DXMeshVertex quad[4], const LetterCell& cell, Axis aAxis, float a0, float a1, Axis bAxis, float b0,
          float b1, float fixed) {
    const float a[4] = {a0, a1, a1, a0}, b[4] = {b0, b0, b1, b1};
    const float u[4] = {cell.u0, cell.u1, cell.u1, cell.u0}, v[4] = {cell.v0, cell.v0, cell.v1, cell.v1};
    for (int i = 0; i < 4; ++i) {
        float p[3] = {fixed, fixed, fixed};
        p[aAxis] = a[i];
        p[bAxis] = b[i];
        quad[i] = {p[0], p[1], p[2], 0, 1, 0, u[i], v[i]};
    }
}

// Exact equality: a camera even slightly off an axis does not count as looking along it.
bool Same(float a, float b) { return a == b; }

}  // namespace

CRGrid::CRGrid() = default;

CRGrid::~CRGrid() {
    if (LabelAtlas) LabelAtlas->Release();
}

bool CRGrid::Create() {
    // Render rebuilds the quads only when layout or handedness differs from the remembered pair,
    // so without this call the initial layout would draw all-zero quads.
    BuildLabels(mLayout, mRightHanded);
    if (LabelAtlas) LabelAtlas->Release();
    LabelAtlas = nullptr;
    return LoadResourceTexture(206, &LabelAtlas);
}

int CRGrid::PassCount(CDXView* view) {
    const C3DView& camera = view->Camera();
    int equal = 0;
    // Two equal coordinates mean the view direction has one component left: eye (0, 0, 5) and
    // target (0, 0, 0) give 2, hence one pass.
    for (int c = 0; c < 3; ++c) equal += Same(camera.Eye[c], camera.Target[c]);
    return equal == 2 ? 1 : 2;
}

int CRGrid::TurnedLayout(CDXView* view) {
    const C3DView& camera = view->Camera();
    if (camera.Perspective) return 0;
    const float* e = camera.Eye;
    const float* t = camera.Target;
    const int code = camera.OrthographicViewCode;
    // The view code alone is not enough, because the camera must still lie exactly on the axis: z
    // for codes 1 and 2, x for 3 and 4.
    if ((code == 1 || code == 2) && Same(e[0], t[0]) && Same(e[1], t[1])) return code;
    if ((code == 3 || code == 4) && Same(e[1], t[1]) && Same(e[2], t[2])) return code;
    return 0;
}

void CRGrid::BuildLabels(int layout, bool rightHanded) {
    switch (layout) {
        case 1:
            Quad(mLetters[0], kX, kAxisX, 1.01f, 1.07f, kAxisY, 0.09f, 0.01f, 0);
            Quad(mLetters[1], kY, kAxisX, 0.01f, 0.07f, kAxisY, 1.09f, 1.01f, 0);
            break;
        case 2:
            // Same plane as layout 1 seen from the opposite side, so the letters run towards -x;
            // otherwise they would read mirrored.
            Quad(mLetters[0], kX, kAxisX, 1.01f, 0.95f, kAxisY, 0.09f, 0.01f, 0);
            Quad(mLetters[1], kY, kAxisX, 0.01f, -0.05f, kAxisY, 1.09f, 1.01f, 0);
            break;
        case 3:
            Quad(mLetters[0], kY, kAxisZ, 0, -0.06f, kAxisY, 1.09f, 1.01f, 0.01f);
            if (rightHanded)
                Quad(mLetters[1], kZ, kAxisZ, -1, -1.06f, kAxisY, 0.09f, 0.01f, 0.01f);
            else
                Quad(mLetters[1], kZ, kAxisZ, 1, 0.94f, kAxisY, 0.09f, 0.01f, 0.01f);
            break;
        case 4:
            Quad(mLetters[0], kY, kAxisZ, 0, 0.06f, kAxisY, 1.09f, 1.01f, 0.01f);
            if (rightHanded)
                Quad(mLetters[1], kZ, kAxisZ, -1, -0.94f, kAxisY, 0.09f, 0.01f, 0.01f);
            else
                Quad(mLetters[1], kZ, kAxisZ, 1, 1.06f, kAxisY, 0.09f, 0.01f, 0.01f);
            break;
        default:
            Quad(mLetters[0], kX, kAxisX, 1.01f, 1.07f, kAxisZ, 0.09f, 0.01f, 0);
            // A right-handed system puts the Z letter near z = -1 instead of z = 1.
            if (rightHanded)
                Quad(mLetters[1], kZ, kAxisX, 0.01f, 0.07f, kAxisZ, -0.91f, -0.99f, 0);
            else
                Quad(mLetters[1], kZ, kAxisX, 0.01f, 0.07f, kAxisZ, 1.09f, 1.01f, 0);
            break;
    }
    mLayout = layout;
    mRightHanded = rightHanded;
}

void CRGrid::BuildLines(int n, const float c[4]) {
    const int alpha255 = static_cast<int>(c[3] * 255.0f);
    // An empty list forces a build even when the settings match. Both passes come through here, so
    // the second normally reuses the first one's lines.
    if (n == mSize && alpha255 == mAlpha255 && std::memcmp(c, mColour, sizeof(mColour)) == 0 && !mLines.empty())
        return;
    mSize = n;
    mAlpha255 = alpha255;
    std::memcpy(mColour, c, sizeof(mColour));
    mLines.clear();
    if (n < 1) return;
    // The 2n + 1 values of k add four vertices each: n = 10 gives 21 x 4 = 84, with lines reaching
    // 2 m from the centre.
    mLines.reserve(8 * n + 4);
    const float ext = 0.2f * n;
    auto add = [&](int k, float shade) {
        const float x = 0.2f * k;
        const float r = c[0] * shade, g = c[1] * shade, b = c[2] * shade, a = c[3] * shade;
        mLines.push_back({x, 0, ext, r, g, b, a});
        mLines.push_back({x, 0, -ext, r, g, b, a});
        mLines.push_back({ext, 0, x, r, g, b, a});
        mLines.push_back({-ext, 0, x, r, g, b, a});
    };
    for (int k = -n; k <= n; ++k)
        if (k != -n && k != 0 && k != n) add(k, k % 5 == 0 ? 0.55f : 0.3f);
    // Added last, so border and centre cross are drawn over the dimmer lines they meet. With n at
    // least 1 the three values are distinct.
    for (int k : {-n, 0, n}) add(k, 0.76f);
}

void CRGrid::Render(CDXView* view, int pass) {
    CDXEngine* engine = CDXEngine::Instance();
    CDXApp* app = CDXApp::Instance();
    if (pass > 1 || engine == nullptr || app == nullptr || !app->ShowGrid(view)) return;
    float colour[4];
    app->GridColor(colour);
    if (colour[3] == 0.0f) return;
    const int n = app->GridSize();
    // Stepping from -n to n by n needs n >= 1: a smaller size draws nothing.
    if (n < 1) return;
    const bool rightHanded = app->RightHandedSystem();
    BuildLines(n, colour);

    const int layout = TurnedLayout(view);
    const bool turned = layout != 0;
    float w[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A quarter turn about x stands the floor in the x-y plane, one about z in the y-z plane. The
    // grid is symmetric, so the direction of the turn does not show.
    if (layout == 1 || layout == 2) MakeRotationX4x4(w, -1.5707964f);
    if (layout == 3 || layout == 4) MakeRotationZ4x4(w, -1.5707964f);

    const bool depth = engine->DepthTest();
    engine->SetAlphaBlend(true);
    engine->SetBlendFactors(DXBlend::One, DXBlend::InverseSourceAlpha);
    engine->SetDepthAlways(true);
    engine->SetDepthTest(!turned);
    if (pass == 0) {
        SetLineWidth();
        BeginLines(view);
        for (size_t i = 0; i + 1 < mLines.size(); i += 2) {
            const DXColourVertex& a = mLines[i];
            const DXColourVertex& b = mLines[i + 1];
            const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
            const float lineColour[4] = {a.r, a.g, a.b, a.a};
            DrawLine(from, to, lineColour, w);
        }
        EndLines();
    }
    engine->SetDepthAlways(false);

    // The quads hold one layout at a time, so views with different layouts drawn in turn rebuild
    // them at each change.
    if (layout != mLayout || rightHanded != mRightHanded) BuildLabels(layout, rightHanded);
    // The letters: in the second pass, or at once when the view is turned. A
    // view along an axis has no second pass of its own and shows no letters,
    // even when another renderable asks for two.
    if ((pass == 1 && PassCount(view) == 2) || (pass == 0 && turned)) {
        engine->SetTechnique(10);
        engine->BeginEffect();
        engine->SetWorldTransform(World, false);
        engine->SetStageTexture(0, LabelAtlas);
        const float letterColour[4] = {colour[0] * 0.76f, colour[1] * 0.76f, colour[2] * 0.76f, colour[3] * 0.76f};
        engine->SetMaterialDiffuse(letterColour, true);
        // The quads wind differently between layouts and the floor letters can be seen from below,
        // so culling would drop some of them.
        engine->SetCullMode(DXCull::None);
        for (const auto& quad : mLetters)
            engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, 2, quad, sizeof(DXMeshVertex));
        engine->SetCullMode(DXCull::CounterClockwise);
        engine->SetStageTexture(0, nullptr);
        engine->EndEffect();
    }
    engine->SetDepthTest(depth);
    engine->SetBlendFactors(DXBlend::SourceAlpha, DXBlend::InverseSourceAlpha);
}
