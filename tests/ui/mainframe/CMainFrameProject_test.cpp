// The main window's project commands: files opened by their extension,
// projects saved and opened again in a fresh window, damaged files refused
// with the open project left as it was, and the save failures.

#include "ui/mainframe/CMainFrame.h"

#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "tests/app/FrameLockOrderWatch.h"
#include "tests/app/TestRigidBody.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "tests/ui/mainframe/ScriptedFileDialogs.h"
#include "ui/mainframe/ProjectAppLayer.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"

#include <QDockWidget>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

namespace {

using namespace TarvexTest;

const MainFrameTestEnvironment kEnvironment;

class ProjectCommands : public ::testing::Test {
protected:
    ProjectCommands() { MoCapCore::SetCurrentDataFolder(folder.Path() + "/"); }

    std::unique_ptr<WindowFixture> MakeWindow() {
        auto made = std::make_unique<WindowFixture>(folder.Path(),
                                                    [this](CMainFrameSeams& seams) { seams.fileDialogs = &dialogs; });
        // The Edit layout opens the graph editor, which needs OpenGL: here it
        // is only counted.
        made->window->Router().SetHandler(42029, [this] { ++editLayouts; });
        return made;
    }
    QString PathOf(const char* name) const { return QString::fromStdString(folder.Path() + "/" + name); }
    // The texts and captions the window showed, in order.
    std::vector<std::pair<QString, QString>> Shown() const {
        std::vector<std::pair<QString, QString>> shown;
        for (const CZelTaskDialogConfig& config : fixture->asker.asked) shown.emplace_back(config.content, config.windowTitle);
        return shown;
    }
    CMainFrame& Window() { return *fixture->window; }
    cAppCore& Core() { return Window().Core(); }

    // A project with a session of one take, a rigid body and a skeleton,
    // saved as "Studio.qpj" through the name box (the project holds takes).
    QString SaveStudio() {
        MoCapCore::TakeManager& takes = *Core().TakeManager();
        takes.CreateSessionWithNewID("Day1", true, true);
        EXPECT_NE(takes.CreateTake("Walk", true), nullptr);
        AddTestRigidBody(Core(), 7, "Wand");
        auto* skeleton = new SkeletonSolver::CSkeleton(12);
        EXPECT_TRUE(skeleton->CreateBones(1, 1.8f));
        Core().AddSkeleton(skeleton);
        dialogs.nameAnswers.push_back(QStringLiteral("Studio"));
        EXPECT_EQ(Window().SaveProjectTo(QString()), 1);
        return PathOf("Studio.qpj");
    }

    TempFolder folder{"tarvex-project-commands"};
    ScriptedFileDialogs dialogs;
    int editLayouts = 0;
    std::unique_ptr<WindowFixture> fixture = MakeWindow();
};

std::vector<std::string> SessionNames(cAppCore& core) {
    std::vector<std::string> names;
    for (MoCapCore::Session* session : core.TakeManager()->Sessions()) names.push_back(session->Name());
    return names;
}

std::vector<std::string> TakeNames(cAppCore& core) {
    std::vector<std::string> names;
    for (MoCapCore::Session* session : core.TakeManager()->Sessions()) {
        for (int i = 0; i < session->TakeCount(); ++i) names.push_back(session->TakeAt(i)->Name());
    }
    return names;
}

TEST_F(ProjectCommands, ASavedProjectOpensInAFreshWindowWithItsContentPanesAndPlace) {
    Window().show();
    Window().Pane(4024)->show();
    Window().Pane(4023)->hide();
    Window().setGeometry(40, 50, 1200, 700);
    const QString path = SaveStudio();
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(dialogs.shown.at(0).kind, QStringLiteral("name"));
    EXPECT_TRUE(dialogs.shown.at(0).fileName.startsWith(QStringLiteral("Tarvex Project ")));
    EXPECT_EQ(QString::fromStdString(Window().Project().Path()), path);
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("Tarvex ( %1 )").arg(path));
    EXPECT_EQ(QFileInfo(Window().RecentFiles().value(0)).absoluteFilePath(), QFileInfo(path).absoluteFilePath());
    const std::vector<std::string> sessions = SessionNames(Core());
    const std::vector<std::string> takes = TakeNames(Core());
    ASSERT_FALSE(takes.empty());

