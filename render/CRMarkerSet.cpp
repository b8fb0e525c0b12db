/*
 * Draws the application's markers as scaled copies of one unit sphere, writes names and a distance
 * over the view, and finds markers by ray or by four planes. Create must succeed before spheres
 * appear: Render and DrawSpheres do nothing without SphereMesh, while the overlay and picking need
 * only CDXApp. The drawing methods each set a technique, open an effect, draw and close it again,
 * and DrawSphere relies on such an open effect. Markers are fetched one at a time, and one that
 * cannot be fetched is skipped.
 */
#include "render/CRMarkerSet.h"

#include "render/C3DView.h"
#include "render/CDXApp.h"
#include "render/CDXFont.h"
#include "render/CDXMesh.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"
#include "render/RenderConstants.h"
#include "skeleton/Geometry.h"

#include <QRect>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kLabelFill[4] = {0.5f, 0.5f, 0.5f, 1};
// Markers nearer than 0.15 m to an eye that rides on an object are hidden.
constexpr float kNearEyeSquared = 0.0225f;

void FillScreenVertex(DXScreenColourVertex* v, float x, float y, const float colour[4]) {
    *v = {x, y, 0.0f, 1.0f, colour[0], colour[1], colour[2], colour[3]};
}

}  // namespace

CRMarkerSet::~CRMarkerSet() {
    if (SphereMesh) SphereMesh->Release();
}

bool CRMarkerSet::Create() {
    // The pointer is overwritten right after the release, so a failed CreateSphere leaves null,
    // which the drawing methods test for, and not a released mesh.
    if (SphereMesh) SphereMesh->Release();
    // The generator already yields position, normal and one texture coordinate.
    SphereMesh = CDXMesh::CreateSphere(0.5f, 16, 10);
    if (SphereMesh == nullptr) return false;
    Colour = 0xFFFFFFFFu;
    if (ColourTexture) ColourTexture->Release();
    ColourTexture = nullptr;
    return CreateColourTexture(Device(), 16, 16, Colour, &ColourTexture);
}

// The mesh has diameter 1, so the diameter itself is the scale: 0.02 gives a sphere 0.02 across.
// The position sits in the last row because vectors are rows here. The caller must have checked
// SphereMesh and begun an effect.
void CRMarkerSet::DrawSphere(const float position[3], float diameter) {
    const float world[16] = {diameter, 0, 0, 0, 0, diameter, 0, 0, 0, 0, diameter, 0,
                             position[0], position[1], position[2], 1};
    CDXEngine::Instance()->SetWorldTransform(world, true);
    SphereMesh->DrawSubset(0);
}

void CRMarkerSet::Render(CDXView* view, int pass) {
    CDXEngine* engine = CDXEngine::Instance();
    CDXApp* app = CDXApp::Instance();
    if (pass != 0 || engine == nullptr || app == nullptr || SphereMesh == nullptr) return;
    const float* eye = view->Camera().Eye;

    engine->SetTechnique(10);
    engine->BeginEffect();
    engine->SetStageTexture(0, ColourTexture);
    engine->SetDepthTest(true);
    bool anyVisible = false;
    const int groups = app->MarkerGroupCount();
    for (int g = 0; g < groups; ++g) {
        if (!app->MarkerGroupVisible(g)) continue;
        anyVisible = true;
        float colour[4];
        app->CameraGroupMarkerColor(colour, g);
        engine->SetMaterialDiffuse(colour, false);
        const int count = app->MarkerCount(g);
        for (int i = 0; i < count; ++i) {
            int id = 0;
            float position[3], diameter = 0;
            if (!app->GetMarker(g, i, &id, position, &diameter)) continue;
            // With an attached eye, a marker 0.1 m away has a squared distance of 0.01, below
            // 0.0225, and is left out so that it does not block the view.
            if (view->EyeAttached && DistanceSquared(position, eye) < kNearEyeSquared) continue;
            DrawSphere(position, diameter);
        }
    }
    const int selected = app->SelectedMarkerCount();
    if (selected > 0 && anyVisible) {
        engine->SetMaterialDiffuse(kYellow, false);
        for (int i = 0; i < selected; ++i) {
            int id = 0;
            float position[3], diameter = 0;
            // The yellow sphere is 5% larger so that it encloses the group-coloured one already
            // drawn: a 0.020 marker gets a 0.021 shell. At equal size the two surfaces would
            // coincide and compete in the depth test.
            if (app->GetSelectedMarker(i, &id, position, &diameter)) DrawSphere(position, diameter * 1.05f);
        }
    }
    engine->SetStageTexture(0, nullptr);
    engine->EndEffect();

    // The line comes after EndEffect because it needs another technique, with vertices given
    // directly in world coordinates.
    if (selected != 2) return;
    int id = 0;
    float a[3], b[3], size = 0;
    if (!app->GetSelectedMarker(0, &id, a, &size) || !app->GetSelectedMarker(1, &id, b, &size)) return;
    engine->SetTechnique(24);
    engine->BeginEffect();
    engine->SetWorldTransform(World, true);
    const DXColourVertex line[2] = {{a[0], a[1], a[2], 1, 1, 1, 1}, {b[0], b[1], b[2], 1, 1, 1, 1}};
    engine->DrawPrimitiveUP(DXPrimitive::LineList, 1, line, sizeof(DXColourVertex));
    engine->EndEffect();
}

