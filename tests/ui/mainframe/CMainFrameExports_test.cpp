// The main window's export commands end to end: scripted file and export
// dialogs, the real writers, files in a temporary folder.

#include "ui/mainframe/CMainFrame.h"

#include "app/takes/Project.h"
#include "app/takes/cTimeline.h"
#include "camera/FrameData.h"
#include "camera/JPEGQuantTables.h"
#include "core/cLockScope.h"
#include "core/cSerializer.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "reconstruction/cTrackable.h"
#include "reconstruction/cTrackableEngine.h"
#include "skeleton/CSkeleton.h"
#include "tests/support/CameraPackets.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "tests/ui/mainframe/ScriptedFileDialogs.h"
#include "tools/device_emulator/FramePackets.h"
#include "ui/dialogs/CExportFileDialog.h"
#include "ui/dialogs/CExportSkeletonDialog.h"
#include "ui/dialogs/CExportVideoDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>

namespace {

// Each test queues the answers its dialogs will get, fires a command by its id or calls the window
// directly, then checks the dialogs shown, the messages asked and the files on disk. Plain save
// dialogs are answered from the fixture's files member, export dialogs by the runner installed in
// SetUp. Answers must be queued before the command runs, since it takes them as it goes. What a
// writer produced is checked by reading the bytes back or by loading the file into a second
// window. The environment is shared by the whole file, so each test works in a numbered folder of
// its own.
TarvexTest::MainFrameTestEnvironment& Environment() {
    static TarvexTest::MainFrameTestEnvironment environment;
    return environment;
}

// Binary mode keeps the bytes as they lie on disk, which the fixed offsets into the AVI header
// rely on. A file that cannot be opened also reads as an empty string, so a test that expects an
// empty file has to check first that it exists.
std::string ReadAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stored form of a recorded MJPEG frame of a 640 x 480 USB camera.
std::unique_ptr<CameraLibrary::FrameData> MJPEGRecord(int serial, int frameID,
                                                      const std::vector<unsigned char>& packet) {
    // The reader gets this stream straight after the last write, so the order and width of the
    // writes are the record's layout. A field added, dropped or widened here shifts everything
    // behind it.
    Core::cSerializer stream(64);
    stream.WriteByte(CameraLibrary::FrameData::kFormatVersion);
    stream.WriteByte(0);
    stream.WriteBool(false);  // no hardware time stamp
    stream.WriteInt(frameID);
    stream.WriteBool(false);  // not corrupt
    stream.WriteShort(6);     // MJPEG
    stream.WriteShort(12);    // revision
    stream.WriteDouble(0.0);
    stream.WriteInt(serial);
    stream.WriteInt(2);
    // The length goes ahead of the bytes, and both come from the same vector, so they cannot
    // disagree.
    stream.WriteInt(static_cast<int>(packet.size()));
    stream.WriteBytes(packet.data(), static_cast<int>(packet.size()));
    stream.WriteShort(0);  // objects
    stream.WriteShort(0);  // camera id
    stream.WriteInt(0);    // segments
    return CameraLibrary::FrameData::ReadCompressedInto(stream, 6);
}

// A record of a camera that sends 2-D objects, not video.
std::unique_ptr<CameraLibrary::FrameData> ObjectRecord(int serial) {
    auto record = std::make_unique<CameraLibrary::FrameData>();
    record->SetCameraSerial(serial);
    record->SetCameraRevision(12);
    // Bytes after the first three are zero by aggregate initialisation. The tests need only that
    // the record holds object data, not what the object is.
    const unsigned char objects[CameraLibrary::FrameData::kCompressedObjectBytes] = {1, 2, 3};
    record->SetObjects(objects, 1, 3);
    return record;
}

// What a scripted export dialog answers: the path typed and the file type
// chosen (0 keeps the one the dialog opened on); an empty path cancels.
struct DialogAnswer {
    QString path;
    // Values above 0 go to SelectFilterIndex as they are, so tests pass the dialogs' own constants
    // such as kCsv or kFbxActor.
    int filterIndex = 0;
};

// What an export dialog showed when it opened.
struct DialogShown {
    QString title;
    // The bare name without its folder, empty if the dialog opened with nothing selected.
    QString fileName;
    QStringList filters;
};

// Gives each test a new window, an empty folder as current directory and dialogs that answer from
// queues. The dialog classes remember choices in static state and the current directory belongs to
// the process, so SetUp puts both into a known state and TearDown restores the directory.
class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        // The first test gets exports-1, the next exports-2. Anything already lying under that
        // name is removed before the folder is made, so a check that the folder is empty sees only
        // what the test itself wrote.
        folder = QDir(QString::fromStdString(Environment().Path())).filePath(QStringLiteral("exports-%1").arg(++sRun));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // Must be read before setCurrent below, or TearDown would have nothing to go back to.
        previousDirectory = QDir::currentPath();
        QDir::setCurrent(folder);
        // These three choices outlive a dialog and a window. Without the reset a test would start
        // from what the one before it left, for instance the divisor of 2 set by the video test.
        CExportFileDialog::SetLastExportFormat(CExportFileDialog::kCsv);
        CExportSkeletonDialog::SetLastSkeletonExportType(CExportSkeletonDialog::kSkeletonFile);
        CExportVideoDialog::SetFrameRateDivisor(1);
        fixture = std::make_unique<TarvexTest::WindowFixture>(
            Environment().Path(), [this](CMainFrameSeams& seams) { seams.fileDialogs = &files; });
        // Takes the place of running an export dialog: 1 stands for accepted, 2 for cancelled.
        // What the dialog proposes is recorded before any answer is looked at, so cancelled
        // dialogs are counted in shown too.
        fixture->window->SetExportDialogRunner([this](CExportDialogBase& dialog) {
            const QStringList selected = dialog.selectedFiles();
            shown.push_back({dialog.windowTitle(), selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName(),
                             dialog.nameFilters()});
            // A dialog no test planned for is cancelled rather than left waiting for a user; it
            // still shows up in shown.
            if (answers.empty()) return 2;
            const DialogAnswer answer = answers.front();
            answers.pop_front();
            if (answer.path.isEmpty()) return 2;
            // The type is chosen before the path is entered, and both before accept, so that
            // accept works on the complete answer.
            if (answer.filterIndex > 0) dialog.SelectFilterIndex(answer.filterIndex);
            dialog.selectFile(answer.path);
            // QDialog::open returns at once, unlike exec, which would block here until someone
            // closed the dialog.
            dialog.open();
            dialog.accept();
            // accept may refuse and leave the dialog open. The result then is not Accepted, the
            // dialog is closed with reject, and the caller is told of a cancel.
            const bool accepted = dialog.result() == QDialog::Accepted;
            if (!accepted) dialog.reject();
            return accepted ? 1 : 2;
        });
    }
    void TearDown() override {
        // The window goes first, while its folder is still the current directory and the scripted
        // dialogs it points to still exist.
        fixture.reset();
        QDir::setCurrent(previousDirectory);
    }

    cAppCore& Core() { return fixture->window->Core(); }
    bool Route(int id) { return fixture->window->Router().Route(id); }
    QString PathOf(const QString& name) const { return QDir(folder).filePath(name); }
    // The texts in the order they were asked, overwrite questions as well as errors. The list
    // grows over the whole test; a test that loops over cases clears asker.asked itself.
    std::vector<QString> Messages() const {
        std::vector<QString> texts;
        for (const CZelTaskDialogConfig& config : fixture->asker.asked) texts.push_back(config.content);
        return texts;
    }
    QString LastCaption() const {
        return fixture->asker.asked.empty() ? QString() : fixture->asker.asked.back().windowTitle;
    }

    // A take of frames 0 .. frames - 1 at 100 frames per second, made current;
    // its timeline frames hold a 2-D object record of camera 103.
    MoCapCore::Take* AddTake(const std::string& name, int frames) {
        MoCapCore::Take* take = Core().TakeManager()->CreateTake(name, true);
        auto* timeline = new cTimeline();
        cTimelineTrack* track = timeline->AddTrack();
        track->SetFrameRate(100.0);
        for (int f = 0; f < frames; ++f) {
            auto frame = std::make_unique<cTimelineFrame>(1);
            // Times start at one second: frame 0 lies at 1.00, frame 9 at 1.09.
            frame->SetTime(1.0 + f / 100.0);
            frame->AddRecord(ObjectRecord(103));
            track->AddFrame(std::move(frame));
        }
        // The timeline is handed over only once it is filled, so nothing else can read it half
        // built. That is why no frame-processing lock is taken here, unlike in AddVideoTake.
        take->SetTimeline(timeline);
        return take;
    }
    // A marker "Toe" keyed at every frame of the take, moving along x.
    static void AddMarker(MoCapCore::Take& take, int frames) {
        auto* marker = new MoCapCore::RealMarker(MoCapCore::UID(0x5151, 1), true);
        // A failed ASSERT leaves only this helper, which has to return void for it; the calling
        // test runs on without the marker.
        ASSERT_TRUE(take.GetScene()->AddNode(marker));
        marker->SetName("Toe");
        // At 0.01 per frame, the last of 12 frames puts the marker at x = 0.11; y and z stay
        // fixed.
        for (int f = 0; f < frames; ++f) marker->SetPositionKey(f, MoCapCore::Vector3<float>(0.01f * f, 0.5f, 0.25f));
    }
    // A take whose camera 101 recorded MJPEG video, 12 frames at 100 fps.
    MoCapCore::Take* AddVideoTake(const std::string& name) {
        MoCapCore::Take* take = Core().TakeManager()->CreateTake(name, false);
        // The take's own timeline, which the frame worker reads: its track is
        // added under the frame-processing lock, as the program adds tracks.
        Core::cLockScope frameLock(Core().FrameProcessingLock());
        cTimeline* timeline = take->Timeline();
        std::vector<unsigned char> image(640 * 480);
        // A pattern that differs from row to row: 640 leaves 138 when divided by 251, so row 0
        // starts with 0 and row 1 with 138.
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i % 251);
        const std::vector<unsigned char> scan =
            TarvexEmulator::MJPEGScanData(image, 640, 480, CameraLibrary::JPEGQuantTableHigh());
        cTimelineTrack* track = timeline->AddTrack();
        track->SetFrameRate(100.0);
        for (int f = 0; f < 12; ++f) {
            auto frame = std::make_unique<cTimelineFrame>(1);
            frame->SetTime(f / 100.0);
            // All frames share the one encoded image; the frame number f, passed to both the
            // record and its packet, is what tells them apart.
            frame->AddRecord(MJPEGRecord(101, f, TarvexTest::MakeUsbPacket(1, 0x86, static_cast<std::uint32_t>(f), scan)));
            track->AddFrame(std::move(frame));
        }
        return take;
    }
    SkeletonSolver::CSkeleton* AddSkeleton(int id, const char* name, bool selected) {
        auto* skeleton = new SkeletonSolver::CSkeleton(id);
        skeleton->CreateBones(36, 1.7f);
        skeleton->SetName(name);
        skeleton->selected = selected;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this helper returns
        // the skeleton.
        EXPECT_TRUE(Core().AddSkeleton(skeleton));
        return skeleton;
    }

    // Declared before fixture and so destroyed after it, since the window keeps a pointer to this
    // object through its seams.
    TarvexTest::ScriptedFileDialogs files;
    std::unique_ptr<TarvexTest::WindowFixture> fixture;
    std::deque<DialogAnswer> answers;
    std::vector<DialogShown> shown;
    QString folder;
    QString previousDirectory;
    // One counter for this class and those derived from it, so the parameterised tests do not
    // reuse a folder number either.
    static inline int sRun = 0;
};

