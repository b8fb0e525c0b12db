// The main window's exports: the current take, the rigid bodies, the selected
// skeletons, a take's camera video and tracking data, and the wanding
// timeline of a calibration just applied. Every one follows the same flow: a
// default name, the save dialog, the extension completed, the overwrite
// question, the writer, and a message when the writer fails.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "export/CameraVideoExport.h"
#include "export/FbxAsciiExport.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "skeleton/CSkeleton.h"
#include "ui/dialogs/CExportFileDialog.h"
#include "ui/dialogs/CExportSkeletonDialog.h"
#include "ui/dialogs/CExportVideoDialog.h"
#include "ui/dialogs/MakeUniqueExportPath.h"
#include "core/cRefusal.h"

#include <QApplication>

#include <stdexcept>
#include <string>

namespace {

// The wait cursor for the life of the object.
class WaitCursor {
public:
    // Qt stacks override cursors, so each one set needs exactly one restore. The destructor gives
    // it, also when the scope is left by an exception.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore a cursor it never set, hence no copying.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Gives a default UID when there is no take manager or no current take. The callers pass it on
// unchecked, because the export methods look the take up again by ID.
MoCapCore::UID CurrentTakeID(cAppCore& core) {
    MoCapCore::TakeManager* takes = core.TakeManager();
    MoCapCore::Take* take = takes ? takes->CurrentTake() : nullptr;
    return take ? take->ID() : MoCapCore::UID();
}

}  // namespace

void CMainFrame::RegisterExportCommands() {
    mRouter.SetHandler(41908, [this] { ExportTake(); });
    mRouter.SetHandler(41965, [this] { ExportRigidBodies(); });
    mRouter.SetHandler(42036, [this] { OnExportSkeletons(); });
    // The current take is asked for when the command runs, not when it is registered.
    mRouter.SetHandler(42111, [this] { ExportVideo(CurrentTakeID(*mCore)); });
    mRouter.SetHandler(41914, [this] { ExportTrackingData(CurrentTakeID(*mCore)); });
}

// A set runner replaces the modal dialog and decides the result. The callers go on only for a
// result of 1; with any other they return before a file is written.
int CMainFrame::RunExportDialog(CExportDialogBase& dialog) {
    return mExportDialogRunner ? mExportDialogRunner(dialog) : dialog.DoModal();
}

namespace {

// The plain save flow of the take, rigid-body and timeline files: the path
// to write (extension completed, overwrite agreed), or empty when the user
// stopped.
struct PlainExport {
    const char* defaultName;  // followed by the time stamp and the extension
    const char* filter;
    const char* extension;
    const char* caption;
    const char* failure;
};

// The writer is a pointer to a Project member function, so the take, rigid-body and timeline
// exports differ only in their strings and in the function called.
void RunPlainExport(CMainFrame& frame, const PlainExport& what,
                           int (Fennick::Project::*writer)(const char*)) {
    const QString extension = QString::fromLatin1(what.extension);
    // The default names end in a space, so "Take ", the time stamp and ".tak" join into one file
    // name.
    const QString name = QString::fromLatin1(what.defaultName) + FormatTimeStamp() + extension;
    QString path = frame.FileDialogs().SaveFile(QString::fromLatin1(what.caption), QString(), name,
                                                QString::fromLatin1(what.filter), nullptr);
    if (path.isEmpty()) return;
    // The extension is completed before the overwrite question, so that the question is asked
    // about the very file that will be written.
    path = CMainFrame::EnsureExtension(path, extension);
    if (!frame.ConfirmOverwrite(path)) return;
    // These writers return 0 on success, unlike the bool writers used for FBX, video and tracking
    // data below.
    if ((frame.Project().*writer)(path.toStdString().c_str()) != 0)
        frame.TaskMessageBox(QString::fromLatin1(what.failure), QString::fromLatin1(what.caption),
                             MessageBoxType::kIconError);
}

}  // namespace

void CMainFrame::ExportTake() {
    RunPlainExport(*this,
                   {"Take ", "Take Files (*.tak)|*.tak|", ".tak", "Export Take", "Unable to export take file."},
                   &Fennick::Project::SaveCurrentTakeAs);
}

void CMainFrame::ExportRigidBodies() {
    RunPlainExport(*this,
                   {"RigidBodies ", "Kalvior Rigid Bodies (*.tra)|*.tra|", ".tra", "Save Rigid Bodies",
                    "Unable to save rigid bodies."},
                   &Fennick::Project::SaveRigidBodiesFile);
}

// Opens dialogs, so it must run on the GUI thread; OnCalibrationTimelineReady queues the call when
// it is raised on another thread.
void CMainFrame::SaveCalibrationTimeline() {
    RunPlainExport(*this,
                   {"WandingTimeline ", "Wanding Timeline (*.tim)|*.tim|", ".tim",
                    "Save Calibration Wanding Timeline", "Unable to save wanding timeline."},
                   &Fennick::Project::SaveTimeline);
}

// The filter chosen in the dialog decides the writer: the FBX actor goes through ExportFbxAscii,
// which reports failure by its return value, and anything else through ExportSkeletons, whose
// failure arrives as an exception.
void CMainFrame::OnExportSkeletons() {
    const QString caption = QStringLiteral("Export Skeletons");
    if (mCore->SelectedSkeletonCount() == 0) {
        TaskMessageBox(QStringLiteral("Please select skeletons to export."), caption, MessageBoxType::kIconError);
        return;
    }
    QString name;
    // The suggested name joins the first selected skeleton's name with the extension of the type
    // exported last. If the core gives no first skeleton despite a nonzero count, a time-stamped
    // name without extension is used.
    if (const SkeletonSolver::CSkeleton* first = mCore->SelectedSkeleton(0)) {
        const char* extension =
            CExportSkeletonDialog::LastSkeletonExportType() == CExportSkeletonDialog::kSkeletonFile ? ".skl" : ".fbx";
        name = QString::fromStdString(MakeUniqueExportPath(first->name, extension));
    } else {
        name = QStringLiteral("Skeleton ") + FormatTimeStamp();
    }
    CExportSkeletonDialog dialog(*mCore, name, QString::fromLatin1(CExportSkeletonDialog::kFilter), nullptr, mAsker);
    if (RunExportDialog(dialog) != 1) return;

    if (dialog.FilterIndex() == CExportSkeletonDialog::kFbxActor) {
        const QString path = EnsureExtension(dialog.PathName(), QStringLiteral(".fbx"));
        if (!ConfirmOverwrite(path)) return;
        bool written = false;
        {
            // The inner block ends the wait cursor before a failure message opens, so the user
            // answers it with the normal cursor.
            WaitCursor wait;
            written = ExportFbxAscii(*mCore, path.toStdString(), dialog.Options());
        }
        if (!written)
            TaskMessageBox(QStringLiteral("Unable to export FBX Actor."), QStringLiteral("Export Actor"),
                           MessageBoxType::kIconError);
        // Keeps the FBX branch from going on to write a .skl file as well.
        return;
    }
    const QString path = EnsureExtension(dialog.PathName(), QStringLiteral(".skl"));
    if (!ConfirmOverwrite(path)) return;
    // A skeleton file that cannot be written is reported too (the user would
    // otherwise believe it saved).
    try {
        mCore->ExportSkeletons(path.toStdString().c_str());
    } catch (const std::exception& failure) {
        TaskMessageBox(QString::fromStdString(Core::UserText(failure, "Unable to open file")), caption,
                       MessageBoxType::kIconError);
    }
}

void CMainFrame::ExportVideo(const MoCapCore::UID& takeID) {
    const QString caption = QStringLiteral("Export Video");
    MoCapCore::TakeManager* takes = mCore->TakeManager();
    MoCapCore::Take* take = takes ? takes->FindTakeByID(takeID) : nullptr;
    // An ID with no take ends the command without a message, while a take without video is
    // reported before the dialog opens.
    if (!take) return;
    if (!take->HasVideoData()) {
        TaskMessageBox(QStringLiteral("Take does not contain scene video."), caption, MessageBoxType::kIconError);
        return;
    }
    CExportVideoDialog dialog(QStringLiteral("Take ") + FormatTimeStamp() + QStringLiteral(".avi"),
                              QString::fromLatin1(CExportVideoDialog::kFilter), nullptr);
    if (RunExportDialog(dialog) != 1) return;
    const QString path = EnsureExtension(dialog.PathName(), QStringLiteral(".avi"));
    if (!ConfirmOverwrite(path)) return;
    // The leading :: picks the free function at global scope. The divisor is asked of the dialog
    // class and not of this dialog object, so it is not tied to this one run.
    if (!::ExportCameraVideo(*mCore, path.toStdString(), takeID, CExportVideoDialog::FrameRateDivisor()))
        TaskMessageBox(QStringLiteral("Unable to export video file."), caption, MessageBoxType::kIconError);
}

void CMainFrame::ExportTrackingData(const MoCapCore::UID& takeID) {
    const QString caption = QStringLiteral("Export Tracking Data");
    MoCapCore::TakeManager* takes = mCore->TakeManager();
    MoCapCore::Take* take = takes ? takes->FindTakeByID(takeID) : nullptr;
    if (!take) return;
    // One kind of data is enough: a take with skeleton data but no marker data passes.
    if (!take->HasMarkerData() && !take->HasSkeletonData()) {
        TaskMessageBox(QStringLiteral("Take needs to be trajectorized first."), caption, MessageBoxType::kIconError);
        return;
    }
    CExportFileDialog dialog(*mCore, takeID, QString::fromStdString(take->Name()),
                             QString::fromLatin1(CExportFileDialog::kFilter), nullptr, mAsker);
    if (RunExportDialog(dialog) != 1) return;
    int format = dialog.FilterIndex();
    // A filter index other than these three is turned into CSV here, before it is used, so that
    // the extension and the writer always work from the same format.
    if (format != CExportFileDialog::kC3d && format != CExportFileDialog::kFbx && format != CExportFileDialog::kBvh)
        format = CExportFileDialog::kCsv;
    const QString path = EnsureExtension(dialog.PathName(), QString::fromLatin1(CExportFileDialog::FormatExtension(format)));
    if (!ConfirmOverwrite(path)) return;
    bool written = false;
    {
        WaitCursor wait;
        // The options are read after the dialog has closed, which works because the dialog object
        // lives until the method returns.
        written = WriteTrackingExport(*mCore, format, path.toStdString(), dialog.Options());
    }
    if (!written)
        TaskMessageBox(QStringLiteral("Unable to export tracking data."), caption, MessageBoxType::kIconError);
}