// The branch looks at the unrounded value: 0.25 gives 250.0 mm and 1.5 gives 1.5000 m, while
// 0.99996 still takes the first branch and prints 1000.0 mm. snprintf cuts the text to the buffer
// and terminates it.
void CRMarkerSet::FormatDistance(float metres, char* buffer, int size) {
    if (metres < 1.0f)
        std::snprintf(buffer, size, "%0.1f mm", metres * 1000.0f);
    else
        std::snprintf(buffer, size, "%0.4f m", metres);
}

void CRMarkerSet::RenderOverlay(CDXView* view) {
    CDXEngine* engine = CDXEngine::Instance();
    CDXApp* app = CDXApp::Instance();
    if (engine == nullptr || app == nullptr) return;
    const C3DView& camera = view->Camera();
    CDXFont* font = engine->Font(0);
    engine->SetTechnique(52);
    engine->BeginEffect();

    if (app->SelectedMarkerCount() == 2) {
        int id = 0;
        float a[3], b[3], size = 0, sa[2], sb[2];
        if (app->GetSelectedMarker(0, &id, a, &size) && app->GetSelectedMarker(1, &id, b, &size) &&
            camera.WorldToScreen(sa, a) && camera.WorldToScreen(sb, b)) {
            // A leader line rises to the right from the midpoint and then runs level; screen y
            // grows downwards. Ends at (100, 200) and (300, 200) give the midpoint (200, 200), the
            // elbow (265, 135) and the end (310, 135), and the text box starts at x 315.
            const float m[2] = {(sa[0] + sb[0]) / 2, (sa[1] + sb[1]) / 2};
            const float elbow[2] = {m[0] + 65, m[1] - 65};
            const float end[2] = {m[0] + 110, m[1] - 65};
            DXScreenColourVertex lines[4];
            FillScreenVertex(&lines[0], m[0], m[1], kWhite);
            FillScreenVertex(&lines[1], elbow[0], elbow[1], kWhite);
            FillScreenVertex(&lines[2], elbow[0], elbow[1], kWhite);
            FillScreenVertex(&lines[3], end[0], end[1], kWhite);
            engine->DrawPrimitiveUP(DXPrimitive::LineList, 2, lines, sizeof(DXScreenColourVertex));
            char text[50];
            FormatDistance(std::sqrt(DistanceSquared(a, b)), text, sizeof(text));
            QRect rect(QPoint(static_cast<int>(end[0] + 5), static_cast<int>(end[1] - 20)),
                       QPoint(static_cast<int>(end[0] + 200) - 1, static_cast<int>(end[1] + 20) - 1));
            if (font) font->DrawText(QString::fromLatin1(text), &rect, kDtVCenter, 0xFFFFFFFFu);
        }
    }

    if (app->ShowMarkerLabels() && font) {
        const bool selectedOnly = app->LabelSelectedOnly();
        // Without the selected-only setting just group 0 is labelled, and i is a position in that
        // group; otherwise i counts selected markers. MarkerLabel gets the same flag so that it
        // reads i the same way.
        const int count = selectedOnly ? app->SelectedMarkerCount() : app->MarkerCount(0);
        const int average = font->Metrics().averageCharWidth;
        for (int i = 0; i < count; ++i) {
            int id = 0;
            float p[3], diameter = 0, s[2], s2[2];
            const bool fetched = selectedOnly ? app->GetSelectedMarker(i, &id, p, &diameter)
                                              : app->GetMarker(0, i, &id, p, &diameter);
            if (!fetched || !camera.WorldToScreen(s, p)) continue;
            // Projecting a second point one diameter away along world x turns the marker's size
            // into pixels, so the label moves further out as the marker looks bigger.
            const float side[3] = {p[0] + diameter, p[1], p[2]};
            camera.WorldToScreen(s2, side);
            const float r = std::hypot(s[0] - s2[0], s[1] - s2[1]);
            char name[50] = {};
            if (!app->MarkerLabel(selectedOnly, i, name, sizeof(name))) continue;
            // Gives strlen an end to find whatever MarkerLabel wrote into the buffer.
            name[sizeof(name) - 1] = 0;
            const int length = static_cast<int>(std::strlen(name));
            const int left = static_cast<int>(s[0] + r + 2), top = static_cast<int>(s[1] - 8);
            const int right = static_cast<int>(s[0] + r + (length + 4) * average);
            const int bottom = static_cast<int>(s[1] + 8);
            // The white rectangle goes first and is 2 pixels larger on each side, so the grey one
            // over it leaves a white frame.
            DrawRectangle(left - 2, top - 2, right + 2, bottom + 2, false, kWhite, true, kWhite);
            DrawRectangle(left, top, right, bottom, false, kWhite, true, kLabelFill);
            QRect rect(QPoint(left, top), QPoint(right - 1, bottom - 1));
            font->DrawText(QString::fromLatin1(name), &rect, kDtCenter | kDtVCenter | kDtSingleLine, 0xFFFFFFFFu);
        }
    }
    engine->EndEffect();
}

