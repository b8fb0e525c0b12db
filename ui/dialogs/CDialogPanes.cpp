/*
 * Creates the pages of the main window's docks and keeps pointers to them, so that the window can
 * steer them through a few general calls. Register installs a factory that builds this object for
 * a frame; the constructor then fills the docks, Run passes actions to the page concerned, and
 * DrawView and ShowsScene serve the skeleton preview. Releasing the core deletes the pages and
 * nulls the pointers, after which these calls do nothing or return false.
 */
#include "ui/dialogs/CDialogPanes.h"

#include "render/CDXEngine.h"
#include "ui/dialogs/CEditToolsPanel.h"
#include "ui/dialogs/CPaneDialog.h"
#include "ui/dialogs/cAccuracyDialog.h"
#include "ui/dialogs/cFrameTelemetryDialog.h"
#include "ui/dialogs/cJointRecorderDialog.h"
#include "ui/dialogs/cSkeletonDialog.h"
#include "ui/dialogs/cStreamingDialog.h"
#include "ui/dialogs/cTrackablesDialog.h"
#include "ui/dialogs/cTrackablesOrientationDialog.h"
#include "ui/dialogs/cTrackablesTelemetryDialog.h"
#include "ui/widgets/CZelTabControlPaintManager.h"
#include "ui/widgets/ZelColors.h"

#include <QDockWidget>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

// Puts page into the content widget of dock id (which keeps the dock's
// sizes); without such a dock the page stays a hidden child of the window.
template <typename Page>
Page* Dock(CMainFrame& frame, int id, Page* page) {
    QDockWidget* dock = frame.Pane(id);
    QWidget* content = dock ? dock->findChild<QWidget*>(QStringLiteral("pane%1").arg(id)) : nullptr;
    // The page is docked only if the content widget, named for example pane5 for id 5, has no
    // layout yet; a second page for the same dock would end up hidden. The layout re-parents the
    // page it takes, so the page has a Qt parent in either case.
    if (!content || content->layout()) {
        page->setParent(&frame);
        page->hide();
        return page;
    }
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    return page;
}

}  // namespace

CDialogPanes::CDialogPanes(CMainFrame& frame) {
    cAppCore& core = frame.Core();
    IAsker& asker = frame.Asker();
    mEditTools = Dock(frame, kEditToolsDock, new CEditToolsPanel(core));

    mRigidBodyTabs = Dock(frame, kRigidBodiesDock, MakeTabs("rigidBodyTabs", mRigidBodyLooks));
    // The callbacks below keep this pointer, so the frame must outlive the pages that hold them.
    CMainFrame* window = &frame;
    mTrackables = new cTrackablesDialog(core, asker);
    mTrackables->SetModelLoader([window](const QString& path) { window->LoadRigidBodyModel(path); });
    mRigidBodyTabs->addTab(mTrackables, QStringLiteral("Rigid Bodies"));
    mOrientation = new cTrackablesOrientationDialog(core, asker);
    mRigidBodyTabs->addTab(mOrientation, QStringLiteral("Orientation"));
    mTelemetry = new cTrackablesTelemetryDialog(core);
    mRigidBodyTabs->addTab(mTelemetry, QStringLiteral("Real-Time Info"));
    mRigidBodyProperties = Dock(frame, kRigidBodyPropertiesDock, new cRigidBodyDialog());

    mCalibrationTabs = Dock(frame, kCalibrationDock, MakeTabs("calibrationTabs", mCalibrationLooks));
    mCalibration = new CPaneDialog();
    mCalibrationTabs->addTab(mCalibration, QStringLiteral("Calibration"));
    mGroundPlane = new cGroundPlaneDialog();
    mCalibrationTabs->addTab(mGroundPlane, QStringLiteral("Ground Plane"));
    mAccuracy = new cAccuracyDialog(core);
    mCalibrationTabs->addTab(mAccuracy, QStringLiteral("Accuracy"));

    mStreaming = Dock(frame, kStreamingDock, new cStreamingDialog(core, asker));
    mFrameTelemetry = Dock(frame, kFrameInformationDock, new cFrameTelemetryDialog(core));
    mFrameTelemetry->SetDisplayRateSource([window] { return window->DisplayRate(); });

    // The preview needs the renderer's engine (a window made without one
    // has no 3D views at all).
    mSkeleton = Dock(frame, kSkeletonDock, new cSkeletonDialog(core, asker, nullptr, CDXEngine::Instance() != nullptr));
    // The mask drops the alpha byte that rgb() puts on top: 0xFF102030 would become 0x102030.
    mSkeleton->SetPreviewBackground(ZelColors::PaneBackground.rgb() & 0xFFFFFF);
    mSkeleton->SetCustomMarkerSets(frame.Profile().value(QStringLiteral("Settings/CustomMarkerSet")).toString());
    mJointRecorder = Dock(frame, kJointRecorderDock, new cJointRecorderDialog(core));
}

CDialogPanes::~CDialogPanes() = default;

// Builds nothing yet; the pages are made when the factory is called with a frame.
void CDialogPanes::Register() {
    CMainFrame::RegisterPaneFactory([](CMainFrame& frame) { return std::make_unique<CDialogPanes>(frame); });
}

