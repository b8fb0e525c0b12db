/*
 * Draws the rigid bodies and their name labels, and finds the one under a ray or inside a volume.
 * Render, RenderOverlay, PickRay and PickVolume each take the solve lock, walk the bodies by index
 * and skip those that are not shown. The private drawing helpers take no lock and make no null
 * checks on the engine, so they depend on Render having done both. Matrices are in row-vector
 * form: in a product the left factor acts first and the translation sits in elements 12 to 14.
 */
#include "render/CRTrackableSet.h"

#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "app/core/cAppCore.h"
#include "core/Math3d.h"
#include "core/Matrix4x4.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "render/C3DView.h"
#include "render/CDXApp.h"
#include "render/CDXFont.h"
#include "render/CDXMesh.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"
#include "skeleton/Geometry.h"

#include <QRect>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kDarkSpoke[4] = {0.1f, 0.1f, 0.1f, 1};
constexpr float kSpoke[4] = {0.4f, 0.4f, 0.4f, 1};
constexpr float kDimText[4] = {0.45f, 0.45f, 0.45f, 1};

// The solve lock for one scope; nothing when there is no core.
class SolveLock {
public:
    // A null core or listener makes the whole object a no-op, which is why both ends test the
    // pointer.
    explicit SolveLock(cAppCore* core) : mListener(core ? core->ResidualMarkerListener() : nullptr) {
        if (mListener) mListener->Lock();
    }
    ~SolveLock() {
        if (mListener) mListener->Unlock();
    }
    // A copy would unlock the same listener a second time.
    SolveLock(const SolveLock&) = delete;
    SolveLock& operator=(const SolveLock&) = delete;

private:
    cSkeletonResidualMarkerListener* mListener;
};

int BodyCount(cAppCore* core) {
    return core && core->TrackableEngine() ? core->TrackableEngine()->TrackableCount() : 0;
}

// Works element by element, so in and out may be the same array, as RenderBody uses it. Alpha is
// set to 1, not scaled.
void Quarter(const float in[4], float out[4]) {
    out[0] = in[0] * 0.25f, out[1] = in[1] * 0.25f, out[2] = in[2] * 0.25f, out[3] = 1;
}

// The rotation of yaw, pitch and roll (degrees) as the upper 3 x 3 of a
// row-vector matrix: a body point p goes to p x R, the same as R^T p for the
// rotation the rigid-body solver reports.
void EulerMatrix(float out[16], float yaw, float pitch, float roll) {
    Core::cMatrix r;
    r.SetEulerYZX(yaw, pitch, roll);
    std::memset(out, 0, 16 * sizeof(float));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[4 * i + j] = static_cast<float>(r.At(i, j));
    out[15] = 1;
}

// Serves as a pure scale when position is zero and as a pure translation when scale is 1.
void ScaleTranslate(float out[16], float scale, const float position[3]) {
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = out[5] = out[10] = scale;
    out[12] = position[0], out[13] = position[1], out[14] = position[2];
    out[15] = 1;
}

// The coordinates can be NaN when there is no position; the callers that need a real one test the
// first component.
void Pivot(const cTrackable& body, float out[3]) {
    const cTrackableFrameState& state = body.CurrentState();
    out[0] = state.smoothedX, out[1] = state.smoothedY, out[2] = state.smoothedZ;
}

float FirstMarkerSize(cTrackable& body) {
    const TrackableFrameMarker* first = body.TemplateMarker(0);
    // Without a template marker the size is 0, so the pivot sphere has no extent and the pick
    // radius is zero.
    return first ? first->size : 0.0f;
}

// Selection wins over the body's own colour. The core must not be null here.
void BodyColour(cAppCore* core, int index, const cTrackable& body, float out[4]) {
    const TrackableSettings& settings = body.Settings();
    if (core->IsTrackableSelected(index)) {
        out[0] = 1, out[1] = 1, out[2] = 0;
    } else {
        out[0] = settings.colorRed, out[1] = settings.colorGreen, out[2] = settings.colorBlue;
    }
    out[3] = 1;
}

bool HiddenByAttachedEye(const CDXView* view, const cTrackable& body) {
    if (!const_cast<CDXView*>(view)->EyeAttached) return false;
    float p[3];
    Pivot(body, p);
    const float* eye = const_cast<CDXView*>(view)->Camera().Eye;
    const float d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
    // Compares squared lengths: 0.01 means 0.1 m. A pivot 0.05 m away gives 0.0025 and is hidden,
    // one 0.2 m away gives 0.04 and is drawn. A NaN pivot fails the comparison and counts as not
    // hidden.
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < 0.01f;
}

}  // namespace

