#pragma once

// The project panel's test pieces: a core of its own with a project made in
// a temporary folder (two sessions, takes with 2D data only, with complete 3D
// data, with gapped 3D data and with joint data), a host that records what
// the panel asked of the main window, and row lookups.

#include "app/takes/cTake.h"
#include "app/takes/cTimeline.h"
#include "camera/FrameData.h"
#include "mocapcore/Joint.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "tests/ui/panes/PaneTestSupport.h"
#include "ui/panes/CProjectPanel.h"

#include <QMenu>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ProjectTest {

class RecordingHost : public IProjectPanelHost {
public:
    bool ConfirmProjectSaved() override {
        ++confirmations;
        return !projectPath.empty();
    }
    std::string ProjectFilePath() override { return projectPath; }
    void SaveProject() override { ++saves; }
    void RunCommand(int id) override { commands.push_back(id); }
    void ExportTrackingData(const MoCapCore::UID& id) override {
        exports.push_back(id);
        if (onExport) onExport(id);
    }
    void ExportVideo(const MoCapCore::UID& id) override {
        videoExports.push_back(id);
        if (onExport) onExport(id);
    }
    int RunMenu(QMenu& menu, const QPoint&) override {
        menuTexts.clear();
        menuEnabled.clear();
        for (QAction* action : menu.actions()) {
            if (action->isSeparator()) continue;
            menuTexts << action->text();
            menuEnabled << action->isEnabled();
        }
        ++menus;
        return menuAnswer;
    }
    void ShowFileLocation(const QString& path) override { shownFiles << path; }
    // A "Label Marker" pop-up with one entry, id 4001, that stands for label
    // index 0 of asset labelAsset.
    QMenu* AddLabelMarkerMenu(QMenu& menu) override {
        QMenu* labels = menu.addMenu(QStringLiteral("Label Marker"));
        labels->addAction(QStringLiteral("first label"))->setData(4001);
        return labels;
    }
    bool DecodeLabelCommand(int id, int* asset, int* label) override {
        if (id != 4001) return false;
        *asset = labelAsset;
        *label = 0;
        return true;
    }

    std::string projectPath;
    int confirmations = 0;
    int saves = 0;
    int menus = 0;
    int menuAnswer = 0;
    int labelAsset = 0;
    std::vector<int> commands;
    std::vector<MoCapCore::UID> exports, videoExports;
    // Run by both exports after they are recorded, when set.
    std::function<void(const MoCapCore::UID&)> onExport;
    QStringList menuTexts, shownFiles;
    QList<bool> menuEnabled;
};

// One frame record of camera serial with count 2D objects.
inline std::unique_ptr<CameraLibrary::FrameData> ObjectRecord(int serial, int count) {
    auto record = std::make_unique<CameraLibrary::FrameData>();
    record->SetCameraSerial(serial);
    record->SetCameraRevision(21);
    std::vector<unsigned char> objects(static_cast<std::size_t>(count * CameraLibrary::FrameData::kCompressedObjectBytes));
    for (std::size_t i = 0; i < objects.size(); ++i) objects[i] = static_cast<unsigned char>(i * 7 + serial);
    record->SetObjects(objects.data(), count, 3);
    return record;
}

// Recorded 2D data: frames of one camera at 120 Hz.
inline void Add2DData(MoCapCore::Take& take, int frames) {
    cTimeline* timeline = take.Timeline();
    cTimelineTrack* track = timeline->AddTrack();
    track->SetFrameRate(120.0);
    for (int i = 0; i < frames; ++i) {
        auto frame = std::make_unique<cTimelineFrame>(1);
        frame->SetTime(i / 120.0);
        frame->AddRecord(ObjectRecord(7, 2));
        track->AddFrame(std::move(frame));
    }
}

// A 3D marker keyed on frames; a missing frame in the list is a gap.
inline MoCapCore::RealMarker* AddMarker(MoCapCore::Take& take, const std::string& name, const std::vector<int>& frames) {
    auto* marker = new MoCapCore::RealMarker(MoCapCore::NewUID(), true);
    marker->SetName(name);
    for (int f : frames) marker->SetPositionKey(f, MoCapCore::Vector3<float>(0.1f * f, 1.0f, 0.0f));
    take.GetScene()->AddNode(marker);
    return marker;
}

