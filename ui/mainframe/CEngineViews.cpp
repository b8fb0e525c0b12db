/*
 * Joins the renderer to the main window: makes the engine, puts four viewports into the window and
 * takes care of binding, drawing and release. Create comes first and fills a host of callbacks
 * through which the viewports reach the window's menus, message box and command router.
 * AnySceneShown is more than a query, since it also binds shown views that are not bound yet and
 * so prepares them for RenderScene. Release undoes Create in a fixed order and clears the
 * pointers, which the other methods test, so they do nothing afterwards.
 */
#include "ui/mainframe/CEngineViews.h"
#include "ui/view/CCubeView.h"

#include "render/CDXApp.h"
#include "render/CDXEngine.h"
#include "render/CDXView.h"
#include "render/CRenderable.h"
#include "ui/dialogs/CContextMenu.h"
#include "ui/mainframe/CMainFrameMenus.h"
#include "ui/view/CDXViewPort.h"

#include <QDockWidget>
#include <QMenu>

namespace {

// The docking panes of viewports 1 to 3.
constexpr int kViewportPanes[] = {4014, 4015, 4016};

}  // namespace

CEngineViews::CEngineViews() = default;

CEngineViews::~CEngineViews() {
    Release();
}

bool CEngineViews::Create(CMainFrame& window) {
    // The window answers the renderer itself when it is the application;
    // otherwise the engine gets one with the default answers.
    if (CDXApp::Instance() == nullptr) mApp = std::make_unique<CDXApp>();
    mEngine = std::make_unique<CDXEngine>();
    if (!mEngine->Create(&window)) {
        // The engine goes before the application, as in Release. The object is then as it was
        // before the call, and a later Release returns at once.
        mEngine.reset();
        mApp.reset();
        return false;
    }
    // The callbacks hold references to the window and, for the menu, to this object, so both must
    // exist for as long as a viewport can call them.
    CDXViewHost host;
    host.askYesNo = [&window](const QString& text, const QString& caption) {
        return window.TaskMessageBox(text, caption, MessageBoxType::kYesNo | MessageBoxType::kIconQuestion);
    };
    // The menu runs through the window's menus, which keep its target (the
    // viewport, the picked camera's id, the rigid body) for the commands.
    host.showContextMenu = [this, &window](std::unique_ptr<CContextMenu> menu) {
        // The previous record goes before the next one is shown.
        mContextMenu.reset();
        // The menu is stored before it is shown, so that it stays alive for commands arriving
        // later. The parameter is empty after the move, which is why the target is filled from the
        // kept menu.
        mContextMenu = std::move(menu);
        const CContextMenu& kept = *mContextMenu;
        CContextMenuTarget target;
        target.owner = kept.Owner();
        // Ids that are not positive all become 0: 7 stays 7, while -1 turns into 0.
        target.cameraID = kept.cameraId > 0 ? kept.cameraId : 0;
        target.rigidBodyIndex = kept.rigidBodyIndex;
        target.cameraGroupIndex = kept.cameraGroupIndex;
        window.Menus().ShowContextMenu(*kept.PopupBar(), target, QPoint(kept.X(), kept.Y()));
    };
    host.addLabelMarkerMenu = [&window](CContextMenu& menu) { window.Menus().AddLabelMarkerMenu(*menu.Controls()); };
    host.addSelectedRigidBodyMenu = [&window](CContextMenu& menu, int index) {
        window.Menus().AddSelectedRigidBodyMenu(*menu.Controls(), index);
        // showContextMenu copies this index into the target, which is how the commands learn the
        // rigid body the menu was built for.
        menu.rigidBodyIndex = index;
    };
    host.buildCameraContextMenu = [&window](CContextMenu& menu, TrackerCamera& camera) {
        window.Menus().BuildCameraContextMenu(*menu.Controls(), camera);
    };
    host.addViewAndReconstructionMenu = [&window](CContextMenu& menu, QWidget* owner) {
        // An owner that is null or no viewport gives a null cast, and the toolbar then counts as
        // not shown.
        const auto* viewport = qobject_cast<const CDXViewPort*>(owner);
        window.Menus().AddViewAndReconstructionMenu(*menu.Controls(), viewport && viewport->ToolbarShown());
    };
    host.handlesCommand = [&window](int id) { return window.Router().HasHandler(id); };
    for (int i = 0; i < kViewportCount; ++i) {
        // The window is the parent and owns the viewport; mViewports only refers to it.
        auto* viewport = new CDXViewPort(window.Core(), host, &window);
        viewport->setObjectName(QStringLiteral("Viewport %1").arg(i));
        mViewports[static_cast<std::size_t>(i)] = viewport;
        // Viewport 0 takes the centre, and viewport i takes entry i - 1 of the pane table, so
        // viewport 1 goes to pane 4014. If the window has no such pane, the viewport stays a plain
        // child of the window.
        if (i == 0) {
            viewport->ViewWindow()->setObjectName(QStringLiteral("Perspective View"));
            viewport->SetCaptionStrip(true);
            window.setCentralWidget(viewport);
        } else if (QDockWidget* pane = window.Pane(kViewportPanes[i - 1])) {
            viewport->SetDockingPane(pane);
            pane->setWidget(viewport);
            viewport->UpdateCaption();
        }
    }
    return true;
}

