// The main window's project file commands: opening files by their extension
// (Open dialog, drops, the command line, the recent list), loading and saving
// projects with the window's own block appended, the save questions, a new
// project and the reset of the application defaults.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "core/cPersistentSettings.h"
#include "core/cRefusal.h"
#include "core/cSerializer.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "platform/FileReplacement.h"
#include "ui/mainframe/FileRefusal.h"
#include "ui/mainframe/ProjectAppLayer.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

const char* const kOpenFilter =
    "All Kalvior Types (*.qpj;*.cal;*.tak;*.tra;*.skl)|*.qpj;*.cal;*.tak;*.tra;*.skl|"
    "Project Files (*.qpj)|*.qpj|Calibration Files (*.cal)|*.cal|Take Files (*.tak)|*.tak|"
    "Rigid Body Files (*.tra)|*.tra|"
    "Skeleton Files (*.skl)|*.skl|"
    "Wanding Timeline (*.tim)|*.tim|";

bool IsProjectPath(const QString& path) { return path.toLower().endsWith(QLatin1String(".qpj")); }

std::string Local8(const QString& text) { return text.toStdString(); }

// Removes the copies of a project file that saves killed before their rename left beside it:
// those of the program's own replacement ("<file>.tmp-<pid>-..."), and those that earlier
// versions named "<file>." and six letters or digits, removed only when the copy is a whole
// project file.
void RemoveProjectSaveLeftovers(const QString& path) {
    Platform::FileReplacement::RemoveLeftovers(Local8(path).c_str());
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QLatin1Char('.');
    const QFileInfoList entries = info.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) continue;
        bool ours = true;
        for (const QChar c : name.mid(prefix.size()))
            ours = ours && c.unicode() < 128 && std::isalnum(static_cast<unsigned char>(c.unicode()));
        if (!ours) continue;
        QFile copy(entry.filePath());
        if (!copy.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = copy.readAll();
        copy.close();
        std::size_t coreBytes = 0;
        CProjectAppLayer layer;
        if (SplitProjectFile(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                             static_cast<std::size_t>(bytes.size()), &coreBytes, &layer) == ProjectFileCheck::kValid)
            QFile::remove(entry.filePath());
    }
}

// A folder text ending with the separator.
QString WithSeparator(const QString& folder) {
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
    return folder + QLatin1Char('/');
}

// Stops the clock as the core's shutdown does first (a live or recording
// clock goes live, else it pauses), before the frame-processing lock is
// taken: a playing clock's thread takes that lock on every frame under the
// time manager's, which comes first, and a stopped one takes it no more.
void StopClock(MoCapCore::TimeManager& time) {
    const MoCapCore::TimeManager::Mode mode = time.GetMode();
    if (mode == MoCapCore::TimeManager::kModeLive || mode == MoCapCore::TimeManager::kModeRecording) {
        time.GoLive();
    } else {
        time.Pause(false);
    }
}

}  // namespace

void CMainFrame::RegisterProjectCommands() {
    setAcceptDrops(true);
    mRouter.SetHandler(41901, [this] { OnFileOpen(); });
    mRouter.SetHandler(57601, [this] { OnFileOpen(); });
    mRouter.SetHandler(41902, [this] { OnSaveProject(); });
    mRouter.SetHandler(57603, [this] { OnSaveProject(); });
    mRouter.SetHandler(41903, [this] { OnSaveProjectAs(); });
    mRouter.SetHandler(41900, [this] { NewProject(false); });
    mRouter.SetHandler(57600, [this] { NewProject(false); });
    mRouter.SetHandler(42021, [this] { NewProject(true); });
}

QString CMainFrame::EnsureExtension(const QString& path, const QString& extension) {
    if (path.toLower().endsWith(extension.toLower())) return path;
    return path + extension;
}

bool CMainFrame::ConfirmOverwrite(const QString& path) {
    if (!QFileInfo::exists(path)) return true;
    CZelTaskDialogConfig config;
    QFile file(QString::fromLatin1(kTaskDialogResource));
    QString error;
    if (!file.open(QIODevice::ReadOnly) ||
        !CZelTaskDialog::ReadDefinition(file, QStringLiteral("OnFileExists"), &config, &error)) {
        qCritical("The overwrite question cannot be read: %s", qPrintable(error));
        return false;
    }
    config.content = QStringLiteral("File Exists: ") + path;
    return mAsker->AskTaskDialog(config, this, nullptr) == 101;
}