// ---- refusals before any dialog ----

struct RefusalCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char* name;
    int command;
    bool addTake;  // a current take with 2-D camera data only
    const char* message;
    const char* caption;
};

// Exports is already a Test, so only the parameter interface is added; deriving from TestWithParam
// would bring in a second Test base.
class ExportRefusals : public Exports, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ExportRefusals, ShowTheMessageAndOpenNoDialog) {
    const RefusalCase& c = GetParam();
    // Present in every case, so that the skeleton command is refused because nothing is selected,
    // not because there is no skeleton.
    AddSkeleton(7, "Unselected", false);
    if (c.addTake) {
        MoCapCore::Take* take = AddTake("Raw", 5);
        // Shows that the take does hold camera data, so the refusals are about its kind and not
        // about an empty take.
        ASSERT_TRUE(take->HasCameraData());
    }
    // A dialog that opened against expectation would be given this usable path and accepted, and
    // so be noticed in shown and perhaps in the folder as well.
    answers.push_back({PathOf(QStringLiteral("never")), 0});
    ASSERT_TRUE(Route(c.command));
    ASSERT_EQ(Messages(), std::vector<QString>{QString::fromLatin1(c.message)});
    EXPECT_EQ(LastCaption(), QString::fromLatin1(c.caption));
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(QDir(folder).isEmpty());
}

