/*
 * Builds a timeline pane whose surroundings belong to the test. The pane's calls to its host end
 * in FakeHost, which records them, and its seams are lambdas that read the fixture's public
 * fields. A test therefore changes a field such as now, telemetrySamples or realCameras, then
 * calls the pane's timer or update method and looks at the result. The lambdas hold the fixture's
 * address, so the pane must not outlive it.
 */
#pragma once

// A timeline pane on a headless core of its own (no camera buses), with the
// user's folders in a temporary folder, a recording host, an injected clock
// and telemetry, and timers driven by the test.

#include "app/core/cAppCore.h"
#include "camera/CameraManager.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/UndoStack.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UserFolders.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"
#include "ui/timeline/CVoiceCountDown.h"

#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

namespace TimelineTest {

class FakeHost : public ITimelineHost {
public:
    // The count is stored even without a voice, so a test can check the numbers alone or attach a
    // voice to check the clips too.
    void SpeakCountdown(int count) override {
        spoken.push_back(count);
        if (voice) voice->Say(count);
    }
    // With the default empty path the answer is no, and the question is still counted.
    bool ConfirmProjectSaved() override {
        ++confirmations;
        return !projectPath.empty();
    }
    std::string ProjectFilePath() override { return projectPath; }
    int TaskMessageBox(const QString& text, const QString& caption, unsigned) override {
        messages.push_back(text);
        return 1;
    }
    std::vector<int> spoken;
    // Not owned: the test that sets it keeps the voice alive while the pane counts down.
    CVoiceCountDown* voice = nullptr;
    int confirmations = 0;
    std::string projectPath;
    std::vector<QString> messages;
};

class PaneFixture {
public:
    explicit PaneFixture(bool scope = false) {
        // Members are initialised before this body runs, so the user folders are already
        // redirected when the core is built.
        core = std::make_unique<cAppCore>();
        core->DisplaySettings().GraphScope = scope ? 1 : 0;
        CTimelineSeams seams;
        seams.clock = [this] { return now; };
        // Each read takes the front sample, but the last one stays and repeats: samples A, B give
        // A, B, B, B. An empty list means no telemetry, and out is left alone.
        seams.telemetry = [this](SyncGroupTelemetry& out) {
            if (telemetrySamples.empty()) return false;
            out = telemetrySamples.front();
            if (telemetrySamples.size() > 1) telemetrySamples.erase(telemetrySamples.begin());
            return true;
        };
        seams.realCameraCount = [this] { return realCameras; };
        // Nothing pops up: the entries are kept for the test, and the choice is whatever it put in
        // menuChoice beforehand.
        seams.trackMenu = [this](const std::vector<CTimelineSeams::MenuEntry>& entries) {
            menus.push_back(entries);
            return menuChoice;
        };
        seams.runTimers = false;
        pane = std::make_unique<CMFCTimelineToolsDialog>(*core, &host, seams);
        QObject::connect(pane.get(), &CMFCTimelineToolsDialog::PaneHeightRequested,
                         [this](int index, int height, int width) { heights.push_back(height); });
        pane->resize(1000, 90);
    }
    ~PaneFixture() {
        // The pane holds a reference to the core, so the order matters. The undo stack is shared
        // by the whole process and is cleared last, so that no step reaches the next test.
        pane.reset();
        core.reset();
        MoCapCore::UndoStack::Instance()->Clear();
    }

    MoCapCore::TimeManager& Time() { return *core->TimeManager(); }
    MoCapCore::TakeManager& Takes() { return *core->TakeManager(); }
    // Needs a current take; Scene() and AddMarker() go through here and need one too.
    MoCapCore::Take& Current() { return *core->TakeManager()->CurrentTake(); }
    MoCapCore::Scene& Scene() { return *Current().GetScene(); }
    // Runs what other threads queued to the GUI thread.
    void Pump() { QCoreApplication::processEvents(); }
    // Gives the current take data: one marker with keys on frames first..last.
    MoCapCore::RealMarker* AddMarker(const std::string& name, int first = 0, int last = 10, bool selected = false,
                                     MoCapCore::UID id = {}) {
        auto* marker = id == MoCapCore::UID{} ? new MoCapCore::RealMarker(true) : new MoCapCore::RealMarker(id, true);
        marker->SetName(name);
        // Both ends are included, so the defaults give 11 keys, the one on frame 10 at (1, 0.2,
        // -1). With last below first the marker has no keys.
        for (int f = first; f <= last; ++f)
            marker->SetPositionKey(f, MoCapCore::Vector3<float>(0.1f * f, 0.2f, -0.1f * f));
        Scene().AddNode(marker);
        if (selected) marker->SetSelected(true);
        return marker;
    }

    TarvexTest::UserFolders folder{"tarvex-timeline-test"};
    CameraLibrary::CameraManager noBuses{{}};
    std::unique_ptr<cAppCore> core;
    FakeHost host;
    double now = 100.0;
    std::vector<SyncGroupTelemetry> telemetrySamples;
    int realCameras = 1;
    int menuChoice = 0;
    std::vector<std::vector<CTimelineSeams::MenuEntry>> menus;
    std::vector<int> heights;
    std::unique_ptr<CMFCTimelineToolsDialog> pane;
};

}  // namespace TimelineTest
