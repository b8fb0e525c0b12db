#pragma once

// C3DView: the camera of a 3D view: eye, target and up, the projection
// (perspective or orthographic), the mouse navigation (orbit, pan, wheel zoom)
// and the conversions between window pixels and world rays. C3DLight: a
// directional light that turns with the camera. GUI thread only.
//
// Navigation never produces a NaN matrix: a zoom that would put the eye on or
// past the target, or a field of view outside (0, pi), stops instead; sizes
// below 1 count as 1.

#include <QPoint>

class QWidget;

class C3DView {
public:
    C3DView();
    virtual ~C3DView() = default;

    void Reset(int width, int height);
    void SetViewportSize(int width, int height);
    void SetLookAt(const float eye[3], const float target[3], const float up[3]);
    void SaveState();
    void RestoreState();

    // Offers a mouse message (DXMouse.h) to the navigation; true when taken.
    // position is packed client pixels, or for the wheel packed screen pixels
    // (window maps them; without a window they are client pixels), and
    // wheelDelta the wheel step (120 a notch).
    bool HandleMouse(QWidget* window, unsigned message, unsigned flags, unsigned position,
                     int wheelDelta = 0);
    void BeginOrbit(QWidget* window, int x, int y);
    void BeginPan(QWidget* window, int x, int y);
    void Orbit(int x, int y, int speed, bool reversed);
    void Pan(int x, int y, int speed, bool reversed);
    void EndOrbit(QWidget* window);
    void EndDrag(QWidget* window);
    void Zoom(QWidget* window, unsigned flags, int delta, QPoint screenPosition);
    void Spin(float seconds);

    // The unit ray through a pixel; answers the direction's length before it
    // was normalised.
    float ScreenToRay(float x, float y, float origin[3], float direction[3]) const;
    // The four planes through the rectangle's edges (normals inwards).
    void ScreenRectToPlanes(float x1, float y1, float x2, float y2, float planes[4][4]) const;
    // The pixel of a world point; false when it lies behind the eye.
    bool WorldToScreen(float pixel[2], const float point[3]) const;

    float Eye[3] = {};
    float Target[3] = {};
    float Up[3] = {};
    float FieldOfView = 0.6981317f;
    float View[16] = {};
    float Projection[16] = {};
    float ViewProjection[16] = {};
    float OverlayView[16] = {};
    float OverlayProjection[16] = {};
    float FarClip = 100.0f;
    struct State {
        float eye[3], target[3], up[3];
        float fieldOfView;
        float view[16], projection[16], viewProjection[16], overlayView[16], overlayProjection[16];
        float farClip;
    } Saved = {};
    bool Perspective = true;
    int OrthographicViewCode = 0;
    float MinZoomDistance = -1.0f;
    float MaxZoomDistance = -1.0f;
    bool Constrained = false;
    float BoxMax[3] = {};
    float BoxMin[3] = {};
    int DownX = 0;
    int DownY = 0;
    bool Moved = false;
    float Pivot[3] = {};
    float LastSpinTime = 0.0f;
    int DragState = 0;
    int SpinRate = 0;
    int ViewportWidth = 1;
    int ViewportHeight = 1;
    int LeftRole = 1;
    int RightRole = 3;
    int MiddleRole = 2;
    int PanSpeed = 100;
    int OrbitSpeed = 100;
    bool ZoomToCursor = true;
    bool Unused = true;
    bool AlternateCursors = false;

private:
    void BuildProjection();
    void BuildViewProjection();
    void ApplySpeed(int* x, int* y, int speed, bool reversed) const;
    float Aspect() const { return static_cast<float>(ViewportWidth) / static_cast<float>(ViewportHeight); }
};

class C3DLight {
public:
    virtual ~C3DLight() = default;

    // Turns the base position and target about the world y axis so that the
    // light keeps its place relative to a camera looking along direction.
    void FollowView(const float direction[3]);
    // The effect's light record: diffuse zero when DiffuseOn is off, specular
    // and power zero when SpecularOn is off.
    void ToEffectLight(struct DXEffectLight* record) const;

    float Direction[3] = {0, 0, 1};
    float Diffuse[4] = {};
    float Ambient[4] = {};
    float Specular[4] = {};
    float SpecularPower = 0.0f;
    bool DiffuseOn = true;
    bool Fixed = false;
    bool SpecularOn = false;
    float BasePosition[3] = {};
    float Position[3] = {};
    float BaseTarget[3] = {};
    float CurrentTarget[3] = {};
};
