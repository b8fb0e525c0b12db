/*
 * Runs one viewport: a toolbar above a 3D view and a camera view that share one rectangle, of
 * which SetViewType shows one and hides the other. Toolbar clicks and pop-up choices both arrive
 * at OnCommand as numeric ids, except the view buttons, which call the viewport directly. View
 * changes go through SetViewType and end in UpdateCaption, which derives the title and the visible
 * toolbar groups from the view now shown. Check marks are set again from the real state after a
 * command, because Qt flips a checkable button by itself. FrameScene moves only the 3D camera,
 * keeping its viewing direction.
 */
#include "ui/view/CDXViewPort.h"
#include "ui/view/CCubeView.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "core/DisplaySettings.h"
#include "core/Matrix4x4.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "render/CDXApp.h"
#include "render/CSelectTool.h"
#include "skeleton/CSkeleton.h"
#include "ui/dialogs/CContextMenu.h"
#include "ui/widgets/CZelToolbar.h"
#include "ui/widgets/ZelColors.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QDockWidget>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// The caption strip: the caption band's height and the frame's sides and bottom.
constexpr int kStripCaption = 28;
constexpr int kStripSide = 1;
constexpr int kStripBottom = 2;

// The viewport's toolbar resource (244).
constexpr CZelToolbar::ResourceButton kButtons[] = {
    {282, "Multi-Camera 2D View", false},
    {283, "3D Views", false},
    {284, "View From Camera", false},
    {285, "View From Rigid Body", false},
    {286, "Move 3D Object", true},
    {287, "Rotate 3D Object", false},
    {288, "Scale 3D Object", false},
    {289, "Assign Markers To Skeleton", false},
    {290, "Local Axis", false},
    {291, "Global Axis", false},
    {292, "Enable Marker Selection", true},
    {293, "Enable Camera Selection ", false},
    {294, "Enable Rigid Body Selection ", false},
    {295, "Enable Skeleton Selection", false},
    {296, "Enable Skeleton Assigned Marker Selection", false},
    {297, "Switch To 3D View", true},
    {298, "Zoom To Fit", false},
    {299, "Zoom To...", false},
    {300, "Block Visible Markers", true},
    {301, "Clear Blocking", false},
    {302, "Draw Circular Mask", false},
    {303, "Draw Rectangular Mask", false},
    {304, "Draw Mask", false},
    {305, "Visual Aids", true},
    {306, "Information", false},
};


// The five selection ids are consecutive. Test an id here before passing it to SelectionSwitch,
// whose default branch would take a foreign id for 296.
bool IsSelectionButton(int id) { return id >= 292 && id <= 296; }

// Returns a reference into the view, so OnCommand can flip the switch in place and the constructor
// can read the same field for the initial check mark.
bool& SelectionSwitch(CDXViewWnd& view, int id) {
    switch (id) {
        case 292: return view.SelectMarkers;
        case 293: return view.SelectCameras;
        case 294: return view.SelectRigidBodies;
        case 295: return view.SelectSkeletons;
        default: return view.SelectSkeletonMarkers;
    }
}

// Gives 0 without an application or an active tool. SetCheckedTools compares with 1 to 4, so 0
// leaves every tool button unchecked.
int ActiveToolKind() {
    const CDXApp* app = CDXApp::Instance();
    return app && app->ActiveTool() ? app->ActiveTool()->ToolType() : 0;
}

// A dynamic_cast of a null or differently typed tool yields null and so mode 0, which matches
// neither the 2 of the local button nor the 1 of the global one. Both are then unchecked.
int ActiveAxisMode() {
    const CDXApp* app = CDXApp::Instance();
    const auto* tool = app ? dynamic_cast<const CSelectTool*>(app->ActiveTool()) : nullptr;
    return tool ? tool->AxisMode() : 0;
}

// The display flags of the Visual Aids and Information pop-ups.
struct DisplayItem {
    int id;
    const char* caption;
    // A pointer to member lets one table row serve twice: BuildPopup reads the flag for the check
    // mark and OnCommand flips it, with no code per item.
    std::int32_t cDisplaySettings::*flag;
};
// A row added to one of these tables appears in its pop-up and is toggled by OnCommand without
// further code. Its id must not be a case of OnCommand's switch, which runs before the tables are
// searched.
constexpr DisplayItem kPreviewAids[] = {
    {42076, "Reticles", &cDisplaySettings::ShowReticles},
    {42077, "Marker Centroids", &cDisplaySettings::ShowMarkerCentroids},
    {42078, "Marker Boundaries", &cDisplaySettings::ShowMarkerBoundaries},
};
constexpr DisplayItem k3DAidFlags[] = {
    {42079, "Marker History", &cDisplaySettings::ShowMarkerHistory},
    {42081, "Tracked Rays", &cDisplaySettings::ShowTrackedRays},
    {42082, "Untracked Rays", &cDisplaySettings::ShowUntrackedRays},
    {42083, "Missing Rays", &cDisplaySettings::ShowMissingRays},
};
constexpr DisplayItem kPreviewInformation[] = {
    {42087, "Marker Coordinates", &cDisplaySettings::ShowMarkerCoordinates},
    {42088, "Marker Roundness", &cDisplaySettings::ShowMarkerRoundness},
    {42089, "Marker Aspect Ratio", &cDisplaySettings::ShowMarkerAspectRatio},
    {42090, "Marker Size", &cDisplaySettings::ShowMarkerSize},
    {42091, "Marker Label", &cDisplaySettings::ShowMarkerLabel},
};
constexpr DisplayItem k3DInformation[] = {
    {42092, "Camera Labels", &cDisplaySettings::ShowCameraLabels},
    {42103, "Marker Count", &cDisplaySettings::ShowMarkerCount},
    {42080, "Marker Labels", &cDisplaySettings::ShowMarkerLabels},
};

