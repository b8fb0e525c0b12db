/*
 * Draws one camera's view of the scene into an offscreen framebuffer on the window's GL context
 * and copies it to the window when Qt paints. Create and Restore enter the view in the engine's
 * view set and fill its draw list. CreateSwapChain records the wanted size, and either builds the
 * framebuffer at once or leaves that to OnContextCreated when the window has no context yet. A
 * non-zero mFramebuffer marks a view that can be drawn to, read and painted, so it stays 0 when
 * building fails. Mouse input goes to the camera first and reaches the active tool when the camera
 * declines it.
 */
#include "render/CDXView.h"

#include "render/CDXApp.h"
#include "render/CDXEngine.h"
#include "render/CDXViewWidget.h"
#include "render/CRenderable.h"
#include "render/DXMouse.h"
#include "render/GL.h"

#include <QOpenGLContext>

#include <algorithm>
#include <cmath>

namespace {

template <typename Array, typename T>
bool ListHas(const Array& list, const T* item) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i] == item) return true;
    return false;
}

}  // namespace

CDXView::CDXView() = default;

// The GL objects go first, because MakeCurrent needs mWindow and its context. ForgetView then
// clears the window's pointer, so that later Qt events do not reach a deleted view.
CDXView::~CDXView() {
    ReleaseSwapChain();
    if (mVertexArray && MakeCurrent()) glDeleteVertexArrays(1, &mVertexArray);
    mVertexArray = 0;
    if (mWindow) mWindow->ForgetView();
    if (CDXEngine* engine = CDXEngine::Instance()) engine->Views().Remove(this, false);
}

void CDXView::SetFrameComplete(bool complete) {
    FrameComplete = complete;
    // An incomplete frame leaves Dirty set, so an on-demand view stays drawable and gets another
    // try.
    if (complete && RenderOnDemand) Dirty = false;
}

// Both sizes are at least 1, even without a window, so the aspect ratio computed from them never
// divides by zero.
void CDXView::ClientSize(int* width, int* height) const {
    *width = mWindow ? std::max(mWindow->width(), 1) : 1;
    *height = mWindow ? std::max(mWindow->height(), 1) : 1;
}

bool CDXView::Create(CDXViewWidget* window, int width, int height, bool onDemand) {
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr || !engine->IsDeviceReady(false) || window == nullptr) return false;
    mWindow = window;
    RenderOnDemand = onDemand;
    // The view may already be in the set when Create runs again, so it is added only when absent.
    if (!ListHas(engine->Views(), this)) engine->Views().Add(this);
    AttachAllRenderables();
    width = std::max(width, 1);
    height = std::max(height, 1);
    mCamera.Reset(width, height);
    CreateLights();
    // True also covers a window without a context yet; HasSwapChain stays false until
    // OnContextCreated has built the framebuffer.
    const bool made = CreateSwapChain(width, height);
    mWidth = width;
    mHeight = height;
    mAspect = static_cast<float>(width) / static_cast<float>(height);
    return made;
}

bool CDXView::MakeCurrent() {
    if (mWindow == nullptr || mWindow->context() == nullptr) return false;
    mWindow->makeCurrent();
    // makeCurrent() returns nothing, so success is read from the context that is current
    // afterwards.
    return QOpenGLContext::currentContext() == mWindow->context();
}

void CDXView::DeleteFramebuffer() {
    if (mFramebuffer == 0) return;
    // GL names can be deleted only in their own context. The members are zeroed even when it
    // cannot be made current, which leaves the view not drawable.
    if (MakeCurrent()) {
        glDeleteFramebuffers(1, &mFramebuffer);
        glDeleteRenderbuffers(1, &mColourBuffer);
        glDeleteRenderbuffers(1, &mDepthBuffer);
    }
    mFramebuffer = mColourBuffer = mDepthBuffer = 0;
}

// Makes colour and depth-stencil renderbuffers of the recorded chain size and attaches them to a
// new framebuffer. The old set is deleted first, so a resize does not leave its storage behind.
bool CDXView::BuildFramebuffer() {
    DeleteFramebuffer();
    if (!MakeCurrent()) return false;
    glGenRenderbuffers(1, &mColourBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, mColourBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, mChainWidth, mChainHeight);
    glGenRenderbuffers(1, &mDepthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, mDepthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, mChainWidth, mChainHeight);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &mFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColourBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mDepthBuffer);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // A QOpenGLWidget draws into a framebuffer object of its own, so the binding goes back to that
    // one and not to 0.
    glBindFramebuffer(GL_FRAMEBUFFER, mWindow->defaultFramebufferObject());
    if (!complete) DeleteFramebuffer();
    return complete;
}

