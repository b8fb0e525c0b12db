// The file named on the command line: a readable one waits for the core,
// one that cannot be opened is reported and start-up ends.

#include "ui/mainframe/CTarvexApp.h"

#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/widgets/CTransparentSplashDlg.h"
#include "ui/widgets/ZelProfile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace TarvexTest;

// Runs the program's start-up with a file argument and checks how it ends. Run() fills the
// start-up seams with a scripted asker, a profile in the test folder and two callbacks, and calls
// RunTarvex without the message loop. The callbacks copy the state of splash and window into
// gSeen, which the tests read once RunTarvex has returned. The environment must exist before any
// test, as it supplies the folder for profile and files.
const MainFrameTestEnvironment kEnvironment;

struct Seen {
    bool splashOnTop = false;
    bool windowShownUnderSplash = false;
    bool shown = false;
    bool pending = false;
    QStringList recent;
};
// Shared by the callbacks and the tests, since a callback is handed just the widgets it looks at.
Seen gSeen;

void ObserveSplash(QWidget& splash, CMainFrame& window) {
    gSeen.splashOnTop = splash.isVisible() && (splash.windowFlags() & Qt::WindowStaysOnTopHint);
    gSeen.windowShownUnderSplash = window.isVisible();
}

// Copies values instead of keeping the window, because the tests look at them after the run.
void Observe(CMainFrame& window) {
    gSeen.shown = window.isVisible();
    gSeen.pending = window.IsStartupFilePending();
    gSeen.recent = window.RecentFiles();
}

class StartupWithFile : public ::testing::Test {
protected:
    int Run(const QString& file) {
        // Clears what an earlier run left, so a callback that was not called shows as false.
        gSeen = {};
        CStartupSeams seams;
        seams.asker = &asker;
        seams.profile = &profile;
        // Lets RunTarvex return by itself instead of waiting for the user to close the window.
        seams.runLoop = false;
        seams.onShown = &Observe;
        seams.onSplashOnTop = &ObserveSplash;
        return RunTarvex(*qApp, {QStringLiteral("tarvex"), file}, seams);
    }
    ScriptedAsker asker;
    QSettings profile{QDir(QString::fromStdString(kEnvironment.Path())).filePath(QStringLiteral("startup.ini")),
                      ZelProfile::Format()};
};

TEST_F(StartupWithFile, AFileThatCannotBeOpenedIsReportedAndStartUpEnds) {
    // A missing file, and a folder (opens, but is no file).
    const QString folder = QDir(QString::fromStdString(kEnvironment.Path())).filePath(QStringLiteral("takes.qpj"));
    // A folder whose name ends like a project file's, so the ending alone cannot make it pass.
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& path : {QStringLiteral("/nonexistent/folder/session.qpj"), folder}) {
        SCOPED_TRACE(path.toStdString());
        // Both paths share one asker, and exactly one message is expected for each.
        asker.asked.clear();
        // Start-up reports the failure through its exit code, 1 here against 0 for the readable
        // file.
        EXPECT_EQ(Run(path), 1);
        // The window was never shown, nor the message loop run.
        EXPECT_FALSE(gSeen.shown);
        EXPECT_FALSE(gSeen.splashOnTop);
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<CTransparentSplashDlg*>(widget), nullptr);
        ASSERT_EQ(asker.asked.size(), 1u);
        EXPECT_EQ(asker.asked[0].content,
                  QStringLiteral("The file %1 cannot be opened.").arg(QFileInfo(path).fileName()));
        EXPECT_EQ(asker.asked[0].mainIcon, CZelTaskDialogConfig::Icon::Warning);
        EXPECT_FALSE(CMainFrame::HasMainFrame());
        // Nothing joined the recent files.
        profile.sync();
        EXPECT_FALSE(profile.contains(QStringLiteral("Recent File List/File1")));
    }
}

TEST_F(StartupWithFile, AReadableFileWaitsForTheCoreAndJoinsTheRecentFiles) {
    const QString path = QDir(QString::fromStdString(kEnvironment.Path())).filePath(QStringLiteral("take.qpj"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four bytes are enough, as the file has to open but is still pending when the window is
    // shown.
    file.write("PROJ");
    file.close();
    EXPECT_EQ(Run(path), 0);
    EXPECT_TRUE(gSeen.shown);
    EXPECT_TRUE(gSeen.pending);
    EXPECT_EQ(gSeen.recent, QStringList{path});
    EXPECT_TRUE(asker.asked.empty());
    // At exit the recent-file list is written.
    profile.sync();
    EXPECT_EQ(profile.value(QStringLiteral("Recent File List/File1")).toString(), path);
}

}  // namespace
