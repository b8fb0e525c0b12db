#pragma once

// CDXView: one 3D view bound to a window (a CDXViewWidget): its own
// framebuffer of the window's size with a depth buffer (the "swap chain"), a
// draw list of renderables, six lights and a camera. The engine keeps every
// view in its view set and draws the drawable ones every frame into their
// framebuffers; presenting asks the window to show the framebuffer, which Qt
// composes without the scene being drawn again.
//
// The framebuffer and vertex array belong to the window's context; when the
// window gets a new context (moved to another top-level window) they are made
// again. GUI thread only.

#include "core/CPointerArray.h"
#include "render/C3DView.h"

#include <QImage>
#include <QPoint>

class CDXViewWidget;
class CRenderable;

class CDXView {
public:
    CDXView();
    // Releases the framebuffer; removes itself from the engine's view set.
    virtual ~CDXView();

    CDXView(const CDXView&) = delete;
    CDXView& operator=(const CDXView&) = delete;

    // Before the view is drawn; the base clears VideoDrawn.
    virtual void UpdateCamera() { VideoDrawn = false; }
    // Stores the flag; a complete on-demand view is no longer dirty.
    virtual void SetFrameComplete(bool complete);

    bool Create(CDXViewWidget* window, int width, int height, bool onDemand);
    bool Restore();
    bool ResizeIfNeeded(bool force);
    // Size types: 0 restored, 1 minimised, 2 maximised.
    void OnSize(int type);
    bool CreateSwapChain(int width, int height);
    void ReleaseSwapChain();
    void Release() { ReleaseSwapChain(); }
    bool Present(CDXViewWidget* window);
    bool IsDrawable() const;
    void Suspend();
    void Resume();

    void AttachRenderable(CRenderable* renderable, bool attach);
    void AttachAllRenderables();
    bool HasRenderable(CRenderable* renderable) const;
    void SetLookAt(const float eye[3], const float target[3], const float up[3]);
    void FrameMove(float seconds);

    // Mouse messages: key flags (DXMouse.h), client pixels; the wheel takes
    // screen pixels.
    void OnMouseMove(unsigned flags, QPoint point);
    void OnLButtonDown(unsigned flags, QPoint point);
    void OnLButtonUp(unsigned flags, QPoint point);
    void OnMButtonDown(unsigned flags, QPoint point);
    void OnMButtonUp(unsigned flags, QPoint point);
    void OnRButtonDown(unsigned flags, QPoint point);
    void OnRButtonUp(unsigned flags, QPoint point);
    void OnMouseWheel(unsigned flags, int delta, QPoint screenPoint);

    // The mouse capture of a tool's gesture. Qt grabs the mouse for a widget
    // while a button is held, so these only keep the state that the view and
    // the tools read.
    void CaptureMouse() { mMouseCaptured = true; }
    void ReleaseMouse() { mMouseCaptured = false; }
    bool MouseCaptured() const { return mMouseCaptured; }
    CDXViewWidget* Window() const { return mWindow; }
    C3DView& Camera() { return mCamera; }
    CBorrowedPointerArray<CRenderable*>& DrawList() { return mDrawList; }
    CPointerArray<class C3DLight*>& Lights() { return mLights; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    float AspectRatio() const { return mAspect; }
    bool HasSwapChain() const { return mFramebuffer != 0; }

    // Engine side: binds the framebuffer on the window's context (false when
    // there is none); the framebuffer's pixels (for the window, tests and
    // screenshots); the vertex array of the window's context.
    bool BeginScene();
    void EndScene() {}
    QImage ReadFrame();
    unsigned VertexArray();

    // Window side. OnWindowDestroyed: the window is going away first; the view
    // forgets it (and its framebuffer, freed with the window's context).
    void OnWindowDestroyed();
    void OnContextCreated();
    void OnContextAboutToBeDestroyed();
    void PaintToWindow(unsigned targetFramebuffer);

    bool Minimised = false;
    bool Suspended = false;
    bool FrameComplete = false;
    bool RenderOnDemand = false;
    bool Dirty = true;
    bool OwnBackground = false;
    float BackgroundColour[4] = {0, 0, 0, 1};
    bool Closing = false;
    bool SelectMarkers = true;
    bool SelectCameras = true;
    bool SelectRigidBodies = true;
    bool SelectSkeletons = true;
    bool SelectSkeletonMarkers = false;
    bool EyeAttached = false;
    bool VideoDrawn = false;

private:
    void CreateLights();
    bool MakeCurrent();
    void DeleteFramebuffer();
    bool BuildFramebuffer();
    void ClientSize(int* width, int* height) const;
    void PassToTool(unsigned message, unsigned flags, QPoint point);
    void MouseMessage(unsigned message, unsigned flags, QPoint point);

    CDXViewWidget* mWindow = nullptr;
    CBorrowedPointerArray<CRenderable*> mDrawList;
    C3DView mCamera;
    CPointerArray<C3DLight*> mLights{true};
    int mWidth = 1;
    int mHeight = 1;
    float mAspect = 1.0f;
    // The "swap chain": wanted size, and the framebuffer, colour and depth
    // buffers on the window's context (0 when not made).
    bool mSwapChainWanted = false;
    int mChainWidth = 1;
    int mChainHeight = 1;
    unsigned mFramebuffer = 0;
    unsigned mColourBuffer = 0;
    unsigned mDepthBuffer = 0;
    unsigned mVertexArray = 0;
    bool mMouseCaptured = false;
};