    fixture.reset();
    fixture = MakeWindow();
    ASSERT_EQ(Core().TrackableEngine()->TrackableCount(), 0);
    Window().OpenFileByExtension(path);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(SessionNames(Core()), sessions);
    EXPECT_EQ(TakeNames(Core()), takes);
    ASSERT_EQ(Core().TrackableEngine()->TrackableCount(), 1);
    EXPECT_EQ(Core().TrackableEngine()->Trackable(0)->ID(), 7);
    EXPECT_EQ(Core().TrackableEngine()->Trackable(0)->Settings().Name(), "Wand");
    ASSERT_EQ(Core().SkeletonCount(), 1);
    EXPECT_EQ(Core().SkeletonAt(0)->ID(), 12);
    EXPECT_TRUE(Window().isVisible());
    EXPECT_TRUE(Window().Pane(4024)->isVisible());
    EXPECT_FALSE(Window().Pane(4023)->isVisible());
    EXPECT_EQ(Window().geometry(), QRect(40, 50, 1200, 700));
    EXPECT_EQ(QString::fromStdString(Window().Project().Path()), path);
}

// As a new user meets it: no data folder chosen yet, a take recorded through
// the timeline, the save reminder at its end answered with OK and a project
// name, then the project opened in a fresh window. Every path the window
// builds and shows is an absolute one with '/' under the documents folder.
TEST_F(ProjectCommands, ARecordingSavedUnderTheDefaultDataFolderOpensAgainWithItsTake) {
    MoCapCore::SetCurrentDataFolder("");
    const auto workingFolder = [] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = workingFolder();
    const std::string documents = MoCapCore::DefaultDataFolder();
    EXPECT_EQ(documents, std::string(std::getenv("HOME")) + "/Documents/Kalvior/");

    Window().Timeline()->OnRecord();
    ASSERT_EQ(Core().TimeManager()->GetMode(), MoCapCore::TimeManager::kModeRecording);
    MoCapCore::Take* take = Core().TakeManager()->CurrentTake();
    ASSERT_NE(take, nullptr);
    const std::string takeName = take->Name();
    auto* marker = new MoCapCore::RealMarker(true);
    marker->SetName("a");
    for (int f = 0; f < 30; ++f) marker->SetPositionKey(f, MoCapCore::Vector3<float>(0.01f * f, 0.2f, 0.0f));
    take->GetScene()->AddNode(marker);
    fixture->asker.answers.push_back({MessageBoxResult::kOk});  // the save reminder
    dialogs.nameAnswers.push_back(QStringLiteral("Studio"));
    Window().Timeline()->OnRecord();
    ASSERT_FALSE(Shown().empty());
    EXPECT_EQ(Shown()[0].first.toStdString(), "It is recommended you save a project file before proceeding.");
    EXPECT_EQ(fixture->asker.asked[0].mainIcon, CZelTaskDialogConfig::Icon::Information);
    for (std::size_t i = 1; i < Shown().size(); ++i) ADD_FAILURE() << Shown()[i].first.toStdString();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, QStringLiteral("name"));
    EXPECT_FALSE(dialogs.shown[0].fileName.contains(QLatin1Char('\\')));
    EXPECT_FALSE(dialogs.shown[0].fileName.contains(QLatin1Char('/')));

    const QString project = QString::fromStdString(documents) + QStringLiteral("Studio.qpj");
    EXPECT_TRUE(QFileInfo::exists(project));
    EXPECT_EQ(Window().Project().Path(), project.toStdString());
    EXPECT_EQ(Window().windowTitle().toStdString(), "Tarvex ( " + project.toStdString() + " )");
    const std::string takeFile = take->StoredFilePath().FullPath();
    EXPECT_EQ(takeFile.rfind(documents, 0), 0u) << takeFile;
    EXPECT_EQ(takeFile.find('\\'), std::string::npos) << takeFile;
    EXPECT_EQ(takeFile.find("//"), std::string::npos) << takeFile;
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(takeFile))) << takeFile;
    EXPECT_EQ(MoCapCore::CurrentDataFolder(), documents);
    EXPECT_EQ(workingFolder(), before) << "nothing is made in the working folder";

    fixture.reset();
    MoCapCore::SetCurrentDataFolder("");
    fixture = MakeWindow();
    dialogs.openAnswers.push_back({project});
    ASSERT_TRUE(Window().Router().Route(41901));
    for (const auto& shown : Shown()) ADD_FAILURE() << shown.first.toStdString();
    EXPECT_EQ(dialogs.shown.back().kind, QStringLiteral("open"));
    EXPECT_EQ(Window().Project().Path(), project.toStdString());
    EXPECT_EQ(TakeNames(Core()), std::vector<std::string>{takeName});
    MoCapCore::Take* reopened = Core().TakeManager()->FindTakeByName(takeName);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->FilePath().FullPath(), takeFile);
    ASSERT_TRUE(Core().TakeManager()->SetCurrentTakeByID(reopened->ID()));
    EXPECT_TRUE(reopened->HasMarkerData());
    ASSERT_NE(reopened->GetScene(), nullptr);
    EXPECT_EQ(reopened->GetScene()->Nodes().size(), 1u);
}