void CRMarkerSet::DrawSpheres(const float (*points)[3], int count, float diameter, const float colour[4]) {
    CDXEngine* engine = CDXEngine::Instance();
    if (count <= 0 || engine == nullptr || SphereMesh == nullptr) return;
    engine->SetTechnique(1);
    engine->BeginEffect();
    engine->SetStageTexture(0, ColourTexture);
    engine->SetDepthTest(true);
    engine->SetMaterialDiffuse(colour, false);
    for (int i = 0; i < count; ++i) DrawSphere(points[i], diameter);
    engine->SetStageTexture(0, nullptr);
    engine->EndEffect();
}

// Whether a marker is hit depends on its distance from the line; which hit wins depends on the
// distance from the origin to the marker's centre. Both stay squared, so the initial best limits
// hits to 1000 m. The group of the hit is not returned.
bool CRMarkerSet::PickRay(const float origin[3], const float direction[3], bool, int* index, int* subIndex) {
    *index = *subIndex = -1;
    CDXApp* app = CDXApp::Instance();
    if (app == nullptr) return false;
    const CVector3 o(origin[0], origin[1], origin[2]);
    const CVector3 u(direction[0], direction[1], direction[2]);
    float best = 1000000.0f;
    const int groups = app->MarkerGroupCount();
    for (int g = 0; g < groups; ++g) {
        if (!app->MarkerGroupVisible(g)) continue;
        const int count = app->MarkerCount(g);
        for (int i = 0; i < count; ++i) {
            int id = 0;
            float p[3], diameter = 0;
            if (!app->GetMarker(g, i, &id, p, &diameter)) continue;
            const float radius = diameter / 2;
            if (PointToLineDistanceSquared(CVector3(p[0], p[1], p[2]), o, u) > radius * radius) continue;
            const float q = DistanceSquared(origin, p);
            if (q <= best) {
                best = q;
                *index = i;
            }
        }
    }
    return *index >= 0;
}

bool CRMarkerSet::PickVolume(const float planes[4][4], bool, int* index, int* subIndex) {
    // index is both input and output, so the start must be read before it is reset.
    const int start = *index;
    *index = *subIndex = -1;
    CDXApp* app = CDXApp::Instance();
    if (app == nullptr) return false;
    const int groups = app->MarkerGroupCount();
    for (int g = 0; g < groups; ++g) {
        if (!app->MarkerGroupVisible(g)) continue;
        const int count = app->MarkerCount(g);
        // The start index applies to each visible group afresh, and a negative one counts as 0.
        // The marker's centre is what is tested, so a sphere that merely overlaps the edge is not
        // picked; a centre exactly on a plane is inside.
        for (int i = start < 0 ? 0 : start; i < count; ++i) {
            int id = 0;
            float p[3], diameter = 0;
            if (!app->GetMarker(g, i, &id, p, &diameter)) continue;
            bool inside = true;
            for (int k = 0; k < 4 && inside; ++k)
                inside = planes[k][0] * p[0] + planes[k][1] * p[1] + planes[k][2] * p[2] + planes[k][3] >= 0.0f;
            if (inside) {
                *index = i;
                break;
            }
        }
    }
    return *index >= 0;
}
