/*
 * Supplies the shared machinery behind drawn objects: reference-counted textures loaded through
 * the engine's cache, mesh preparation, clipped world-space lines and simple 2D shapes. Loaders
 * look in the cache first, decode on a miss and register the result, while the caller's slot owns
 * a reference that the release methods give back. Lines follow a fixed sequence: BeginLines
 * captures the camera, DrawLine transforms, clips and submits against that capture, and EndLines
 * closes the batch. The free drawing functions take the technique the caller has selected and
 * switch depth testing, and for fills culling, around their draws.
 */
#include "render/CRenderable.h"

#include "core/Matrix4x4.h"
#include "render/CDXApp.h"
#include "render/CDXFont.h"
#include "render/CDXMesh.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"
#include "render/RenderConstants.h"
#include "render/TextureImage.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Decodes an image file; null when it cannot be read, is not an image or is
// too large.
QImage DecodeImage(const QString& path) {
    QImageReader reader(path);
    return DecodeTextureImage(reader);
}

}  // namespace

CRenderable::CRenderable() { std::memcpy(World, kIdentity, sizeof(World)); }

// Releases the texture directly because a virtual call from a destructor no longer reaches a
// subclass's ReleaseResources.
CRenderable::~CRenderable() {
    if (ColourTexture) ColourTexture->Release();
}

void CRenderable::ReleaseResources() {
    if (ColourTexture) ColourTexture->Release();
    // Clearing the pointer makes repeated calls harmless, which matters because a loss followed by
    // a reset comes through here twice.
    ColourTexture = nullptr;
}

void CRenderable::OnLostDevice() { ReleaseResources(); }

// Drops the old texture before making a new one, so a reset without a preceding loss does not leak
// a reference. A Colour of 0 means no texture; the initial value 0xFFFFFFFF gives a white one. If
// creation fails, ColourTexture stays null.
void CRenderable::OnResetDevice(DXDevice* device) {
    ReleaseResources();
    if (Colour != 0) CreateColourTexture(device, 16, 16, Colour, &ColourTexture);
}

bool CRenderable::PickRay(const float*, const float*, bool, int* index, int* subIndex) {
    *index = *subIndex = -1;
    return false;
}

bool CRenderable::PickVolume(const float (*)[4], bool, int* index, int* subIndex) {
    *index = *subIndex = -1;
    return false;
}

DXDevice* CRenderable::Device() {
    CDXEngine* engine = CDXEngine::Instance();
    return engine ? engine->Device() : nullptr;
}

bool CRenderable::CreateColourTexture(DXDevice*, int width, int height, unsigned colour, CDXTexture** texture) {
    *texture = nullptr;
    if (width <= 0 || height <= 0) return false;
    // A COLORREF keeps red in the low byte.
    QImage image(width, height, QImage::Format_RGBA8888);
    // For example, 0x00FF8000 becomes red 0, green 128, blue 255; the top byte is ignored.
    image.fill(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, 255));
    *texture = CDXTexture::FromImage(image, 0);
    return *texture != nullptr;
}

bool CRenderable::LoadResourceTexture(int id, CDXTexture** texture) {
    *texture = nullptr;
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr) return false;
    // Nine characters of prefix and ten of number fit in 19, enough for every non-negative int.
    // The key holds the whole id although the file name below uses only its low 16 bits, so ids 5
    // and 65541 read the same file under two cache keys.
    const QString key = QStringLiteral("RESOURCE_%1").arg(id).left(19);
    if (CDXTexture* cached = engine->FindTexture(QString(), key)) {
        // The caller will release what it receives, so a cache hit needs a reference of its own;
        // otherwise two slots sharing a texture would both give back the same one.
        cached->AddRef();
        *texture = cached;
        return true;
    }
    CDXApp* app = CDXApp::Instance();
    // Without an application object the images come from the Qt resource folder built into the
    // program.
    const QString folder = app ? app->ResourceInstance() : QStringLiteral(":/rcdata");
    const QImage image = DecodeImage(folder + QLatin1Char('/') + QString::number(id & 0xFFFF));
    if (image.isNull()) return false;
    *texture = CDXTexture::FromImage(image, 0);
    if (*texture == nullptr) return false;
    engine->AddTexture(QString(), key, *texture);
    return true;
}