bool CDXView::CreateSwapChain(int width, int height) {
    mChainWidth = std::max(width, 1);
    mChainHeight = std::max(height, 1);
    // Set before the context check: this flag and the recorded size are what OnContextCreated uses
    // to build the framebuffer later.
    mSwapChainWanted = true;
    // A window without a context yet gets its framebuffer when the context is
    // made (OnContextCreated); until then the view is not drawable.
    if (mWindow == nullptr || mWindow->context() == nullptr) {
        DeleteFramebuffer();
        return mWindow != nullptr;
    }
    return BuildFramebuffer();
}

void CDXView::ReleaseSwapChain() {
    mSwapChainWanted = false;
    DeleteFramebuffer();
}

void CDXView::OnWindowDestroyed() {
    // Must run while mWindow is still set, since deleting the GL objects goes through the window's
    // context.
    OnContextAboutToBeDestroyed();
    mWindow = nullptr;
}

void CDXView::OnContextCreated() {
    // A new context (first show, or the window moved to another top-level
    // window): the old framebuffer and vertex array died with the old one.
    mFramebuffer = mColourBuffer = mDepthBuffer = mVertexArray = 0;
    // Uses the size last given to CreateSwapChain. After ReleaseSwapChain the flag is false and a
    // new context gets no framebuffer.
    if (mSwapChainWanted) BuildFramebuffer();
}

void CDXView::OnContextAboutToBeDestroyed() {
    DeleteFramebuffer();
    if (mVertexArray && MakeCurrent()) glDeleteVertexArrays(1, &mVertexArray);
    mVertexArray = 0;
}

// Made on first use in whichever context is current, so the window's context must be current here,
// as it is after a successful BeginScene. Vertex arrays are not shared between contexts, hence one
// for each view.
unsigned CDXView::VertexArray() {
    if (mVertexArray == 0) glGenVertexArrays(1, &mVertexArray);
    return mVertexArray;
}

bool CDXView::Present(CDXViewWidget* window) {
    if (mFramebuffer == 0 || window == nullptr) return false;
    // update() only schedules a repaint; the pixels reach the window later, when Qt calls paintGL
    // and that calls PaintToWindow.
    window->update();
    return true;
}

// Expects the window's context to be current, as Qt makes it before paintGL. Both framebuffers
// count rows from the bottom, so the copy needs no flip; if the window's size differs from the
// chain's, the blit scales the picture.
void CDXView::PaintToWindow(unsigned target) {
    if (mFramebuffer == 0) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    glBlitFramebuffer(0, 0, mChainWidth, mChainHeight, 0, 0, mWindow->width(), mWindow->height(),
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
}

bool CDXView::BeginScene() {
    if (mFramebuffer == 0 || !MakeCurrent()) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    return true;
}

QImage CDXView::ReadFrame() {
    if (mFramebuffer == 0 || !MakeCurrent()) return {};
    QImage image(mChainWidth, mChainHeight, QImage::Format_RGBA8888);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mFramebuffer);
    // RGBA pixels take 4 bytes, so rows packed to 4 bytes have no padding and match the 32-bit
    // aligned rows of QImage.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, mChainWidth, mChainHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    glBindFramebuffer(GL_FRAMEBUFFER, mWindow->defaultFramebufferObject());
    return image.mirrored();  // rows from the top
}

bool CDXView::IsDrawable() const {
    if (Minimised || (RenderOnDemand && !Dirty) || mWindow == nullptr || !mWindow->isVisible()) return false;
    // The smallest window that is drawn is 10 x 10.
    return mWindow->width() > 9 && mWindow->height() > 9 && mFramebuffer != 0;
}

bool CDXView::ResizeIfNeeded(bool force) {
    CDXEngine* engine = CDXEngine::Instance();
    if (Closing || engine == nullptr || !engine->IsDeviceReady(false)) return false;
    int width, height;
    ClientSize(&width, &height);
    // An unchanged size keeps the present framebuffer and counts as success; force rebuilds it
    // regardless.
    if (!force && width == mWidth && height == mHeight) return true;
    mCamera.SetViewportSize(width, height);
    const bool made = CreateSwapChain(width, height);
    mWidth = width;
    mHeight = height;
    mAspect = static_cast<float>(width) / static_cast<float>(height);
    return made;
}