// The array size is deduced, so tables of different lengths need no count argument. The result
// points into a static table, or is null when the id belongs to another one.
template <std::size_t N>
const DisplayItem* FindItem(const DisplayItem (&items)[N], int id) {
    for (const DisplayItem& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

// Setting the check mark here runs no command: QAction::setChecked emits toggled, while the pop-up
// listens to triggered.
QAction* AddChecked(QMenu* menu, int id, const char* caption, bool checked) {
    QAction* action = CContextMenu::AddCommand(menu, id, QString::fromLatin1(caption));
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

// The view-projection test of one corner: (p, 1) x M in front of the eye and
// inside the unit square after the division by w.
bool IsPointInView(const float p[3], const float m[16]) {
    float r[4];
    // The point is a row vector, so the translation comes from elements 12 to 14 and r[3] is w.
    // The same convention fixes the order view, then projection, in FrameScene.
    for (int c = 0; c < 4; ++c) r[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    // Depth is tested only on the near side. With FrameScene's orthographic matrix w is 1 and r[2]
    // is 0.005 z + 0.5, so a corner passes this part when its view depth exceeds -100.
    return r[2] > 0 && std::fabs(r[0] / r[3]) <= 1 && std::fabs(r[1] / r[3]) <= 1;
}

}  // namespace

// ---- cViewportViewButton ----

cViewportViewButton::cViewportViewButton(const QString& caption, QObject* parent) : QAction(caption, parent) {
    // All view buttons carry this same number, so it cannot tell one from another. The target is
    // held in the kind and index given to SetTarget.
    setData(32779);
    connect(this, &QAction::triggered, this, &cViewportViewButton::OnExecute);
}

// The object is looked up by index at the click, not when the menu was built, so one that has gone
// in the meantime gives null and the click does nothing. Kind 0 is a camera and kind 1 a rigid
// body, as BuildPopup sets them.
void cViewportViewButton::OnExecute() {
    if (!mOwner) return;
    cAppCore& core = mOwner->ViewWindow()->Core();
    if (mKind == 0) {
        if (TrackerCamera* camera = core.CameraAt(mIndex)) mOwner->ViewFromCamera(camera);
    } else if (mKind == 1) {
        if (mIndex >= 0 && mIndex < RigidBodyCount(core))
            if (cTrackable* body = core.TrackableAt(mIndex)) mOwner->ViewFromRigidBody(body);
    }
}

// ---- CDXViewPort ----

CDXViewPort::CDXViewPort(cAppCore& core, CDXViewHost host, QWidget* parent)
    : QWidget(parent), mCore(core), mHost(std::move(host)) {
    // The order matters: the check marks set below need the toolbar's actions, and SelectionSwitch
    // and Caption read mView.
    BuildToolbar();
    mView = new CDXViewWnd(core, mHost, this);
    // A provisional size; LayoutWindows gives both windows their real rectangle on the first
    // resize.
    mView->setGeometry(0, 0, 100, 100);
    mCameraWindow = new CCubeView(core, this);
    mCameraWindow->setObjectName(QStringLiteral("CameraWindow"));
    mCameraWindow->setAutoFillBackground(true);
    mCameraWindow->hide();
    if (mHost.buildCameraContextMenu && mHost.showContextMenu) {
        auto* cameras = static_cast<CCubeView*>(mCameraWindow);
        // The camera is looked up when the menu opens. If the index no longer names one, its items
        // are left out, but the view menu can still be added.
        cameras->buildCameraMenu = [this](CContextMenu& menu, int cameraIndex, bool withViewMenu) {
            if (TrackerCamera* camera = mCore.CameraAt(cameraIndex)) mHost.buildCameraContextMenu(menu, *camera);
            if (withViewMenu && mHost.addViewAndReconstructionMenu) mHost.addViewAndReconstructionMenu(menu, this);
        };
        cameras->showContextMenu = mHost.showContextMenu;
    }
    // The buttons start from the state that already exists, since the active tool and axis mode
    // belong to the application and not to this viewport.
    SetCheckedTools();
    SetToolbarButtonChecked(290, ActiveAxisMode() == CSelectTool::kLocalAxes);
    SetToolbarButtonChecked(291, ActiveAxisMode() == CSelectTool::kGlobalAxes);
    for (int id = 292; id <= 296; ++id) SetToolbarButtonChecked(id, SelectionSwitch(*mView, id));
    UpdateCaption();
}

CDXViewPort::~CDXViewPort() = default;

void CDXViewPort::BuildToolbar() {
    mToolbar = new CZelToolbar(this);
    mToolbar->setIconSize(QSize(16, 16));
    mToolbar->SetButtonSize(QSize(30, 22));
    mToolbar->LoadToolbar(kButtons);
    for (const CZelToolbar::ResourceButton& button : kButtons) {
        QAction* action = mToolbar->CommandAction(button.id);
        const int id = button.id;
        // Qt toggles a checkable action before it emits triggered. OnCommand therefore has to
        // write the check state back from the real state for these ids, or a refused or repeated
        // choice would show wrongly.
        if ((id >= 286 && id <= 296) || (id >= 302 && id <= 304)) action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
}

// Takes ownership of the window, which must not be null. Code that needs a CCubeView tests with
// qobject_cast, so another kind of widget is laid out and shown but gets no view type, mask tool
// or commands.
void CDXViewPort::SetCameraWindow(QWidget* window) {
    // Read before the old window is deleted, so that the replacement takes over its visibility. It
    // is applied after setParent, because reparenting hides a widget.
    const bool shown = !Is3DViewShown();
    delete mCameraWindow;
    mCameraWindow = window;
    mCameraWindow->setParent(this);
    mCameraWindow->setVisible(shown);
    LayoutWindows();
}

void CDXViewPort::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutWindows();
}

QRect CDXViewPort::ClientArea() const {
    if (!mCaptionStrip) return rect();
    // For a widget of 800 by 600 this gives x 1, y 28, width 798 and height 570.
    const QRect inside = rect().adjusted(kStripSide, kStripCaption, -kStripSide, -kStripBottom);
    // A widget smaller than the frame would give a negative size, for example height 20 - 28 - 2 =
    // -10; it is raised to 0 so the layout never sees one.
    return QRect(inside.topLeft(), inside.size().expandedTo(QSize(0, 0)));
}

void CDXViewPort::SetCaptionStrip(bool on) {
    mCaptionStrip = on;
    // Switching the strip changes ClientArea, so the children have to move before the uncovered
    // frame is repainted.
    LayoutWindows();
    update();
}

void CDXViewPort::LayoutWindows() {
    const QRect client = ClientArea();
    const int width = client.width(), height = client.height();
    int offset = 0;
    if (mToolbar) {
        const int toolbarHeight = mToolbar->sizeHint().height();
        mToolbar->setGeometry(client.x(), client.y(), width, toolbarHeight);
        // Room is reserved only for a shown toolbar that is lower than the client area, so the
        // windows' height cannot become negative. With a client area 570 high at y 28 and a
        // toolbar of 26, the windows start at y 54 and are 544 high.
        if (mToolbarShown && toolbarHeight < height) offset = toolbarHeight;
    }
    const QRect windows(client.x(), client.y() + offset, width, height - offset);
    // Both windows get the rectangle, the hidden one too, so SetViewType can swap them without a
    // new layout.
    if (mView) mView->setGeometry(windows);
    if (mCameraWindow) mCameraWindow->setGeometry(windows);
}

void CDXViewPort::paintEvent(QPaintEvent* event) {
    if (!mCaptionStrip) return;
    // Only the strip and the frame: the view windows repaint the client area
    // on every tick, and the viewport beneath them need not draw with them.
    const QRegion frame = QRegion(rect()) - QRegion(ClientArea());
    if (!event->region().intersects(frame)) return;
    QPainter painter(this);
    // The clip lets the fills below cover the whole widget without painting over the client area.
    painter.setClipRegion(frame);
    // The frame, its bottom edge light and the line two pixels above it dark.
    painter.fillRect(rect(), ZelColors::FrameShadow);
    painter.fillRect(QRect(0, height() - 2, width(), 1), ZelColors::FrameShadow);
    painter.fillRect(QRect(0, height() - 1, width(), 1), ZelColors::FrameLight);
    // The caption band, flat where the desktop's small-caption style would
    // be drawn, with the caption from 8 to 208 pixels.
    const QRect band(0, 0, ClientArea().width() + 2 * kStripSide, kStripCaption);
    painter.fillRect(band, ZelColors::Caption);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    painter.setPen(ZelColors::ReportHeaderText);
    // The text is the window title, which UpdateCaption sets before it asks for this band to be
    // repainted.
    painter.drawText(QRect(band.left() + 8, band.top(), 200, band.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, windowTitle());
}

void CDXViewPort::ShowToolbar(bool shown) {
    // Set before LayoutWindows, which reads it to decide whether the windows start below the
    // toolbar or at the top of the client area.
    mToolbarShown = shown;
    mToolbar->setVisible(shown);
    LayoutWindows();
    update();
}

// The callers test the result for null, so an id without an action is ignored when set and reads
// as unchecked and invisible.
QAction* FindAction(const CZelToolbar* toolbar, int id) { return toolbar ? toolbar->CommandAction(id) : nullptr; }

// Can be called from inside OnCommand: setChecked does not emit triggered, so the command does not
// run again.
void CDXViewPort::SetToolbarButtonChecked(int id, bool checked) {
    if (QAction* action = FindAction(mToolbar, id)) action->setChecked(checked);
}

void CDXViewPort::SetToolbarButtonVisible(int id, bool visible) {
    if (QAction* action = FindAction(mToolbar, id)) action->setVisible(visible);
}

bool CDXViewPort::IsToolbarButtonChecked(int id) const {
    const QAction* action = FindAction(mToolbar, id);
    return action && action->isChecked();
}

// This is the action's own flag, so it keeps its meaning while the whole toolbar is hidden.
bool CDXViewPort::IsToolbarButtonVisible(int id) const {
    const QAction* action = FindAction(mToolbar, id);
    return action && action->isVisible();
}

QString CDXViewPort::Caption() const {
    switch (mView->ViewType()) {
        case CDXViewWnd::kPerspective: return QStringLiteral("Perspective View");
        case CDXViewWnd::kTop: return QStringLiteral("Top View");
        case CDXViewWnd::kLeft: return QStringLiteral("Left View");
        case CDXViewWnd::kRight: return QStringLiteral("Right View");
        case CDXViewWnd::kBottom: return QStringLiteral("Bottom View");
        case CDXViewWnd::kFront: return QStringLiteral("Front View");
        case CDXViewWnd::kBack: return QStringLiteral("Back View");
        case CDXViewWnd::kCameraPreview: return QStringLiteral("Camera Preview");
        case CDXViewWnd::kCamera: {
            QString caption = QStringLiteral("Camera View");
            TrackerCamera* camera = mView->FollowedCamera();
            CameraLibrary::Camera* device = camera ? camera->Device() : nullptr;
            if (device) {
                // The name is cut to 50 characters, which bounds the title's length.
                const QString name = QString::fromLatin1(device->Name()).left(50);
                const int sync = camera->SyncIndex();
                // A sync position counts from 1. Position 3 and the name "A" give "Camera View 3
                // A"; with 0 or less the number is left out and the title is "Camera View A".
                caption += sync >= 1 ? QStringLiteral(" %1 %2").arg(sync).arg(name) : QStringLiteral(" ") + name;
            }
            return caption;
        }
        case CDXViewWnd::kTrefoil: return QStringLiteral("Trefoil View");
        case CDXViewWnd::kRigidBody: return QStringLiteral("Rigid Body View");
        default: return QStringLiteral("Unknown View");
    }
}

// Call this after the view type and the window visibility have changed, since the title depends on
// the first and the toolbar groups on which window is shown.
void CDXViewPort::UpdateCaption() {
    const QString caption = Caption();
    if (mPane) mPane->setWindowTitle(caption);
    setWindowTitle(caption);
    if (mCaptionStrip) update(QRect(0, 0, width(), kStripCaption));
    const bool preview = !Is3DViewShown();
    // Buttons 282 to 296 belong to the 3D views and 297 to 304 to the camera view; 305 and 306
    // stay in both. This has to precede the separator pass, which reads the visibility set here.
    for (int id = 282; id <= 296; ++id) SetToolbarButtonVisible(id, !preview);
    for (int id = 297; id <= 304; ++id) SetToolbarButtonVisible(id, preview);
    // A separator shows only between two shown groups.
    bool shownBefore = false;
    const QList<QAction*> actions = mToolbar->actions();
    for (int i = 0; i < actions.size(); ++i) {
        QAction* action = actions[i];
        if (!action->isSeparator()) {
            shownBefore = shownBefore || action->isVisible();
            continue;
        }
        // Looking at the next action alone is enough while a group is switched as a whole. In the
        // camera view a separator before 297 is hidden because nothing shown precedes it, and one
        // before 305 shows.
        const bool shownAfter = i + 1 < actions.size() && actions[i + 1]->isVisible();
        action->setVisible(shownBefore && shownAfter);
    }
}

void CDXViewPort::SetViewType(int type) {
    // The 3D view holds the current type for both windows; Caption and BuildPopup read it there
    // even while the camera view is shown.
    mView->ApplyViewType(type);
    if (auto* cameras = qobject_cast<CCubeView*>(mCameraWindow)) cameras->SetViewType(type);
    // A type outside these ranges that is not the camera preview still changes the stored type and
    // the title, but leaves both windows as they are.
    const bool scene = type == 0 || (type >= 3 && type <= 8) || (type >= 12 && type <= 14);
    if (scene) {
        mView->show();
        mCameraWindow->hide();
    } else if (type == CDXViewWnd::kCameraPreview) {
        mView->hide();
        mCameraWindow->show();
    }
    UpdateCaption();
}

void CDXViewPort::ViewFromCamera(TrackerCamera* camera) {
    // Set before the view type, because SetViewType ends in Caption, which names the followed
    // camera.
    mView->SetFollowedCamera(camera);
    SetViewType(CDXViewWnd::kCamera);
}

void CDXViewPort::ViewFromRigidBody(cTrackable* body) {
    // The body is set first so that the view never switches to the rigid body type with the
    // previous body still followed.
    mView->SetFollowedRigidBody(body);
    SetViewType(CDXViewWnd::kRigidBody);
}

void CDXViewPort::SetMaskMode(int mode) {
    // Choosing the active mode again turns it off: from 0, mode 4 gives 4, and mode 4 once more
    // gives 0. The values are those of CCubeViewControl::MaskTool, so they are passed on
    // unchanged.
    mMaskMode = mMaskMode == mode ? 0 : mode;
    SetToolbarButtonChecked(302, mMaskMode == 4);
    SetToolbarButtonChecked(303, mMaskMode == 2);
    SetToolbarButtonChecked(304, mMaskMode == 1);
    if (auto* cameras = qobject_cast<CCubeView*>(mCameraWindow)) cameras->SetMaskTool(mMaskMode);
}

// Reads the tool that is really active instead of trusting the button pressed, so at most one of
// the four is checked and a switch that did not happen is not shown.
void CDXViewPort::SetCheckedTools() {
    const int kind = ActiveToolKind();
    SetToolbarButtonChecked(286, kind == 1);
    SetToolbarButtonChecked(287, kind == 2);
    SetToolbarButtonChecked(288, kind == 3);
    SetToolbarButtonChecked(289, kind == 4);
}

void CDXViewPort::OnCommand(int id) {
    CDXApp* app = CDXApp::Instance();
    cDisplaySettings& display = mCore.DisplaySettings();
    // While the camera view is shown it is offered every command first, and one it accepts goes no
    // further. An id handled in both places therefore takes its meaning from the view shown.
    if (auto* cameras = qobject_cast<CCubeView*>(mCameraWindow);
        cameras && !Is3DViewShown() && cameras->HandleViewportCommand(id))
        return;
    switch (id) {
        case 282: case 32784: SetViewType(CDXViewWnd::kCameraPreview); return;
        case 297: case 32777: SetViewType(CDXViewWnd::kPerspective); return;
        case 32778: SetViewType(CDXViewWnd::kTop); return;
        case 41001: SetViewType(CDXViewWnd::kBottom); return;
        case 41002: SetViewType(CDXViewWnd::kLeft); return;
        case 41003: SetViewType(CDXViewWnd::kRight); return;
        case 41005: SetViewType(CDXViewWnd::kFront); return;
        case 41006: SetViewType(CDXViewWnd::kBack); return;
        // Starts from an empty box and counts skeletons, rigid bodies and their markers, but no
        // cameras.
        case 42094: FrameScene(false, false, true, 0, 0); return;
        case 41963: ShowToolbar(!mToolbarShown); return;
        // The ids are translated to those the camera window knows from the pop-up: 42073 is 50%,
        // 42074 is 100%, 42075 is 200%, and 298 is the fit.
        case 32786: case 32787: case 36788: case 36789:
            // The main window's zoom commands: the camera window's zoom,
            // whichever window is shown.
            if (auto* cameras = qobject_cast<CCubeView*>(mCameraWindow))
                cameras->HandleViewportCommand(id == 32786 ? 42073 : id == 32787 ? 42074 : id == 36788 ? 42075 : 298);
            UpdateCaption();
            return;
        case 283: case 284: case 285: case 299: case 305: case 306: ShowPopup(id); return;
        case 286: case 287: case 289:
            // The numbers passed are the tool kinds that SetCheckedTools compares with. Without an
            // application nothing switches, and the refresh clears the check Qt has just set.
            if (app) app->SwitchTool(id == 286 ? 1 : id == 287 ? 2 : 4);
            SetCheckedTools();
            return;
        case 288:
            // No tool scales: the other tool buttons are unchecked.
            for (int other : {286, 287, 289}) SetToolbarButtonChecked(other, false);
            SetToolbarButtonChecked(288, ActiveToolKind() == 3);
            return;
        case 290: case 291:
            if (app) app->SetToolAxisMode(id == 290 ? 2 : 1);
            // Both buttons are read back from the tool, so pressing the active axis button again
            // leaves it checked.
            SetToolbarButtonChecked(290, ActiveAxisMode() == 2);
            SetToolbarButtonChecked(291, ActiveAxisMode() == 1);
            return;
        case 302: SetMaskMode(4); return;
        case 303: SetMaskMode(2); return;
        case 304: SetMaskMode(1); return;
        case 41982: mCore.ToggleCaptureVolumeDisplay(); return;
        // The first group decides for all, so mixed groups become uniform: with the first on and
        // the second off, both end up off.
        case 42104: {
            const SyncGroup* first = mCore.CameraGroupAt(0);
            if (!first) return;
            const std::int32_t shown = first->GetSettings().showMarkers != 0 ? 0 : 1;
            for (int i = 0, n = mCore.CameraGroupCount(); i < n; ++i) {
                if (SyncGroup* group = mCore.CameraGroupAt(i)) {
                    // The settings are copied, changed in one field and applied as a whole, which
                    // keeps each group's other values.
                    SyncGroupSettings settings = group->GetSettings();
                    settings.showMarkers = shown;
                    group->ApplySettings(settings);
                }
            }
            return;
        }
        case 42106: {
            SkeletonSolver::CSkeleton* first = mCore.SkeletonSolver() && mCore.SkeletonCount() > 0 ? mCore.SkeletonAt(0)
                                                                                                  : nullptr;
            // As with the groups, the first skeleton decides the new state for all. Without
            // skeletons the loop runs zero times.
            const bool shown = !(first && first->showMarkers);
            for (int i = 0, n = mCore.SkeletonSolver() ? mCore.SkeletonCount() : 0; i < n; ++i)
                if (SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonAt(i)) skeleton->showMarkers = shown;
            return;
        }
        // Two flags hold three levels: none is 0 and 0, basic is 1 and 0, verbose is 1 and 1.
        // BuildPopup decodes the same pairs for its check marks.
        case 42084: display.ShowBasicCameraInfo = 0, display.ShowVerboseCameraInfo = 0; return;
        case 42085: display.ShowBasicCameraInfo = 1, display.ShowVerboseCameraInfo = 0; return;
        case 42086: display.ShowBasicCameraInfo = 1, display.ShowVerboseCameraInfo = 1; return;
        default: break;
    }
    if (IsSelectionButton(id)) {
        // The switches are independent of each other, so several kinds of object can be selectable
        // at once.
        bool& flag = SelectionSwitch(*mView, id);
        flag = !flag;
        SetToolbarButtonChecked(id, flag);
        return;
    }
    for (const DisplayItem* item : {FindItem(kPreviewAids, id), FindItem(k3DAidFlags, id),
                                    FindItem(kPreviewInformation, id), FindItem(k3DInformation, id)}) {
        // The first table that knows the id ends the search through the return below, so an id
        // must not occur in two tables.
        if (!item) continue;
        std::int32_t& flag = display.*(item->flag);
        flag = flag ? 0 : 1;
        if (id == 42076) UpdateCaption();
        // Paused data shows the changed ray display once its groups made
        // their last frame again.
        if (id == 42081 || id == 42082)
            for (int g = 0; g < mCore.CameraGroupCount(); ++g)
                if (SyncGroup* group = mCore.CameraGroupAt(g)) group->RequestRefresh();
        return;
    }
}

// The menu is built anew for each opening, so its check marks and its camera and body lists match
// the state at that moment. The caller owns it.
std::unique_ptr<CContextMenu> CDXViewPort::BuildPopup(int button) {
    const QPoint at = QCursor::pos();
    auto menu = std::make_unique<CContextMenu>(this, at.x(), at.y());
    QMenu* items = menu->Controls();
    const int type = mView->ViewType();
    const cDisplaySettings& display = mCore.DisplaySettings();
    switch (button) {
        case 283: {
            // The type in each row has to equal the one OnCommand sets for that id, or the wrong
            // view would be shown as checked.
            const struct {
                int id;
                const char* caption;
                int type;
            } views[] = {{32777, "Perspective View", 0}, {41005, "Front View", 7}, {41006, "Back View", 8},
                         {41002, "Left View", 4},       {41003, "Right View", 5}, {32778, "Top View", 3},
                         {41001, "Bottom View", 6}};
            for (const auto& view : views) AddChecked(items, view.id, view.caption, type == view.type);
            break;
        }
        case 284: {
            // Image-mode cameras first, each set by camera id, one entry per id.
            std::map<int, int> imageModes, others;
            for (int i = 0, n = mCore.CameraCount(); i < n; ++i) {
                TrackerCamera* camera = mCore.CameraAt(i);
                CameraLibrary::Camera* device = camera ? camera->Device() : nullptr;
                if (!device) continue;
                const int video = device->VideoType();
                auto& set = video == 1 || video == 6 || video == 7 ? imageModes : others;
                // The map sorts by camera id, and emplace does not overwrite, so of two cameras
                // with one id the lower index stays. With indices 2 and 5 both under id 7, the
                // entry is 2.
                set.emplace(device->CameraID(), i);
            }
            auto add = [&](const std::map<int, int>& set) {
                for (const auto& [cameraId, index] : set) {
                    const char* name = mCore.CameraAt(index)->Device()->Name();
                    auto* item = new cViewportViewButton(
                        QString::asprintf("%3d: %s", cameraId, name ? name : ""), items);
                    // Without an owner the button's OnExecute returns at once, so the owner has to
                    // be set along with the target. The button itself is a child of the menu and
                    // goes with it.
                    item->SetOwner(this);
                    item->SetTarget(0, index);
                    items->addAction(item);
                }
            };
            add(imageModes);
            if (!imageModes.empty() && !others.empty()) items->addSeparator();
            add(others);
            if (mCore.CameraCount() == 0) CContextMenu::AddLabel(items, QStringLiteral("<No Cameras>"));
            break;
        }
        case 285: {
            const int bodies = RigidBodyCount(mCore);
            for (int i = 0; i < bodies; ++i) {
                const cTrackable* body = mCore.TrackableAt(i);
                if (!body) continue;
                auto* item = new cViewportViewButton(QString::fromStdString(body->Settings().Name()), items);
                item->SetOwner(this);
                // The target is the index in the core's list, not the position in the menu; the
                // two differ once a null body has been skipped.
                item->SetTarget(1, i);
                items->addAction(item);
            }
            if (bodies == 0) CContextMenu::AddLabel(items, QStringLiteral("<No Rigid Bodies>"));
            break;
        }
        case 299:
            // These ids have no case in OnCommand's switch; they take effect through the camera
            // window, which is offered commands first while it is shown.
            CContextMenu::AddCommand(items, 42073, QStringLiteral(" 50%"), false);
            CContextMenu::AddCommand(items, 42074, QStringLiteral("100%"), false);
            CContextMenu::AddCommand(items, 42075, QStringLiteral("200%"), false);
            break;
        case 305:
            if (type == CDXViewWnd::kCameraPreview) {
                for (const DisplayItem& item : kPreviewAids) AddChecked(items, item.id, item.caption, display.*(item.flag) != 0);
            } else {
                AddChecked(items, 41982, "Capture Volume", mCore.IsCaptureVolumeShown(-1));
                // The check mark shows the first group's state, the same one OnCommand inverts, so
                // the mark and the result of a click agree.
                const SyncGroup* first = mCore.CameraGroupAt(0);
                AddChecked(items, 42104, "Markers", first && first->GetSettings().showMarkers != 0);
                const SkeletonSolver::CSkeleton* skeleton =
                    mCore.SkeletonSolver() && mCore.SkeletonCount() > 0 ? mCore.SkeletonAt(0) : nullptr;
                AddChecked(items, 42106, "Assigned Markers", skeleton && skeleton->showMarkers);
                for (const DisplayItem& item : k3DAidFlags) AddChecked(items, item.id, item.caption, display.*(item.flag) != 0);
            }
            break;
        case 306:
            if (type == CDXViewWnd::kCameraPreview) {
                const bool basic = display.ShowBasicCameraInfo != 0, verbose = display.ShowVerboseCameraInfo != 0;
                AddChecked(items, 42084, "No Camera Info", !basic && !verbose);
                // This item is added but hidden. With only the basic level on, neither of the two
                // visible items is checked.
                AddChecked(items, 42085, "Basic Camera Info", basic && !verbose)->setVisible(false);
                AddChecked(items, 42086, "Verbose Camera Info", basic && verbose);
                items->addSeparator();
                for (const DisplayItem& item : kPreviewInformation)
                    AddChecked(items, item.id, item.caption, display.*(item.flag) != 0);
            } else {
                for (const DisplayItem& item : k3DInformation)
                    AddChecked(items, item.id, item.caption, display.*(item.flag) != 0);
            }
            break;
        default:
            break;
    }
    // Commands of the pop-ups come back to the viewport; the view buttons
    // carry out their own.
    connect(items, &QMenu::triggered, this, [this](QAction* action) {
        // A view button has already acted through its own connection to OnExecute, so it is
        // filtered out here.
        if (!qobject_cast<cViewportViewButton*>(action)) OnCommand(CContextMenu::CommandId(action));
    });
    return menu;
}

void CDXViewPort::ShowPopup(int button) {
    std::unique_ptr<CContextMenu> menu = BuildPopup(button);
    // The host takes ownership of the menu. Otherwise exec blocks until the pop-up closes, which
    // keeps the menu alive for as long as it is open.
    if (mHost.showContextMenu) {
        mHost.showContextMenu(std::move(menu));
    } else {
        menu->PopupBar()->exec(QPoint(menu->X(), menu->Y()));
    }
}

// Collects a bounding box, then searches along the present viewing direction for a near distance
// from which all of it is visible. The second flag is ignored. A positive w and h only give the
// box a starting size and do not count as content.
void CDXViewPort::FrameScene(bool includeCameras, bool, bool includeAssets, int w, int h) {
    float lo[3], hi[3];
    if (w > 0 && h > 0) {
        // A w of 5 and h of 3 start the box at -5 to 5 in x and z and 0 to 3 in y.
        lo[0] = static_cast<float>(-w), lo[1] = 0, lo[2] = static_cast<float>(-w);
        hi[0] = static_cast<float>(w), hi[1] = static_cast<float>(h), hi[2] = static_cast<float>(w);
    } else {
        // An inverted box makes the first point set both bounds: after grow(2, 1, 0), lo and hi
        // are both (2, 1, 0).
        std::fill(lo, lo + 3, 1000000.0f);
        std::fill(hi, hi + 3, -1000000.0f);
    }
    int counted = 0;
    auto grow = [&](float x, float y, float z) {
        const float p[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    };
    if (includeCameras) {
        for (int i = 0, n = mCore.CameraCount(); i < n; ++i) {
            const TrackerCamera* camera = mCore.CameraAt(i);
            if (!camera || !camera->ContributesToReconstruction()) continue;
            const CameraCalibration calibration = camera->Calibration();
            grow(calibration.position[0], calibration.position[1], calibration.position[2]);
            ++counted;
        }
    }
    if (includeAssets) {
        for (int i = 0, n = mCore.SkeletonSolver() ? mCore.SkeletonCount() : 0; i < n; ++i) {
            const SkeletonSolver::CSkeleton* skeleton = mCore.SkeletonAt(i);
            if (!skeleton || !skeleton->visible) continue;
            CVector3 smallest{1e6f, 1e6f, 1e6f}, largest{-1e6f, -1e6f, -1e6f};
            skeleton->GetBoundingBox(smallest, largest);
            if (smallest.x > largest.x) continue;  // no pose solved
            grow(smallest.x, smallest.y, smallest.z);
            grow(largest.x, largest.y, largest.z);
            ++counted;
        }
        for (int i = 0, n = RigidBodyCount(mCore); i < n; ++i) {
            const cTrackable* body = mCore.TrackableAt(i);
            if (!body) continue;
            const cTrackableFrameState& state = body->CurrentState();
            // A NaN position means there is no pose. std::min and std::max would keep the old
            // bounds, but the body would still be counted, and an empty box could then be framed.
            if (!std::isnan(state.x)) {
                grow(state.x, state.y, state.z);
                ++counted;
            }
            for (const TrackableFrameMarker& marker : state.outputMarkers) {
                // A marker at exactly (0, 0, 0) is treated as absent, since it would otherwise
                // stretch the box to the origin.
                if (std::isnan(marker.x) || (marker.x == 0 && marker.y == 0 && marker.z == 0)) continue;
                grow(marker.x, marker.y, marker.z);
                ++counted;
            }
        }
    }
    // Nothing was found, so the camera stays where it is, even if w and h gave the box a size.
    if (counted == 0) return;

    C3DView& camera = mView->Camera();
    const float centre[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    float direction[3] = {camera.Eye[0] - camera.Target[0], camera.Eye[1] - camera.Target[1],
                          camera.Eye[2] - camera.Target[2]};
    float s = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    // With eye and target at one point there is no direction to keep. Written as a negation, the
    // test also stops on NaN.
    if (!(s > 0)) return;
    for (float& d : direction) d /= s;
    // Limiting both sizes to at least 1 avoids a division by zero for a view that has no size yet.
    const float aspect = static_cast<float>(std::max(mView->width(), 1)) / static_cast<float>(std::max(mView->height(), 1));
    auto eyeAt = [&](float distance, float eye[3]) {
        for (int k = 0; k < 3; ++k) eye[k] = centre[k] + direction[k] * distance;
    };
    auto fits = [&](float distance) {
        float eye[3], view[16], projection[16], product[16];
        eyeAt(distance, eye);
        MatrixLookAtLH(view, eye, centre, camera.Up);
        if (camera.Perspective) {
            // The perspective matrix does not depend on the eye's distance, so the camera's own is
            // used for each candidate.
            std::memcpy(projection, camera.Projection, sizeof(projection));
        } else {
            // The orthographic height follows the eye's distance from the
            // origin, so it is remade for each candidate.
            const float length = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
            std::memset(projection, 0, sizeof(projection));
            // The visible height equals the length. With length 10 and aspect 2 the factors are
            // 0.1 and 0.2, so x is visible to 10 and y to 5 either side of the centre.
            projection[0] = 2.0f / (length * aspect);
            projection[5] = 2.0f / length;
            projection[10] = 0.005f;
            projection[14] = 0.5f;
            projection[15] = 1.0f;
        }
        MultiplyMatrix4x4(product, view, projection);
        for (int corner = 0; corner < 8; ++corner) {
            // The three low bits of the number choose lo or hi per axis: corner 5 is high x, low
            // y, high z. The visible volume is convex, so eight corners inside mean the whole box
            // is.
            const float p[3] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2]};
            if (!IsPointInView(p, product)) return false;
        }
        return true;
    };
    // At most this many steps of 1.1 each way (a factor of about 10^8).
    constexpr int kMaxSteps = 200;
    // First moves closer while the next step still fits, then away until the distance fits.
    // Starting at 10 when 13 is needed, the first loop stops at once and the second goes 11, 12.1,
    // 13.31.
    for (int step = 0; step < kMaxSteps && fits(s / 1.1f); ++step) s /= 1.1f;
    for (int step = 0; step < kMaxSteps && !fits(s); ++step) s *= 1.1f;
    float eye[3];
    eyeAt(s, eye);
    camera.SetLookAt(eye, centre, camera.Up);
    // The orthographic matrix is remade for the final eye just as in the test, otherwise the view
    // drawn would not be the one that fitted. It follows SetLookAt because the product at the end
    // uses the camera's view matrix.
    if (!camera.Perspective) {
        const float length = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
        std::memset(camera.Projection, 0, sizeof(camera.Projection));
        camera.Projection[0] = 2.0f / (length * aspect);
        camera.Projection[5] = 2.0f / length;
        camera.Projection[10] = 0.005f;
        camera.Projection[14] = 0.5f;
        camera.Projection[15] = 1.0f;
        MultiplyMatrix4x4(camera.ViewProjection, camera.View, camera.Projection);
    }
}
