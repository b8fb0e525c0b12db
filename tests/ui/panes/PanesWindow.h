#pragma once

// A main window for the tests of a set of panes: on a core of its own (the
// window owns it) with no engine and no timer (the test ticks), the window's
// clock standing at 100 s, the profile in the user's folders, and the panes
// `Panes` made from the window and added to it.

#include "tests/ui/panes/PaneTestSupport.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/widgets/ZelProfile.h"

#include <QSettings>

#include <functional>
#include <memory>

namespace PaneTest {

template <class Panes>
struct PanesWindow {
    struct Options {
        // Writes settings into the profile before the window reads it.
        std::function<void(QSettings&)> preset;
        // The window's record countdown voice.
        bool voice = true;
    };

    PanesWindow() : PanesWindow(Options{}) {}
    explicit PanesWindow(const Options& options) {
        profile = std::make_unique<QSettings>(QString::fromStdString(folders.Path() + "/profile.ini"),
                                              ZelProfile::Format());
        if (options.preset) options.preset(*profile);
        CMainFrameSeams seams;
        core = new cAppCore();
        seams.core = core;
        seams.ownsCore = true;
        seams.asker = &asker;
        seams.profile = profile.get();
        seams.clock = [] { return 100.0; };
        seams.runTimer = false;
        seams.createEngine = false;
        seams.createVoice = options.voice;
        window = std::make_unique<CMainFrame>(seams);
        auto own = std::make_unique<Panes>(*window);
        panes = own.get();
        window->AddPanes(std::move(own));
    }
    ~PanesWindow() { window.reset(); }

    UserFolders folders;
    CameraLibrary::CameraManager noBuses{{}};
    ScriptedAsker asker;
    std::unique_ptr<QSettings> profile;
    std::unique_ptr<CMainFrame> window;
    Panes* panes = nullptr;
    cAppCore* core = nullptr;
};

}  // namespace PaneTest
