// The capture workflow as a user runs it on the device emulator, with the
// program started as scripts/run.sh starts it (the emulator's calibrated
// project on the command line): a take of 5 s recorded with the timeline's
// Record button, the project saved with the Save command, the window closed;
// the program started again and the project opened with the Open command, the
// take played (the 3D view draws its markers), and the take exported as
// CSV, C3D, BVH, FBX and camera video through the window's export commands,
// each file read by an independent reader. Every step leaves
// a picture in the screenshots folder.

#include "tools/device_emulator/DemoScene.h"
#include "tools/device_emulator/SceneCameras.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/CoreScopes.h"
#include "app/core/cAppCore.h"
#include "app/takes/Project.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "mocapcore/Label.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Vector3fChannel.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/export/ExportTestTake.h"
#include "tests/support/TestPaths.h"
#include "tests/ui/mainframe/EndToEndSupport.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "tests/ui/mainframe/MenuChooser.h"
#include "tests/ui/mainframe/ScriptedFileDialogs.h"
#include "tests/ui/view/CameraViewPoints.h"
#include "ui/dialogs/CDialogPanes.h"
#include "ui/dialogs/CExportDialogBase.h"
#include "ui/dialogs/CExportFileDialog.h"
#include "ui/dialogs/CExportVideoDialog.h"
#include "ui/dialogs/TrackingSettingsCommands.h"
#include "ui/mainframe/CMainFrame.h"
#include "ui/mainframe/CTarvexApp.h"
#include "ui/panes/CDevicePanes.h"
#include "ui/panes/CProjectPanel.h"
#include "ui/panes/CProjectPanes.h"
#include "ui/panes/CProjectPropGroup.h"
#include "ui/panes/CProjectRecords.h"
#include "ui/timeline/CMFCTimelineToolsDialog.h"
#include "ui/view/CCubeView.h"
#include "ui/view/CDXViewWnd.h"
#include "ui/widgets/CGradientLabel.h"
#include "ui/widgets/CZelPropertyGrid.h"
#include "ui/widgets/CZelPropertyGridItem.h"
#include "ui/widgets/CZelReportControl.h"
#include "ui/widgets/CZelTabView.h"
#include "ui/widgets/ZelProfile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace TarvexTest;

const MainFrameTestEnvironment kEnvironment;
// The panes every main window of the program gets.
const bool kPanesRegistered = [] {
    CDevicePanes::Register();
    CProjectPanes::Register();
    TrackingSettingsCommands::Register();
    CDialogPanes::Register();
    return true;
}();

constexpr double kTakeSeconds = 5.0;

// What the two runs share: set by the test before each start (the start-up
// hook is a plain function).
struct Workflow {
    QString project;  // the emulator's project, saved again with the take
    QString exports;  // folder of the exported files
    QDir shots;
    ScriptedAsker* asker = nullptr;
    ScriptedFileDialogs* files = nullptr;
    std::string takeName;
    int takeFrames = 0;
    int step = 0;
};
Workflow* gFlow = nullptr;

void Shot(CMainFrame& window, const char* what) {
    QCoreApplication::processEvents();
    const QString name = QStringLiteral("workflow-%1-%2.png").arg(++gFlow->step).arg(QLatin1String(what));
    EXPECT_TRUE(window.grab().save(gFlow->shots.filePath(name))) << name.toStdString();
}

std::vector<std::string> Messages(const ScriptedAsker& asker) {
    std::vector<std::string> texts;
    for (const CZelTaskDialogConfig& config : asker.asked) texts.push_back(config.content.toStdString());
    return texts;
}

