#pragma once

// The main window's 3D views as the update tick renders them: the renderer's
// engine, bound to the window, and the main viewport ("Perspective View") in
// the window's centre. The main window answers the engine's callbacks;
// without one the engine reaches an application with the default answers.
// GUI thread only.

#include "ui/mainframe/CMainFrame.h"

#include <memory>

class CDXApp;
class CDXEngine;
class CDXView;
class CDXViewWidget;
class QMainWindow;

class CEngineViews : public IMainFrameViews {
public:
    CEngineViews();
    ~CEngineViews() override;
    CEngineViews(const CEngineViews&) = delete;
    CEngineViews& operator=(const CEngineViews&) = delete;

    // Creates the engine on the window and the main view as its central
    // widget. False (nothing made) when the engine cannot be created, for
    // example where the platform has no OpenGL 3.3: the window then renders
    // nothing.
    bool Create(QMainWindow& window);

    // A visible main view that can draw (its context made on its first show).
    bool AnySceneShown() override;
    // One engine pass: the frame move, then every drawable view.
    void RenderScene() override;
    void UpdateCameraPreviews() override {}
    void Release() override;

    CDXView* MainView() const { return mView.get(); }

private:
    std::unique_ptr<CDXApp> mApp;
    std::unique_ptr<CDXEngine> mEngine;
    std::unique_ptr<CDXView> mView;
    CDXViewWidget* mWidget = nullptr;  // owned by the window
    bool mViewCreated = false;
};
