/*
 * Draws the tracking cameras as small pyramids with a number face, a name label, a sync label and
 * optional field-of-view lines, and finds the one under a ray or inside a selection volume.
 * FrameMove matches the entries to the core's cameras by index and refreshes their textures, pose
 * and scales; Render and the pick methods then work from those entries. Render's pass 0 draws
 * bodies and lines, pass 1 the textured faces and labels. NumberTexture also tells whether an
 * entry's textures exist: once it is null, FrameMove rebuilds all three.
 */
#include "render/CRCameraSet.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "core/Matrix4x4.h"
#include "render/CDXFont.h"
#include "render/CDXTexture.h"
#include "render/CDXView.h"
#include "render/RayPicking.h"
#include "render/RenderConstants.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kClear[4] = {0, 0, 0, 0};
// The labels' gap above and below the body: its top edge 0.0525 plus 0.00525.
constexpr float kLabelGap = 0.05775f;
// The z of the body's rectangular face in the camera's own axes; the number and both labels lie in
// this plane.
constexpr float kFace = 0.028f;

// The engine's 42-pixel font.
CDXFont* LabelFont() {
    CDXEngine* engine = CDXEngine::Instance();
    return engine ? engine->Font(3) : nullptr;
}

// The text's extent in the label font: width and height in pixels.
QSize TextExtent(CDXFont* font, const QString& text) {
    const QFontMetrics metrics(font->Font());
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

// The square texture size of a label: its larger extent rounded up.
int LabelTextureSize(QSize extent) {
    // A text of 300 x 50 pixels gets a 512 texture. The builders divide by the same size to find
    // the part of the texture that the text covers.
    const int larger = std::max(extent.width(), extent.height());
    for (int size : {128, 256, 512}) {
        if (larger <= size) return size;
    }
    return 1024;
}

void SetQuad(DXMeshVertex quad[4], const float corners[4][3], const float uv[4][2]) {
    for (int i = 0; i < 4; ++i) quad[i] = {corners[i][0], corners[i][1], corners[i][2], 0, 0, 1, uv[i][0], uv[i][1]};
}

// Red is in the lowest byte: 0xFF8000 gives red 0, green 128 / 255 = 0.5 and blue 1. Alpha does
// not come from the colour value.
void RgbaFromColorRef(std::uint32_t colour, float alpha, float rgba[4]) {
    rgba[0] = static_cast<float>(colour & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    rgba[3] = alpha;
}

// A new label texture with the text painted in white over transparent black.
CDXTexture* PaintLabel(const QString& text, int width, int height, unsigned format) {
    CDXFont* font = LabelFont();
    if (font == nullptr) return nullptr;
    CDXTexture* texture = CDXTexture::Create(width, height, 0, CDXTexture::Format::RGBA8);
    if (texture == nullptr) return nullptr;
    if (!CRenderable::RenderTextToTexture(text, font, 0, format, kWhite, kClear, texture)) {
        // Gives back the one reference that Create returned, so a failed label leaves no texture
        // behind. On success that reference passes to the caller.
        texture->Release();
        return nullptr;
    }
    return texture;
}

// Takes the pointer by reference and nulls it, so a second call does nothing and FrameMove can see
// that the texture is gone.
void Release(CDXTexture*& texture) {
    if (texture) texture->Release();
    texture = nullptr;
}

}  // namespace

// ---- CRCamera ----

CRCamera::CRCamera() {
    std::memcpy(World, kIdentity, sizeof(World));
    std::memset(Body, 0, sizeof(Body));
    std::memset(NumberQuad, 0, sizeof(NumberQuad));
    std::memset(NameQuad, 0, sizeof(NameQuad));
    std::memset(SyncQuad, 0, sizeof(SyncQuad));
}

CRCamera::~CRCamera() { ReleaseTextures(); }

void CRCamera::ReleaseTextures() {
    Release(NumberTexture);
    Release(NameTexture);
    Release(SyncTexture);
}

void CRCamera::InitGeometry() {
    const float body[6][3] = {{0, 0, -0.112f},       {-0.07f, 0.0525f, kFace}, {0.07f, 0.0525f, kFace},
                              {0.07f, -0.0525f, kFace}, {-0.07f, -0.0525f, kFace}, {-0.07f, 0.0525f, kFace}};
    // Vertex 0 is the apex, 1 to 4 are the corners of the face, and 5 repeats corner 1 so that a
    // fan of four triangles closes around the sides. PickRay relies on the same order.
    for (int i = 0; i < 6; ++i) Body[i] = {body[i][0], body[i][1], body[i][2], 1, 1, 1, 1};
    const float corners[4][3] = {{0.07f, 0.0525f, kFace}, {-0.07f, 0.0525f, kFace}, {-0.07f, -0.0525f, kFace},
                                 {0.07f, -0.0525f, kFace}};
    // Shows only the middle 60 percent of the texture's rows; the number is painted vertically
    // centred and so falls inside them.
    const float uv[4][2] = {{0, 0.2f}, {1, 0.2f}, {1, 0.8f}, {0, 0.8f}};
    SetQuad(NumberQuad, corners, uv);
}

void CRCamera::UpdateFromCamera(TrackerCamera* camera) {
    const CameraCalibration c = camera->Calibration();
    // orientation is read as a row-major 3 x 3 matrix, so R[0], R[3], R[6] is its first column. An
    // identity orientation gives the rows (-1,0,0), (0,1,0), (0,0,-1), a half turn about y. The
    // position lands in elements 12 to 14, where Render and PickVolume read it.
    const float* R = c.orientation;
    // Rows: minus the first column, the second column, minus the third.
    const float world[16] = {-R[0], -R[3], -R[6], 0, R[1], R[4], R[7], 0, -R[2], -R[5], -R[8], 0,
                             c.position[0], c.position[1], c.position[2], 1};
    std::memcpy(World, world, sizeof(World));
    CameraLibrary::Camera* device = camera->Device();
    ImageWidth = device ? static_cast<float>(device->ImageWidth()) : 0.0f;
    ImageHeight = device ? static_cast<float>(device->ImageHeight()) : 0.0f;
    // The devices here have square pixels: both pixel scale factors are 1.
    PixelScaleX = PixelScaleY = 1.0f;
    // Focal length as a fraction of the image size: fx = 1000 at a width of 1280 gives 0.78.
    // Without a device the size is 0, and so is the scale, which makes DrawFieldOfView draw
    // nothing.
    HorizontalScale = ImageWidth > 0 ? static_cast<float>(std::fabs(c.fx / ImageWidth)) * PixelScaleX : 0.0f;
    VerticalScale = ImageHeight > 0 ? static_cast<float>(std::fabs(c.fy / ImageHeight)) * PixelScaleY : 0.0f;
    SyncGroup* group = camera->Group();
    Visible = camera->IsEnabled() && group != nullptr && group->GetSettings().visibleCameras == 1;
}

QString CRCamera::NumberText(int number) { return number >= 0 ? QString::number(number) : QString(); }

QString CRCamera::SyncText(int index, bool hide) {
    // Tested before hide, so a camera without a sync index says so even where its role is hidden.
    if (index < 0) return QStringLiteral("No Sync");
    if (hide) return QString();
    // Index 1 gives "Master (#1)", index 3 gives "Slave (#3)".
    return (index == 1 ? QStringLiteral("Master (#%1)") : QStringLiteral("Slave (#%1)")).arg(index).left(19);
}

bool CRCamera::BuildNumberTexture(int number) {
    // The texture is kept and repainted when the number changes; it is created only after a
    // release or on first use.
    if (NumberTexture == nullptr) {
        NumberTexture = CDXTexture::Create(64, 64, 0, CDXTexture::Format::RGBA8);
        if (NumberTexture == nullptr) return false;
    }
    CDXFont* font = LabelFont();
    const bool written = font && CRenderable::RenderTextToTexture(NumberText(number), font, 0,
                                                                  kDtNoClip | kDtSingleLine | kDtVCenter | kDtCenter,
                                                                  kWhite, kClear, NumberTexture);
    // Recorded even when nothing could be written, so FrameMove paints again only when the index
    // changes or the texture has been released.
    Number = number;
    return written;
}

bool CRCamera::BuildNameLabel(const QString& name) {
    Release(NameTexture);
    Name = name;
    CDXFont* font = LabelFont();
    if (font == nullptr) return false;
    const QSize extent = TextExtent(font, name);
    // Must be set before PositionNameLabel, which takes the quad's proportions from it.
    NameRect = QRect(QPoint(0, 0), extent);
    const int size = LabelTextureSize(extent);
    NameTexture = PaintLabel(name, size, size, kDtNoClip | kDtSingleLine | kDtCenter);
    if (NameTexture == nullptr) return false;
    PositionNameLabel(LabelSize);
    // The text is centred across the texture and starts at its top, so the quad shows just that
    // part. An extent of 100 x 50 in a 128 texture gives d = (1 - 0.78) / 2 = 0.11, u from 0.11 to
    // 0.89 and v from 0 to 0.39.
    const float d = (1.0f - static_cast<float>(extent.width()) / size) / 2.0f;
    const float v = static_cast<float>(extent.height()) / size;
    const float uv[4][2] = {{d, 0}, {1 - d, 0}, {1 - d, v}, {d, v}};
    for (int i = 0; i < 4; ++i) NameQuad[i].u = uv[i][0], NameQuad[i].v = uv[i][1];
    return true;
}

bool CRCamera::BuildSyncLabel(int index, bool hide) {
    Release(SyncTexture);
    CDXFont* font = LabelFont();
    if (font == nullptr) return false;
    const QString text = SyncText(index, hide);
    const QSize extent = TextExtent(font, text);
    SyncRect = QRect(QPoint(0, 0), extent);
    const int size = LabelTextureSize(extent);
    // Painted without centring, so the text starts at the left edge and u runs from 0 to w. For a
    // hidden role the text is empty, its width is 0 and the quad has no area.
    SyncTexture = PaintLabel(text, size, size, kDtNoClip | kDtSingleLine);
    if (SyncTexture == nullptr) return false;
    PositionSyncLabel(LabelSize);
    const float w = static_cast<float>(extent.width()) / size, h = static_cast<float>(extent.height()) / size;
    const float uv[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (int i = 0; i < 4; ++i) SyncQuad[i].u = uv[i][0], SyncQuad[i].v = uv[i][1];
    return true;
}

namespace {

// Half width, height and metres per pixel of a label.
void LabelScale(const QRect& text, int percent, float* b, float* h, float* k) {
    *b = static_cast<float>(text.width() / 2);
    *h = static_cast<float>(std::max(text.height(), 1));
    *k = 0.05f / *h * static_cast<float>(percent) / 100.0f;
}

}  // namespace

// Sets corners and normals but not the texture coordinates, so a new text size needs no
// repainting. The label is 0.05 high at 100 percent, whatever the font's pixel height: 100 x 50
// pixels give k = 0.001, x from -0.05 to 0.05 and y from 0.05775 to 0.10775. A larger percentage
// moves the upper edge and keeps the gap.
void CRCamera::PositionNameLabel(int percent) {
    float b, h, k;
    LabelScale(NameRect, percent, &b, &h, &k);
    const float corners[4][3] = {{b * k, h * k + kLabelGap, kFace}, {-b * k, h * k + kLabelGap, kFace},
                                 {-b * k, kLabelGap, kFace}, {b * k, kLabelGap, kFace}};
    for (int i = 0; i < 4; ++i) {
        NameQuad[i].x = corners[i][0], NameQuad[i].y = corners[i][1], NameQuad[i].z = corners[i][2];
        NameQuad[i].nx = 0, NameQuad[i].ny = 0, NameQuad[i].nz = 1;
    }
}

void CRCamera::PositionSyncLabel(int percent) {
    float b, h, k;
    LabelScale(SyncRect, percent, &b, &h, &k);
    // The mirror image of the name label's placement: the upper edge stays at -0.05775 and a
    // larger size grows downwards, to -0.10775 at 100 percent.
    const float corners[4][3] = {{b * k, -kLabelGap, kFace}, {-b * k, -kLabelGap, kFace},
                                 {-b * k, -(h * k) - kLabelGap, kFace}, {b * k, -(h * k) - kLabelGap, kFace}};
    for (int i = 0; i < 4; ++i) {
        SyncQuad[i].x = corners[i][0], SyncQuad[i].y = corners[i][1], SyncQuad[i].z = corners[i][2];
        SyncQuad[i].nx = 0, SyncQuad[i].ny = 0, SyncQuad[i].nz = 1;
    }
}

// ---- CRCameraSet ----

CRCameraSet::CRCameraSet() : CPointerArray<CRCamera*>(true) { mPoints.reserve(3 * 64); }

CRCameraSet::~CRCameraSet() = default;

bool CRCameraSet::HidesSyncRole(CameraLibrary::Camera* device) {
    if (device == nullptr) return false;
    switch (device->Revision()) {
        case 11: case 23: case 26: case 29: case 30: return true;
        default: return false;
    }
}

void CRCameraSet::OnLostDevice() {
    CRenderable::OnLostDevice();
    // The entries themselves stay. Their null textures make the next FrameMove build number, name
    // and sync label again.
    for (int i = 0; i < GetSize(); ++i) GetAt(i)->ReleaseTextures();
}

void CRCameraSet::OnResetDevice(DXDevice* device) {
    CRenderable::OnResetDevice(device);
    for (int i = 0; i < GetSize(); ++i) GetAt(i)->ReleaseTextures();
}

void CRCameraSet::FrameMove(float) {
    cAppCore* core = cAppCore::Instance();
    const cDisplaySettings& display = core->DisplaySettings();
    const int count = core->CameraCount();
    for (int i = 0; i < count; ++i) {
        TrackerCamera* camera = core->CameraAt(i);
        if (camera == nullptr) continue;
        // Entry i belongs to camera i of the core, so a camera without an entry gets one appended,
        // with its fixed geometry set before first use.
        if (i >= GetSize()) {
            auto* entry = new CRCamera;
            entry->InitGeometry();
            Add(entry);
        }
        CRCamera* entry = GetAt(i);
        CameraLibrary::Camera* device = camera->Device();
        char name[128] = {};
        if (device) device->CopyName(name, sizeof(name));
        const QString deviceName = QString::fromLatin1(name);
        const int number = camera->SyncIndex();
        // All three are rebuilt together because the sync label shows the same index as the
        // number.
        if (entry->NumberTexture == nullptr || entry->Number != number) {
            entry->BuildNumberTexture(number);
            entry->BuildNameLabel(deviceName);
            entry->BuildSyncLabel(number, HidesSyncRole(device));
        } else if (entry->Name != deviceName) {
            // A renamed camera shows its new name at once.
            entry->BuildNameLabel(deviceName);
        }
        entry->UpdateFromCamera(camera);
        // The size is followed only while labels are shown. LabelSize keeps the size last applied,
        // so the quads are rewritten only when it changes, and a label rebuilt later starts from
        // it.
        if (display.ShowCameraLabels == 1 && display.TextSize != entry->LabelSize) {
            const int size = static_cast<int>(display.TextSize);
            entry->PositionNameLabel(size);
            entry->PositionSyncLabel(size);
            entry->LabelSize = size;
        }
    }
}

// Draws the four edge rays from near to far distance, then the outline at each distance. The scale
// tests are written as negated comparisons so that NaN is turned away as well as zero and negative
// values.
void CRCameraSet::DrawFieldOfView(const CRCamera& camera, double nearDistance, double farDistance,
                                  const float colour[4]) {
    // Without focal lengths there is no field of view to draw.
    if (!(camera.HorizontalScale > 0.0f) || !(camera.VerticalScale > 0.0f) || !(camera.ImageHeight > 0.0f)) return;
    // Maps image coordinates s and t, each 0 to 1, to a point at the given distance along that
    // pixel's ray. Dividing by length makes the distance radial and not a depth: with a horizontal
    // scale of 0.5, s = 1, t = 0.5 and distance 10, x is 1, length 1.414 and the point (7.07, 0,
    // 7.07).
    auto point = [&](double s, double t, double distance) {
        const double x = (s - 0.5) * camera.PixelScaleX / camera.HorizontalScale;
        const double y = (t - 0.5) * camera.PixelScaleY / camera.VerticalScale;
        const double length = std::sqrt(x * x + y * y + 1.0);
        mPoints.push_back(static_cast<float>(x / length * distance));
        mPoints.push_back(static_cast<float>(y / length * distance));
        mPoints.push_back(static_cast<float>(1.0 / length * distance));
    };
    // Asked afresh at each draw, because push_back may move the buffer and changes the count.
    auto points = [&] { return reinterpret_cast<const float(*)[3]>(mPoints.data()); };
    auto count = [&] { return static_cast<int>(mPoints.size() / 3); };

    mPoints.clear();
    for (double s : {0.0, 1.0})
        for (double t : {0.0, 1.0}) {
            // Near and far points alternate, since the line list takes two points for each line:
            // eight points make the four corner rays.
            point(s, t, nearDistance);
            point(s, t, farDistance);
        }
    DrawLineList(points(), count(), camera.World, colour, false);

    // An image of 1280 x 1024 gives 12 steps along t. The lower bound of 1 keeps tStep finite for
    // a very narrow image.
    const int steps = std::max(1, static_cast<int>(10.0f * camera.ImageWidth / camera.ImageHeight));
    const double tStep = 1.0 / steps;
    // Points at equal radial distance lie on a sphere, so each outline edge is an arc and is drawn
    // through several points.
    for (double distance : {farDistance, nearDistance}) {
        for (double s : {0.0, 1.0}) {
            mPoints.clear();
            for (double t = 0.0; t < 1.02; t += tStep) point(s, t, distance);
            DrawPolyline(points(), count(), camera.World, colour, false);
        }
        for (double t : {0.0, 1.0}) {
            mPoints.clear();
            // Adding 0.1 ten times does not give exactly 1, so the limit has some slack to keep
            // the end point in: eleven points, the last at about 1.
            for (double s = 0.0; s < 1.02; s += 0.1) point(s, t, distance);
            DrawPolyline(points(), count(), camera.World, colour, false);
        }
    }
}

void CRCameraSet::Render(CDXView* view, int pass) {
    CDXEngine* engine = CDXEngine::Instance();
    if (pass > 1 || engine == nullptr) return;
    cAppCore* core = cAppCore::Instance();
    const cDisplaySettings& display = core->DisplaySettings();
    const bool solid = display.SolidCameras == 1;
    const bool names = display.ShowCameraLabels == 1;
    const bool numberFace = display.CameraDisplayMode == 1;
    const float* eye = view->Camera().Eye;
    // The source colour is added unscaled and what lies behind is weakened by the source's alpha,
    // so the transparent black of a label texture leaves the view unchanged. The last line sets
    // source-alpha blending again for whatever is drawn next.
    engine->SetBlendFactors(DXBlend::One, DXBlend::InverseSourceAlpha);
    const int count = core->CameraCount();
    for (int i = 0; i < count; ++i) {
        TrackerCamera* camera = core->CameraAt(i);
        SyncGroup* group = camera ? camera->Group() : nullptr;
        if (group == nullptr) continue;
        const SyncGroupSettings settings = group->GetSettings();
        if (settings.visibleCameras == 0) continue;
        float groupColour[4];
        RgbaFromColorRef(settings.cameraColor, 1.0f, groupColour);
        engine->SetMaterialDiffuse(kWhite, false);
        const bool selected = camera->IsSelected();
        float line[4];
        // Selection and contribution both show in the outline: grey or olive for a camera that
        // does not contribute, the group's colour or yellow for one that does, the second of each
        // pair when selected.
        if (!camera->ContributesToReconstruction()) {
            const float olive[4] = {0.5f, 0.5f, 0, 1}, grey[4] = {0.3f, 0.3f, 0.3f, 1};
            std::memcpy(line, selected ? olive : grey, sizeof(line));
        } else {
            std::memcpy(line, selected ? kYellow : groupColour, sizeof(line));
        }
        // A camera may have no entry until FrameMove has run for it, so the index is checked
        // before the entry is read.
        if (i >= GetSize() || !GetAt(i)->Visible) continue;
        CRCamera& entry = *GetAt(i);
        engine->SetWorldTransform(entry.World, true);
        const float dx = eye[0] - entry.World[12], dy = eye[1] - entry.World[13], dz = eye[2] - entry.World[14];
        // Skips a camera within 0.01 of the eye (the comparison is squared), so that a view placed
        // at a camera's own position is not blocked by its body.
        if (dx * dx + dy * dy + dz * dz < 1e-4f) continue;

        if (pass == 0) {
            engine->SetTechnique(24);
            engine->BeginEffect();
            if (solid) {
                // The fill is black, and the outline drawn afterwards carries the state colour.
                // The fan covers the four sides; the rectangular face is filled in pass 1.
                for (DXColourVertex& v : entry.Body) v.r = v.g = v.b = 0, v.a = 1;
                engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, 4, entry.Body, sizeof(DXColourVertex));
            }
            SetLineWidth();
            BeginLines(view);
            const float* apex = &entry.Body[0].x;
            for (int k = 1; k <= 4; ++k) DrawLine(apex, &entry.Body[k].x, line, entry.World);
            // k % 4 + 1 joins 1-2, 2-3, 3-4 and 4-1, closing the rectangle.
            for (int k = 1; k <= 4; ++k) DrawLine(&entry.Body[k].x, &entry.Body[k % 4 + 1].x, line, entry.World);
            EndLines();
            // The group shows the field of view when both of its settings are on; a camera's own
            // flag shows it regardless of them.
            if ((settings.showVolume == 1 && settings.cameraFOV == 1) || camera->ShowFieldOfView()) {
                float colour[4];
                // fovIntensity is a percentage: 50 gives the lines an alpha of 0.5.
                RgbaFromColorRef(settings.cameraColor, static_cast<float>(settings.fovIntensity / 100.0), colour);
                DrawFieldOfView(entry, settings.minimumRayLength, settings.maximumRayLength, colour);
            }
            engine->EndEffect();
            continue;
        }

        engine->SetTechnique(10);
        engine->BeginEffect();
        // Set once for the pass, so the number and both labels of a selected camera are drawn with
        // the same yellow.
        engine->SetMaterialDiffuse(selected ? kYellow : kWhite, true);
        // The number face is drawn from both sides, unlike the labels below.
        engine->SetCullMode(DXCull::None);
        if (solid) {
            // An opaque black face first, the number blended over it: drawing
            // the number with blending off would also write the texture's
            // zero alpha into the view, which the window composes as
            // see-through.
            engine->SetAlphaBlend(false);
            engine->SetStageTexture(0, nullptr);
            engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, 2, entry.NumberQuad, sizeof(DXMeshVertex));
            engine->SetAlphaBlend(true);
        }
        engine->SetStageTexture(0, numberFace ? entry.NumberTexture : nullptr);
        engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, 2, entry.NumberQuad, sizeof(DXMeshVertex));
        // The labels are culled as faces: seen from behind the camera they
        // would read mirrored.
        engine->SetCullMode(DXCull::CounterClockwise);
        if (names) {
            engine->SetStageTexture(0, entry.NameTexture);
            engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, 2, entry.NameQuad, sizeof(DXMeshVertex));
            engine->SetStageTexture(0, entry.SyncTexture);
            engine->DrawPrimitiveUP(DXPrimitive::TriangleFan, 2, entry.SyncQuad, sizeof(DXMeshVertex));
        }
        engine->SetStageTexture(0, nullptr);
        engine->EndEffect();
    }
    engine->SetBlendFactors(DXBlend::SourceAlpha, DXBlend::InverseSourceAlpha);
}