void ClickButton(QWidget* control) {
    auto* button = qobject_cast<QAbstractButton*>(control);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

// The timeline's counter: the frame number and its time as hours, minutes,
// seconds and frames at the take's rate.
void ExpectCounterAtTheTakesRate(CMFCTimelineToolsDialog& timeline, MoCapCore::Take& take) {
    auto* frameLabel = qobject_cast<CGradientLabel*>(timeline.Control(1114));
    auto* timecodeLabel = qobject_cast<CGradientLabel*>(timeline.Control(1113));
    ASSERT_NE(frameLabel, nullptr);
    ASSERT_NE(timecodeLabel, nullptr);
    const int rate = static_cast<int>(std::lround(1.0 / take.FramePeriod()));
    ASSERT_EQ(rate, 100) << "the emulator's cameras run at 100 Hz";
    const int frame = frameLabel->Text().toInt();
    EXPECT_GT(frame, 0);
    const QString expected = QString::asprintf("%01d:%02d:%02d:%03d", frame / (3600 * rate), frame / (60 * rate) % 60,
                                               frame / rate % 60, frame % rate);
    EXPECT_EQ(timecodeLabel->Text().toStdString(), expected.toStdString()) << "frame " << frame;
}

// The project pane shown, and the take's row clicked in it as a user clicks
// it (another row first, so that the click selects rather than renames).
CProjectPanel* ClickTakeRow(CMainFrame& window, MoCapCore::Take& take) {
    auto* panel = window.findChild<CProjectPanel*>();
    EXPECT_NE(panel, nullptr);
    if (!panel) return nullptr;
    if (QDockWidget* dock = window.Pane(4023)) {
        dock->show();
        dock->raise();
    }
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        window.OnUpdateTick();
    }
    CProjectTakeRecord* row = panel->TakeRecord(take.ID());
    EXPECT_NE(row, nullptr) << "the take is listed";
    if (!row) return nullptr;
    CZelReportControl& report = *panel->Report();
    for (CZelReportRecord* record : {static_cast<CZelReportRecord*>(panel->TakesGroup()), static_cast<CZelReportRecord*>(row)}) {
        if (!record) continue;
        const QModelIndex index = report.Model().IndexOf(record);
        report.scrollTo(index);
        QTest::mouseClick(report.viewport(), Qt::LeftButton, {}, report.visualRect(index).center());
        QCoreApplication::processEvents();
    }
    return panel;
}

// The take's properties in the project pane are those of the take.
void ExpectTakeProperties(CMainFrame& window, MoCapCore::Take& take) {
    CProjectPanel* panel = ClickTakeRow(window, take);
    ASSERT_NE(panel, nullptr);
    std::map<QString, QString> shown;
    std::function<void(const CZelPropertyGridItem&)> read = [&](const CZelPropertyGridItem& item) {
        for (int i = 0; i < item.ChildCount(); ++i) {
            shown[item.Child(i)->Caption()] = item.Child(i)->ValueText();
            read(*item.Child(i));
        }
    };
    read(panel->PropGroup()->Grid()->Root());
    const MoCapCore::TimeRange times = take.TimeRange();
    const MoCapCore::FrameRange frames = take.FrameRange();
    ASSERT_FALSE(frames.IsEmpty());
    EXPECT_EQ(shown[QStringLiteral("Name")].toStdString(), take.Name());
    EXPECT_EQ(shown[QStringLiteral("Duration")].toStdString(),
              QString::asprintf("%3.2f secs", times.End - times.Start).toStdString());
    EXPECT_EQ(shown[QStringLiteral("Frames")].toInt(), frames.Length()) << "shown " << shown[QStringLiteral("Frames")].toStdString();
    EXPECT_GE(shown[QStringLiteral("Duration")].section(QLatin1Char(' '), 0, 0).toDouble(), kTakeSeconds);
    Shot(window, "take-properties");
}

// ---- the first run: record and save ----