// Saves killed before their rename leave whole copies of the project beside it: the next open of
// the project and its next save remove them, whatever wrote them; a copy whose writer still runs
// and files that are no project copies stay.
TEST_F(ProjectCommands, CopiesLeftByKilledSavesGoAtTheNextOpenAndSave) {
    const QString path = SaveStudio();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray project = saved.readAll();
    saved.close();
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(gone, ::waitpid(gone, nullptr, 0));
    const QString ours = path + QStringLiteral(".tmp-%1-0-2a").arg(gone, 0, 16);
    const QString running = path + QStringLiteral(".tmp-%1-0-2a").arg(::getpid(), 0, 16);
    const QString earlier = path + QStringLiteral(".Xq3ZpA");  // a whole copy, as Qt names them
    const QString notes = path + QStringLiteral(".backup");    // not a project
    auto write = [](const QString& name, const QByteArray& bytes) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "save");
        for (const QString& name : {ours, running, earlier}) write(name, project);
        write(notes, "notes");
        if (open) {
            Window().OpenFileByExtension(path);
            EXPECT_TRUE(Shown().empty());
        } else {
            EXPECT_EQ(Window().SaveProjectTo(path), 1);
        }
        EXPECT_FALSE(QFileInfo::exists(ours));
        EXPECT_FALSE(QFileInfo::exists(earlier));
        EXPECT_TRUE(QFileInfo::exists(running));
        EXPECT_TRUE(QFileInfo::exists(notes));
    }
}

// Each damaged file is refused before the core stops, with the program's
// text and the file's path: the open project, its path, sessions and assets
// stay as they were.
TEST_F(ProjectCommands, DamagedFilesLeaveTheOpenProjectAsItWas) {
    const QString good = SaveStudio();
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    std::size_t core = 0;
    ASSERT_EQ(SplitProjectFile(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size()), &core, nullptr),
              ProjectFileCheck::kValid);
    const int coreBytes = static_cast<int>(core);
    struct Case {
        const char* name;
        QByteArray content;  // null: no file at all
        const char* message;
    };
    QByteArray longLayout = bytes;
    longLayout[coreBytes + 6] = 0x50;  // the layout length beyond 16,384
    QByteArray manyPanes = bytes;
    // Damage inside the core's content that the window's own check passes:
    // four bytes before the core's trailer, and a skeleton record of an
    // unknown version (whose reader's own text is no message for the user).
    QByteArray beforeTrailer = bytes;
    beforeTrailer.insert(coreBytes - 4, QByteArray(4, '\x11'));
    QByteArray skeletonVersion = bytes;
    const qsizetype skeleton = bytes.indexOf(QByteArray::fromHex("00534b4c"));
    ASSERT_GT(skeleton, 0);
    ASSERT_LT(skeleton, coreBytes);
    skeletonVersion[skeleton + 4] = 99;
    const Case cases[] = {
        {"missing", QByteArray(), "Unable to open file"},
        {"empty", QByteArray(""), "Not a project file"},
        {"core content only", bytes.left(coreBytes), "Failed to load application layer project file contents"},
        {"cut in the layout", bytes.left(coreBytes + 20), "Project load incomplete"},
        {"no end magic", bytes.left(bytes.size() - 4), "Project load incomplete"},
        {"layout too long", longLayout, "Project load incomplete"},
        {"core cut short", bytes.left(coreBytes / 2) + bytes.mid(coreBytes), "Project load incomplete"},
        {"core trailer out of place", beforeTrailer, "Project load incomplete"},
        {"skeleton of another version", skeletonVersion, "Project load incomplete"},
    };
    const std::vector<std::string> sessions = SessionNames(Core());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture->asker.asked.clear();
        const QString path = PathOf("Damaged.qpj");
        QFile::remove(path);
        if (!c.content.isNull()) {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.content);
        }
        Window().OpenFileByExtension(path);
        ASSERT_EQ(Shown().size(), 1u);
        EXPECT_EQ(Shown()[0].first, QString::fromLatin1(c.message) + QStringLiteral(": ") + path);
        EXPECT_EQ(Shown()[0].second, QStringLiteral("Load Project"));
        EXPECT_EQ(QString::fromStdString(Window().Project().Path()), good);
        EXPECT_EQ(SessionNames(Core()), sessions);
        EXPECT_EQ(Core().TrackableEngine()->TrackableCount(), 1);
        EXPECT_EQ(Core().SkeletonCount(), 1);
    }
}