CRTrackableSet::~CRTrackableSet() {
    // Only the sphere is released here; the loaded model belongs to the base class, whose
    // destructor runs afterwards.
    if (SphereMesh) SphereMesh->Release();
}

bool CRTrackableSet::Create() {
    if (SphereMesh) SphereMesh->Release();
    // Radius 0.5 gives a unit diameter, so DrawSphere can use the wanted diameter directly as its
    // scale.
    SphereMesh = CDXMesh::CreateSphere(0.5f, 16, 10);
    if (SphereMesh == nullptr) return false;
    Colour = 0xFFFFFFFFu;
    if (ColourTexture) ColourTexture->Release();
    // Cleared before the new texture is made, so that a failed creation cannot leave a released
    // pointer behind.
    ColourTexture = nullptr;
    return CreateColourTexture(Device(), 16, 16, Colour, &ColourTexture);
}

bool CRTrackableSet::IsShown(const cTrackable& body) {
    const TrackableSettings& settings = body.Settings();
    if (!settings.enabled) return false;
    return body.CurrentState().tracked ? settings.showTracked : settings.showUntracked;
}

void CRTrackableSet::Render(CDXView* view, int pass) {
    cAppCore* core = cAppCore::Instance();
    if (pass != 0 || core == nullptr || SphereMesh == nullptr || CDXEngine::Instance() == nullptr) return;
    // Held for the whole loop, so the states read while drawing cannot be replaced halfway.
    // RenderOverlay locks again on its own, so labels may come from a later solve than the bodies.
    SolveLock lock(core);
    const int count = BodyCount(core);
    for (int i = 0; i < count; ++i) {
        cTrackable* body = core->TrackableAt(i);
        if (body == nullptr || !IsShown(*body) || HiddenByAttachedEye(view, *body)) continue;
        RenderBody(view, i, *body);
    }
}

void CRTrackableSet::DrawSphere(const float position[3], float diameter, const float colour[4]) {
    CDXEngine* engine = CDXEngine::Instance();
    engine->SetTechnique(1);
    engine->BeginEffect();
    engine->SetStageTexture(0, ColourTexture);
    engine->SetMaterialDiffuse(colour, false);
    float world[16];
    ScaleTranslate(world, diameter, position);
    engine->SetWorldTransform(world, true);
    SphereMesh->DrawSubset(0);
    engine->SetStageTexture(0, nullptr);
    engine->EndEffect();
}

void CRTrackableSet::DrawSegment(const float a[3], const float b[3], const float colour[4]) {
    CDXEngine* engine = CDXEngine::Instance();
    engine->SetTechnique(24);
    engine->BeginEffect();
    // Endpoints go through the object's own World matrix, unlike spheres and axis glyphs, which
    // build a matrix per call.
    engine->SetWorldTransform(World, true);
    const DXColourVertex line[2] = {{a[0], a[1], a[2], colour[0], colour[1], colour[2], colour[3]},
                                    {b[0], b[1], b[2], colour[0], colour[1], colour[2], colour[3]}};
    engine->DrawPrimitiveUP(DXPrimitive::LineStrip, 1, line, sizeof(DXColourVertex));
    engine->EndEffect();
}

void CRTrackableSet::DrawAxisGlyph(float scale, float yaw, float pitch, float roll, const float position[3]) {
    CDXEngine* engine = CDXEngine::Instance();
    CDXApp* app = CDXApp::Instance();
    // In a right-handed system the blue axis is drawn towards negative z.
    const float z = app && app->RightHandedSystem() ? -1.0f : 1.0f;
    float s[16], r[16], t[16], world[16];
    const float origin[3] = {0, 0, 0};
    ScaleTranslate(s, scale, origin);
    EulerMatrix(r, yaw, pitch, roll);
    ScaleTranslate(t, 1.0f, position);
    // Scale, then rotation, then translation. Moving the translation forward would scale and
    // rotate the position as well.
    MultiplyMatrix4x4(world, s, r);
    MultiplyMatrix4x4(world, world, t);
    const DXColourVertex lines[6] = {{0, 0, 0, 1, 0, 0, 1}, {1, 0, 0, 1, 0, 0, 1}, {0, 0, 0, 0, 1, 0, 1},
                                     {0, 1, 0, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1, 1}, {0, 0, z, 0, 0, 1, 1}};
    engine->SetTechnique(24);
    engine->BeginEffect();
    engine->SetWorldTransform(world, true);
    engine->DrawPrimitiveUP(DXPrimitive::LineList, 3, lines, sizeof(DXColourVertex));
    engine->EndEffect();
}