void RecordAndSave(CMainFrame& window) {
    Workflow& flow = *gFlow;
    cAppCore& core = window.Core();
    ASSERT_TRUE(RunUntil([&] { return window.Project().Path() == flow.project.toStdString(); },
                         std::chrono::seconds(120)))
        << "the emulator's project opens once the cameras have settled: cameras " << core.CameraCount()
        << ", start-up complete " << core.IsStartupComplete() << ", pending " << window.IsStartupFilePending()
        << ", project " << window.Project().Path() << ", dialogs " << flow.asker->asked.size()
        << (flow.asker->asked.empty() ? std::string() : ": " + flow.asker->asked.front().content.toStdString());
    ASSERT_TRUE(RunUntil([&] { return window.MarkerCount(0) >= 10; }, std::chrono::seconds(60)))
        << "live markers: " << window.MarkerCount(0);
    // Camera 1 films video (MJPEG), for the video export.
    core.LockDeviceList();
    TrackerCamera* first = nullptr;
    for (int i = 0; i < core.CameraCount(); ++i) {
        TrackerCamera* camera = core.CameraAt(i);
        if (camera && camera->Device() && camera->Device()->CameraID() == 1) first = camera;
    }
    if (first) first->Device()->SetVideoType(CameraLibrary::kFrameMJPEG);
    core.UnlockDeviceList();
    ASSERT_NE(first, nullptr) << "a camera numbered 1";
    Shot(window, "live");

    CMFCTimelineToolsDialog& timeline = *window.Timeline();
    if (QDockWidget* dock = window.Pane(4021)) dock->show();  // the timeline
    ClickButton(timeline.Control(1121));  // Record
    ASSERT_EQ(core.TimeManager()->GetMode(), MoCapCore::TimeManager::kModeRecording);
    MoCapCore::Take* take = core.TakeManager()->CurrentTake();
    ASSERT_NE(take, nullptr);
    const auto recorded = [&] {
        // The frame worker adds the take's frames under this lock.
        cFrameProcessingScope frames(core);
        const MoCapCore::TimeRange times = take->TimeRange();
        return !times.IsEmpty() && times.End - times.Start >= kTakeSeconds;
    };
    ASSERT_TRUE(RunUntil(recorded, std::chrono::seconds(60))) << "5 s of the take";
    // The counter shows the recorded frame's time at the take's rate.
    const std::uint32_t ticks = window.TickCount();
    ASSERT_TRUE(RunUntil([&] { return window.TickCount() >= ticks + 2; }, std::chrono::seconds(30)));
    ExpectCounterAtTheTakesRate(timeline, *take);
    Shot(window, "recording");
    ClickButton(timeline.Control(1121));  // Record again: stop, save the take
    EXPECT_EQ(core.TimeManager()->GetMode(), MoCapCore::TimeManager::kModeLive);
    ExpectTakeProperties(window, *take);
    for (const std::string& text : Messages(*flow.asker)) ADD_FAILURE() << "shown: " << text;
    EXPECT_TRUE(take->HasMarkerData());
    EXPECT_TRUE(take->HasVideoData());
    const std::string takeFile = take->StoredFilePath().FullPath();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(takeFile))) << takeFile;
    EXPECT_EQ(takeFile.find('\\'), std::string::npos) << takeFile;
    flow.takeName = take->Name();
    flow.takeFrames = take->FrameRange().Length();
    EXPECT_GE(flow.takeFrames, 100) << "a take of 5 s at 100 frames a second";

    const QDateTime before = QFileInfo(flow.project).lastModified();
    ASSERT_TRUE(window.Router().Route(57603));  // Save
    for (const std::string& text : Messages(*flow.asker)) ADD_FAILURE() << "shown: " << text;
    EXPECT_TRUE(flow.files->shown.empty()) << "the project has its file: no dialog";
    EXPECT_GE(QFileInfo(flow.project).lastModified(), before);
    EXPECT_FALSE(window.Project().IsModified());
    Shot(window, "saved");
    ExpectTakeProperties(window, *take);
    EXPECT_TRUE(window.close());
}

// ---- the second run: open, play, label, export ----