// "models/a.x" splits into "models/" and "a.x". With no slash the index is -1, so the folder is
// empty and the file is the whole path.
void SplitFolderAndFile(const QString& path, QString* folder, QString* file) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    *folder = slash >= 0 ? path.left(slash + 1) : QString();
    *file = path.mid(slash + 1);
}

void FolderInCurrentDirectory(const QString& path, QString* folder, QString* file) {
    QString directory;
    SplitFolderAndFile(path, &directory, file);
    // One leading slash is removed so the directory can be appended to the working directory: with
    // "/work" current, "/data/m.x" gives the folder "/work/data/".
    if (directory.startsWith(QLatin1Char('/'))) directory.remove(0, 1);
    const QString current = QDir::currentPath();
    if (current.isEmpty())
        *folder = directory;
    else if (current.endsWith(QLatin1Char('/')))
        *folder = current + directory;
    else
        *folder = current + QLatin1Char('/') + directory;
}

bool CRenderable::LoadFileTexture(const QString& path, CDXTexture** texture) {
    *texture = nullptr;
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr) return false;
    QString folder, file;
    // The folder is part of the cache key exactly as written, so a relative and an absolute path
    // to one file are cached separately.
    SplitFolderAndFile(path, &folder, &file);
    if (CDXTexture* cached = engine->FindTexture(folder, file)) {
        cached->AddRef();
        *texture = cached;
        return true;
    }
    // Resolved against the file's own folder; the working directory stays.
    const QImage image = DecodeImage(folder.isEmpty() ? file : QDir(folder).filePath(file));
    if (image.isNull()) return false;
    *texture = CDXTexture::FromImage(image, 0);
    if (*texture == nullptr) return false;
    engine->AddTexture(folder, file, *texture);
    return true;
}

// Sorts in place, so the caller's pointer still refers to the same mesh afterwards.
bool CRenderable::OptimizeMesh(CDXMesh** mesh) {
    if (mesh == nullptr || *mesh == nullptr) return false;
    (*mesh)->SortFacesByAttribute();
    return true;
}

// Measures the y extent, then scales all three axes by one factor about the origin, which keeps
// the proportions but does not move the base to zero. With y from 0.5 to 2.5 and a height of 1,
// the factor is 0.5 and y then runs from 0.25 to 1.25.
void CRenderable::ScaleMeshToHeight(CDXMesh* mesh, float height) {
    if (mesh == nullptr || mesh->NumVertices() == 0) return;
    // These starting values assume that y coordinates lie within plus or minus 1000000.
    float smallest = 1000000.0f, largest = -1000000.0f;
    for (int v = 0; v < mesh->NumVertices(); ++v) {
        smallest = std::min(smallest, mesh->Position(v)[1]);
        largest = std::max(largest, mesh->Position(v)[1]);
    }
    // A flat mesh has no height to scale to.
    if (!(largest > smallest)) return;
    const float scale = height / (largest - smallest);
    for (int v = 0; v < mesh->NumVertices(); ++v)
        for (int c = 0; c < 3; ++c) mesh->Position(v)[c] *= scale;
    // The positions were written directly into the mesh, so it has to be told that its data
    // changed.
    mesh->Invalidate();
}

bool CRenderable::RenderTextToTexture(const QString& text, CDXFont* font, int level, unsigned format,
                                      const float textColour[4], const float backgroundColour[4],
                                      CDXTexture* texture) {
    if (texture == nullptr || font == nullptr || level < 0 || level >= texture->Levels()) return false;
    float background[4];
    // The round trip puts the background through the same packed form as the text colour before it
    // fills the image.
    UnpackColour(PackColour(backgroundColour), background);
    QImage image(texture->LevelWidth(level), texture->LevelHeight(level), QImage::Format_RGBA8888);
    image.fill(QColor::fromRgbF(background[0], background[1], background[2], background[3]));
    font->PaintText(image, text, format, PackColour(textColour));
    return texture->WriteLevel(level, image);
}

