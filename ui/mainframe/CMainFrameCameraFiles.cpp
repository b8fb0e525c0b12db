// The camera, calibration and firmware file commands: camera recordings and
// communication logs, firmware, a camera's view as a bitmap, and the loading
// and saving of calibrations.

#include "ui/mainframe/CMainFrameMenus.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "camera/Bitmap.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "export/WriteBmp24.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/TakeManager.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/mainframe/FileDialogs.h"
#include "ui/mainframe/FileRefusal.h"
#include "core/cRefusal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <exception>
#include <memory>

namespace {

// ViewImagePixels compares the device's video type with this value to choose between drawing the
// frame's objects and copying its picture. It is the same number that the camera menu uses for its
// Object Mode item.
constexpr int kObjectMode = 2;

// Appends extension (".txt") unless the path's lower-cased end is it.
QString WithExtension(const QString& path, const QString& extension) {
    // Just the path is lower-cased for the test, so callers must pass the extension in lower case
    // and with its dot. With ".cal", "Room.CAL" stays as it is, "Room" becomes "Room.cal" and
    // "Room.txt" becomes "Room.txt.cal".
    return path.toLower().endsWith(extension) ? path : path + extension;
}

// The task dialog of a named definition with content, or a plain message
// when the definition cannot be read.
int AskNamed(CMainFrame& frame, const QString& name, const QString& content) {
    QFile file(QString::fromLatin1(kTaskDialogResource));
    CZelTaskDialogConfig config;
    QString error;
    // The short-circuit means that ReadDefinition sees an opened file or is not called at all.
    // When the open fails, error is still empty, so the log line below then names the dialog
    // without a reason.
    if (!file.open(QIODevice::ReadOnly) || !CZelTaskDialog::ReadDefinition(file, name, &config, &error)) {
        qCritical("Task dialog %s cannot be read: %s", qPrintable(name), qPrintable(error));
        return 0;
    }
    // Set after the definition is read, so that the caller's text is what the dialog shows,
    // whatever content the definition filled in.
    config.content = content;
    return frame.Asker().AskTaskDialog(config, &frame, nullptr);
}

}  // namespace

// The file commands get their paths through this method. An empty list means that the user
// cancelled, so callers test isEmpty() before they take first(). The kOpenMany request is the one
// kind whose dialog can give several paths.
QStringList CMainFrameMenus::ChooseFiles(const FileRequest& request) {
    // An installed chooser replaces the Qt dialogs completely. It gets the request as the caller
    // made it, before a bare name is placed in the start folder.
    if (mFileChooser) return mFileChooser(request);
    // A bare name (or none) is proposed in the folder the dialogs start in.
    const QString proposed =
        QDir::isAbsolutePath(request.proposed) ? request.proposed : QDir(DialogStartFolder()).filePath(request.proposed);
    switch (request.kind) {
        case FileRequest::kOpen: {
            const QString path = QFileDialog::getOpenFileName(&mFrame, request.title, proposed, request.filter);
            // Qt reports a cancelled dialog as an empty string. It must not become a list with one
            // empty entry, because callers would take that for a chosen path.
            return path.isEmpty() ? QStringList() : QStringList{path};
        }
        case FileRequest::kOpenMany:
            return QFileDialog::getOpenFileNames(&mFrame, request.title, proposed, request.filter);
        case FileRequest::kSave: {
            // Qt's own overwrite question is switched off because callers may still append an
            // extension to the chosen name. They ask through ConfirmOverwrite afterwards, so that
            // the question is about the final path and comes once.
            const QString path = QFileDialog::getSaveFileName(&mFrame, request.title, proposed, request.filter,
                                                              nullptr, QFileDialog::DontConfirmOverwrite);
            return path.isEmpty() ? QStringList() : QStringList{path};
        }
        case FileRequest::kFolder: {
            const QString path = QFileDialog::getExistingDirectory(&mFrame, request.title, proposed);
            return path.isEmpty() ? QStringList() : QStringList{path};
        }
    }
    return {};
}