// The fields of each row of the CSV file as python's csv module reads them.
std::vector<std::vector<std::string>> ReadCsv(const QString& path) {
    int status = 0;
    const std::string out = RunCommand(std::string(TARVEX_PYTHON) + " " + TestPath("TARVEX_CSV_READER") + " '" +
                                           path.toStdString() + "'",
                                       &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // line ends
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t end; (end = line.find('\x1f', start)) != std::string::npos; start = end + 1)
            fields.push_back(line.substr(start, end - start));
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

void Export(CMainFrame& window, MoCapCore::Take& take) {
    Workflow& flow = *gFlow;
    struct Answer {
        QString path;
        int format;
    };
    std::vector<Answer> answers;
    // Sampled at the take's own rate: one exported frame per recorded frame.
    const int rate = static_cast<int>(std::lround(1.0 / take.FramePeriod()));
    window.SetExportDialogRunner([&](CExportDialogBase& dialog) {
        if (answers.empty()) return 2;
        const Answer answer = answers.back();
        answers.clear();
        if (answer.format > 0) dialog.SelectFilterIndex(answer.format);
        if (auto* fps = dialog.findChild<QSpinBox*>(QStringLiteral("framesPerSecond"))) fps->setValue(rate);
        dialog.selectFile(answer.path);
        dialog.open();
        dialog.accept();
        return dialog.result() == QDialog::Accepted ? 1 : 2;
    });
    const auto exported = [&](const char* name, int format, int command) {
        const QString path = QDir(flow.exports).filePath(QLatin1String(name));
        answers.push_back({path, format});
        flow.asker->asked.clear();
        EXPECT_TRUE(window.Router().Route(command));
        for (const std::string& text : Messages(*flow.asker)) ADD_FAILURE() << name << ": " << text;
        EXPECT_TRUE(QFileInfo::exists(path)) << name;
        return path;
    };
    const int frames = flow.takeFrames;

    const auto csv = ReadCsv(exported("take.csv", CExportFileDialog::kCsv, 41914));
    int blocks = 0, withMarkers = 0;
    for (const auto& row : csv) {
        if (row.empty() || row[0] != "frame") continue;
        ++blocks;
        withMarkers += row.size() > 5;
    }
    EXPECT_EQ(blocks, frames) << "one block per frame of the take, at its rate";
    // A frame group that came too late under the sanitizers is a frame
    // without markers; the take's last frames may hold camera frames whose
    // markers had not come out yet when the recording stopped.
    EXPECT_GE(withMarkers, frames / 2) << "frames with markers";

    const QString c3d = exported("take.c3d", CExportFileDialog::kC3d, 41914);
    {
        QFile file(c3d);
        // The window's message gives no reason: a C3D file refuses a take of
        // too many markers (trajectories broken into fragments).
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << [&] {
            MoCapCore::MarkerList markers;
            take.GetScene()->GetMarkers(markers);
            int shortOnes = 0;
            for (MoCapCore::RealMarker* marker : markers)
                shortOnes += !marker->PositionChannel() || marker->PositionChannel()->KeyCount() < 10;
            return std::to_string(markers.size()) + " markers in the take, " + std::to_string(shortOnes) +
                   " of them with fewer than 10 keys; " + std::to_string(frames) + " frames";
        }();
        const QByteArray header = file.read(512);
        ASSERT_EQ(header.size(), 512);
        EXPECT_EQ(static_cast<unsigned char>(header[1]), 0x50) << "the C3D header's key";
        const auto word = [&](int index) {
            return static_cast<int>(static_cast<unsigned char>(header[2 * index])) |
                   (static_cast<int>(static_cast<unsigned char>(header[2 * index + 1])) << 8);
        };
        EXPECT_GT(word(1), 0) << "points";
        EXPECT_EQ(word(4) - word(3) + 1, frames) << "first and last frame";
    }

    const QString bvh = exported("take.bvh", CExportFileDialog::kBvh, 41914);
    {
        int status = 0;
        const std::string out = RunCommand(std::string(TARVEX_NODE) + " '" + TestPath("TARVEX_BVH_READER") + "' '" +
                                               bvh.toStdString() + "' 2>&1",
                                           &status);
        EXPECT_EQ(status, 0) << out;
        int bones = 0, readFrames = -1;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            if (kind == "bone") ++bones;
            if (kind == "frames") in >> readFrames;
        }
        EXPECT_GE(bones, 15) << "the skeleton's joints";
        EXPECT_EQ(readFrames, frames);
    }

    // The document is of FBX 6.1, older than assimp's reader takes: its
    // tokenizer and parser read the whole of it up to the version check.
    const QString fbx = exported("take.fbx", CExportFileDialog::kFbx, 41914);
    {
        const QString unquoted = QDir(flow.exports).filePath(QStringLiteral("take-unquoted.fbx"));
        WriteFile(unquoted.toStdString(), FbxWithUnquotedSectionKeys(ReadFile(fbx.toStdString())));
        const std::string out = RunCommand(std::string(TARVEX_ASSIMP) + " info '" + unquoted.toStdString() + "' 2>&1");
        EXPECT_NE(out.find("old format version"), std::string::npos) << out;
        EXPECT_EQ(out.find("FBX-Parser"), std::string::npos) << out;
        EXPECT_EQ(out.find("FBX-Tokenize"), std::string::npos) << out;
        EXPECT_NE(ReadFile(fbx.toStdString()).find("OpticalMarker"), std::string::npos) << "the take's markers";
    }

    // Camera 1's MJPEG video: a file per camera that recorded video.
    const QString video = exported("take.avi", 0, 42111);
    {
        const std::string probe = RunCommand(std::string(TARVEX_FFPROBE) +
                                             " -v error -count_frames -select_streams v:0 -show_entries "
                                             "stream=codec_name,nb_frames,nb_read_frames -of default=noprint_wrappers=1 '" +
                                             video.toStdString() + "'");
        EXPECT_NE(probe.find("codec_name=mjpeg"), std::string::npos) << probe;
        const std::size_t listed = probe.find("nb_frames="), read = probe.find("nb_read_frames=");
        ASSERT_NE(listed, std::string::npos) << probe;
        ASSERT_NE(read, std::string::npos) << probe;
        // Every frame the file lists decodes; the camera's video of the take
        // (frames a loaded machine dropped are missing) fills seconds of it.
        EXPECT_EQ(std::atoi(probe.c_str() + read + 15), std::atoi(probe.c_str() + listed + 10)) << probe;
        EXPECT_GE(std::atoi(probe.c_str() + read + 15), 50) << probe;
    }
    window.SetExportDialogRunner({});
    Shot(window, "exported");
}