// The tab widget has no parent until the caller docks it. The paint manager goes into the caller's
// member, because it has to be reset before the tab widget is deleted, as ReleasePages does.
QTabWidget* CDialogPanes::MakeTabs(const char* name, std::unique_ptr<CZelTabControlPaintManager>& looks) {
    auto* tabs = new QTabWidget();
    tabs->setObjectName(QLatin1String(name));
    looks = std::make_unique<CZelTabControlPaintManager>();
    looks->Attach(*tabs);
    return tabs;
}

void CDialogPanes::Run(Action action, bool argument) {
    (void)argument;
    // Comes before the null check, so a repeated release is harmless: the deletes then meet null
    // pointers.
    if (action == Action::kReleaseCore) {
        ReleasePages();
        return;
    }
    // The pages are created and released together, so this one pointer answers for all of them.
    if (!mEditTools) return;  // the pages are gone with the core
    if (action == Action::kReleaseViews) {
        mSkeleton->DestroyPreview();
        return;
    }
    switch (action) {
    case Action::kSuspendPreviews: mSkeleton->SuspendPreview(); break;
    case Action::kResumePreviews: mSkeleton->ResumePreview(); break;
    // A preview not yet bound makes its renderables at its first paint.
    case Action::kPreviewDeviceCreated:
        if (mSkeleton->PreviewInitialised()) mSkeleton->OnPreviewDeviceCreated();
        break;
    case Action::kPreviewDeviceLost:
        if (mSkeleton->PreviewInitialised()) mSkeleton->OnPreviewDeviceLost();
        break;
    // Unlike the two cases above, this one is passed on even when the preview is not initialised.
    case Action::kPreviewDeviceDestroyed: mSkeleton->OnPreviewDeviceDestroyed(); break;
    case Action::kAccuracyResultsMarkup: mAccuracy->UpdateResultsMarkup(); break;
    case Action::kRigidBodyListMarkup: mTrackables->UpdateRigidBodyListMarkup(); break;
    case Action::kTrackablesTelemetryMarkup: mTelemetry->UpdateTelemetryMarkup(); break;
    case Action::kFrameInformation: mFrameTelemetry->UpdateFrameInformation(); break;
    case Action::kClearCalibrationOptions: mCalibration->ClearOptions(); break;
    case Action::kClearRigidBodyProperties: mRigidBodyProperties->ClearProperties(); break;
    case Action::kRefreshTrackableProperties: mTrackables->RefreshProperties(); break;
    case Action::kResetCalibrationPanes:
        mCalibration->Reset();
        mAccuracy->ResetWandLength();
        break;
    case Action::kReloadStreamingSettings: mStreaming->LoadFromCore(); break;
    // Index 0 is the Calibration page because the constructor adds it first; a change of that
    // order must be matched here.
    case Action::kSelectFirstCalibrationPage: mCalibrationTabs->setCurrentIndex(0); break;
    // Runs after every change of the skeleton selection (and of the assets).
    case Action::kRebuildDisplayOptionGrids: mJointRecorder->RebuildSolverGrid(); break;
    default: break;
    }
}

void CDialogPanes::ReleasePages() {
    // The pages watch the core's managers (or read it when they go): they go
    // first, their tab looks (which let go of the tab bars) before them.
    mRigidBodyLooks.reset();
    mCalibrationLooks.reset();
    // Only the widgets handed to Dock are listed. The pages added to the tab widgets are their
    // children and go with them; deleting those here as well would free them twice.
    for (QWidget* page : std::initializer_list<QWidget*>{mEditTools, mRigidBodyTabs, mRigidBodyProperties,
                                                         mCalibrationTabs, mStreaming, mFrameTelemetry, mSkeleton,
                                                         mJointRecorder})
        delete page;
    // Run, DrawView and ShowsScene test some of these pointers before use, so none may stay set
    // after the deletion.
    mEditTools = nullptr;
    mRigidBodyTabs = nullptr;
    mTrackables = nullptr;
    mOrientation = nullptr;
    mTelemetry = nullptr;
    mRigidBodyProperties = nullptr;
    mCalibrationTabs = nullptr;
    mCalibration = nullptr;
    mGroundPlane = nullptr;
    mAccuracy = nullptr;
    mStreaming = nullptr;
    mFrameTelemetry = nullptr;
    mSkeleton = nullptr;
    mJointRecorder = nullptr;
}

// Hands one drawing stage to the skeleton preview and returns its answer. The result is false once
// the pages are released, or for a stage that is none of the three.
bool CDialogPanes::DrawView(ViewStage stage, CDXEngine* engine, CDXView* view) {
    if (!mSkeleton) return false;
    switch (stage) {
    case ViewStage::kRender: return mSkeleton->RenderPreview(view);
    case ViewStage::kOverlay: return mSkeleton->DrawPreviewMarkerHighlights(view);
    case ViewStage::kText: return mSkeleton->DrawPreviewOverlay(engine, view);
    }
    return false;
}

bool CDialogPanes::ShowsScene() {
    // The tests run from left to right, so the page is asked only while it exists. A preview that
    // is hidden or not yet initialised does not count as showing the scene.
    return mSkeleton && mSkeleton->isVisible() && mSkeleton->PreviewShowsScene() && mSkeleton->PreviewInitialised();
}