inline void AddJoint(MoCapCore::Take& take, int frames) {
    auto* joint = new MoCapCore::Joint(MoCapCore::NewUID());
    for (int f = 0; f < frames; ++f) {
        joint->SetPositionKey(f, MoCapCore::Vector3<float>(0, 1, 0));
        joint->SetRotationKey(f, Eigen::Quaternion<float>::Identity());
    }
    take.GetScene()->AddNode(joint);
}

// A core with a project in a temporary folder: session "Alpha" (current)
// with the takes Empty, Flat (2D only), Clean (2D and complete 3D), Gappy
// (3D with a gap) and Joints (3D and joint data); session "Beta" with the
// take Other (2D only).
struct ProjectFixture : PaneTest::CoreFixture {
    RecordingHost host;
    std::unique_ptr<CProjectPanel> panel;
    MoCapCore::Session* alpha = nullptr;
    MoCapCore::Session* beta = nullptr;
    MoCapCore::Take *empty = nullptr, *flat = nullptr, *clean = nullptr, *gappy = nullptr, *joints = nullptr,
                    *other = nullptr;

    ProjectFixture() {
        MoCapCore::TakeManager& takes = *core->TakeManager();
        EXPECT_TRUE(takes.SetDataFolder(MoCapCore::FilePath(folders.Path() + "/project/")));
        takes.Reset();
        alpha = takes.CreateSession("Alpha", MoCapCore::NewUID(), true, false);
        beta = takes.CreateSession("Beta", MoCapCore::NewUID(), false, false);
        // Sessions left by the reset (a default one) go when empty.
        for (MoCapCore::Session* s : std::vector<MoCapCore::Session*>(takes.Sessions())) {
            if (s != alpha && s != beta && s->TakeCount() == 0) takes.RemoveSession(s);
        }
        takes.SetCurrentSession(alpha);
        empty = takes.CreateTake("Empty", false);
        flat = takes.CreateTake("Flat", false);
        Add2DData(*flat, 10);
        clean = takes.CreateTake("Clean", false);
        Add2DData(*clean, 10);
        AddMarker(*clean, "A", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        gappy = takes.CreateTake("Gappy", false);
        AddMarker(*gappy, "B", {0, 1, 5, 6});
        joints = takes.CreateTake("Joints", false);
        AddMarker(*joints, "C", {0, 1, 2});
        AddJoint(*joints, 3);
        takes.SetCurrentSession(beta);
        other = takes.CreateTake("Other", false);
        Add2DData(*other, 5);
        takes.SetCurrentSession(alpha);
        takes.SetCurrentTakeByID(empty->ID());
        for (MoCapCore::Take* t : {empty, flat, clean, gappy, joints, other}) t->Save();
    }
    ~ProjectFixture() {
        panel.reset();
        core.reset();
    }

    void MakePanel() {
        panel = std::make_unique<CProjectPanel>(*core, asker, host);
        panel->resize(360, 640);
        panel->show();
    }
    CProjectTakeRecord* Row(MoCapCore::Take* take) const { return panel->TakeRecord(take->ID()); }
    CProjectSessionRecord* Row(MoCapCore::Session* session) const { return panel->SessionRecord(session->ID()); }
    QStringList AskedTexts() const {
        QStringList texts;
        for (const CZelTaskDialogConfig& config : asker.asked) texts << config.content;
        return texts;
    }
    QString LastAsked() const { return asker.asked.empty() ? QString() : asker.asked.back().content; }
    void SetMode(MoCapCore::TimeManager::Mode mode) {
        MoCapCore::TimeManager& time = *core->TimeManager();
        if (mode == MoCapCore::TimeManager::kModeLive) time.GoLive();
        if (mode == MoCapCore::TimeManager::kModeRecording) time.StartRecording();
        if (mode == MoCapCore::TimeManager::kModePaused) time.Pause(false);
    }
};

}  // namespace ProjectTest