// The camera views show the take's frame while it is paused: each camera's
// frame is the one recorded (the same from tick to tick, where the live
// cameras' frames move on), with a lit spot where the scene put each marker
// at that frame, and dark where it put none.
void ExpectCameraViewsShowTheTake(CMainFrame& window) {
    cAppCore& core = window.Core();
    CCubeView* view = nullptr;
    for (CCubeView* shown : window.findChildren<CCubeView*>())
        if (shown->isVisible()) view = shown;
    ASSERT_NE(view, nullptr) << "the camera views are shown";
    const TarvexEmulator::EmulatorScene demo = TarvexEmulator::MakeDemoEmulatorScene();
    const auto frameIDs = [&] {
        std::vector<int> ids;
        for (const SyntheticScene::SyntheticCamera& sceneCamera : demo.scene->Cameras()) {
            TrackerCamera* camera = core.CameraBySerial(sceneCamera.Serial());
            CameraLibrary::Frame* frame = camera ? camera->AcquireLatestFrame() : nullptr;
            ids.push_back(frame ? frame->FrameID() : -1);
            if (frame) frame->Release();
        }
        return ids;
    };
    const std::uint32_t ticks = window.TickCount();
    ASSERT_TRUE(RunUntil([&] { return window.TickCount() >= ticks + 3; }, std::chrono::seconds(30)));
    const std::vector<int> ids = frameIDs();
    const std::uint32_t later = window.TickCount();
    ASSERT_TRUE(RunUntil([&] { return window.TickCount() >= later + 3; }, std::chrono::seconds(30)));
    EXPECT_EQ(frameIDs(), ids) << "the paused take's frames stay";
    view->update();
    QCoreApplication::processEvents();
    const QImage picture = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(picture.save(gFlow->shots.filePath(QStringLiteral("workflow-playing-camera-views.png"))));
    const double ratio = view->devicePixelRatioF();
    // A spot is drawn when it shows above the views' black: the views shrink
    // the cameras' 832 pixels to a few hundred, which spreads a spot of a few
    // pixels into grey, well below the brightness of the spot the camera saw.
    const auto lit = [&](QPoint at) {
        int count = 0;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const QPoint p = at + QPoint(dx, dy);
                if (!picture.rect().contains(p)) continue;
                const QRgb c = picture.pixel(p);
                count += std::max({qRed(c), qGreen(c), qBlue(c)}) > 40;
            }
        return count;
    };
    int spots = 0, shown = 0;
    for (std::size_t i = 0; i < demo.scene->Cameras().size(); ++i) {
        TrackerCamera* camera = core.CameraBySerial(demo.scene->Cameras()[i].Serial());
        ASSERT_NE(camera, nullptr);
        ASSERT_GT(ids[i], 0) << "camera " << i << " has the take's frame";
        for (const TarvexEmulator::Blob& spot : TarvexEmulator::SceneBlobs(*demo.scene, static_cast<int>(i), ids[i])) {
            ++spots;
            shown += lit(ViewTest::CameraImagePoint(core, *view, *camera, spot.x, spot.y) * ratio) > 0;
        }
        EXPECT_EQ(lit(ViewTest::CameraImagePoint(core, *view, *camera, 30, 30) * ratio), 0) << "camera " << i;
    }
    EXPECT_GT(spots, 100);
    EXPECT_GE(shown, spots * 9 / 10) << shown << " of " << spots << " spots of the recorded frames drawn";
}

using Keys = std::map<int, std::tuple<float, float, float>>;

Keys KeysOf(const MoCapCore::INode* node) {
    Keys keys;
    const auto* marker = dynamic_cast<const MoCapCore::RealMarker*>(node);
    if (!marker) return keys;
    for (const auto& key : marker->PositionChannel()->Keys()) keys[key.frame] = {key.value.x, key.value.y, key.value.z};
    return keys;
}