void CMainFrame::SetDataFolderFromPath(const QString& path) {
    const QString folder = WithSeparator(QFileInfo(path).absolutePath());
    mCore->TakeManager()->SetDataFolder(MoCapCore::FilePath(Local8(folder)));
    if (QFileInfo(folder).isDir()) MoCapCore::SetCurrentDataFolder(Local8(folder));
}

// ---- opening ----

void CMainFrame::OpenFileByExtension(const QString& path) {
    if (path.isEmpty()) return;
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".qpj"))) {
        LoadProject(path);
    } else if (lower.endsWith(QLatin1String(".tim")) || lower.endsWith(QLatin1String(".tak"))) {
        LoadTake(path);
    } else if (lower.endsWith(QLatin1String(".cal"))) {
        if (mCalibrationLoader) mCalibrationLoader(path);
    } else if (lower.endsWith(QLatin1String(".tra"))) {
        LoadRigidBodies(path);
    } else if (lower.endsWith(QLatin1String(".skl"))) {
        LoadSkeletons(path);
    }
    UpdateWindowTitle();
}

void CMainFrame::OpenFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        if (IsProjectPath(path)) OpenFileByExtension(path);
    }
    for (const QString& path : paths) {
        if (!IsProjectPath(path)) OpenFileByExtension(path);
    }
}

void CMainFrame::OnFileOpen() {
    const QStringList paths = mFileDialogs->OpenFiles(QStringLiteral("Open"), QString::fromStdString(MoCapCore::CurrentDataFolder()),
                                                      QString(), QString::fromLatin1(kOpenFilter), true);
    if (paths.isEmpty()) return;
    OpenFiles(paths);
    for (const QString& path : paths) AddToRecentFileList(path);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    OpenFiles(paths);
}

void CMainFrame::LoadProject(const QString& path) {
    if (path.isEmpty()) return;
    const QString caption = QStringLiteral("Load Project");
    if (!MoCapCore::IsValidFileName(Local8(QFileInfo(path).fileName()))) {
        TaskMessageBox(
            QStringLiteral("File name contains invalid characters.\nPlease rename it using alphanumeric characters."),
            QStringLiteral("Open Project"), MessageBoxType::kIconError);
        return;
    }
    if (!PromptSaveChanges()) return;

    // The whole file is read and checked before the core is stopped: a file
    // that fails leaves the open project as it was.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        TaskMessageBox(FileRefusalText(QStringLiteral("Unable to open file"), path), caption, MessageBoxType::kIconError);
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    RemoveProjectSaveLeftovers(path);
    std::size_t coreBytes = 0;
    CProjectAppLayer layer;
    const ProjectFileCheck check = SplitProjectFile(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                    static_cast<std::size_t>(bytes.size()), &coreBytes, &layer);
    const QString incomplete = QString::fromStdString(ProjectFileCheckText(ProjectFileCheck::kIncomplete));
    if (check != ProjectFileCheck::kValid) {
        TaskMessageBox(FileRefusalText(QString::fromStdString(ProjectFileCheckText(check)), path), caption,
                       MessageBoxType::kIconError);
        return;
    }
    // The core's content is read whole aside first, taking no lock: a file it
    // refuses leaves the open project as it was.
    // Its sessions take their folder from the data folder as they are read:
    // the file's folder, as the open makes it, and the data folder is put
    // back after.
    QString refusal;
    Fennick::Project::Parsed parsed;
    const std::string dataFolder = MoCapCore::CurrentDataFolder();
    const QString fileFolder = WithSeparator(QFileInfo(path).absolutePath());
    if (QFileInfo(fileFolder).isDir()) MoCapCore::SetCurrentDataFolder(Local8(fileFolder));
    try {
        Core::cSerializer content(16);
        content.WriteBytes(bytes.constData(), static_cast<int>(coreBytes));
        if (mProject->Parse(content, parsed) != Fennick::Project::kDone) refusal = FileRefusalText(incomplete, path);
    } catch (const std::exception& thrown) {
        refusal = FileRefusalText(thrown, incomplete, path);
    }
    MoCapCore::SetCurrentDataFolder(dataFolder);
    if (!refusal.isEmpty()) {
        TaskMessageBox(refusal, caption, MessageBoxType::kIconError);
        return;
    }

    ResetPanes();
    // The core stops, clears and takes the project read aside under the
    // frame-processing lock; the clock is stopped before it (the time
    // manager's lock comes first), and the initial layout (which may take the
    // clock live) and any message come after it.
    StopClock(*mCore->TimeManager());
    QString failure;
    bool read = false;
    int result = Fennick::Project::kDone;
    mCore->LockFrameProcessing();
    try {
        SetDataFolderFromPath(path);
        mCore->Shutdown();
        mProject->Clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mCore->UpdateConnectedDevices();
        result = mProject->Apply(parsed);
        read = true;
    } catch (const Core::cRefusal& refused) {
        // Read whole, with an output that could not start.
        failure = QString::fromUtf8(refused.what());
        read = true;
    } catch (const std::exception& thrown) {
        failure = FileRefusalText(thrown, incomplete, path);
    } catch (...) {
        failure = FileRefusalText(incomplete, path);
    }
    mCore->UnlockFrameProcessing();
    if (read) {
        ApplyInitialLayout();
        ResetPanes();
        if (!layer.layout.empty())
            restoreState(QByteArray(reinterpret_cast<const char*>(layer.layout.data()),
                                    static_cast<int>(layer.layout.size())),
                         kPaneLayoutVersion);
        // The pane tags are read and not used: the dock state names its panes.
        if (layer.width > 0 && layer.height > 0) {
            setGeometry(layer.left, layer.top, layer.width, layer.height);
            show();
        }
        if (result != Fennick::Project::kDone) {
            failure = FileRefusalText(incomplete, path);
        } else {
            mProject->SetPath(Local8(path));
        }
    }
    if (!failure.isEmpty()) TaskMessageBox(failure, caption, MessageBoxType::kIconError);
    UpdateWindowTitle();
    if (mTimeline) mTimeline->ApplyModeLayout();
    RefreshAllPanes();
}