// Captures the camera for the DrawLine calls that follow, so it must run first, and again whenever
// the view or its camera changes. Only a perspective camera needs the near-plane data; otherwise
// ClipLines is false and the old LineView and LineNearPlane values go unused.
void CRenderable::BeginLines(CDXView* view) {
    C3DView& camera = view->Camera();
    ClipLines = camera.Perspective;
    std::memcpy(LineViewProjection, camera.ViewProjection, sizeof(LineViewProjection));
    if (ClipLines) {
        std::memcpy(LineView, camera.View, sizeof(LineView));
        float f[3] = {camera.Target[0] - camera.Eye[0], camera.Target[1] - camera.Eye[1],
                      camera.Target[2] - camera.Eye[2]};
        const float length = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        // Eye and Target must differ, because the viewing direction is divided by its length.
        for (float& c : f) c /= length;
        const float onPlane[3] = {camera.Eye[0] + 0.011f * f[0], camera.Eye[1] + 0.011f * f[1],
                                  camera.Eye[2] + 0.011f * f[2]};
        LineNearPlane[0] = f[0], LineNearPlane[1] = f[1], LineNearPlane[2] = f[2];
        // Stores the plane as a unit normal and an offset, so that normal · point + offset is zero
        // on it. An eye at the origin looking along +z gives (0, 0, 1, -0.011).
        LineNearPlane[3] = -(f[0] * onPlane[0] + f[1] * onPlane[1] + f[2] * onPlane[2]);
    }
    if (CDXEngine* engine = CDXEngine::Instance(); engine && engine->Line()) engine->Line()->Begin();
}

void CRenderable::SetLineWidth() {
    if (CDXEngine* engine = CDXEngine::Instance(); engine && engine->Line()) engine->Line()->SetWidth(2.0f);
}

// Moves both ends to world space when a matrix is given, clips them if the camera has perspective,
// then submits the segment with the captured view-projection. It works on copies, so the caller's
// points stay unchanged.
void CRenderable::DrawLine(const float a[3], const float b[3], const float colour[4], const float* world) {
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr || engine->Line() == nullptr) return;
    float points[2][3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
    if (world) {
        // Source and destination are the same array here, so TransformPoint4x4 has to allow that.
        TransformPoint4x4(points[0], points[0], world);
        TransformPoint4x4(points[1], points[1], world);
    }
    // A point behind the eye would come out of the perspective divide mirrored, so it must be
    // moved before projection.
    if (ClipLines) {
        // Each end at or behind the near plane is moved onto it along the line.
        for (int end = 0; end < 2; ++end) {
            float inView[3];
            TransformPoint4x4(inView, points[end], LineView);
            if (inView[2] > 0.011f) continue;
            // The second pass may start from an already moved first end, which is still on the
            // same line. If both ends were behind the plane, both land on the same crossing and
            // the segment shrinks to a point.
            const float* p = points[0];
            const float* q = points[1];
            const float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
            const float denominator = LineNearPlane[0] * d[0] + LineNearPlane[1] * d[1] + LineNearPlane[2] * d[2];
            // Solves for the crossing p + t * d. With the plane (0, 0, 1, -0.011), p at z = -1 and
            // q at z = 1, the denominator is 2, t is 0.5055 and the hit lies at z = 0.011.
            const float t = -(LineNearPlane[3] + LineNearPlane[0] * p[0] + LineNearPlane[1] * p[1] +
                              LineNearPlane[2] * p[2]) / denominator;
            float hit[3] = {p[0] + t * d[0], p[1] + t * d[1], p[2] + t * d[2]};
            // A segment parallel to the plane has no crossing: nothing to draw.
            if (!std::isfinite(hit[0] + hit[1] + hit[2])) return;
            std::memcpy(points[end], hit, sizeof(hit));
        }
    }
    // The points are in world space by now, so only the view-projection remains to be applied.
    engine->Line()->DrawTransform(points, 2, LineViewProjection, PackColour(colour));
}

void CRenderable::EndLines() {
    if (CDXEngine* engine = CDXEngine::Instance(); engine && engine->Line()) engine->Line()->End();
}

CTextureRenderable::~CTextureRenderable() { ReleaseTextures(); }