void CRTrackableSet::RenderBody(CDXView*, int index, cTrackable& body) {
    cAppCore* core = cAppCore::Instance();
    const TrackableSettings& settings = body.Settings();
    const cTrackableFrameState& state = body.CurrentState();
    const bool tracked = state.tracked;
    float c[4], quarter[4];
    BodyColour(core, index, body, c);
    Quarter(c, quarter);
    float pivot[3];
    Pivot(body, pivot);
    // Limits the index to the size the per-marker state is meant for, whatever the template count
    // says.
    const int markers = std::min(body.TemplateCount(), cTrackable::kMaxMarkers);
    // The setting alone is not enough: without a loaded mesh the markers are still drawn.
    // Histories and axes further down appear in both cases.
    const bool model = Mesh != nullptr && settings.modelReplace;

    if (!model) {
        for (int a = 0; a < markers; ++a)
            for (int b = a + 1; b < markers; ++b) {
                // A deviation beyond 1 is as red as it gets.
                const float d = settings.showQuality ? std::clamp(body.MarkerPairDeviation(a, b), 0.0f, 1.0f) : 0.0f;
                // Blends the body colour towards red by d: colour (0, 0.5, 1) with d = 0.4 becomes
                // (0.4, 0.3, 0.6).
                float colour[4] = {d + (1 - d) * c[0], (1 - d) * c[1], (1 - d) * c[2], 1};
                const TrackableFrameMarker &ma = state.outputMarkers[a], &mb = state.outputMarkers[b];
                const float pa[3] = {ma.x, ma.y, ma.z}, pb[3] = {mb.x, mb.y, mb.z};
                // One missing end is enough to make the segment untracked, which is then dimmed or
                // left out.
                if (state.found[a] && state.found[b]) {
                    DrawSegment(pa, pb, colour);
                } else if (settings.showUntrackedMarkers) {
                    Quarter(colour, colour);
                    DrawSegment(pa, pb, colour);
                }
            }
        for (int k = 0; k < markers; ++k) {
            const TrackableFrameMarker& m = state.outputMarkers[k];
            if (std::isnan(m.x)) continue;
            float colour[4] = {c[0], c[1], c[2], 1};
            if (settings.showMarkerQuality) {
                const float q = state.quality[k];
                // Runs opposite to the deviation above: quality 1 keeps the body colour and 0 is
                // pure red. For green (0, 1, 0), q = 0.25 gives (0.75, 0.25, 0).
                colour[0] = 1 - q + q * c[0], colour[1] = q * c[1], colour[2] = q * c[2];
            }
            if (!state.found[k]) {
                if (!settings.showUntrackedMarkers) continue;
                // Dimmed after the quality blend, so an untracked marker keeps its hue.
                Quarter(colour, colour);
            }
            const float p[3] = {m.x, m.y, m.z};
            DrawSphere(p, m.size * 1.02f, colour);
        }
        if (settings.showPivot && !std::isnan(pivot[0])) {
            // This is a diameter, whereas PickRay uses the same product as a radius. A first
            // marker of 0.014 m is drawn 0.021 m wide but can be picked up to 0.021 m from the
            // pivot.
            DrawSphere(pivot, 1.5f * FirstMarkerSize(body), tracked ? c : quarter);
            for (int k = 0; k < markers; ++k) {
                if (!state.found[k]) continue;
                const TrackableFrameMarker& m = state.outputMarkers[k];
                const float p[3] = {m.x, m.y, m.z};
                DrawSegment(pivot, p, tracked ? kSpoke : kDarkSpoke);
            }
        }
    }
    if (settings.positionHistory) {
        // Written as n + 1 < count so that an empty history or a single entry draws nothing.
        for (int n = 0; n + 1 < body.HistoryCount(); ++n) {
            const TrackableHistoryEntry* e0 = body.HistoryEntry(n);
            const TrackableHistoryEntry* e1 = body.HistoryEntry(n + 1);
            // An invalid entry leaves a gap; the line is not bridged across it.
            if (!e0 || !e1 || !e0->valid || !e1->valid) continue;
            const float a[3] = {e0->x, e0->y, e0->z}, b[3] = {e1->x, e1->y, e1->z};
            DrawSegment(a, b, c);
        }
    }
    // A spread below 1 must be stopped here: zero would divide by zero in the modulo and never
    // advance the loop.
    if (settings.orientationHistory && settings.orientationSpread >= 1) {
        const int spread = settings.orientationSpread;
        // The start index moves up by one with each counted update and wraps at spread. With 23
        // updates and a spread of 10 the indices are 3, 13, 23; after the next update they are 4,
        // 14, 24, as far as the history reaches.
        for (int n = body.HistoryUpdateCount() % spread; n < body.HistoryCount(); n += spread) {
            const TrackableHistoryEntry* e = body.HistoryEntry(n);
            if (e == nullptr || !e->valid) continue;
            const float p[3] = {e->x, e->y, e->z};
            // A size of 50 gives axes 0.2 m long, the same as the current-orientation glyph below.
            DrawAxisGlyph(static_cast<float>(settings.orientationSize) / 250.0f, e->yaw, e->pitch, e->roll, p);
        }
    }
    if (settings.showOrientation)
        DrawAxisGlyph(0.2f, state.smoothedYaw, state.smoothedPitch, state.smoothedRoll, pivot);
    if (model) DrawModel(body, core->IsTrackableSelected(index));
}