CDXViewPort* CEngineViews::Viewport(int index) const {
    return index >= 0 && index < kViewportCount ? mViewports[static_cast<std::size_t>(index)] : nullptr;
}

CDXView* CEngineViews::MainView() const {
    return mViewports[0] ? mViewports[0]->ViewWindow() : nullptr;
}

bool CEngineViews::AnySceneShown() {
    if (!mEngine) return false;
    // The loop does not stop at the first drawable view, because the later ones may still need
    // their binding.
    bool any = false;
    for (CDXViewPort* viewport : mViewports) {
        if (!viewport || !viewport->isVisible() || !viewport->Is3DViewShown()) continue;
        CDXViewWnd* view = viewport->ViewWindow();
        if (!view->isVisible()) continue;
        if (!view->IsBound()) {
            // The view's framebuffer lives on its window's context, which
            // exists once the window has been shown and initialised.
            view->grabFramebuffer();
            // A view that is still unbound after this does not count as shown, and the next call
            // tries it again.
            view->BindView();
        }
        any = any || view->IsBound();
    }
    return any;
}

void CEngineViews::RenderScene() {
    if (!mEngine) return;
    mEngine->OnFrameMove(0.0f);
    mEngine->Render();
}

void CEngineViews::Release() {
    // Makes a second call harmless, such as the destructor's after an explicit Release.
    if (!mEngine && mViewports[0] == nullptr) return;
    mContextMenu.reset();
    // The viewports first, so that each view frees its framebuffer on its
    // window's context; then the engine and the application.
    for (CDXViewPort*& viewport : mViewports) {
        // Deleting a child takes it off its parent's list, so the window will not delete it again.
        // This must happen before the window destroys its children, since these plain pointers
        // would not notice that.
        delete viewport;
        viewport = nullptr;
    }
    mEngine.reset();
    mApp.reset();
}

void CEngineViews::ApplyViewTypes(const std::array<int, 4>& types) {
    for (int i = 0; i < kViewportCount; ++i) {
        CDXViewPort* viewport = mViewports[static_cast<std::size_t>(i)];
        const int type = types[static_cast<std::size_t>(i)];
        if (viewport && viewport->ViewType() != type) viewport->SetViewType(type);
    }
}

void CEngineViews::RefreshCaption(int index) {
    // The lookup goes through Viewport, so an index outside the range does nothing.
    if (CDXViewPort* viewport = Viewport(index)) viewport->UpdateCaption();
}

void CEngineViews::FrameScene() {
    for (CDXViewPort* viewport : mViewports) {
        // Hidden viewports and those showing something other than the 3D view are not framed.
        if (viewport && viewport->isVisible() && viewport->Is3DViewShown()) viewport->FrameScene(true, false, false, 1, 1);
    }
}

void CEngineViews::UpdateCameraPreviews() {
    // The cast picks out the viewports whose camera window is a CCubeView; the others are passed
    // over.
    for (CDXViewPort* viewport : mViewports)
        if (viewport)
            if (auto* cameras = qobject_cast<CCubeView*>(viewport->CameraWindow())) cameras->Render();
}