// Null entries are normal, left by SetSubsetCount, by a failed load or by growth of a map list.
// Clearing the lists afterwards prevents a second release.
void CTextureRenderable::ReleaseTextures() {
    for (auto* list : {&Textures, &NormalMaps, &SpecularMaps}) {
        for (CDXTexture* texture : *list)
            if (texture) texture->Release();
        list->clear();
    }
}

void CTextureRenderable::OnLostDevice() {
    CRenderable::OnLostDevice();
    ReleaseTextures();
    Materials.clear();
    // With a count of 0, SetTexture refuses every index until SetSubsetCount has run again, so a
    // subclass reloading its textures must call that first.
    SubsetCount = 0;
}

void CTextureRenderable::OnResetDevice(DXDevice* device) {
    CRenderable::OnResetDevice(device);
    ReleaseTextures();
    Materials.clear();
    SubsetCount = 0;
}

// Discards all textures, including normal and specular maps, whose lists stay empty until their
// setters grow them. A negative count is treated as 0.
void CTextureRenderable::SetSubsetCount(int count) {
    ReleaseTextures();
    SubsetCount = std::max(count, 0);
    Materials.assign(SubsetCount, MaterialRecord{});
    Textures.assign(SubsetCount, nullptr);
}

bool CTextureRenderable::SetTexture(int resourceId, int index) {
    if (index < 0 || index >= SubsetCount || static_cast<int>(Textures.size()) < SubsetCount) return false;
    if (Textures[index]) Textures[index]->Release();
    // The slot is emptied before loading, so a failed load leaves it null rather than pointing at
    // a released texture.
    Textures[index] = nullptr;
    return LoadResourceTexture(resourceId, &Textures[index]);
}

// Unlike SetTexture, this is not bound by SubsetCount: the list grows to reach the index. Setting
// index 3 in an empty list creates null slots 0 to 2.
bool CTextureRenderable::SetNormalMap(int resourceId, int index) {
    if (index < 0) return false;
    if (static_cast<int>(NormalMaps.size()) < index + 1) NormalMaps.resize(index + 1, nullptr);
    if (NormalMaps[index]) NormalMaps[index]->Release();
    NormalMaps[index] = nullptr;
    return LoadResourceTexture(resourceId, &NormalMaps[index]);
}

// Grows and replaces in the same way as SetNormalMap, on a separate list, so the two can differ in
// length.
bool CTextureRenderable::SetSpecularMap(int resourceId, int index) {
    if (index < 0) return false;
    if (static_cast<int>(SpecularMaps.size()) < index + 1) SpecularMaps.resize(index + 1, nullptr);
    if (SpecularMaps[index]) SpecularMaps[index]->Release();
    SpecularMaps[index] = nullptr;
    return LoadResourceTexture(resourceId, &SpecularMaps[index]);
}