// ---- saving ----

int CMainFrame::SaveProjectTo(const QString& given) {
    const QString caption = QStringLiteral("Save Project");
    QString path = given;
    if (path.isEmpty()) {
        const QString proposed = QString::fromStdString(Fennick::Project::DefaultFileName());
        std::string current = MoCapCore::CurrentDataFolder();
        if (current.empty()) current = MoCapCore::DefaultDataFolder();
        const QString folder = WithSeparator(QString::fromStdString(current));
        if (mCore->TakeManager()->HasNoTakes()) {
            path = mFileDialogs->SaveFile(QStringLiteral("Save Project"), folder, proposed,
                                          QString::fromLatin1(kProjectFilter), nullptr);
            if (path.isEmpty()) return 2;
        } else {
            QString name = proposed;
            if (!mFileDialogs->AskProjectName(&name)) return 2;
            // A name typed as a full path is that path.
            path = QDir::isAbsolutePath(name) ? name : folder + name;
        }
        path = EnsureExtension(path, QStringLiteral(".qpj"));
        if (!ConfirmOverwrite(path)) return 0;
    } else {
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile() || !info.isWritable()) {
            TaskMessageBox(QStringLiteral("Unable to open file for save project."), caption, MessageBoxType::kIconError);
            return 0;
        }
    }

    Core::cSerializer out(1024);
    try {
        SetDataFolderFromPath(path);
        if (mProject->Write(out) != Fennick::Project::kDone) throw Core::cRefusal("Unable to save project file.");
        CProjectAppLayer layer;
        const QByteArray state = saveState(kPaneLayoutVersion);
        // A layout that does not fit the block is stored empty: the file
        // then opens with the window's arrangement as it is.
        if (state.size() <= CProjectAppLayer::kMaxLayoutBytes) layer.layout.assign(state.begin(), state.end());
        layer.paneTags = PaneTags();
        const QRect place = geometry();
        layer.width = place.width();
        layer.height = place.height();
        layer.left = place.x();
        layer.top = place.y();
        WriteProjectAppLayer(out, layer);
    } catch (const std::exception& failure) {
        TaskMessageBox(QString::fromStdString(Core::UserText(failure, "Unable to save project file.")), caption,
                       MessageBoxType::kIconError);
        UpdateWindowTitle();
        return 0;
    } catch (...) {
        UpdateWindowTitle();
        return 0;
    }

    // Written beside the file and renamed over it, as every file of the program: a failed
    // write keeps the previous content.
    Platform::FileReplacement file(Local8(path).c_str());
    bool written = file.IsOpen();
    out.Rewind();
    std::vector<char> chunk(1 << 20);
    while (written && out.Remaining() > 0) {
        const int n = out.ReadBytes(chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0 || !file.Write(chunk.data(), static_cast<std::size_t>(n))) written = false;
    }
    if (written) written = file.Commit();
    if (written) RemoveProjectSaveLeftovers(path);
    if (!written) {
        TaskMessageBox(QStringLiteral("Unable to save project file."), caption, MessageBoxType::kIconError);
        UpdateWindowTitle();
        return 0;
    }
    mProject->SetPath(Local8(path));
    UpdateWindowTitle();
    AddToRecentFileList(path);
    return 1;
}