// An unlabelled marker of the take labelled as one of the rigid body's
// markers through the markers view: its row right-clicked, "Label Marker" and the
// label chosen. The label's marker keeps its own keys and takes the
// unlabelled marker's where it had none; the unlabelled marker goes.
void LabelThroughTheMarkersView(CMainFrame& window, MoCapCore::Take& take) {
    CProjectPanel* panel = ClickTakeRow(window, take);
    ASSERT_NE(panel, nullptr);
    // Recorded live, the take holds numbered markers only; trajectorized
    // again through the take's menu (its data overwritten), the rigid body's
    // markers carry the body's labels.
    {
        CZelReportControl& report = *panel->Report();
        const QPoint at = report.visualRect(report.Model().IndexOf(panel->TakeRecord(take.ID()))).center();
        gFlow->asker->asked.clear();
        gFlow->asker->answers.push_back({MessageBoxResult::kYes});
        MenuChooser chooser({QStringLiteral("Trajectorize All Takes")});
        QTest::mouseClick(report.viewport(), Qt::RightButton, {}, at);
        ASSERT_TRUE(chooser.Chosen()) << "offered: " << chooser.Seen().join(QStringLiteral(", ")).toStdString();
        QCoreApplication::processEvents();
        const std::vector<std::string> shown = Messages(*gFlow->asker);
        ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? std::string() : shown.back());
        EXPECT_NE(shown[0].find("already"), std::string::npos) << shown[0];
        Shot(window, "trajectorized");
    }
    CProjectPropGroup& group = *panel->PropGroup();
    const int page = group.PageNames().indexOf(QStringLiteral("Marker Data"));
    ASSERT_GE(page, 0) << group.PageNames().join(QStringLiteral(", ")).toStdString();
    QTabBar* tabs = group.Tabs()->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
    QCoreApplication::processEvents();

    ASSERT_GT(take.RigidBodyCount(), 0);
    cTrackable* body = take.RigidBody(0);
    ASSERT_NE(body, nullptr);
    MoCapCore::Scene& scene = *take.GetScene();
    // The first of the body's markers that trajectorizing labelled.
    int number = 1;
    while (number <= body->TemplateCount() &&
           !scene.FindNode(MoCapCore::Label("", "", MoCapCore::kLegacyKindRigidBody, body->ID(), number).ID()))
        ++number;
    const MoCapCore::UID labelID =
        MoCapCore::Label("", "", MoCapCore::kLegacyKindRigidBody, body->ID(), number).ID();
    CZelReportControl* unlabelled = group.Report2();
    CProjectMarkerRecord* row = nullptr;
    const CZelReportRecord& rows = unlabelled->Model().Root();
    for (int i = 0; i < rows.ChildCount() && !row; ++i) {
        auto* record = dynamic_cast<CProjectMarkerRecord*>(rows.Child(i));
        if (record && KeysOf(scene.FindNode(record->ID())).size() > 0) row = record;
    }
    ASSERT_NE(row, nullptr) << "an unlabelled marker is listed";
    const MoCapCore::UID looseID = row->ID();
    Keys expected = KeysOf(scene.FindNode(labelID));
    for (const auto& [frame, value] : KeysOf(scene.FindNode(looseID))) expected.emplace(frame, value);

    ASSERT_NE(scene.FindNode(labelID), nullptr) << "a marker of the body is trajectorized";
    const QModelIndex index = unlabelled->Model().IndexOf(row);
    unlabelled->scrollTo(index);
    const QPoint at = unlabelled->visualRect(index).center();
    QTest::mouseClick(unlabelled->viewport(), Qt::LeftButton, {}, at);
    const QString label =
        QStringLiteral("%1-Marker %2").arg(QString::fromStdString(body->Settings().Name())).arg(number);
    MenuChooser chooser({QStringLiteral("Label Marker"), label});
    QTest::mouseClick(unlabelled->viewport(), Qt::RightButton, {}, at);
    ASSERT_TRUE(chooser.Chosen()) << "offered: " << chooser.Seen().join(QStringLiteral(", ")).toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(scene.FindNode(looseID), nullptr) << "the unlabelled marker is merged";
    EXPECT_EQ(KeysOf(scene.FindNode(labelID)), expected) << "the label's marker holds both markers' keys";
    Shot(window, "labelled");
}

