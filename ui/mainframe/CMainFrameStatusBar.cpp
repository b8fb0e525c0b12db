// The main window's status bar: its text and icon panes, the figures they
// show, and the clicks on its icons.

#include "ui/mainframe/CMainFrame.h"

#include "app/cameras/SyncGroup.h"
#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/outputs/cStreamingService.h"
#include "app/outputs/cVrpnOutputs.h"
#include "camera/Camera.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackableEngine.h"
#include "app/assets/cSkeletonResidualMarkerListener.h"
#include "skeleton/CSkeletonSolver.h"
#include "ui/mainframe/StatusIcons.h"
#include "ui/widgets/CZelDockingPaneManager.h"

#include <QDockWidget>
#include <QEvent>
#include <QLabel>
#include <QStatusBar>

namespace {

// Creates the status bar's labels from a single table, then keeps them current with figures read
// from the core. BuildStatusBar has to run first, because it fills mStatusPanes, the map from pane
// id to label that the later steps look up. UpdateStatusBar passes the figures from
// ReadStatusFigures through ComputeStatusBar and hands each resulting state to ApplyStatusPane,
// while UpdateStatusPane does the same for the mode pane alone. Clicks travel the other way:
// eventFilter finds the label's pane id and OnStatusIconClicked opens the matching pane.
QColor FromColorRef(std::uint32_t packed) {
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
    return QColor(packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF);
}

// The status-bar panes: id, initial text, width (0 for an icon pane).
struct StatusPaneLayout {
    int id;
    const char* text;
    int width;
    int icon;
    const char* tooltip;
};
// Row order is the order in which the labels are added. Text panes line up from the left, while
// icon panes are permanent widgets at the right end.
const StatusPaneLayout kStatusPaneLayouts[] = {
    {kPaneMode, "Status: Live Video", 315, 0, ""},
    {kPaneCameras, "Cameras: 100 FPS", 180, 0, ""},
    {kPaneData, "", 180, 0, ""},
    {kPanePointCloud, "Point Cloud: 0 ms", 180, 0, ""},
    {kPaneSkeleton, "Skeleton: 0 ms (0 fps)", 220, 0, ""},
    {kPaneLatency, "Latency: 0 ms", 100, 0, ""},
    {kPaneDisplay, "Display: 60 fps", 100, 0, ""},
    {kPaneCameraStatus, "", 0, StatusIcon::kNoCameras, "No cameras detected"},
    {kPaneSyncStatus, "", 0, StatusIcon::kNoSync, "No Synch status"},
    {kPaneCalibrationStatus, "", 0, StatusIcon::kNoCalibration, "No calibration status"},
    {kPaneStreamingStatus, "", 0, StatusIcon::kNotStreaming, "Not streaming"},
};

}  // namespace

void CMainFrame::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    for (const StatusPaneLayout& entry : kStatusPaneLayouts) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("statusPane%1").arg(entry.id));
        if (entry.width > 0) {
            label->setTextFormat(Qt::PlainText);
            label->setText(QString::fromLatin1(entry.text));
            label->setFixedWidth(entry.width);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, FromColorRef(StatusColour::kLightGrey));
            label->setPalette(palette);
            bar->addWidget(label);
        } else {
            label->setPixmap(StatusIconPixmap(entry.icon));
            // SetStatusIcon compares against this property to skip a pixmap that is already shown.
            label->setProperty("icon", entry.icon);
            label->setToolTip(QString::fromLatin1(entry.tooltip));
            label->setCursor(Qt::PointingHandCursor);
            // A QLabel has no click signal, so mouse releases are caught by the window's event
            // filter; text panes don't get one.
            label->installEventFilter(this);
            bar->addPermanentWidget(label);
        }
        mStatusPanes.insert(entry.id, label);
    }
}

// Gathers one snapshot of the figures. A statusFigures seam, if set, replaces the whole reading,
// so the core isn't touched.
CStatusFigures CMainFrame::ReadStatusFigures() {
    if (mSeams.statusFigures) return mSeams.statusFigures();
    CStatusFigures f;
    const cAppCoreStatistics statistics = mCore->Statistics();
    f.cameraRate_hz = statistics.groupFrameRate;
    f.cameraRateMeasured = statistics.telemetryRateValid != 0;
    f.pointCloudTime_s = statistics.pointCloudTime;
    f.residual_mPerRay = statistics.pointCloudResidual;
    f.pointCloudRate_hz = statistics.processedFrameRate;
    f.latency_ms = statistics.systemLatency;
    // The count and the walk share one lock, since the frame worker can add or remove cameras
    // between them otherwise.
    mCore->LockDeviceList();
    f.cameraCount = mCore->CameraCount();
    for (int i = 0; i < f.cameraCount; ++i) {
        if (TrackerCamera* camera = mCore->CameraAt(i)) {
            // Rates add up over the cameras; one without a device contributes nothing.
            if (camera->Device()) f.dataRate_bytesPerSecond += camera->Device()->DataRate();
        }
    }
    mCore->UnlockDeviceList();
    if (SkeletonSolver::CSkeletonSolver* solver = mCore->SkeletonSolver()) {
        f.hasSkeletonSolver = true;
        // Holding the solver's lock over both reads keeps rate and duration from the same state.
        solver->Lock();
        f.solveRate_hz = solver->SolveRate();
        f.solveDuration_s = solver->SolveDuration();
        solver->Unlock();
        f.skeletonCount = mCore->SkeletonCount();
    }
    if (cTrackableEngine* engine = mCore->TrackableEngine()) {
        mCore->ResidualMarkerListener()->Lock();
        f.rigidBodyCount = engine->TrackableCount();
        mCore->ResidualMarkerListener()->Unlock();
    }
    f.displayRate_hz = mDisplayRate;
    const double now = mCore->TimeStamp();
    // The array position is the event kind passed to FindEvent: 0 camera, 1 sync, 2 calibration. A
    // kind with no event leaves its optional empty. Ages use the one time stamp taken above, so an
    // event at 17.5 seen at 20.0 is 2.5 old.
    std::optional<CStatusEventView>* events[] = {&f.cameraEvent, &f.syncEvent, &f.calibrationEvent};
    for (int kind = 0; kind < 3; ++kind) {
        Fennick::StatusEvent event;
        if (mCore->StatusEventManager()->FindEvent(kind, event, 0))
            *events[kind] = CStatusEventView{event.message, now - event.time};
    }
    // Either output being enabled counts as streaming, but only the streaming service reports a
    // client.
    f.streamingEnabled = mCore->Streaming().IsStreamingEnabled() || mCore->VrpnOutputs().IsVrpnEnabled();
    f.streamingClientDetected = mCore->Streaming().ClientDetected();
    return f;
}