void CMainFrame::OnSaveProject() { SaveProjectTo(QString::fromStdString(mProject->Path())); }

void CMainFrame::OnSaveProjectAs() { SaveProjectTo(QString()); }

// ---- new project, reset ----

bool CMainFrame::NewProject(bool resetDefaults) {
    if (resetDefaults) {
        CZelTaskDialogConfig config;
        QFile file(QString::fromLatin1(kTaskDialogResource));
        QString error;
        if (!file.open(QIODevice::ReadOnly) ||
            !CZelTaskDialog::ReadDefinition(file, QStringLiteral("OnResetApplicationDefaults"), &config, &error)) {
            qCritical("The reset warning cannot be read: %s", qPrintable(error));
            return false;
        }
        if (mAsker->AskTaskDialog(config, this, nullptr) != 100) return false;
    } else if (!PromptSaveChanges()) {
        return false;
    }
    // As opening a project: the clock stops before the frame-processing lock,
    // the initial layout (which may take it live) comes after it.
    StopClock(*mCore->TimeManager());
    mCore->LockFrameProcessing();
    if (resetDefaults) Core::cPersistentSettings::Instance()->ClearAll();
    mCore->Shutdown();
    mProject->Clear();
    ResetPanes();
    UpdateWindowTitle();
    mCore->UpdateConnectedDevices();
    mCore->UnlockFrameProcessing();
    ApplyInitialLayout();
    return true;
}

std::string CMainFrame::ProjectFilePath() const { return mProject ? mProject->Path() : std::string(); }

// ---- start-up file and recent files ----

bool CMainFrame::SetStartupFile(const QString& path) {
    if (path.isEmpty()) {
        mQuickStartConsidered = false;
        return false;
    }
    if (path.toLower().endsWith(QLatin1String(".cal"))) {
        TaskMessageBox(QStringLiteral("Please load calibration file after cameras are initialized"),
                       QStringLiteral("Warning"), MessageBoxType::kOk);
        return false;
    }
    mStartupFile = path;
    mUpdateTitle = true;
    return true;
}

void CMainFrame::AddToRecentFileList(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    mRecentFiles.removeAll(absolute);
    mRecentFiles.prepend(absolute);
    while (mRecentFiles.size() > 4) mRecentFiles.removeLast();
}

void CMainFrame::WriteRecentFileList() {
    for (int i = 0; i < 4; ++i) {
        const QString key = QStringLiteral("Recent File List/File%1").arg(i + 1);
        if (i < mRecentFiles.size()) {
            mProfile->setValue(key, mRecentFiles[i]);
        } else {
            mProfile->remove(key);
        }
    }
    mProfile->sync();
}

void CMainFrame::OpenRecentFile(int index) {
    if (index < 0 || index >= mRecentFiles.size()) return;
    const QString path = mRecentFiles[index];
    const QFileInfo info(path);
    if (info.exists() && info.isFile()) {
        mSeams.openFile(path);
        return;
    }
    const int answer = ShowMessage(
        QStringLiteral("The file can not be found. Do you want to remove the reference to it from the Recent List?"),
        MessageBoxType::kYesNo);
    if (answer == MessageBoxResult::kYes) mRecentFiles.removeAt(index);
}
