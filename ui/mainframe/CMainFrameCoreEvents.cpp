// The core's notifications that act at once (their work goes to the GUI
// thread), and the power events.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "ui/mainframe/CMainFrameMenus.h"

#include <QDBusConnection>
#include <QFile>
#include <QThread>
#include <QTimer>

void CMainFrame::OnShowReconstructionPane() {
    QMetaObject::invokeMethod(this, [this] { mRouter.Route(32799); }, Qt::QueuedConnection);
}

void CMainFrame::OnCalibrationTimelineReady() {
    // Raised by the calibration dialog on the GUI thread, before it resets
    // itself: the timeline is saved at once. From any other thread the save
    // waits for the GUI thread.
    if (QThread::currentThread() == thread()) {
        SaveCalibrationTimeline();
    } else {
        QMetaObject::invokeMethod(this, [this] { SaveCalibrationTimeline(); }, Qt::QueuedConnection);
    }
}

void CMainFrame::OnCalibrationResult(void* result) {
    // The result's text (the ground-plane dialog's, say) names the file the
    // user is offered to save it to. Copied at once: the text is the
    // raiser's. On the GUI thread the save runs before the raiser goes on.
    const QString qualifier = result ? QString::fromLocal8Bit(static_cast<const char*>(result)) : QString();
    if (QThread::currentThread() == thread()) {
        Menus().SaveCalibrationResult(qualifier);
    } else {
        QMetaObject::invokeMethod(this, [this, qualifier] { Menus().SaveCalibrationResult(qualifier); },
                                  Qt::QueuedConnection);
    }
}

void CMainFrame::OnGroundPlaneApplied() {
    QMetaObject::invokeMethod(this, [this] { mRouter.Route(37003); }, Qt::QueuedConnection);
}

void CMainFrame::OnDirectConnectedCameraRejected() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            QFile file(QString::fromLatin1(kTaskDialogResource));
            CZelTaskDialogConfig config;
            QString error;
            if (file.open(QIODevice::ReadOnly) &&
                CZelTaskDialog::ReadDefinition(file, QStringLiteral("DirectConnectedTamberel"), &config, &error))
                mAsker->AskTaskDialog(config, nullptr, nullptr);
        },
        Qt::QueuedConnection);
}

// ---- power events ----

void CMainFrame::WatchPowerEvents() {
    QDBusConnection bus = mSeams.powerEventsBus.isEmpty()
                              ? QDBusConnection::systemBus()
                              : QDBusConnection::connectToBus(mSeams.powerEventsBus, QStringLiteral("tarvex-power"));
    if (!bus.isConnected()) return;
    mWatchesPowerEvents = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                      QStringLiteral("org.freedesktop.login1.Manager"),
                                      QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
}

void CMainFrame::OnPrepareForSleep(bool sleeping) {
    if (!mShutDown) OnPowerBroadcast(sleeping ? kPowerSuspend : kPowerResume);
}

bool CMainFrame::OnPowerBroadcast(int event) {
    CameraLibrary::CameraManager* cameras = mCore->CameraManager();
    if (event == kPowerSuspend) {
        cameras->Suspend();
    } else if (event == kPowerResume) {
        cameras->Resume();
        // The devices need a moment after a resume; the wait for them runs
        // off the GUI thread.
        QTimer::singleShot(mSeams.resumeDelay_ms, this, [this] {
            WaitForResumeWork();
            mResumeWork = std::thread([this] {
                CameraLibrary::CameraManager* manager = mCore->CameraManager();
                manager->ScanDevices();
                manager->WaitForCameras();
                mCore->ReattachCamerasAfterResume();
                mCore->OnDevicesRemoved();
            });
        });
    }
    return true;
}

void CMainFrame::WaitForResumeWork() {
    if (mResumeWork.joinable()) mResumeWork.join();
}