bool CTextureRenderable::ComputeTangentFrame(CDXMesh** mesh) {
    if (mesh == nullptr || *mesh == nullptr) return false;
    // The caller's pointer is switched to the clone and its reference to the source mesh is given
    // up, so pointers into the old mesh must not be used after this call.
    CDXMesh* clone = (*mesh)->CloneTo(DXDecl::NormalMapMesh);
    (*mesh)->Release();
    *mesh = clone;
    // Per-face tangents and binormals from texture coordinate 0, summed per
    // vertex; normals recomputed from the faces.
    const int count = clone->NumVertices();
    std::vector<float> tangents(3 * count, 0.0f), binormals(3 * count, 0.0f), normals(3 * count, 0.0f);
    auto* bytes = clone->Vertices().data();
    const int stride = clone->Stride();
    // Offsets are in bytes within a vertex: position 0, normal 12, texture coordinate 24, tangent
    // 32, binormal 44.
    auto at = [&](int v, int offset) { return reinterpret_cast<float*>(bytes + v * stride + offset); };
    const auto& indices = clone->Indices();
    for (size_t f = 0; f + 2 < indices.size(); f += 3) {
        const int i0 = indices[f], i1 = indices[f + 1], i2 = indices[f + 2];
        const float* p0 = at(i0, 0);
        const float* p1 = at(i1, 0);
        const float* p2 = at(i2, 0);
        const float* t0 = at(i0, 24);
        const float* t1 = at(i1, 24);
        const float* t2 = at(i2, 24);
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const float du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1], du2 = t2[0] - t0[0], dv2 = t2[1] - t0[1];
        const float det = du1 * dv2 - du2 * dv1;
        // The determinant is zero when a triangle's texture coordinates collapse to a line or
        // point. Setting r to 0 then removes the face from the tangent sums, while it still counts
        // towards the normals.
        const float r = det != 0.0f ? 1.0f / det : 0.0f;
        // Left-handed frame: a face seen clockwise has its normal e1 x e2
        // pointing at the viewer.
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        for (int i : {i0, i1, i2})
            for (int c = 0; c < 3; ++c) {
                // With edges (1, 0, 0) and (0, 1, 0) and texture steps (1, 0) and (0, 1), r is 1,
                // the tangent (1, 0, 0), the binormal (0, 1, 0) and the normal (0, 0, 1).
                tangents[3 * i + c] += (e1[c] * dv2 - e2[c] * dv1) * r;
                binormals[3 * i + c] += (e2[c] * du1 - e1[c] * du2) * r;
                // The cross product is not normalised, so its length, twice the face's area, lets
                // larger faces weigh more.
                normals[3 * i + c] += n[c];
            }
    }
    for (int v = 0; v < count; ++v) {
        for (auto [values, offset] : {std::pair{&tangents, 32}, std::pair{&binormals, 44}, std::pair{&normals, 12}}) {
            float* out = at(v, offset);
            const float* in = values->data() + 3 * v;
            const float length = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
            // A vertex with no usable faces gets a zero vector instead of a division by zero. Each
            // vector is normalised separately, so the three need not be perpendicular.
            for (int c = 0; c < 3; ++c) out[c] = length > 0.0f ? in[c] / length : 0.0f;
        }
    }
    clone->Invalidate();
    return OptimizeMesh(mesh);
}

namespace {

// Draws each segment from its own two vertices. As a list, points pair up as 0-1, 2-3, and an odd
// last point is dropped; otherwise each point joins the next. Five points thus give two segments
// or four.
void DrawSegmentsAsLines(const float (*points)[3], int count, bool list, const float* world, const float colour[4],
                         bool depthTestOff) {
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr || count < 2) return;
    if (depthTestOff) engine->SetDepthTest(false);
    // A null matrix is replaced by the identity, so a transform set by an earlier draw cannot
    // shift the points.
    engine->SetWorldTransform(world ? world : kIdentity, true);
    const int segments = list ? count / 2 : count - 1;
    for (int s = 0; s < segments; ++s) {
        const int a = list ? 2 * s : s, b = a + 1;
        const DXColourVertex vertices[2] = {
            {points[a][0], points[a][1], points[a][2], colour[0], colour[1], colour[2], colour[3]},
            {points[b][0], points[b][1], points[b][2], colour[0], colour[1], colour[2], colour[3]}};
        engine->DrawPrimitiveUP(DXPrimitive::LineList, 1, vertices, sizeof(DXColourVertex));
    }
    // Turns depth testing on rather than restoring an earlier state; a caller that had it off must
    // switch it off again.
    if (depthTestOff) engine->SetDepthTest(true);
}

// Expects the rim in drawing order with at least two points. The centre becomes vertex 0 and the
// rim follows, so one array serves the outline, which skips the centre, and the fill, which fans
// out from it.
void DrawFanShape(const std::vector<DXScreenColourVertex>& rim, float x, float y, bool outline,
                  const float outlineColour[4], bool fill, const float fillColour[4]) {
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr) return;
    engine->SetDepthTest(false);
    std::vector<DXScreenColourVertex> vertices;
    vertices.reserve(rim.size() + 1);
    vertices.push_back({x, y, 0, 1, 0, 0, 0, 0});
    vertices.insert(vertices.end(), rim.begin(), rim.end());
    // Recolours the shared array in place, so the outline's draw has to be finished with the
    // vertices before the fill is painted.
    auto paint = [&](const float c[4]) {
        for (auto& v : vertices) v.r = c[0], v.g = c[1], v.b = c[2], v.a = c[3];
    };
    // The same number counts outline segments and fan triangles: 61 rim points give 60 of each.
    const int segments = static_cast<int>(rim.size()) - 1;
    if (outline) {
        paint(outlineColour);
        engine->DrawPrimitiveUP(DXPrimitive::LineStrip, segments, vertices.data() + 1, sizeof(DXScreenColourVertex));
    }
    if (fill) {
        paint(fillColour);
        // Culling is switched off so the fan fills whichever way the rim winds, and the previous
        // mode is put back afterwards.
        const DXCull cull = engine->CullMode();
        engine->SetCullMode(DXCull::None);
        engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, segments, vertices.data(), sizeof(DXScreenColourVertex));
        engine->SetCullMode(cull);
    }
    engine->SetDepthTest(true);
}

}  // namespace

