#pragma once

// CRCameraSet: every camera of the application core in the 3D views: a small
// pyramid for the body at the camera's calibrated pose (solid on request), the
// camera's number on the body's front face, its name above and its
// synchronisation role below, and, on request, its field of view between the
// camera group's minimum and maximum ray lengths, curved on spheres of those
// radii. It keeps one CRCamera per core camera in the core's order (the list
// never shrinks) and picks cameras by ray (the body hit) and by rectangle (the
// camera's position inside).
//
// It reads the core's cameras, their groups and the display settings every
// frame. GUI thread only; the caller holds the core's device-list lock around
// FrameMove and Render (the main window does around every update tick).

#include "core/CPointerArray.h"
#include "render/CRenderable.h"

#include <QRect>
#include <QString>

#include <vector>

class TrackerCamera;
namespace CameraLibrary {
class Camera;
}

// One camera as the set draws it. Geometry in metres in the camera's own
// frame, whose field of view opens towards +z.
class CRCamera {
public:
    CRCamera();
    virtual ~CRCamera();

    CRCamera(const CRCamera&) = delete;
    CRCamera& operator=(const CRCamera&) = delete;

    // Body vertices and the number quad.
    void InitGeometry();
    // Pose, focal scales, image size and visibility from the core's camera.
    void UpdateFromCamera(TrackerCamera* camera);
    // The number ("%d", empty below 0) into a 64 x 64 texture; stores Number.
    // False when the texture cannot be made or written.
    bool BuildNumberTexture(int number);
    // The name into a new square texture of the text's size rounded up to 128,
    // 256, 512 or 1024 pixels; places the name quad. Stores the name.
    bool BuildNameLabel(const QString& name);
    // "No Sync" below 0, empty when hide, else "Master (#%d)" for 1 and
    // "Slave (#%d)" otherwise; placed below the body.
    bool BuildSyncLabel(int index, bool hide);
    // The labels 0.05 x percent / 100 m high, above and below the body.
    void PositionNameLabel(int percent);
    void PositionSyncLabel(int percent);
    void ReleaseTextures();

    // The texts of the labels as built.
    static QString NumberText(int number);
    static QString SyncText(int index, bool hide);

    int Number = -1;
    float World[16];
    float HorizontalScale = 1.0f, VerticalScale = 1.0f;
    float PixelScaleX = 1.0f, PixelScaleY = 1.0f;
    float ImageWidth = 0.0f, ImageHeight = 0.0f;
    int LabelSize = 60;
    QRect NameRect, SyncRect;
    bool Visible = true;
    DXColourVertex Body[6];
    DXMeshVertex NumberQuad[4];
    DXMeshVertex NameQuad[4];
    DXMeshVertex SyncQuad[4];
    CDXTexture* NumberTexture = nullptr;
    CDXTexture* NameTexture = nullptr;
    CDXTexture* SyncTexture = nullptr;
    QString Name;  // the name the name label shows
};

class CRCameraSet : public CPointerArray<CRCamera*>, public CRenderable {
public:
    CRCameraSet();
    ~CRCameraSet() override;

    int RenderableType() override { return 6; }
    // The base behaviour, then every entry's textures go; the next FrameMove
    // makes them again.
    void OnLostDevice() override;
    void OnResetDevice(DXDevice* device) override;
    // Follows the core's cameras: entries made on demand, labels built when
    // missing, when the camera's number changed or (the name label) when the
    // camera was renamed, label sizes from "Text Size" while names are shown.
    void FrameMove(float seconds) override;
    int PassCount(CDXView* view) override { return 2; }
    void Render(CDXView* view, int pass) override;
    // The nearest visible camera whose body's side faces the ray passes
    // through (on equal distances the later camera): index = its entry, subIndex -1.
    bool PickRay(const float origin[3], const float direction[3], bool subKind, int* index,
                 int* subIndex) override;
    // index in: the start; out: the first visible camera from there whose
    // position is inside all four planes, or -1.
    bool PickVolume(const float planes[4][4], bool subKind, int* index, int* subIndex) override;

    // True for the devices whose synchronisation role is not shown (hardware
    // revisions 11, 23, 26, 29 and 30).
    static bool HidesSyncRole(CameraLibrary::Camera* device);

private:
    void DrawFieldOfView(const CRCamera& camera, double nearDistance, double farDistance, const float colour[4]);

    std::vector<float> mPoints;  // the field of view's point buffer, 3 floats a point
};