// Differs from Create in keeping the window, the lights and the camera's position: the camera gets
// only a new viewport size. The framebuffer and the draw list are made again.
bool CDXView::Restore() {
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr || !engine->IsDeviceReady(true)) return false;
    int width, height;
    ClientSize(&width, &height);
    mCamera.SetViewportSize(width, height);
    const bool made = CreateSwapChain(width, height);
    mWidth = width;
    mHeight = height;
    mAspect = static_cast<float>(width) / static_cast<float>(height);
    if (!ListHas(engine->Views(), this)) engine->Views().Add(this);
    AttachAllRenderables();
    return made;
}

void CDXView::OnSize(int type) {
    CDXEngine* engine = CDXEngine::Instance();
    if (Closing || engine == nullptr || !engine->IsDeviceReady(false)) return;
    if (type == 1) {
        Minimised = true;
        return;
    }
    Minimised = false;
    if (mWindow == nullptr || mWindow->height() == 0) return;
    // While suspended the framebuffer keeps its old size; Resume calls ResizeIfNeeded to catch up
    // with the window.
    if ((type == 0 || type == 2) && !Suspended) ResizeIfNeeded(false);
}

// Minimised makes IsDrawable false, and Suspended keeps OnSize from rebuilding the framebuffer.
void CDXView::Suspend() {
    Minimised = true;
    Suspended = true;
}

void CDXView::Resume() {
    Minimised = false;
    Suspended = false;
    ResizeIfNeeded(false);
    if (RenderOnDemand) Dirty = true;
}

void CDXView::AttachRenderable(CRenderable* renderable, bool attach) {
    if (renderable == nullptr) return;
    if (attach) {
        if (!ListHas(mDrawList, renderable)) {
            // The walk runs from the back, so that taking an entry out shifts only entries already
            // visited. With L1 and L2 drawn last, A L1 L2 plus a new N becomes A L1 N L2 and then
            // A N L2 L1. The newest entry needs no check, being at the end already.
            mDrawList.Add(renderable);
            // Renderables drawn last stay behind every other one.
            for (int i = mDrawList.GetSize() - 2; i >= 0; --i) {
                CRenderable* entry = mDrawList[i];
                if (entry->DrawLast) {
                    mDrawList.RemoveAt(i);
                    mDrawList.Add(entry);
                }
            }
        }
    } else {
        mDrawList.Remove(renderable, false);
    }
    // The flag sits on the renderable and not on the view, so AttachAllRenderables of a view
    // created or restored later takes this renderable in too.
    renderable->Attached = attach;
}

void CDXView::AttachAllRenderables() {
    // The list is rebuilt from the engine's renderables, so entries that are no longer attached
    // drop out.
    mDrawList.RemoveAll();
    CDXEngine* engine = CDXEngine::Instance();
    if (engine == nullptr) return;
    CBorrowedPointerArray<CRenderable*>& all = engine->Renderables();
    for (int i = 0; i < all.GetSize(); ++i)
        if (all[i]->Attached) AttachRenderable(all[i], true);
}

bool CDXView::HasRenderable(CRenderable* renderable) const { return ListHas(mDrawList, renderable); }

void CDXView::SetLookAt(const float eye[3], const float target[3], const float up[3]) {
    mCamera.SetLookAt(eye, target, up);
    if (RenderOnDemand) Dirty = true;
}

void CDXView::FrameMove(float seconds) {
    mCamera.Spin(seconds);
    // Taken after Spin, so the lights follow the camera's pose of this frame. The vector runs from
    // eye to target and is not normalised.
    const float direction[3] = {mCamera.Target[0] - mCamera.Eye[0], mCamera.Target[1] - mCamera.Eye[1],
                                mCamera.Target[2] - mCamera.Eye[2]};
    for (int i = 0; i < mLights.GetSize(); ++i) mLights[i]->FollowView(direction);
}

