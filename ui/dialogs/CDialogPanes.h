#pragma once

// The dialog pages in the main window: the editing tools in "Edit Tools"
// (4025), the rigid-body tab view "Rigid Bodies" / "Orientation" /
// "Real-Time Info" in "Rigid Bodies" (4007), the older "Ridig Body Properties"
// (4018), the calibration tab window "Calibration" / "Ground Plane" /
// "Accuracy" in "1-Marker Calibration" (4012), the streaming page in "Data
// Streaming" (4009), the frame telemetry in "Frame Information" (4008), the
// skeleton page in "Skeleton" (4022) and the joint recorder in "Joint Angle
// Recorder" (4026). The tick's pane work reaches the pages through
// IMainFramePanes, and so do the renderer's drawing hooks, which the skeleton
// page's preview answers for its own view.
//
// GUI thread only.

#include "ui/mainframe/CMainFrame.h"

#include <functional>
#include <memory>

class QTabWidget;
class CEditToolsPanel;
class CPaneDialog;
class CZelTabControlPaintManager;
class cAccuracyDialog;
class cFrameTelemetryDialog;
class cGroundPlaneDialog;
class cJointRecorderDialog;
class cSkeletonDialog;
class cRigidBodyDialog;
class cStreamingDialog;
class cTrackablesDialog;
class cTrackablesOrientationDialog;
class cTrackablesTelemetryDialog;

class CDialogPanes : public IMainFramePanes {
public:
    // Dock ids of the window's panes that hold the pages.
    enum : int {
        kEditToolsDock = 4025,
        kRigidBodiesDock = 4007,
        kRigidBodyPropertiesDock = 4018,
        kCalibrationDock = 4012,
        kStreamingDock = 4009,
        kFrameInformationDock = 4008,
        kSkeletonDock = 4022,
        kJointRecorderDock = 4026,
    };

    explicit CDialogPanes(CMainFrame& frame);
    ~CDialogPanes() override;
    CDialogPanes(const CDialogPanes&) = delete;
    CDialogPanes& operator=(const CDialogPanes&) = delete;
    // Registers the factory that gives every new main window these pages.
    static void Register();

    void Run(Action action, bool argument) override;
    bool DrawView(ViewStage stage, CDXEngine* engine, CDXView* view) override;
    // While the skeleton page is visible and its preview shows the scene.
    bool ShowsScene() override;

    CEditToolsPanel* EditTools() const { return mEditTools; }
    QTabWidget* RigidBodyTabs() const { return mRigidBodyTabs; }
    cTrackablesDialog* Trackables() const { return mTrackables; }
    cTrackablesOrientationDialog* Orientation() const { return mOrientation; }
    cTrackablesTelemetryDialog* Telemetry() const { return mTelemetry; }
    cRigidBodyDialog* RigidBodyProperties() const { return mRigidBodyProperties; }
    QTabWidget* CalibrationTabs() const { return mCalibrationTabs; }
    CPaneDialog* Calibration() const { return mCalibration; }
    cGroundPlaneDialog* GroundPlane() const { return mGroundPlane; }
    cAccuracyDialog* Accuracy() const { return mAccuracy; }
    cStreamingDialog* Streaming() const { return mStreaming; }
    cFrameTelemetryDialog* FrameTelemetry() const { return mFrameTelemetry; }
    cSkeletonDialog* Skeleton() const { return mSkeleton; }
    cJointRecorderDialog* JointRecorder() const { return mJointRecorder; }

private:
    // Deletes the pages (before the core goes).
    void ReleasePages();
    QTabWidget* MakeTabs(const char* name, std::unique_ptr<CZelTabControlPaintManager>& looks);

    // The tab looks, one per tab bar (they let go of their bars when they go).
    std::unique_ptr<CZelTabControlPaintManager> mRigidBodyLooks;
    std::unique_ptr<CZelTabControlPaintManager> mCalibrationLooks;
    // Owned by the docks' contents (the window).
    CEditToolsPanel* mEditTools = nullptr;
    QTabWidget* mRigidBodyTabs = nullptr;
    cTrackablesDialog* mTrackables = nullptr;
    cTrackablesOrientationDialog* mOrientation = nullptr;
    cTrackablesTelemetryDialog* mTelemetry = nullptr;
    cRigidBodyDialog* mRigidBodyProperties = nullptr;
    QTabWidget* mCalibrationTabs = nullptr;
    CPaneDialog* mCalibration = nullptr;
    cGroundPlaneDialog* mGroundPlane = nullptr;
    cAccuracyDialog* mAccuracy = nullptr;
    cStreamingDialog* mStreaming = nullptr;
    cFrameTelemetryDialog* mFrameTelemetry = nullptr;
    cSkeletonDialog* mSkeleton = nullptr;
    cJointRecorderDialog* mJointRecorder = nullptr;
};