void OpenPlayLabelExport(CMainFrame& window) {
    Workflow& flow = *gFlow;
    cAppCore& core = window.Core();
    ASSERT_TRUE(RunUntil([&] { return core.IsStartupComplete(); }, std::chrono::seconds(120)));
    flow.asker->asked.clear();
    flow.files->openAnswers.push_back({flow.project});
    ASSERT_TRUE(window.Router().Route(57601));  // Open
    for (const std::string& text : Messages(*flow.asker)) ADD_FAILURE() << "shown: " << text;
    ASSERT_EQ(window.Project().Path(), flow.project.toStdString());
    MoCapCore::TakeManager& takes = *core.TakeManager();
    MoCapCore::Take* take = takes.FindTakeByName(flow.takeName);
    ASSERT_NE(take, nullptr) << "the recorded take is in the project";
    ASSERT_TRUE(takes.SetCurrentTakeByID(take->ID()));
    take = takes.CurrentTake();
    EXPECT_EQ(take->FrameRange().Length(), flow.takeFrames);
    EXPECT_TRUE(take->HasMarkerData());
    Shot(window, "opened");

    // Played in the edit layout (its button beside the menus), with the
    // camera views in the second dockable viewport (the View menu): the
    // clock runs through the take.
    QToolButton* editLayout = nullptr;
    for (QToolButton* button : window.findChild<QWidget*>(QStringLiteral("layoutButtons"))->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("Edit")) editLayout = button;
    ClickButton(editLayout);
    QAction* viewport2 = window.CommandAction(32792);
    ASSERT_NE(viewport2, nullptr);
    viewport2->trigger();
    QCoreApplication::processEvents();
    // Widened by its separator, as a user widens it to see the cameras' spots.
    QDockWidget* cameraViews = window.Pane(4015);
    ASSERT_NE(cameraViews, nullptr);
    ASSERT_TRUE(cameraViews->isVisible());
    window.resizeDocks({cameraViews}, {700}, Qt::Horizontal);
    QCoreApplication::processEvents();
    CMFCTimelineToolsDialog& timeline = *window.Timeline();
    ClickButton(timeline.Control(1105));  // Play
    MoCapCore::TimeManager& time = *core.TimeManager();
    const int start = time.CurrentFrame();
    EXPECT_TRUE(RunUntil([&] { return time.CurrentFrame() > start + 50; }, std::chrono::seconds(60)))
        << "frame " << time.CurrentFrame();
    ClickButton(timeline.Control(1105));  // Pause
    ASSERT_TRUE(RunUntil([&] { return time.GetMode() == MoCapCore::TimeManager::kModePaused; }, std::chrono::seconds(10)));

    // The 3D view draws the take's markers of the frame shown.
    core.DisplaySettings().Background3DColor = 0x402010;  // 0x00BBGGRR
    core.DisplaySettings().FogEffect = 0;
    auto* view = window.findChild<CDXViewWnd*>(QStringLiteral("Perspective View"));
    ASSERT_NE(view, nullptr);
    const std::uint32_t ticks = window.TickCount();
    ASSERT_TRUE(RunUntil([&] { return window.TickCount() >= ticks + 4; }, std::chrono::seconds(30)));
    // The view may still be framing the take (it moves to it when the clock
    // stops): pictures are taken until one shows the frame's markers.
    MoCapCore::MarkerList markers;
    take->GetScene()->GetMarkers(markers);
    // Under load some recorded frames came too late for their markers: the
    // user steps on to a frame that has them.
    const auto keyedAt = [&](int frame) {
        int keyed = 0;
        for (MoCapCore::RealMarker* marker : markers)
            keyed += marker->PositionChannel() && marker->PositionChannel()->HasKeyAt(frame);
        return keyed;
    };
    for (int step = 0; step < 200 && keyedAt(time.CurrentFrame()) < 10; ++step) {
        const int before = time.CurrentFrame();
        ClickButton(timeline.Control(1106));  // Step forward
        ASSERT_TRUE(RunUntil([&] { return time.CurrentFrame() != before; }, std::chrono::seconds(10)));
    }
    const int shown = time.CurrentFrame();
    QImage picture;
    int inView = 0, drawn = 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
        picture = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        inView = drawn = 0;
        for (MoCapCore::RealMarker* marker : markers) {
            const MoCapCore::Vector3fChannel* channel = marker->PositionChannel();
            if (!channel || !channel->HasKeyAt(shown)) continue;
            bool exact = false;
            const MoCapCore::Vector3<float> p = channel->ValueAtFrame(shown, exact);
            const std::optional<bool> near = DrawnNear(picture, view->Camera(), Eigen::Vector3f(p.x, p.y, p.z), 3);
            inView += near.has_value();
            drawn += near.value_or(false);
        }
        if (inView >= 10 && drawn >= inView * 3 / 4) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    EXPECT_TRUE(picture.save(flow.shots.filePath(QStringLiteral("workflow-playing-3d-view.png"))));
    std::string diag;
    {
        int keyed = 0;
        for (MoCapCore::RealMarker* marker : markers) {
            const MoCapCore::Vector3fChannel* channel = marker->PositionChannel();
            if (!channel || !channel->HasKeyAt(shown)) continue;
            if (keyed++ > 2) continue;
            bool exact = false;
            const MoCapCore::Vector3<float> p = channel->ValueAtFrame(shown, exact);
            float pixel[2] = {-1, -1};
            const float point[3] = {p.x, p.y, p.z};
            const bool on = view->Camera().WorldToScreen(pixel, point);
            diag += " [" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + " -> " +
                    std::to_string(on) + " " + std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "]";
        }
        diag += " keyed " + std::to_string(keyed) + " of " + std::to_string(markers.size()) + " viewport " +
                std::to_string(view->Camera().ViewportWidth) + "x" + std::to_string(view->Camera().ViewportHeight) +
                " picture " + std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + " now frame " +
                std::to_string(time.CurrentFrame());
    }
    EXPECT_GE(inView, 10) << "the take's markers of frame " << shown << " lie in the view" << diag;
    EXPECT_GE(drawn, inView * 3 / 4) << drawn << " of " << inView << " markers in view are drawn";
    ExpectCameraViewsShowTheTake(window);
    Shot(window, "played");
    LabelThroughTheMarkersView(window, *take);

    Export(window, *take);
    flow.asker->answers.push_back({MessageBoxResult::kNo});  // the labelling is not kept
    EXPECT_TRUE(window.close());
}

