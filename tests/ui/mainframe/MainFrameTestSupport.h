#pragma once

// Shared pieces of the main window's tests: a scripted asker, a pane recorder,
// a settings file and a core of their own in a temporary folder.

#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "tests/support/TempFolder.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/widgets/TaskMessageBox.h"
#include "ui/widgets/ZelProfile.h"

#include <QDir>
#include <QSettings>
#include <QString>

#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace TarvexTest {

// Points the user's folders at a temporary folder for the whole test program.
class MainFrameTestEnvironment {
public:
    MainFrameTestEnvironment() {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            ::setenv(name, mFolder.Path().c_str(), 1);
    }
    const std::string& Path() const { return mFolder.Path(); }

private:
    TempFolder mFolder{"tarvex-mainframe-test"};
};

// Answers the dialogs from a script and keeps what they showed.
class ScriptedAsker : public IAsker {
public:
    struct Answer {
        int button = 1;
        bool verification = false;
        bool setsVerification = false;
    };
    int AskTaskDialog(const CZelTaskDialogConfig& config, QWidget*, bool* verification) override {
        asked.push_back(config);
        if (verification) initialVerification.push_back(*verification);
        Answer answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (verification && answer.setsVerification) *verification = answer.verification;
        return answer.button;
    }
    void PlainWarning(const QString& caption, const QString& text) override {
        warnings.emplace_back(caption, text);
    }

    std::deque<Answer> answers;
    std::vector<CZelTaskDialogConfig> asked;
    std::vector<bool> initialVerification;
    std::vector<std::pair<QString, QString>> warnings;
};

// Keeps every pane action in its order.
class PaneRecorder : public IMainFramePanes {
public:
    using Action = IMainFramePanes::Action;
    void Run(Action action, bool argument) override { calls.emplace_back(action, argument); }
    // The calls except the per-tick refreshes.
    std::vector<std::pair<Action, bool>> FlagWork() const {
        std::vector<std::pair<Action, bool>> work;
        for (const auto& call : calls) {
            if (call.first > Action::kCameraRecords) work.push_back(call);
        }
        return work;
    }
    int Count(Action action) const {
        int n = 0;
        for (const auto& call : calls) n += call.first == action ? 1 : 0;
        return n;
    }
    std::vector<std::pair<Action, bool>> calls;
};

// Keeps what the window asks of its views (which draw nothing).
class ViewRecorder : public IMainFrameViews {
public:
    bool AnySceneShown() override { return false; }
    void RenderScene() override {}
    void UpdateCameraPreviews() override {}
    void Release() override {}
    void RefreshCaption(int viewport) override { captions.push_back(viewport); }
    void FrameScene() override { ++framings; }

    std::vector<int> captions;  // the viewports whose caption was refreshed, in order
    int framings = 0;
};

// A window on a core of its own without buses, scripted dialogs, recorded
// panes, an injected clock and a settings file in the folder; the timer does
// not run (the test runs the ticks).
class WindowFixture {
public:
    explicit WindowFixture(const std::string& folder, std::function<void(CMainFrameSeams&)> adjust = {}) {
        profilePath = QDir(QString::fromStdString(folder)).filePath(QStringLiteral("profile-%1.ini").arg(++sCount));
        QFile::remove(profilePath);
        profile = std::make_unique<QSettings>(profilePath, ZelProfile::Format());
        CMainFrameSeams seams;
        seams.core = new cAppCore();
        seams.ownsCore = true;
        seams.asker = &asker;
        seams.profile = profile.get();
        seams.panes = &panes;
        seams.clock = [this] { return now; };
        seams.runTimer = false;
        seams.createEngine = false;
        if (adjust) adjust(seams);
        // Without a renderer of its own the window's views are recorded.
        if (!seams.views && !seams.createEngine) seams.views = &views;
        window = std::make_unique<CMainFrame>(seams);
    }
    ~WindowFixture() { window.reset(); }

    void Ticks(int n) {
        for (int i = 0; i < n; ++i) window->OnUpdateTick();
    }

    CameraLibrary::CameraManager noBuses{{}};
    ScriptedAsker asker;
    PaneRecorder panes;
    ViewRecorder views;
    QString profilePath;
    std::unique_ptr<QSettings> profile;
    double now = 100.0;
    std::unique_ptr<CMainFrame> window;
    static inline int sCount = 0;
};

}  // namespace TarvexTest
