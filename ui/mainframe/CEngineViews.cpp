#include "ui/mainframe/CEngineViews.h"

#include "render/CDXApp.h"
#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "render/CDXViewWidget.h"

#include <QMainWindow>

CEngineViews::CEngineViews() = default;

CEngineViews::~CEngineViews() {
    Release();
}

bool CEngineViews::Create(QMainWindow& window) {
    // The window answers the renderer itself when it is the application;
    // otherwise the engine gets one with the default answers.
    if (CDXApp::Instance() == nullptr) mApp = std::make_unique<CDXApp>();
    mEngine = std::make_unique<CDXEngine>();
    if (!mEngine->Create(&window)) {
        mEngine.reset();
        mApp.reset();
        return false;
    }
    mView = std::make_unique<CDXView>();
    mWidget = new CDXViewWidget(mView.get(), &window);
    mWidget->setObjectName(QStringLiteral("Perspective View"));
    window.setCentralWidget(mWidget);
    return true;
}

bool CEngineViews::AnySceneShown() {
    if (!mEngine || !mWidget || !mWidget->isVisible()) return false;
    if (!mViewCreated) {
        // The view's framebuffer lives on its widget's context, which exists
        // once the widget has been shown and initialised.
        mWidget->grabFramebuffer();
        mViewCreated = mView->Create(mWidget, mWidget->width(), mWidget->height(), false);
    }
    return mViewCreated;
}

void CEngineViews::RenderScene() {
    if (!mEngine) return;
    mEngine->OnFrameMove(0.0f);
    mEngine->Render();
}

void CEngineViews::Release() {
    if (!mEngine && !mView) return;
    // The widget first, so that the view frees its framebuffer on the
    // widget's context; then the view, the engine and the application.
    delete mWidget;
    mWidget = nullptr;
    mView.reset();
    mEngine.reset();
    mApp.reset();
}