TEST(CaptureWorkflowEndToEnd, RecordSaveOpenPlayLabelAndExportThroughTheWindow) {
    Workflow flow;
    flow.project = QDir(QString::fromStdString(kEnvironment.Path())).filePath(QStringLiteral("demo.qpj"));
    QDir().mkpath(TestOutputDir() + QStringLiteral("/mainframe"));
    // The exported files stay beside the pictures, to be looked at.
    flow.exports = TestOutputDir() + QStringLiteral("/mainframe/workflow-exports");
    QDir(flow.exports).removeRecursively();
    QDir().mkpath(flow.exports);
    flow.shots = QDir(TestOutputDir() + QStringLiteral("/mainframe"));
    gFlow = &flow;

    UseTestPorts();
    const std::string subnet = TestSubnet(13);
    EmulatorProcess emulator({TestPath("TARVEX_DEVICE_EMULATOR"), "--scene", subnet, "--rate", "100", "--project",
                              flow.project.toStdString()});
    ASSERT_TRUE(emulator.Started());
    ASSERT_EQ(emulator.ReadLine(std::chrono::seconds(60)), "ready");
    ::setenv("TARVEX_NETWORK_ADAPTERS", ("emulator=" + subnet + ".10/255.255.255.0").c_str(), 1);
    QSettings profile(QDir(QString::fromStdString(kEnvironment.Path())).filePath(QStringLiteral("workflow.ini")),
                      ZelProfile::Format());

    // The first window's close would end the application (its quit request
    // waits among the posted events, and ends the next menu's event loop at
    // once); here the program is started twice in one process.
    const bool quitOnClose = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    for (int run = 0; run < 2 && !::testing::Test::HasFatalFailure(); ++run) {
        SCOPED_TRACE(run == 0 ? "record and save" : "open, play, label and export");
        ScriptedAsker asker;
        ScriptedFileDialogs files;
        flow.asker = &asker;
        flow.files = &files;
        CStartupSeams seams;
        seams.asker = &asker;
        seams.profile = &profile;
        seams.fileDialogs = &files;
        seams.onShown = run == 0 ? RecordAndSave : OpenPlayLabelExport;
        seams.runLoop = false;
        QStringList arguments{QStringLiteral("tarvex")};
        if (run == 0) arguments << flow.project;
        EXPECT_EQ(RunTarvex(*qApp, arguments, seams), 0);
    }
    QApplication::setQuitOnLastWindowClosed(quitOnClose);
    gFlow = nullptr;
    EXPECT_TRUE(emulator.Stop());
    ::setenv("TARVEX_NETWORK_ADAPTERS", "none", 1);
}

}  // namespace
