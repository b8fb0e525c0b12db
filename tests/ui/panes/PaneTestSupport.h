#pragma once

// Shared pieces of the device panes' tests: the user's folders in a temporary
// folder, a core of its own without buses, a scripted asker, and screenshots.

#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UserFolders.h"
#include "ui/widgets/TaskMessageBox.h"

#include <QDir>
#include <QImage>
#include <QSettings>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include "tests/support/TestPaths.h"

namespace PaneTest {

// Points the user's folders at a temporary folder while it lives.
class UserFolders : public TarvexTest::UserFolders {
public:
    // Qt keeps the user's settings folder from its first use: its own settings
    // (those of the file dialogs) follow the folder here.
    UserFolders() : TarvexTest::UserFolders("tarvex-panes-test") {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(Path()));
    }
};

// Answers the dialogs from a script and keeps what they showed.
class ScriptedAsker : public IAsker {
public:
    int AskTaskDialog(const CZelTaskDialogConfig& config, QWidget*, bool*) override {
        asked.push_back(config);
        if (answers.empty()) return 1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void PlainWarning(const QString& caption, const QString& text) override {
        CZelTaskDialogConfig config;
        config.windowTitle = caption;
        config.content = text;
        asked.push_back(config);
    }
    std::deque<int> answers;
    std::vector<CZelTaskDialogConfig> asked;
};

// A core of its own on a camera manager without buses, with virtual cameras.
// The core goes before the panes that listen to its status events.
struct CoreFixture {
    UserFolders folders;
    CameraLibrary::CameraManager noBuses{{}};
    std::unique_ptr<cAppCore> core = std::make_unique<cAppCore>();
    ScriptedAsker asker;

    // A virtual camera of revision in group 0 (its serial also its number).
    TrackerCamera* AddCamera(int revision, int serial) { return core->CreateVirtualCamera(revision, serial); }
};

inline void SaveScreenshot(QWidget& widget, const QString& name) {
    QDir().mkpath(TarvexTest::TestOutputDir());
    const QString path = TarvexTest::TestOutputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().toImage().save(path)) << path.toStdString();
}

}  // namespace PaneTest