// True means that the caller may write to the path. A path that does not exist yet needs no
// question, so the dialog appears just for an existing one.
bool CMainFrameMenus::ConfirmOverwrite(const QString& path) {
    if (!QFileInfo::exists(path)) return true;
    CZelTaskDialogConfig config;
    config.windowTitle = QStringLiteral("Save File Warning");
    config.mainInstruction = QStringLiteral("Do you want to overwrite?");
    config.content = QStringLiteral("File Exists: ") + path;
    config.commonButtons = CZelTaskDialogConfig::Cancel;
    config.buttons = {{101, QStringLiteral("Save File")}};
    // Only the "Save File" button carries id 101. Cancel, or any other result of the dialog,
    // counts as a no.
    return mFrame.Asker().AskTaskDialog(config, &mFrame, nullptr) == 101;
}

// Turns a camera's name into one usable as a file name on Windows as well. Bad characters and
// leading dots are replaced one for one, so the length stays the same: "Cam 3: A/B" becomes "Cam
// 3_ A_B" and "..x" becomes "__x".
QString CMainFrameMenus::SafeFileName(const QString& name) {
    QString safe;
    for (const QChar c : name) {
        const bool bad = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
                         c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') ||
                         c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('|') || c.unicode() < 32;
        safe += bad ? QLatin1Char('_') : c;
    }
    // No hidden, empty or "." / ".." names.
    for (int i = 0; i < safe.size() && safe[i] == QLatin1Char('.'); ++i) safe[i] = QLatin1Char('_');
    // This catches an empty name and one made of blanks. A name of dots alone is already
    // underscores by now and is kept.
    if (safe.trimmed().isEmpty()) safe = QStringLiteral("Camera");
    return safe;
}

// Serves both the Load Calibration command and ".cal" files opened by their extension. A load can
// fail by a nonzero result or by an exception, and both end in the same "LoadCALFail" dialog.
void CMainFrameMenus::LoadCalibrationFromPath(const QString& path) {
    const std::string file = QFile::encodeName(path).toStdString();
    Fennick::Project* project = &mFrame.Project();
    if (!project) return;
    int result = 0;
    QString thrown;
    // Frame processing waits while the calibration is applied; the dialog
    // below is shown after the lock is left, so that frames keep flowing
    // while it is open.
    mCore.LockFrameProcessing();
    // A standard exception must not leave this function here, because the unlock below would be
    // skipped and frame processing would stay locked. It is therefore turned into text and
    // reported later.
    try {
        result = project->LoadCalibrationFile(file.c_str());
    } catch (const std::exception& error) {
        thrown = FileRefusalText(error, QStringLiteral("The calibration file is damaged or incomplete"), path);
        // The exception came before result was assigned, so it would still be 0, which means
        // success. Setting -1 makes the check after the unlock show the dialog.
        result = -1;
    }
    mCore.UnlockFrameProcessing();
    if (result != 0)
        AskNamed(mFrame, QStringLiteral("LoadCALFail"),
                 thrown.isEmpty() ? FileRefusalText(QStringLiteral("Failed to load calibration file"), path) : thrown);
    const QString folder = QFileInfo(path).absolutePath();
    // This changes the working folder of the whole process, so relative paths used anywhere
    // afterwards start from the calibration's folder.
    QDir::setCurrent(folder);
    // A project that already has a path keeps its data folder. For one without a path, the folder
    // of the calibration file takes that role, both in the take manager, if there is one, and as
    // the current data folder.
    if (project->Path().empty()) {
        if (MoCapCore::TakeManager* takes = mCore.TakeManager())
            takes->SetDataFolder(MoCapCore::FilePath(QFile::encodeName(folder).toStdString()));
        if (MoCapCore::DirectoryExists(QFile::encodeName(folder).toStdString()))
            MoCapCore::SetCurrentDataFolder(QFile::encodeName(folder).toStdString());
    }
}