// The extension that ends the path decides; a matching name inside a folder
// name does not.
TEST_F(ProjectCommands, FilesOpenByTheExtensionThatEndsThePath) {
    QStringList calibrations;
    Window().SetCalibrationFileLoader([&](const QString& path) { calibrations.append(path); });
    const QString missing = QString::fromStdString(folder.Path());
    struct Case {
        QString path;
        const char* caption;  // null: nothing shown
    };
    const Case cases[] = {
        {missing + "/a.tak/b.qpj", "Load Project"},
        {missing + "/p.qpj/take.TAK", "Load Take"},
        {missing + "/x.qpj/y.qpj", "Load Project"},
        {missing + "/B.QPJ", "Load Project"},
        {missing + "/w.tim", "Load Take"},
        {missing + "/r.tra", "Load Rigid Bodies"},
        {missing + "/s.skl", "Load Skeletons"},
        {missing + "/c.cal", nullptr},
        {missing + "/n.qpjx", nullptr},
        {missing + "/qpj", nullptr},
        {QString(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        fixture->asker.asked.clear();
        Window().OpenFileByExtension(c.path);
        if (c.caption) {
            ASSERT_EQ(Shown().size(), 1u);
            EXPECT_EQ(Shown()[0].second, QString::fromLatin1(c.caption));
        } else {
            EXPECT_TRUE(Shown().empty());
        }
    }
    EXPECT_EQ(calibrations, QStringList{missing + "/c.cal"});
    // A missing take is reported as such, whatever the core's reader says.
    fixture->asker.asked.clear();
    Window().OpenFileByExtension(missing + "/w.tim");
    EXPECT_EQ(Shown().at(0).first, QStringLiteral("Could not find or open ") + missing + "/w.tim");
    // Every take attempt, failed ones too, switches to the Edit layout and
    // rebuilds and refreshes the project panel.
    EXPECT_EQ(editLayouts, 3);
    EXPECT_EQ(fixture->panes.Count(IMainFramePanes::Action::kProjectRefreshAll), 3);
}

// Chosen together, the project loads first and the take joins it.
TEST_F(ProjectCommands, AProjectChosenWithATakeLoadsFirst) {
    const QString project = SaveStudio();
    std::filesystem::create_directories(folder.Path() + "/Shoot/Day2");
    const std::string takePath = folder.Path() + "/Shoot/Day2/Run.tak";
    MoCapCore::Take* run = Core().TakeManager()->CreateTake("Run", true);
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(run->SaveTo(MoCapCore::FilePath(takePath)));
    fixture.reset();
    fixture = MakeWindow();

    dialogs.openAnswers.push_back({QString::fromStdString(takePath), project});
    ASSERT_TRUE(Window().Router().Route(57601));
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(QString::fromStdString(Window().Project().Path()), project);
    const std::vector<std::string> takes = TakeNames(Core());
    EXPECT_NE(std::find(takes.begin(), takes.end(), "Walk"), takes.end());
    EXPECT_NE(std::find(takes.begin(), takes.end(), "Run"), takes.end());
    EXPECT_EQ(dialogs.shown.back().filter.left(55),
              QStringLiteral("All Kalvior Types (*.qpj;*.cal;*.tak;*.tra;*.skl)|*.qpj"));
}

TEST_F(ProjectCommands, LoadingAsksToSaveChangesFirstAndCancelKeepsTheProject) {
    const QString project = SaveStudio();
    fixture.reset();
    fixture = MakeWindow();
    Core().TakeManager()->CreateSessionWithNewID("Unsaved", true, true)->SetModified(true);
    fixture->asker.answers.push_back({MessageBoxResult::kCancel});
    Window().OpenFileByExtension(project);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].first, QStringLiteral("Save changes to project?"));
    EXPECT_TRUE(Window().Project().Path().empty());
    EXPECT_EQ(Core().TrackableEngine()->TrackableCount(), 0);
    const std::vector<std::string> sessions = SessionNames(Core());
    EXPECT_NE(std::find(sessions.begin(), sessions.end(), "Unsaved"), sessions.end());

    // No: the project loads and the unsaved session goes.
    fixture->asker.answers.push_back({MessageBoxResult::kNo});
    Window().OpenFileByExtension(project);
    EXPECT_EQ(QString::fromStdString(Window().Project().Path()), project);
    EXPECT_EQ(Core().TrackableEngine()->TrackableCount(), 1);
}