// The name function makes a failure read as SkeletonsNoneSelected instead of a bare index.
INSTANTIATE_TEST_SUITE_P(
    Commands, ExportRefusals,
    ::testing::Values(
        RefusalCase{"SkeletonsNoneSelected", 42036, false, "Please select skeletons to export.", "Export Skeletons"},
        RefusalCase{"VideoTakeWithoutVideo", 42111, true, "Take does not contain scene video.", "Export Video"},
        RefusalCase{"TrackingOnlyCameraData", 41914, true, "Take needs to be trajectorized first.",
                    "Export Tracking Data"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Both commands count as handled, since Route returns true, yet they stay silent. A message
// appears only when there is a take that does not fit.
TEST_F(Exports, TakeCommandsWithoutACurrentTakeDoNothing) {
    ASSERT_TRUE(Route(42111));
    ASSERT_TRUE(Route(41914));
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(shown.empty());
}

// ---- the plain save flow: take, rigid bodies, wanding timeline ----

TEST_F(Exports, TakeFileGetsItsExtensionOnceAndReadsBack) {
    MoCapCore::Take* take = AddTake("Walk", 10);
    AddMarker(*take, 10);
    struct Row {
        QString typed;
        QString written;
    };
    // A bare name gets the extension added; CAPS.TAK already has it in another case and is kept as
    // typed.
    for (const Row& row : {Row{PathOf(QStringLiteral("plain")), PathOf(QStringLiteral("plain.tak"))},
                           Row{PathOf(QStringLiteral("CAPS.TAK")), PathOf(QStringLiteral("CAPS.TAK"))}}) {
        SCOPED_TRACE(row.typed.toStdString());
        files.saveAnswers.push_back({row.typed, 0});
        ASSERT_TRUE(Route(41908));
        EXPECT_TRUE(QFileInfo(row.written).isFile());
        // An extension added twice would show here as plain.tak.tak or CAPS.TAK.tak.
        EXPECT_FALSE(QFileInfo::exists(row.written + QStringLiteral(".tak")));
    }
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(files.shown.size(), 2u);
    EXPECT_EQ(files.shown[0].filter, QStringLiteral("Take Files (*.tak)|*.tak|"));
    // The proposed name holds the current time, so only its form can be checked. Hour and minute
    // are parted by a dot, as a colon is not allowed in Windows file names.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Take \\d{4}-\\d\\d-\\d\\d \\d+\\.\\d\\d[ap]m\\.tak$"))
                    .match(files.shown[0].fileName)
                    .hasMatch())
        << files.shown[0].fileName.toStdString();

    // The written take opens in another window with its marker.
    TarvexTest::WindowFixture other(Environment().Path());
    ASSERT_EQ(other.window->Project().ImportTakeFile(PathOf(QStringLiteral("plain.tak")).toStdString().c_str()), 0);
    // Looks through the takes of every session, since the test does not know which one the import
    // went to. Takes without markers add nothing.
    int withMarkers = 0;
    for (MoCapCore::Session* session : other.window->Core().TakeManager()->Sessions())
        for (MoCapCore::Take* loaded : session->Takes()) withMarkers += loaded->HasMarkerData() ? 1 : 0;
    EXPECT_EQ(withMarkers, 1);
}

TEST_F(Exports, OverwriteQuestionGuardsAnExistingFile) {
    MoCapCore::Take* take = AddTake("Walk", 10);
    AddMarker(*take, 10);
    const QString path = PathOf(QStringLiteral("kept.tak"));
    {
        // The file object lives only in this block, so the contents are flushed and the file
        // closed before the command meets it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old contents");
    }
    // Cancel: the file stays as it was.
    files.saveAnswers.push_back({path, 0});
    // 2 is the answer for Cancel; the second half of the test gives 101, the button that saves
    // over the file.
    fixture->asker.answers.push_back({2});
    ASSERT_TRUE(Route(41908));
    ASSERT_EQ(fixture->asker.asked.size(), 1u);
    EXPECT_EQ(fixture->asker.asked[0].content, QStringLiteral("File Exists: ") + path);
    EXPECT_EQ(ReadAll(path), "old contents");

    // "Save File": the take replaces it.
    files.saveAnswers.push_back({path, 0});
    fixture->asker.answers.push_back({101});
    ASSERT_TRUE(Route(41908));
    // The first question is still in the list, so two in all means the second export asked exactly
    // once.
    EXPECT_EQ(fixture->asker.asked.size(), 2u);
    EXPECT_NE(ReadAll(path), "old contents");
}

TEST_F(Exports, PlainExportsReportTheirWritersFailure) {
    // No folder of that name: every writer fails.
    const QString missing = PathOf(QStringLiteral("no-such-folder/file"));
    struct Row {
        // A callable rather than a command id, because the wanding timeline is saved by a direct
        // call to the window and not through the router.
        std::function<void()> run;
        const char* message;
        const char* caption;
        const char* filter;
    };
    const Row rows[] = {
        {[this] { Route(41908); }, "Unable to export take file.", "Export Take", "Take Files (*.tak)|*.tak|"},
        {[this] { Route(41965); }, "Unable to save rigid bodies.", "Save Rigid Bodies",
         "Kalvior Rigid Bodies (*.tra)|*.tra|"},
        {[this] { fixture->window->OnCalibrationTimelineReady(); }, "Unable to save wanding timeline.",
         "Save Calibration Wanding Timeline", "Wanding Timeline (*.tim)|*.tim|"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // Both logs are emptied for each row, so the counts and the first entries below belong to
        // this row alone.
        fixture->asker.asked.clear();
        files.shown.clear();
        files.saveAnswers.push_back({missing, 0});
        row.run();
        ASSERT_EQ(files.shown.size(), 1u);
        EXPECT_EQ(files.shown[0].filter, QString::fromLatin1(row.filter));
        ASSERT_EQ(Messages(), std::vector<QString>{QString::fromLatin1(row.message)});
        EXPECT_EQ(LastCaption(), QString::fromLatin1(row.caption));
        EXPECT_EQ(fixture->asker.asked[0].mainIcon, CZelTaskDialogConfig::Icon::Error);
    }
}

TEST_F(Exports, WandingTimelineWithoutATimelineIsReported) {
    // The current take has no wanding timeline: nothing to save into a good path.
    files.saveAnswers.push_back({PathOf(QStringLiteral("wand")), 0});
    fixture->window->OnCalibrationTimelineReady();
    EXPECT_EQ(Messages(), std::vector<QString>{QStringLiteral("Unable to save wanding timeline.")});
    // The name the file would have had with its extension added. The failed save must not leave
    // even an empty file behind.
    EXPECT_FALSE(QFileInfo::exists(PathOf(QStringLiteral("wand.tim"))));
}

TEST_F(Exports, RigidBodiesWrittenAndLoadedBack) {
    TrackableFrameMarker markers[4] = {};
    // Three points span the plane z = 0 and the fourth stands 0.08 above it, so the markers form a
    // solid shape and not a flat or straight one.
    const float xyz[4][3] = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.06f, 0}, {0.02f, 0.03f, 0.08f}};
    for (int i = 0; i < 4; ++i) {
        markers[i].x = xyz[i][0];
        markers[i].y = xyz[i][1];
        markers[i].z = xyz[i][2];
        markers[i].size = 0.014f;
    }
    auto* body = new cTrackable(4, markers, false);
    body->SetID(3);
    // This is a copy; the new name reaches the body only through SetSettings.
    TrackableSettings settings = body->Settings();
    settings.SetName("Wand");
    body->SetSettings(settings);
    ASSERT_TRUE(Core().TrackableEngine()->AddTrackable(body, false));

    files.saveAnswers.push_back({PathOf(QStringLiteral("bodies")), 0});
    ASSERT_TRUE(Route(41965));
    EXPECT_TRUE(Messages().empty());
    // at throws if no dialog was shown, where an index would read past the end.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^RigidBodies .+\\.tra$")).match(files.shown.at(0).fileName).hasMatch());

    TarvexTest::WindowFixture other(Environment().Path());
    other.window->LoadRigidBodies(PathOf(QStringLiteral("bodies.tra")));
    EXPECT_TRUE(other.asker.asked.empty());
    cTrackableEngine& engine = *other.window->Core().TrackableEngine();
    ASSERT_EQ(engine.TrackableCount(), 1);
    EXPECT_EQ(engine.Trackable(0)->Settings().Name(), "Wand");
}

// ---- skeletons ----

TEST_F(Exports, SkeletonFileAndFbxActorOfTheSelectedSkeletons) {
    // The unselected skeleton is added first, so an export that simply took the first one would
    // propose Left and be caught.
    AddSkeleton(1, "Left", false);
    AddSkeleton(2, "Actor", true);

    // The skeleton file, named after the first selected skeleton.
    answers.push_back({PathOf(QStringLiteral("set")), CExportSkeletonDialog::kSkeletonFile});
    ASSERT_TRUE(Route(42036));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].fileName, QStringLiteral("Actor.skl"));
    EXPECT_EQ(shown[0].filters, QStringList({"Kalvior Skeletons (*.skl)", "FBX Actor (*.fbx)"}));
    EXPECT_TRUE(Messages().empty());
    {
        TarvexTest::WindowFixture other(Environment().Path());
        other.window->LoadSkeletons(PathOf(QStringLiteral("set.skl")));
        EXPECT_TRUE(other.asker.asked.empty());
        // One skeleton loaded back means that Left was not written along with the selected one.
        ASSERT_EQ(other.window->Core().SkeletonCount(), 1);
        EXPECT_STREQ(other.window->Core().SkeletonAt(0)->name, "Actor");
    }

    // The FBX actor; the next dialog proposes the type chosen last.
    answers.push_back({PathOf(QStringLiteral("actor")), CExportSkeletonDialog::kFbxActor});
    ASSERT_TRUE(Route(42036));
    ASSERT_EQ(shown.size(), 2u);
    // The text after the check is evaluated only when the check fails, and then there is at least
    // one message for at(0) to return.
    EXPECT_TRUE(Messages().empty()) << Messages().at(0).toStdString();
    const std::string fbx = ReadAll(PathOf(QStringLiteral("actor.fbx")));
    EXPECT_NE(fbx.find("FBXHeaderExtension"), std::string::npos);
    EXPECT_NE(fbx.find("Actor"), std::string::npos);
    // An empty answer cancels. This dialog is opened only to see which name and type it proposes.
    answers.push_back({});
    ASSERT_TRUE(Route(42036));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].fileName, QStringLiteral("Actor.fbx"));
}