// The qualifier goes into the proposed name. With an empty one, as the Save Calibration command
// passes, the proposal is "CalibrationResult", the time stamp and ".cal"; with "Wand" it begins
// with "Calibration Wand".
void CMainFrameMenus::SaveCalibrationResult(const QString& qualifier) {
    const QString stamp = FormatTimeStamp();
    const QString proposed = qualifier.isEmpty() ? QStringLiteral("CalibrationResult %1.cal").arg(stamp)
                                                 : QStringLiteral("Calibration %1 %2.cal").arg(qualifier, stamp);
    const QStringList chosen =
        ChooseFiles({FileRequest::kSave, QStringLiteral("Save Calibration Result"), proposed,
                     QStringLiteral("Calibration Result (*.cal)")});
    if (chosen.isEmpty()) return;
    // The extension is completed before the overwrite question, so that the question looks for the
    // very file that the save will write.
    const QString path = WithExtension(chosen.first(), QStringLiteral(".cal"));
    if (!ConfirmOverwrite(path)) return;
    Fennick::Project* project = &mFrame.Project();
    if (!project) return;
    if (project->SaveCalibrationFile(QFile::encodeName(path).toStdString().c_str()) != 0) {
        mFrame.TaskMessageBox(QStringLiteral("Unable to save calibration result."),
                              QStringLiteral("Save Calibration Result"), MessageBoxType::kIconError);
        return;
    }
    const std::string folder = QFile::encodeName(QFileInfo(path).absolutePath()).toStdString();
    // Reached after a successful save only, so a failed or cancelled one leaves the current data
    // folder alone. A project with its own path is not affected either.
    if (project->Path().empty() && MoCapCore::DirectoryExists(folder)) MoCapCore::SetCurrentDataFolder(folder);
}

void CMainFrameMenus::FlashFirmware(CameraLibrary::Camera& device) {
    const QStringList chosen = ChooseFiles(
        {FileRequest::kOpen, QStringLiteral("Flash Firmware"), QString(), QStringLiteral("Device Firmware (*.sram)")});
    if (chosen.isEmpty()) return;
    const QString path = chosen.first();
    // The dialog's filter does not bind the result, since a name can be typed in or come from an
    // installed chooser. The ending is therefore tested here, before anything is sent to the
    // camera; upper case is accepted.
    if (!path.toLower().endsWith(QStringLiteral(".sram"))) {
        mFrame.TaskMessageBox(QStringLiteral("Filename must have an extension of '.sram'"), QStringLiteral("Error"),
                              MessageBoxType::kIconError);
        return;
    }
    // The upload runs here, so that completion is reported only once the
    // camera took the whole image; its refusals are shown unchanged.
    QString failure;
    // Override cursors are stacked in Qt, so this call needs its one matching restore. The restore
    // stands after the try block, where success, refusal and a standard exception all arrive, and
    // before the message box opens.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (!device.LoadFirmwareFile(QFile::encodeName(path).constData()))
            failure = QStringLiteral("Unable to upload firmware file: %1").arg(path);
    } catch (const std::exception& error) {
        failure = QString::fromStdString(Core::UserText(error, "Unable to upload firmware file"));
    }
    QApplication::restoreOverrideCursor();
    // An empty text stands for success, so a new failure path added above must put some text into
    // it.
    if (failure.isEmpty()) {
        mFrame.TaskMessageBox(QStringLiteral("Device firmware flash complete"), QStringLiteral("Flash Firmware"),
                              MessageBoxType::kOk);
    } else {
        mFrame.TaskMessageBox(failure, QStringLiteral("Flash Firmware"), MessageBoxType::kIconError);
    }
}

// Fills grey with one byte for each pixel, row after row from the top, width * height bytes in
// all. It returns false without a device, a positive size, a frame or a picture of matching size;
// callers must not use grey then.
bool CMainFrameMenus::ViewImagePixels(TrackerCamera& camera, int width, int height, std::vector<unsigned char>& grey) {
    CameraLibrary::Camera* device = camera.Device();
    if (!device || width <= 0 || height <= 0) return false;
    // The frame has to be given back with Release(). From here on a failure is noted in ok instead
    // of returning at once, so that every path reaches the release at the end.
    CameraLibrary::Frame* frame = camera.AcquireLatestFrame();
    if (!frame) return false;
    // The cast comes before the multiplication, so the product is formed as std::size_t and not as
    // int.
    grey.assign(static_cast<std::size_t>(width) * height, 0);
    bool ok = true;
    // In object mode the picture is drawn from the frame's list of objects, as filled white
    // circles on black. Positions and radii are cut to whole pixels: an object at 10.8, 20.3 is
    // drawn at 10, 20.
    if (device->VideoType() == kObjectMode) {
        CameraLibrary::Bitmap bitmap(width, height, 0, 32);
        bitmap.Clear(0);
        for (int i = 0; i < frame->ObjectCount(); ++i) {
            if (const CameraLibrary::FrameObject* object = frame->Object(i))
                bitmap.FillCircle(static_cast<int>(object->X()), static_cast<int>(object->Y()),
                                  static_cast<int>(object->Radius()), 0xFFFFFF);
        }
        // Circles are drawn in 0xFFFFFF on a cleared bitmap, so the low byte alone tells white
        // (255) from black (0). With a width of 640, the pixel at x 5, y 2 goes to index 1285.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) grey[static_cast<std::size_t>(y) * width + x] = bitmap.GetPixel(x, y) & 0xFF;
    } else {
        // The camera's picture must be of the device window's size: anything
        // else would read past the image or save a distorted one.
        const unsigned char* image = frame->ImageData();
        if (!image || frame->ImageWidth() != width || frame->ImageHeight() != height ||
            frame->ImageDataSize() < width * height) {
            ok = false;
        } else {
            // One byte is taken for each pixel and the rows follow each other without gaps. Data
            // beyond width * height bytes is ignored.
            std::copy(image, image + static_cast<std::size_t>(width) * height, grey.begin());
        }
    }
    // Release comes after the last use of the frame's objects and image pointer; grey holds its
    // own copy of the pixels by then.
    frame->Release();
    return ok;
}