TEST_F(ProjectCommands, SaveFailuresAreReportedAndNotAddedToTheRecentList) {
    // A project without takes is named in the save dialog; a folder that
    // does not exist cannot hold it.
    QFile plain(PathOf("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    dialogs.saveAnswers.push_back({PathOf("plain/Lost")});
    EXPECT_EQ(Window().SaveProjectTo(QString()), 0);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], std::make_pair(QStringLiteral("Unable to save project file."), QStringLiteral("Save Project")));
    EXPECT_EQ(dialogs.shown.at(0).filter, QString::fromLatin1(CMainFrame::kProjectFilter));
    EXPECT_TRUE(Window().RecentFiles().isEmpty());
    EXPECT_TRUE(Window().Project().Path().empty());

    // Saved (".qpj" appended), then deleted outside: Save fails, Save As saves.
    dialogs.saveAnswers.push_back({PathOf("Kept")});
    EXPECT_EQ(Window().SaveProjectTo(QString()), 1);
    const QString kept = PathOf("Kept.qpj");
    ASSERT_TRUE(QFileInfo::exists(kept));
    ASSERT_TRUE(QFile::remove(kept));
    fixture->asker.asked.clear();
    ASSERT_TRUE(Window().Router().Route(57603));
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].first, QStringLiteral("Unable to open file for save project."));
    EXPECT_FALSE(QFileInfo::exists(kept));
    dialogs.saveAnswers.push_back({kept});
    ASSERT_TRUE(Window().Router().Route(41903));
    EXPECT_TRUE(QFileInfo::exists(kept));

    // An existing file and Cancel in the overwrite question: untouched.
    QFile other(PathOf("Other.qpj"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("previous");
    other.close();
    fixture->asker.asked.clear();
    fixture->asker.answers.push_back({MessageBoxResult::kCancel});
    dialogs.saveAnswers.push_back({PathOf("Other")});
    EXPECT_EQ(Window().SaveProjectTo(QString()), 0);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], std::make_pair(QStringLiteral("File Exists: ") + PathOf("Other.qpj"),
                                         QStringLiteral("Save File Warning")));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("previous"));
    other.close();

    // An extension typed in capitals is not given a second one.
    dialogs.saveAnswers.push_back({PathOf("Caps.QPJ")});
    EXPECT_EQ(Window().SaveProjectTo(QString()), 1);
    EXPECT_TRUE(QFileInfo::exists(PathOf("Caps.QPJ")));
    EXPECT_FALSE(QFileInfo::exists(PathOf("Caps.QPJ.qpj")));
}

TEST_F(ProjectCommands, ClosingWithChangesAndCancellingTheSaveDialogKeepsTheProgramOpen) {
    Core().TakeManager()->CreateSessionWithNewID("Unsaved", true, true)->SetModified(true);
    Window().show();
    fixture->asker.answers.push_back({MessageBoxResult::kYes});
    dialogs.saveAnswers.push_back({QString()});
    EXPECT_FALSE(Window().close());
    EXPECT_TRUE(Window().isVisible());
    EXPECT_FALSE(Window().IsClosing());
}

TEST_F(ProjectCommands, ACalibrationFileOnTheCommandLineWarnsAndIsNotKept) {
    EXPECT_FALSE(Window().SetStartupFile(QStringLiteral("/data/Room.CAL")));
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], std::make_pair(QStringLiteral("Please load calibration file after cameras are initialized"),
                                         QStringLiteral("Warning")));
    EXPECT_FALSE(Window().IsStartupFilePending());
    // No Quick Start follows: the flag that asks for it was not cleared.
    fixture->Ticks(2);
    EXPECT_EQ(Shown().size(), 1u);
}