void CMainFrame::UpdateStatusBar() {
    const double now = mSeams.clock();
    // Limits rewrites whatever the caller's pace: after one at 10.00, a call at 10.04 returns and
    // one at 10.06 goes through.
    if (now - mLastStatusRewrite <= 0.05) return;
    mLastStatusRewrite = now;
    for (const CStatusPaneState& pane : ComputeStatusBar(ReadStatusFigures())) ApplyStatusPane(pane);
}

// Runs when the tick consumes the time or current-take flag, not on the timed rewrite, so a mode
// change shows without waiting for it.
void CMainFrame::UpdateStatusPane() {
    const int mode = mCore->TimeManager()->GetMode();
    bool armed = false;
    if (mode == 1) {
        CameraLibrary::SyncSettings settings;
        mCore->CameraManager()->GetSyncSettings(&settings);
        const SyncGroupTelemetry status = mCore->PrimaryGroupSyncStatus();
        // Armed needs telemetry that says recording has not begun; without telemetry the pane
        // stays unarmed.
        armed = settings.Mode == 1 && settings.SyncMode != 13 && status.hasTelemetry && !status.recording;
    }
    ApplyStatusPane(ComputeModePane(mode, armed));
}

// Writes only what differs from the label's present state, which spares needless repaints. An id
// without a label is ignored.
void CMainFrame::ApplyStatusPane(const CStatusPaneState& state) {
    QLabel* label = mStatusPanes.value(state.id);
    if (!label) return;
    if (state.icon != 0) {
        SetStatusIcon(state.id, state.icon);
        const QString tooltip = QString::fromStdString(state.tooltip);
        // Checked apart from the icon, because the tooltip can change while the icon stays the
        // same.
        if (label->toolTip() != tooltip) label->setToolTip(tooltip);
        return;
    }
    const QString text = QString::fromStdString(state.text);
    if (label->text() != text) {
        label->setText(text);
        // A pane grows to its text (a point-cloud text with its residual is
        // twice the pane's set-up width) and keeps that width, so that the
        // panes do not shift as the figures change.
        const QMargins margins = label->contentsMargins();
        const int needed = label->fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() +
                           2 * label->margin();
        // Widths only grow: a text needing 190 pixels widens a 180 pixel pane to 190, and a later
        // one needing 150 leaves it there.
        if (needed > label->width()) label->setFixedWidth(needed);
    }
    const QColor colour = FromColorRef(state.colour);
    if (label->palette().color(QPalette::WindowText) != colour) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
}

void CMainFrame::SetStatusIcon(int pane, int icon) {
    QLabel* label = mStatusPanes.value(pane);
    // A repeated icon returns here, before its pixmap is fetched again.
    if (!label || label->property("icon").toInt() == icon) return;
    label->setProperty("icon", icon);
    label->setPixmap(StatusIconPixmap(icon));
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        // Linear search by label pointer, as the map is keyed by pane id. Any mouse button's
        // release counts.
        for (auto it = mStatusPanes.constBegin(); it != mStatusPanes.constEnd(); ++it) {
            if (it.value() == watched) {
                OnStatusIconClicked(it.key());
                // Returning true ends the event here, so the label itself doesn't see the release.
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::OnStatusIconClicked(int pane) {
    if (pane == kPaneCameraStatus) {
        ShowPane(4010);
        return;
    }
    // The sync, calibration and streaming icons show the status log (42102),
    // which its pane command does once it exists; the pane itself until then.
    // Its caption then flashes 8 times, 30 ms apart.
    if (!mRouter.Route(42102)) ShowPane(4024);
    // The flash is skipped if the log's dock or the pane manager doesn't exist.
    if (QDockWidget* log = mPanes.value(4024); log && mPaneManager) mPaneManager->FlashPane(*log, 8, 30);
}