// Needs a loaded Mesh, which RenderBody checks before calling. The chain is model scale, model
// rotation, model offset, body rotation, pivot. The offset therefore lies in the body's own axes
// and turns with it, and it is not affected by the model scale.
void CRTrackableSet::DrawModel(cTrackable& body, bool selected) {
    CDXEngine* engine = CDXEngine::Instance();
    const TrackableSettings& settings = body.Settings();
    const cTrackableFrameState& state = body.CurrentState();
    const float origin[3] = {0, 0, 0};
    const float offset[3] = {settings.modelX, settings.modelY, settings.modelZ};
    float pivot[3];
    Pivot(body, pivot);
    float m[16], step[16];
    ScaleTranslate(m, settings.modelScale, origin);
    EulerMatrix(step, settings.modelYaw, settings.modelPitch, settings.modelRoll);
    // The result is written over the left factor, here and in the steps below, so
    // MultiplyMatrix4x4 has to accept an output that is also an input.
    MultiplyMatrix4x4(m, m, step);
    ScaleTranslate(step, 1.0f, offset);
    MultiplyMatrix4x4(m, m, step);
    EulerMatrix(step, state.smoothedYaw, state.smoothedPitch, state.smoothedRoll);
    MultiplyMatrix4x4(m, m, step);
    ScaleTranslate(step, 1.0f, pivot);
    MultiplyMatrix4x4(m, m, step);
    float k[4] = {1, 1, 1, 1};
    // Selection is tested first, so a selected body that has lost tracking is yellow, not grey.
    if (selected) k[2] = 0;
    else if (!state.tracked) k[0] = k[1] = k[2] = 0.5f;
    const bool replace = selected || !state.tracked;
    engine->SetTechnique(1);
    engine->BeginEffect();
    engine->SetWorldTransform(m, false);
    for (int s = 0; s < SubsetCount; ++s) {
        // Works on a copy, so the tint never reaches the stored material and the next body starts
        // from the loaded colours.
        DXMaterial material = Materials[s].material;
        if (replace) std::memcpy(material.diffuse, k, sizeof(k));
        engine->SetMaterial(material, false);
        CDXTexture* texture = s < static_cast<int>(Textures.size()) ? Textures[s] : nullptr;
        engine->SetStageTexture(0, texture ? texture : ColourTexture);
        engine->CommitChanges();
        Mesh->DrawSubset(s);
    }
    engine->SetStageTexture(0, nullptr);
    engine->EndEffect();
}