TEST_F(Exports, SkeletonFileThatCannotBeWrittenIsReported) {
    AddSkeleton(2, "Actor", true);
    answers.push_back({PathOf(QStringLiteral("no-such-folder/set.skl")), CExportSkeletonDialog::kSkeletonFile});
    ASSERT_TRUE(Route(42036));
    EXPECT_EQ(Messages(), std::vector<QString>{QStringLiteral("Unable to open file")});
    EXPECT_EQ(LastCaption(), QStringLiteral("Export Skeletons"));
}

// ---- tracking data ----

TEST_F(Exports, TrackingDataInEveryFormatThroughTheWriters) {
    MoCapCore::Take* take = AddTake("Walk", 12);
    AddMarker(*take, 12);
    struct Row {
        int format;
        const char* typed;
        const char* written;
        const char* signature;  // text the file holds; empty: the file is empty
    };
    // The order matters at the end of the test: the BVH row must stay last, because the final
    // check expects the dialog to propose the format chosen last.
    const Row rows[] = {
        {CExportFileDialog::kCsv, "walk", "walk.csv", "Toe"},
        {CExportFileDialog::kC3d, "walk", "walk.c3d", "Toe"},
        {CExportFileDialog::kFbx, "walk.FBX", "walk.FBX", "FBXHeaderExtension"},
        // No skeleton to write the motion of: an empty file.
        {CExportFileDialog::kBvh, "walk", "walk.bvh", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        fixture->asker.asked.clear();
        shown.clear();
        answers.push_back({PathOf(QString::fromLatin1(row.typed)), row.format});
        ASSERT_TRUE(Route(41914));
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].filters,
                  QStringList({"CSV Format (*.csv)", "C3D Format (*.c3d)", "FBX Format (*.fbx)", "BVH Format (*.bvh)"}));
        // Reports each message as a failure of its own and goes on, so the log holds the writer's
        // words and the file is still checked.
        for (const QString& message : Messages()) ADD_FAILURE() << message.toStdString();
        const QString written = PathOf(QString::fromLatin1(row.written));
        ASSERT_TRUE(QFileInfo::exists(written));
        // An empty signature needs its own branch, since searching for an empty string succeeds in
        // any file and would prove nothing.
        if (*row.signature) {
            EXPECT_NE(ReadAll(written).find(row.signature), std::string::npos);
        } else {
            EXPECT_EQ(ReadAll(written), "");
        }
    }
    // The dialog proposes the take's name with the format chosen last.
    answers.push_back({});
    ASSERT_TRUE(Route(41914));
    EXPECT_EQ(shown.back().fileName, QString::fromStdString(take->Name()) + QStringLiteral(".bvh"));
}