bool CRCameraSet::PickRay(const float origin[3], const float direction[3], bool, int* index, int* subIndex) {
    *index = *subIndex = -1;
    // Compared with squared distances, so hits more than 1000 from the origin are ignored.
    float best = 1000000.0f;
    for (int i = 0; i < GetSize(); ++i) {
        const CRCamera& entry = *GetAt(i);
        if (!entry.Visible) continue;
        float corners[6][3];
        for (int k = 0; k < 6; ++k) TransformPoint4x4(corners[k], &entry.Body[k].x, entry.World);
        float hit[3];
        bool hitSide = false;
        // Tests the four sides in world space. The last one uses corners 4 and 5, and corner 5
        // repeats corner 1.
        for (int k = 1; k <= 4 && !hitSide; ++k)
            hitSide = RayTriangleIntersect(hit, corners[0], corners[k], corners[k + 1], origin, direction);
        if (!hitSide) continue;
        const float d[3] = {hit[0] - origin[0], hit[1] - origin[1], hit[2] - origin[2]};
        const float distance = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        // The nearest camera wins; at equal distances the later entry replaces the earlier one.
        if (distance <= best) {
            best = distance;
            *index = i;
        }
    }
    return *index >= 0;
}

bool CRCameraSet::PickVolume(const float planes[4][4], bool, int* index, int* subIndex) {
    // index is also an input: the search starts there, and a negative value starts at 0. A caller
    // can list all cameras inside by passing the last result plus 1 until the method returns
    // false.
    const int start = std::max(*index, 0);
    *index = *subIndex = -1;
    for (int i = start; i < GetSize(); ++i) {
        const CRCamera& entry = *GetAt(i);
        if (!entry.Visible) continue;
        // Only the camera's position is tested, not its body. The planes face inwards, and a point
        // exactly on a plane counts as inside.
        const float* p = &entry.World[12];
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k)
            inside = planes[k][0] * p[0] + planes[k][1] * p[1] + planes[k][2] * p[2] + planes[k][3] >= 0.0f;
        if (inside) {
            *index = i;
            return true;
        }
    }
    return false;
}