void CMainFrameMenus::SaveViewImage(TrackerCamera& camera) {
    const QStringList chosen = ChooseFiles({FileRequest::kSave, QStringLiteral("Save View As Image"),
                                            QStringLiteral("Frame Image.bmp"), QStringLiteral("Bitmap (*.bmp)")});
    if (chosen.isEmpty()) return;
    const QString path = WithExtension(chosen.first(), QStringLiteral(".bmp"));
    if (!ConfirmOverwrite(path)) return;
    CameraLibrary::Camera& device = *camera.Device();
    // The cast keeps the low 16 bits, so the size lies between 0 and 65535. A size of 0 is turned
    // down by ViewImagePixels and ends in the error message below.
    const int width = static_cast<std::uint16_t>(device.Width());
    const int height = static_cast<std::uint16_t>(device.Height());
    std::vector<unsigned char> grey;
    // The order matters: the bitmap is written only after the pixels were obtained. The same plane
    // is passed for all three colour channels, which makes the 24-bit picture grey.
    if (!ViewImagePixels(camera, width, height, grey) ||
        !WriteBmp24(QFile::encodeName(path).toStdString(), width, height, grey.data(), grey.data(), grey.data())) {
        mFrame.TaskMessageBox(QStringLiteral("Unable to save bitmap."), QStringLiteral("Save View Image"),
                              MessageBoxType::kIconError);
    }
}