TEST_F(Exports, CancelledDialogOrDeclinedOverwriteWritesNothing) {
    MoCapCore::Take* take = AddTake("Walk", 12);
    AddMarker(*take, 12);
    answers.push_back({});
    ASSERT_TRUE(Route(41914));
    // Has to come before the test puts its own walk.csv into the folder.
    EXPECT_TRUE(QDir(folder).isEmpty());

    const QString path = PathOf(QStringLiteral("walk.csv"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    answers.push_back({path, CExportFileDialog::kCsv});
    fixture->asker.answers.push_back({2});
    ASSERT_TRUE(Route(41914));
    EXPECT_EQ(Messages(), std::vector<QString>{QStringLiteral("File Exists: ") + path});
    EXPECT_EQ(ReadAll(path), "old");
}

// ---- video ----

TEST_F(Exports, VideoOfATakeAtTheRememberedFrameRate) {
    MoCapCore::Take* take = AddVideoTake("Video");
    ASSERT_TRUE(take->HasVideoData());
    // Set ahead of the export, as the dialog takes the remembered value: with a divisor of 2,
    // every second frame is written.
    CExportVideoDialog::SetFrameRateDivisor(2);
    answers.push_back({PathOf(QStringLiteral("scene")), 1});
    fixture->window->ExportVideo(take->ID());
    EXPECT_TRUE(Messages().empty()) << Messages().at(0).toStdString();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].filters, QStringList({"AVI Files (*.avi)"}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Take .+\\.avi$")).match(shown[0].fileName).hasMatch());
    const std::string avi = ReadAll(PathOf(QStringLiteral("scene.avi")));
    // Guards the fixed positions read below; substr throws when it starts beyond the end of the
    // string.
    ASSERT_GT(avi.size(), 64u);
    EXPECT_EQ(avi.substr(0, 4), "RIFF");
    EXPECT_EQ(avi.substr(8, 4), "AVI ");
    // Frames 0, 2, ... 10 of the 12: six video frames in the main header.
    const auto u32 = [&](std::size_t at) {
        // Puts four bytes together, lowest first. Going through unsigned char stops bytes from
        // 0x80 up from being sign-extended, and the top byte is made unsigned before the shift by
        // 24, which could overflow an int.
        return static_cast<unsigned char>(avi[at]) | static_cast<unsigned char>(avi[at + 1]) << 8 |
               static_cast<unsigned char>(avi[at + 2]) << 16 | static_cast<unsigned>(static_cast<unsigned char>(avi[at + 3])) << 24;
    };
    const std::size_t header = avi.find("avih");
    ASSERT_NE(header, std::string::npos);
    // Eight bytes skip the chunk's name and size. The frame count is the fifth 32-bit field of the
    // main header, hence 16 more.
    EXPECT_EQ(u32(header + 8 + 16), 6u);

    // A take id that no take has: nothing at all.
    fixture->window->ExportVideo(MoCapCore::UID(1, 2));
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(Messages().empty());
}

}  // namespace