// The commands that read takes or a project do so under the frame-processing
// lock, and stop the playing clock with no lock of the core held, since the
// time manager's lock comes first and a playing clock's thread takes the
// frame-processing lock on every frame. Loading a take calls the time manager
// (also the rate and bounds that the new current take sets) only outside that
// lock; opening a project reads the file aside first, and opening and
// renewing a project stop the clock, then tear down and apply the project
// under the lock, the new current take setting the stopped clock's rate and
// bounds once the lock is left. The frame worker is stopped, its
// passes taking that lock; the bounds are set apart from every take's so that
// the change shows; the playing clock is so slow that it moves no frame
// meanwhile.
TEST_F(ProjectCommands, FilesAreReadWithTheClockStoppedOutsideTheFrameProcessingLock) {
    const QString project = SaveStudio();
    struct Case {
        const char* name;
        std::function<void()> command;  // in a fresh window, the clock playing
        std::function<bool()> done;
        bool stopsTheClockFirst;
    };
    QString takeFile;
    const Case cases[] = {
        // A session is made for the file's folder and becomes current.
        {"load a take from a folder of no session while playing", [&] { Window().LoadTake(takeFile); },
         [this] {
             const MoCapCore::Session* session = Core().TakeManager()->CurrentSession();
             return session != nullptr && session->Name() == "Day2" && session->FindTakeByName("Run") != nullptr;
         },
         false},
        {"open a project while playing", [&] { Window().OpenFileByExtension(project); },
         [this] { return TakeNames(Core()) == std::vector<std::string>{"Walk"}; }, true},
        {"new project while playing", [this] { Window().Router().Route(57600); },
         [this] { return Window().Project().Path().empty(); }, true},
    };
    {
        // The take file, in a folder that no session of a fresh window has.
        fixture.reset();
        fixture = MakeWindow();
        MoCapCore::TakeManager& takes = *Core().TakeManager();
        MoCapCore::Session* day2 = takes.CreateSessionWithNewID("Day2", true, true);
        MoCapCore::Take* run = takes.CreateTake("Run", true);
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(run->Save());
        takeFile = QString::fromStdString(MoCapCore::ToSystemPath(run->FilePath().FullPath()));
        ASSERT_TRUE(QFileInfo::exists(takeFile)) << takeFile.toStdString();
        ASSERT_TRUE(takes.RemoveSession(day2));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture.reset();
        fixture = MakeWindow();
        Window().FrameWorker().Stop();
        ASSERT_FALSE(Window().FrameWorker().IsRunning());
        ASSERT_EQ(Core().TakeManager()->FindSessionByName("Day2"), nullptr);
        MoCapCore::TimeManager& time = *Core().TimeManager();
        time.SetFrameBounds({0, 500}, true);
        time.SetFramePeriod(1.0 / 60.0);
        time.SetPlaybackSpeed(0.01);
        time.PlayForward();
        ASSERT_EQ(time.GetMode(), MoCapCore::TimeManager::kModePlayingForward);
        FrameLockOrderWatch watch(Core());
        c.command();
        EXPECT_TRUE(c.done());
        // Stopped: paused, or live after a project's initial layout.
        const MoCapCore::TimeManager::Mode after = time.GetMode();
        EXPECT_TRUE(after == MoCapCore::TimeManager::kModePaused || after == MoCapCore::TimeManager::kModeLive)
            << after;
        EXPECT_TRUE(Shown().empty());
        ASSERT_FALSE(watch.seen.empty()) << "the command called the time manager";
        // The stop is the first call, and nothing reaches the clock under the
        // lock (the cleared take list's new take sets its rate and bounds).
        if (c.stopsTheClockFirst) EXPECT_EQ(watch.seen.front(), "mode");
        EXPECT_TRUE(watch.reversed.empty()) << "under the frame-processing lock: " << watch.reversed.front();
        time.Pause(false);
    }
}

TEST_F(ProjectCommands, NewProjectAndResetOfTheDefaults) {
    const QString project = SaveStudio();
    ASSERT_TRUE(Window().Router().Route(57600));
    EXPECT_TRUE(Window().Project().Path().empty());
    EXPECT_EQ(Core().TrackableEngine()->TrackableCount(), 0);
    EXPECT_EQ(Window().windowTitle().left(9), QStringLiteral("Tarvex ( "));

    Window().OpenFileByExtension(project);
    fixture->asker.asked.clear();
    fixture->asker.answers.push_back({MessageBoxResult::kCancel});
    EXPECT_FALSE(Window().NewProject(true));
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], std::make_pair(QStringLiteral("All current progress will be lost."), QStringLiteral("Warning")));
    EXPECT_EQ(QString::fromStdString(Window().Project().Path()), project);
    fixture->asker.answers.push_back({100});
    EXPECT_TRUE(Window().NewProject(true));
    EXPECT_TRUE(Window().Project().Path().empty());
}

}  // namespace