void CDXView::CreateLights() {
    mLights.RemoveAll();
    struct Row {
        float position[3];
        float diffuse, specular, power;
    };
    // Each row holds position, diffuse grey level, specular grey level and specular power.
    const Row rows[6] = {{{-2, 2, -1.6f}, 115.0f / 255.0f, 0.4f, 50},
                         {{1, 0.6f, -2}, 0.4f, 0.4f, 50},
                         {{0, 0.05f, -0.2f}, 128.0f / 255.0f, 0.4f, 50},
                         {{0, 2, -1.6f}, 178.0f / 255.0f, 245.0f / 255.0f, 44},
                         {{0, 2, -0.5f}, 178.0f / 255.0f, 218.0f / 255.0f, 5},
                         {{0, 2, -1}, 0.8f, 1.0f, 60}};
    for (const Row& row : rows) {
        auto* light = new C3DLight;
        const float ambient = 48.0f / 255.0f;
        for (int c = 0; c < 3; ++c) {
            light->Diffuse[c] = row.diffuse;
            light->Ambient[c] = ambient;
            light->Specular[c] = row.specular;
        }
        light->Diffuse[3] = light->Ambient[3] = light->Specular[3] = 1.0f;
        light->SpecularPower = row.power;
        light->DiffuseOn = light->SpecularOn = true;
        for (int c = 0; c < 3; ++c) {
            light->BasePosition[c] = light->Position[c] = row.position[c];
            light->BaseTarget[c] = light->CurrentTarget[c] = 0.0f;
        }
        const float length = std::sqrt(row.position[0] * row.position[0] + row.position[1] * row.position[1] +
                                       row.position[2] * row.position[2]);
        // A unit vector from the origin, where the light aims, towards the light. The first row
        // has length sqrt(4 + 4 + 2.56) = 3.25 and gives about (-0.62, 0.62, -0.49). No row lies
        // at the origin, so the division is defined.
        for (int c = 0; c < 3; ++c) light->Direction[c] = row.position[c] / length;
        mLights.Add(light);
    }
}

void CDXView::PassToTool(unsigned message, unsigned flags, QPoint point) {
    CDXApp* app = CDXApp::Instance();
    CDXMouseTool* tool = app ? app->ActiveTool() : nullptr;
    if (tool == nullptr) return;
    // The select tool follows the pointer only during its own gestures; the
    // other tools hover.
    if (message == kMouseMove && tool->ToolType() == 0 && !mMouseCaptured) return;
    // The wheel does not come through here, so whatever is neither a move nor a press is a button
    // release.
    if (message == kMouseMove)
        tool->OnMouseMove(this, flags, point);
    else if (message == kLButtonDown || message == kRButtonDown || message == kMButtonDown)
        tool->OnButtonDown(this, flags, point);
    else
        tool->OnButtonUp(this, flags, point);
}

void CDXView::MouseMessage(unsigned message, unsigned flags, QPoint point) {
    if (mCamera.HandleMouse(mWindow, message, flags, PackPoint(point.x(), point.y()))) {
        // Only a move marks an on-demand view for redrawing; a press or release taken by the
        // camera does not.
        if (message == kMouseMove && RenderOnDemand) Dirty = true;
        return;
    }
    PassToTool(message, flags, point);
}

void CDXView::OnMouseMove(unsigned flags, QPoint point) { MouseMessage(kMouseMove, flags, point); }
void CDXView::OnLButtonDown(unsigned flags, QPoint point) { MouseMessage(kLButtonDown, flags, point); }
void CDXView::OnLButtonUp(unsigned flags, QPoint point) { MouseMessage(kLButtonUp, flags, point); }
void CDXView::OnMButtonDown(unsigned flags, QPoint point) { MouseMessage(kMButtonDown, flags, point); }
void CDXView::OnMButtonUp(unsigned flags, QPoint point) { MouseMessage(kMButtonUp, flags, point); }
void CDXView::OnRButtonDown(unsigned flags, QPoint point) { MouseMessage(kRButtonDown, flags, point); }
void CDXView::OnRButtonUp(unsigned flags, QPoint point) { MouseMessage(kRButtonUp, flags, point); }

void CDXView::OnMouseWheel(unsigned flags, int delta, QPoint screenPoint) {
    // The wheel goes to the camera only.
    if (mCamera.HandleMouse(mWindow, kMouseWheel, flags, PackPoint(screenPoint.x(), screenPoint.y()), delta) &&
        RenderOnDemand)
        Dirty = true;
}