// Leaves the line open; to close it, the caller repeats the first point at the end.
void DrawPolyline(const float (*points)[3], int count, const float* world, const float colour[4], bool depthTestOff) {
    DrawSegmentsAsLines(points, count, false, world, colour, depthTestOff);
}

void DrawLineList(const float (*points)[3], int count, const float* world, const float colour[4], bool depthTestOff) {
    DrawSegmentsAsLines(points, count, true, world, colour, depthTestOff);
}

void DrawCircle(float x, float y, float radius, bool outline, const float outlineColour[4], bool fill,
                const float fillColour[4]) {
    std::vector<DXScreenColourVertex> rim;
    // Including both 0 and 360 gives 61 points, the last repeating the first to close the ring.
    for (int degrees = 0; degrees <= 360; degrees += 6) {
        const float t = static_cast<float>(degrees) * 3.14159265358979f / 180.0f;
        rim.push_back({x + radius * std::cos(t), y + radius * std::sin(t), 0, 1, 0, 0, 0, 0});
    }
    DrawFanShape(rim, x, y, outline, outlineColour, fill, fillColour);
}

void DrawHalfCircle(bool left, float x, float y, float radius, bool outline, const float outlineColour[4], bool fill,
                    const float fillColour[4]) {
    std::vector<DXScreenColourVertex> rim;
    // The left half runs from 90 to 270 degrees, where the cosine is negative, and the right from
    // 270 to 450. The 31 points leave the arc open, so the outline omits the straight side, while
    // the fan through the centre fills up to it.
    const int start = left ? 90 : 270;
    for (int k = 0; k <= 30; ++k) {
        const float t = static_cast<float>(start + 6 * k) * 3.14159265358979f / 180.0f;
        rim.push_back({x + radius * std::cos(t), y + radius * std::sin(t), 0, 1, 0, 0, 0, 0});
    }
    DrawFanShape(rim, x, y, outline, outlineColour, fill, fillColour);
}

void DrawRectangle(float left, float top, float right, float bottom, bool outline, const float outlineColour[4],
                   bool fill, const float fillColour[4]) {
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr) return;
    engine->SetDepthTest(false);
    // The fifth corner repeats the first to close the four-segment outline; the two-triangle fan
    // uses just the first four.
    DXScreenColourVertex v[5] = {{left, top, 0, 1, 0, 0, 0, 0},
                                 {right, top, 0, 1, 0, 0, 0, 0},
                                 {right, bottom, 0, 1, 0, 0, 0, 0},
                                 {left, bottom, 0, 1, 0, 0, 0, 0},
                                 {left, top, 0, 1, 0, 0, 0, 0}};
    auto paint = [&](const float c[4]) {
        for (auto& p : v) p.r = c[0], p.g = c[1], p.b = c[2], p.a = c[3];
    };
    if (outline) {
        paint(outlineColour);
        engine->DrawPrimitiveUP(DXPrimitive::LineStrip, 4, v, sizeof(DXScreenColourVertex));
    }
    if (fill) {
        paint(fillColour);
        engine->SetCullMode(DXCull::None);
        engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, 2, v, sizeof(DXScreenColourVertex));
        // Sets counter-clockwise culling whatever was active before, unlike DrawFanShape, which
        // restores the saved mode.
        engine->SetCullMode(DXCull::CounterClockwise);
    }
    engine->SetDepthTest(true);
}