void CRTrackableSet::RenderOverlay(CDXView* view) {
    CDXEngine* engine = CDXEngine::Instance();
    cAppCore* core = cAppCore::Instance();
    if (engine == nullptr || core == nullptr || engine->Font(0) == nullptr) return;
    CDXFont* font = engine->Font(0);
    const DXTextMetrics metrics = font->Metrics();
    const C3DView& camera = view->Camera();
    engine->SetTechnique(52);
    engine->BeginEffect();
    SolveLock lock(core);
    const int count = BodyCount(core);
    for (int i = 0; i < count; ++i) {
        cTrackable* body = core->TrackableAt(i);
        if (body == nullptr || !IsShown(*body) || !body->Settings().showLabel || HiddenByAttachedEye(view, *body))
            continue;
        float p[3], s[2];
        Pivot(*body, p);
        // A pivot that cannot be projected gets no label.
        if (!camera.WorldToScreen(s, p)) continue;
        const float d[3] = {p[0] - camera.Eye[0], p[1] - camera.Eye[1], p[2] - camera.Eye[2]};
        // Raises the label above the pivot by a distance-dependent number of pixels: 20 at 3 m, 60
        // at 1 m. Closer than that it stays at 60, including distance zero, where the quotient is
        // infinite.
        const float lift = std::min(60.0f, 60.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        const char* name = body->Settings().name;
        const QString text = QString::fromLatin1(name);
        QRect measured(0, 0, static_cast<int>(std::strlen(name)) * metrics.averageCharWidth + 5, metrics.height + 5);
        // Only measures: the rectangle starts as an estimate from the average character width, and
        // its size then sets the box.
        font->DrawText(text, &measured, kDtCalcRect | kDtCenter | kDtSingleLine, 0xFFFFFFFFu);
        const float w = static_cast<float>(measured.width() + 4), h = static_cast<float>(measured.height());
        const bool tracked = body->CurrentState().tracked;
        float c[4];
        BodyColour(core, i, *body, c);
        // A larger divisor gives a darker box: a full channel becomes 0.4 when tracked and about
        // 0.29 when not.
        const float k = tracked ? 2.5f : 3.5f;
        const float box[4] = {c[0] / k, c[1] / k, c[2] / k, 1};
        const float x = s[0], y = s[1] - lift;
        DrawRectangle(x - w / 2, y - h / 2, x + w / 2, y + h / 2, false, box, true, box);
        // The half circles have half the box height as radius and sit outside its ends, so the
        // pill is w + h wide in total.
        DrawHalfCircle(true, x - w / 2, y, h / 2, false, box, true, box);
        DrawHalfCircle(false, x + w / 2, y, h / 2, false, box, true, box);
        // QRect built from two points includes both corners, hence the - 1 on the right and
        // bottom.
        QRect rect(QPoint(static_cast<int>(x - w / 2 + 1), static_cast<int>(y - h / 2)),
                   QPoint(static_cast<int>(x + w / 2) - 1, static_cast<int>(y + h / 2) - 1));
        font->DrawText(text, &rect, kDtCenter | kDtVCenter | kDtSingleLine,
                       tracked ? 0xFFFFFFFFu : PackColour(kDimText));
    }
    engine->EndEffect();
}

bool CRTrackableSet::PickRay(const float origin[3], const float direction[3], bool, int* index, int* subIndex) {
    *index = *subIndex = -1;
    cAppCore* core = cAppCore::Instance();
    if (core == nullptr) return false;
    SolveLock lock(core);
    // Holds a squared distance, so this start value limits picking to 1000 m from the ray's
    // origin.
    float best = 1000000.0f;
    const CVector3 o(origin[0], origin[1], origin[2]), u(direction[0], direction[1], direction[2]);
    const int count = BodyCount(core);
    for (int i = 0; i < count; ++i) {
        cTrackable* body = core->TrackableAt(i);
        if (body == nullptr || !IsShown(*body)) continue;
        float p[3];
        Pivot(*body, p);
        if (std::isnan(p[0])) continue;
        // The cap keeps large markers from making a body selectable far from its pivot: size 0.014
        // gives 0.021 m, size 0.05 gives 0.03 m instead of 0.075 m.
        const float r = std::min(0.03f, std::fabs(1.5f * FirstMarkerSize(*body)));
        const CVector3 pivot(p[0], p[1], p[2]);
        // Both sides are squared, which avoids a square root per body.
        if (PointToLineDistanceSquared(pivot, o, u) > r * r) continue;
        const float q = SquaredDistance3(pivot, o);
        if (q <= best) {
            best = q;
            *index = i;
        }
    }
    return *index >= 0;
}

bool CRTrackableSet::PickVolume(const float planes[4][4], bool, int* index, int* subIndex) {
    // Read before the next line overwrites it, since index is both input and output. To continue
    // after a hit, pass the found index plus one; passing it unchanged can return the same body
    // again. Negative values start at 0.
    const int start = std::max(*index, 0);
    *index = *subIndex = -1;
    cAppCore* core = cAppCore::Instance();
    if (core == nullptr) return false;
    SolveLock lock(core);
    const int count = BodyCount(core);
    for (int i = start; i < count; ++i) {
        cTrackable* body = core->TrackableAt(i);
        if (body == nullptr || !IsShown(*body)) continue;
        float p[3];
        Pivot(*body, p);
        if (std::isnan(p[0])) continue;
        bool inside = true;
        // The planes must face inwards: plane (1, 0, 0, -2) gives 0.5 for x = 2.5, which is
        // inside. A point exactly on a plane counts as inside, and the first failing plane ends
        // the test.
        for (int k = 0; k < 4 && inside; ++k)
            inside = planes[k][0] * p[0] + planes[k][1] * p[1] + planes[k][2] * p[2] + planes[k][3] >= 0.0f;
        if (inside) {
            *index = i;
            return true;
        }
    }
    return false;
}