// Called from the constructor. Commands registered with OnCamera act on the camera of the kept
// context menu and do nothing without one, while those set directly on the router run without a
// menu camera.
void CMainFrameMenus::RegisterFileCommands() {
    CCommandRouter& router = mFrame.Router();
    OnCamera(37783, [this](TrackerCamera& camera, CameraLibrary::Camera& device) {
        // The command is a switch. A camera that is recording is stopped at once, with no dialog;
        // otherwise a file is asked for and recording starts.
        if (camera.IsRecordingToFile()) {
            camera.StopFileOutput();
            return;
        }
        const QStringList chosen = ChooseFiles(
            {FileRequest::kSave, QStringLiteral("Record Camera To File"),
             QStringLiteral("%1.CAM").arg(SafeFileName(QString::fromLocal8Bit(device.Name()))),
             QStringLiteral("Camera Files (*.cam)")});
        if (chosen.isEmpty() || !ConfirmOverwrite(chosen.first())) return;
        camera.StartFileOutput(QFile::encodeName(chosen.first()).constData());
    });
    OnCamera(37782, [this](TrackerCamera& camera, CameraLibrary::Camera& device) {
        // The same kind of switch as for recording: a running log is stopped without a question,
        // and the file dialog comes up only to start a new one.
        if (camera.IsLoggingCommunication()) {
            camera.StopCommunicationLog();
            return;
        }
        const QStringList chosen = ChooseFiles(
            {FileRequest::kSave, QStringLiteral("Log Camera Communication To File"),
             QStringLiteral("%1.TXT").arg(SafeFileName(QString::fromLocal8Bit(device.Name()))),
             QStringLiteral("Camera Log Files (*.txt)")});
        if (chosen.isEmpty()) return;
        const QString path = WithExtension(chosen.first(), QStringLiteral(".txt"));
        if (!ConfirmOverwrite(path)) return;
        camera.StartCommunicationLog(QFile::encodeName(path).constData());
    });
    // One recording camera is enough to make this a stop command. With three cameras of which one
    // records, the first call stops that one and starts none; the next call asks for a folder and
    // starts recording on them.
    router.SetHandler(37785, [this] {
        const int count = mCore.CameraCount();
        if (count == 0) return;
        bool recording = false;
        for (int i = 0; i < count; ++i)
            if (TrackerCamera* camera = mCore.CameraAt(i); camera && camera->IsRecordingToFile()) recording = true;
        if (recording) {
            for (int i = 0; i < count; ++i)
                if (TrackerCamera* camera = mCore.CameraAt(i); camera && camera->IsRecordingToFile())
                    camera->StopFileOutput();
            return;
        }
        const QStringList chosen =
            ChooseFiles({FileRequest::kFolder, QStringLiteral("Record all cameras to folder:"), QString(), QString()});
        if (chosen.isEmpty()) return;
        const QDir folder(chosen.first());
        // The count is read again here instead of reusing the earlier one, because the folder
        // dialog was open in between.
        for (int i = 0; i < mCore.CameraCount(); ++i) {
            TrackerCamera* camera = mCore.CameraAt(i);
            // The file name is made from the device's name, so a camera without a device cannot be
            // given a file and is passed over.
            if (!camera || !camera->Device()) continue;
            const QString name = SafeFileName(QString::fromLocal8Bit(camera->Device()->Name()));
            camera->StartFileOutput(QFile::encodeName(folder.filePath(name + QStringLiteral(".CAM"))).constData());
        }
    });
    router.SetHandler(37781, [this] {
        const QStringList chosen = ChooseFiles({FileRequest::kOpenMany, QStringLiteral("Add Camera From File"),
                                                QString(), QStringLiteral("Camera Files (*.cam)")});
        // A cancelled dialog gives an empty list, and the loop then adds nothing.
        for (const QString& path : chosen) mCore.AddCameraFromFile(QFile::encodeName(path).constData());
    });
    router.SetHandler(41987, [this] { mCore.ResetCameraFrameQueues(); });
    OnCamera(42000, [this](TrackerCamera&, CameraLibrary::Camera& device) { FlashFirmware(device); });
    OnCamera(37811, [this](TrackerCamera& camera, CameraLibrary::Camera&) { SaveViewImage(camera); });
    router.SetHandler(36798, [this] {
        const QStringList chosen = ChooseFiles({FileRequest::kOpen, QStringLiteral("Load Calibration"),
                                                QStringLiteral("Calibration Result.cal"),
                                                QStringLiteral("Calibration Result (*.cal)")});
        if (!chosen.isEmpty()) LoadCalibrationFromPath(chosen.first());
    });
    router.SetHandler(37801, [this] { SaveCalibrationResult(QString()); });
    // Imports into the project instead of loading a calibration, and leaves the working folder and
    // the data folder as they are. The handler does not use the camera itself, but through
    // OnCamera it still needs a kept menu camera to run.
    OnCamera(42022, [this](TrackerCamera&, CameraLibrary::Camera&) {
        const QStringList chosen = ChooseFiles({FileRequest::kOpen, QStringLiteral("Load Calibration Starting Point"),
                                                QStringLiteral("Calibration Result.cal"),
                                                QStringLiteral("Calibration Result (*.cal)")});
        if (chosen.isEmpty()) return;
        Fennick::Project* project = &mFrame.Project();
        if (!project) return;
        QString failure;
        try {
            if (project->ImportCalibrationFile(QFile::encodeName(chosen.first()).constData()) != 0)
                failure = FileRefusalText(QStringLiteral("Failed to load Rodel calibration"), chosen.first());
        } catch (const std::exception& error) {
            failure = FileRefusalText(error, QStringLiteral("The calibration file is damaged or incomplete"),
                                      chosen.first());
        }
        // A nonzero result and an exception both leave their text in failure, so one dialog serves
        // both. An empty text means that the import worked and nothing is shown.
        if (!failure.isEmpty()) AskNamed(mFrame, QStringLiteral("LoadCALFail"), failure);
    });
}
