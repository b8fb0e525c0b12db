#pragma once

// The main window's 3D views as the update tick renders them: the renderer's
// engine, bound to the window, and the four viewports: viewport 0 in the
// window's centre, viewports 1 to 3 in the docking panes "Viewport 1" to
// "Viewport 3". The main window answers the engine's callbacks; without one
// the engine reaches an application with the default answers. The context
// menus of the views are kept here until the next one replaces them.
// GUI thread only.

#include "ui/mainframe/CMainFrame.h"

#include <array>
#include <memory>

class CContextMenu;
class CDXApp;
class CDXEngine;
class CDXView;
class CDXViewPort;

class CEngineViews : public IMainFrameViews {
public:
    static constexpr int kViewportCount = 4;

    CEngineViews();
    ~CEngineViews() override;
    CEngineViews(const CEngineViews&) = delete;
    CEngineViews& operator=(const CEngineViews&) = delete;

    // Creates the engine on the window and the four viewports. False
    // (nothing made) when the engine cannot be created, for example where the
    // platform has no OpenGL 3.3: the window then renders nothing.
    bool Create(CMainFrame& window);

    // A visible viewport whose 3D view can draw (each view window is bound on
    // its first show, once its context exists).
    bool AnySceneShown() override;
    // One engine pass: the frame move, then every drawable view.
    void RenderScene() override;
    void UpdateCameraPreviews() override;
    void Release() override;
    // Each viewport takes the type asked of it (a type it shows already
    // changes nothing).
    void ApplyViewTypes(const std::array<int, 4>& types) override;
    void RefreshCaption(int viewport) override;
    // The cameras framed, at least a box of half-width 1 and height 1 (metres);
    // the assets left out.
    void FrameScene() override;

    // The main viewport's 3D view.
    CDXView* MainView() const;
    // Viewport i (0 the main one), null outside 0..3 or after Release.
    CDXViewPort* Viewport(int index) const;
    // The last context menu shown (kept for the commands that arrive later).
    CContextMenu* CurrentContextMenu() const { return mContextMenu.get(); }

private:
    std::unique_ptr<CDXApp> mApp;
    std::unique_ptr<CDXEngine> mEngine;
    std::array<CDXViewPort*, kViewportCount> mViewports{};  // owned by the window
    std::unique_ptr<CContextMenu> mContextMenu;
};
