// The camera, calibration and firmware file commands on cameras the core
// makes itself, with the file dialogs scripted.

#include "ui/mainframe/CMainFrameMenus.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/cAppCore.h"
#include "camera/Camera.h"
#include "camera/Frame.h"
#include "camera/FrameObject.h"
#include "mocapcore/FilePath.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/mainframe/EndToEndSupport.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Drives the main frame's file commands by their command numbers and checks the files, cameras and
// dialogs that result. The fixture builds a window per test, replaces the file chooser with a
// queue of scripted answers and records the requests, while the window's asker records the message
// dialogs. A test therefore queues its answer first, routes the command, and then reads the
// requests, the asked dialogs and the disk. The last test takes the script away and reads the
// program's own dialogs through a timer. The environment is built at first use and shared by the
// tests, so what they leave in its folder or in the process outlives the single test.
TarvexTest::MainFrameTestEnvironment& Environment() {
    static TarvexTest::MainFrameTestEnvironment environment;
    return environment;
}

using Request = CMainFrameMenus::FileRequest;

// A scripted answer to the user's side: the asker answers OK.
class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The commands move the working folder of the whole process, so it is noted before the
        // window exists and put back in TearDown.
        previousDirectory = QDir::currentPath();
        fixture = std::make_unique<TarvexTest::WindowFixture>(Environment().Path());
        // The run counter gives each test its own folder (files-1, files-2 and so on). The numbers
        // start again with every process, so a folder left by an earlier run is removed before the
        // new one is made.
        folder = QDir(QString::fromStdString(Environment().Path())).filePath(QStringLiteral("files-%1").arg(++sRun));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // The script captures this fixture, which is sound because TearDown destroys the window
        // before the members it uses go. When the queue is empty the answer is an empty list,
        // which the commands take as Cancel.
        Menus().SetFileChooser([this](const Request& request) {
            requests.push_back(request);
            QStringList answer;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            return answer;
        });
    }
    void TearDown() override {
        fixture.reset();
        QDir::setCurrent(previousDirectory);
    }
    cAppCore& Core() { return fixture->window->Core(); }
    CMainFrameMenus& Menus() { return fixture->window->Menus(); }
    // True means that the command was handled, not that it did something: a command whose dialog
    // was cancelled returns true as well. The effects have to be checked separately.
    bool Route(int id) { return fixture->window->Router().Route(id); }
    QString PathOf(const QString& name) const { return QDir(folder).filePath(name); }
    // The commands for a single camera act on the kept context menu target, so this must run
    // before they are routed. The target carries the camera's ID, not a pointer to it.
    void Keep(TrackerCamera& camera) {
        CContextMenuTarget target;
        target.cameraID = camera.Device()->UID();
        Menus().KeepContextMenu(target);
    }
    std::vector<QString> Messages() const {
        std::vector<QString> texts;
        for (const CZelTaskDialogConfig& config : fixture->asker.asked) texts.push_back(config.content);
        return texts;
    }

    // Declared first: frames the cameras still hold outlive them.
    std::vector<std::unique_ptr<CameraLibrary::Frame>> frames;
    std::unique_ptr<TarvexTest::WindowFixture> fixture;
    QString folder;
    QString previousDirectory;
    // One entry is the complete answer to one dialog, used from the front; an entry with several
    // paths is a multiple selection. An entry that no dialog uses up would answer the next one in
    // the same test.
    std::deque<QStringList> answers;
    std::vector<Request> requests;
    static inline int sRun = 0;
};

TEST_F(FileCommands, CalibrationSavedAndLoadedBack) {
    TrackerCamera* camera = Core().CreateVirtualCamera(12, 8101);
    ASSERT_NE(camera, nullptr);
    // Moves the camera off its starting place, so that the comparison after loading cannot be met
    // by a position of all zeros.
    camera->TranslateBy(0.5, 0.25, -1.0);
    const CameraCalibration saved = camera->Calibration();

    // The answer has no extension, yet the file expected below is system.cal: the command adds the
    // extension itself.
    answers.push_back({PathOf(QStringLiteral("system"))});
    ASSERT_TRUE(Route(37801));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].proposed.startsWith(QStringLiteral("CalibrationResult ")));
    EXPECT_TRUE(requests[0].proposed.endsWith(QStringLiteral(".cal")));
    EXPECT_EQ(requests[0].filter, QStringLiteral("Calibration Result (*.cal)"));
    ASSERT_TRUE(QFile::exists(PathOf(QStringLiteral("system.cal"))));
    EXPECT_TRUE(fixture->asker.asked.empty());

    // Saving over it asks first; Cancel keeps the file as it was.
    const QByteArray before = [&] {
        QFile f(PathOf(QStringLiteral("system.cal")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The camera moves between the two saves, so a file overwritten in spite of the Cancel would
    // differ from the bytes read before.
    camera->TranslateBy(1.0, 0, 0);
    answers.push_back({PathOf(QStringLiteral("system.cal"))});
    // 2 is the scripted reply for Cancel. It must be queued before the command is routed, because
    // the question is asked during that call.
    fixture->asker.answers.push_back({2});
    ASSERT_TRUE(Route(37801));
    ASSERT_EQ(fixture->asker.asked.size(), 1u);
    EXPECT_EQ(fixture->asker.asked[0].mainInstruction, QStringLiteral("Do you want to overwrite?"));
    QFile same(PathOf(QStringLiteral("system.cal")));
    ASSERT_TRUE(same.open(QIODevice::ReadOnly));
    EXPECT_EQ(same.readAll(), before);

    // Loading it puts the camera back.
    answers.push_back({PathOf(QStringLiteral("system.cal"))});
    // The camera still stands one unit off in x from the second move, so the load has to change it
    // for the comparisons to hold.
    ASSERT_TRUE(Route(36798));
    // The one dialog is the earlier overwrite question; the count has not grown, so the load
    // raised none.
    EXPECT_EQ(fixture->asker.asked.size(), 1u);
    const CameraCalibration loaded = camera->Calibration();
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(loaded.position[i], saved.position[i]) << i;
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(loaded.orientation[i], saved.orientation[i]) << i;
    EXPECT_NE(saved.position[0], 0.0f);
    // The canonical path has symbolic links resolved, as the process's working folder has, so the
    // two agree even if the test folder is reached through a link.
    EXPECT_EQ(QDir::currentPath(), QDir(folder).canonicalPath());
}

// The load's failure dialog is shown with the frame-processing lock free, so
// that frames go on being processed while it is open.
class LockWatchingAsker : public TarvexTest::ScriptedAsker {
public:
    // Destroying a thread that is still joinable ends the program, so the threads left over are
    // joined here, for instance after a failed assertion has ended the test early.
    ~LockWatchingAsker() override {
        for (std::thread& thread : takers) thread.join();
    }
    // While the dialog is open another thread (frame processing) tries to
    // take the lock; a lock held over the dialog keeps it waiting until the
    // dialog is gone (the thread is joined later).
    int AskTaskDialog(const CZelTaskDialogConfig& config, QWidget* parent, bool* verification) override {
        // The promise is shared with the thread because the wait below can give up first; the
        // thread then still has a live promise to fulfil after this call has returned.
        auto taken = std::make_shared<std::promise<void>>();
        std::future<void> done = taken->get_future();
        takers.emplace_back([this, taken] {
            core->LockFrameProcessing();
            core->UnlockFrameProcessing();
            taken->set_value();
        });
        // Records true if the other thread got the lock within ten seconds. A lock held by the
        // caller gives false after that time rather than a test that hangs.
        lockFree.push_back(done.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
        return ScriptedAsker::AskTaskDialog(config, parent, verification);
    }
    // Has to be set before the first dialog. It can't be given at construction, as the asker must
    // exist before the window that owns the core.
    cAppCore* core = nullptr;
    std::vector<bool> lockFree;
    std::vector<std::thread> takers;
};

// The core's calibration result (raised by the ground-plane dialog with its
// text) offers the save at once, the text in the proposed name; the text is
// the raiser's and may go as soon as the notification returns.
TEST_F(FileCommands, ACalibrationResultNotificationOffersItsSave) {
    std::string label = "Ground Plane";
    answers.push_back({PathOf(QStringLiteral("grounded"))});
    // Goes through the listener interface, which is how the core reaches the window.
    cAppCoreListener& listener = *fixture->window;
    listener.OnCalibrationResult(label.data());
    // Overwrites the text in place once the notification has returned. Code that had kept the
    // pointer for later would propose a name made of x's.
    label.assign(label.size(), 'x');
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].proposed.startsWith(QStringLiteral("Calibration Ground Plane "))) << requests[0].proposed.toStdString();
    EXPECT_TRUE(requests[0].proposed.endsWith(QStringLiteral(".cal")));
    EXPECT_TRUE(QFile::exists(PathOf(QStringLiteral("grounded.cal"))));
}

TEST_F(FileCommands, FailedCalibrationLoadReportsWithoutHoldingTheLock) {
    LockWatchingAsker asker;
    // The window from SetUp goes before a second one is built on the same folder, this time with
    // the watching asker in its seams. The new window has no scripted chooser, and needs none
    // because the path is passed directly.
    fixture.reset();
    fixture = std::make_unique<TarvexTest::WindowFixture>(Environment().Path(),
                                                          [&](CMainFrameSeams& seams) { seams.asker = &asker; });
    asker.core = &Core();
    // The folder exists and the file in it doesn't, so the load fails while the change of working
    // folder can still succeed.
    QDir().mkpath(PathOf(QStringLiteral("elsewhere")));
    Menus().LoadCalibrationFromPath(PathOf(QStringLiteral("elsewhere/missing.cal")));
    ASSERT_EQ(asker.asked.size(), 1u);
    EXPECT_EQ(asker.asked[0].content, QStringLiteral("Failed to load calibration file: ") +
                                          PathOf(QStringLiteral("elsewhere/missing.cal")));
    EXPECT_EQ(asker.asked[0].mainInstruction, QStringLiteral("Unable to load calibration"));
    ASSERT_EQ(asker.lockFree.size(), 1u);
    EXPECT_TRUE(asker.lockFree[0]);
    // The working folder still moves to the file's folder.
    EXPECT_EQ(QDir::currentPath(), QDir(PathOf(QStringLiteral("elsewhere"))).canonicalPath());
    // The threads use the core, so they are joined before the window is destroyed. Clearing the
    // list keeps the asker's destructor from joining them again, which would throw.
    for (std::thread& thread : asker.takers) thread.join();
    asker.takers.clear();
    // The window holds a pointer to the local asker and must go before it; TearDown would come too
    // late, after the asker's scope has ended.
    fixture.reset();
}

TEST_F(FileCommands, FirmwareIsFlashedOnlyFromASramFileAndCompletionFollowsTheUpload) {
    TrackerCamera* camera = Core().CreateVirtualCamera(11, 8102);
    ASSERT_NE(camera, nullptr);
    Keep(*camera);
    QFile image(PathOf(QStringLiteral("good.sram")));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    // 64 bytes are enough for the file to be taken as firmware, whereas the three bytes of the
    // other file are refused as invalid.
    image.write(QByteArray(64, '\x5A'));
    image.close();
    QFile tiny(PathOf(QStringLiteral("tiny.SRAM")));
    ASSERT_TRUE(tiny.open(QIODevice::WriteOnly));
    tiny.write("abc");
    tiny.close();

    // The rows follow the order of the checks. The .bak file doesn't exist either, but its
    // extension is reported, so the name is checked before the disk. The upper-case .SRAM gets as
    // far as the content check, so case does not matter in the extension.
    const struct {
        QString name;
        QString message;
        QString caption;
    } cases[] = {
        {QStringLiteral("firmware.sram.bak"), QStringLiteral("Filename must have an extension of '.sram'"),
         QStringLiteral("Error")},
        {QStringLiteral("missing.sram"), QStringLiteral("Unable to locate firmware file: %1").arg(PathOf("missing.sram")),
         QStringLiteral("Flash Firmware")},
        {QStringLiteral("tiny.SRAM"), QStringLiteral("Invalid firmware file: %1").arg(PathOf("tiny.SRAM")),
         QStringLiteral("Flash Firmware")},
        {QStringLiteral("good.sram"), QStringLiteral("Device firmware flash complete"), QStringLiteral("Flash Firmware")},
    };
    for (const auto& c : cases) {
        // Emptied in each round, so that a count of one means exactly one dialog for this file.
        fixture->asker.asked.clear();
        answers.push_back({PathOf(c.name)});
        ASSERT_TRUE(Route(42000));
        ASSERT_EQ(fixture->asker.asked.size(), 1u) << c.name.toStdString();
        EXPECT_EQ(fixture->asker.asked[0].content, c.message);
        EXPECT_EQ(fixture->asker.asked[0].windowTitle, c.caption);
    }
    EXPECT_EQ(requests.back().filter, QStringLiteral("Device Firmware (*.sram)"));

    // A camera that takes no firmware: its failure, never "complete".
    TrackerCamera* usb = Core().CreateVirtualCamera(12, 8103);
    ASSERT_NE(usb, nullptr);
    // The kept target now names the second camera. The file is the one just flashed with success,
    // so the failure comes from the camera.
    Keep(*usb);
    fixture->asker.asked.clear();
    answers.push_back({PathOf(QStringLiteral("good.sram"))});
    ASSERT_TRUE(Route(42000));
    ASSERT_EQ(fixture->asker.asked.size(), 1u);
    EXPECT_EQ(fixture->asker.asked[0].content, QStringLiteral("Unable to upload firmware file: %1").arg(PathOf("good.sram")));

    // Cancel: nothing.
    fixture->asker.asked.clear();
    ASSERT_TRUE(Route(42000));
    EXPECT_TRUE(fixture->asker.asked.empty());
}

// Characters that could form a path or are not allowed in file names become underscores, one for
// one, as do leading dots. In "../../etc/passwd" the two leading dots and the first slash give
// "___", the inner dots stay because no separator is left beside them, and the other slashes
// become "_". An empty name is replaced by "Camera".
TEST(SafeFileName, DeviceNamesCannotLeaveTheFolder) {
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {
        {"Halden #12345", "Halden #12345"}, {"../../etc/passwd", "___.._etc_passwd"}, {"a/b\\c:d", "a_b_c_d"},
        {"..", "__"},                       {"", "Camera"},                           {"cam\n1|2*?", "cam_1_2__"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMainFrameMenus::SafeFileName(QString::fromLatin1(c.name)), QString::fromLatin1(c.safe)) << c.name;
}

TEST_F(FileCommands, RecordAllCamerasStartsAndStopsEveryCamera) {
    TrackerCamera* first = Core().CreateVirtualCamera(12, 8104);
    TrackerCamera* second = Core().CreateVirtualCamera(12, 8105);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The folder browser cancelled: nothing starts.
    ASSERT_TRUE(Route(37785));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, QStringLiteral("Record all cameras to folder:"));
    EXPECT_FALSE(first->IsRecordingToFile());
    answers.push_back({folder});
    // The command is a toggle: this call starts the recordings, and the same command below stops
    // them.
    ASSERT_TRUE(Route(37785));
    EXPECT_TRUE(first->IsRecordingToFile());
    EXPECT_TRUE(second->IsRecordingToFile());
    ASSERT_TRUE(Route(37785));
    EXPECT_FALSE(first->IsRecordingToFile());
    EXPECT_FALSE(second->IsRecordingToFile());
    // Three calls made two requests, the cancelled one and the start; the stop opened no folder
    // browser.
    EXPECT_EQ(requests.size(), 2u);

    // One camera's recording: its command stops it without a dialog. (The
    // command finds its camera through the core, as the test does.)
    TrackerCamera* target = Core().CameraByID(first->Device()->UID());
    ASSERT_NE(target, nullptr);
    Keep(*target);
    answers.push_back({PathOf(QStringLiteral("one.cam"))});
    ASSERT_TRUE(Route(37783));
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[2].proposed.endsWith(QStringLiteral(".CAM")));
    EXPECT_TRUE(target->IsRecordingToFile());
    ASSERT_TRUE(Route(37783));
    EXPECT_FALSE(target->IsRecordingToFile());
    // Still three, so stopping the single camera's recording asked for no file.
    EXPECT_EQ(requests.size(), 3u);
}

TEST_F(FileCommands, AddCameraFromFileAsksForCameraFilesAndAddsNone) {
    // Camera recordings are not cameras in this system: the chosen files
    // change nothing.
    std::ofstream(PathOf(QStringLiteral("a.cam")).toStdString()) << "recording";
    // One answer with two paths, as from a multiple selection. Only a.cam exists on the disk; the
    // command must stay quiet about both.
    answers.push_back({PathOf(QStringLiteral("a.cam")), PathOf(QStringLiteral("b.cam"))});
    ASSERT_TRUE(Route(37781));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, Request::kOpenMany);
    EXPECT_EQ(requests[0].filter, QStringLiteral("Camera Files (*.cam)"));
    EXPECT_EQ(Core().CameraCount(), 0);
    EXPECT_TRUE(fixture->asker.asked.empty());
}

TEST_F(FileCommands, ViewImageOfAnObjectModeCameraReadsBackAsDiscs) {
    TrackerCamera* camera = Core().CreateVirtualCamera(12, 8106);
    ASSERT_NE(camera, nullptr);
    CameraLibrary::Camera& device = *camera->Device();
    const int width = static_cast<std::uint16_t>(device.Width());
    const int height = static_cast<std::uint16_t>(device.Height());
    // The pixels read back later reach x = 80 and y = 40, so the picture must be larger than that.
    ASSERT_GT(width, 100);
    ASSERT_GT(height, 100);
    Keep(*camera);

    // No frame yet: the failure.
    answers.push_back({PathOf(QStringLiteral("none.bmp"))});
    ASSERT_TRUE(Route(37811));
    EXPECT_EQ(Messages(), std::vector<QString>{QStringLiteral("Unable to save bitmap.")});

    // A grayscale frame whose picture is not of the device window's size.
    frames.push_back(std::make_unique<CameraLibrary::Frame>());
    CameraLibrary::Frame* grey = frames.back().get();
    grey->SetFrameType(1);
    grey->AllocateImage(16, true);
    grey->AddRef();
    grey->AddRef();  // the test's own reference: the frame is not pooled
    camera->ProcessFrame(grey);
    fixture->asker.asked.clear();
    answers.push_back({PathOf(QStringLiteral("wrong.bmp"))});
    ASSERT_TRUE(Route(37811));
    EXPECT_EQ(Messages(), std::vector<QString>{QStringLiteral("Unable to save bitmap.")});
    // The refusal must come before the file is created, or leave none behind.
    EXPECT_FALSE(QFile::exists(PathOf(QStringLiteral("wrong.bmp"))));

    // Object mode: black, with a white disc at each object (once the
    // camera's start-up settings are through).
    ASSERT_TRUE(TarvexTest::Eventually([&] { return device.IsCommandQueueEmpty(); }));
    device.SetVideoType(2);
    // The new video type goes through the command queue too, so it is read back only after the
    // queue has emptied again.
    ASSERT_TRUE(TarvexTest::Eventually([&] { return device.IsCommandQueueEmpty(); }));
    ASSERT_EQ(device.VideoType(), 2);
    frames.push_back(std::make_unique<CameraLibrary::Frame>());
    CameraLibrary::Frame* objects = frames.back().get();
    objects->SetFrameType(2);
    objects->SetObjectCount(1);
    // The third value is the area of a disc of radius 10 around (60, 40). The point (65, 44) is
    // about 6.4 pixels from the centre and so white, while (80, 40) is 20 away and stays black.
    objects->Object(0)->SetCentroid(60.0f, 40.0f, 3.14159f * 10 * 10, 1);
    objects->AddRef();
    objects->AddRef();
    camera->ProcessFrame(objects);
    fixture->asker.asked.clear();
    answers.push_back({PathOf(QStringLiteral("objects"))});
    ASSERT_TRUE(Route(37811));
    EXPECT_TRUE(fixture->asker.asked.empty());
    const QString path = PathOf(QStringLiteral("objects.bmp"));
    ASSERT_TRUE(QFile::exists(path));

    // Debian's interpreter, which has python3-pil; spawned as the end-to-end
    // tests spawn their programs (see EmulatorProcess).
    TarvexTest::EmulatorProcess pillow(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
         "print(im.format, im.mode, im.size[0], im.size[1], im.getpixel((60, 40)), "
         "im.getpixel((65, 44)), im.getpixel((0, 0)), im.getpixel((80, 40)))",
         path.toStdString()});
    ASSERT_TRUE(pillow.Started());
    // The bitmap is decoded by an independent library, so its header is checked along with four
    // pixels. Its size is that of the device window, although the frame brought objects and no
    // picture.
    EXPECT_EQ(QString::fromStdString(pillow.ReadLine(std::chrono::seconds(30))),
              QStringLiteral("BMP RGB %1 %2 (255, 255, 255) (255, 255, 255) (0, 0, 0) (0, 0, 0)").arg(width).arg(height));
}

// The program's own save and open dialogs (no script) start in the data
// folder, the proposed name in it: the folder of the project or calibration
// last opened or saved, else the default data folder under the documents
// folder (made when missing). Each dialog is read as it shows and cancelled.
TEST_F(FileCommands, DialogsProposeTheirNamesInTheDataFolder) {
    // An empty chooser takes the script away, so the commands open real file dialogs.
    Menus().SetFileChooser({});
    struct Shown {
        QString folder, selected;
    };
    std::vector<Shown> shown;
    QTimer watcher;
    // A modal dialog blocks the command in an event loop of its own, where this timer still fires.
    // Each tick looks for a visible file dialog, notes what it shows and rejects it, which lets
    // the command return. A dialog not yet visible is left to a later tick.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        const QStringList selected = dialog->selectedFiles();
        shown.push_back({dialog->directory().absolutePath(), selected.isEmpty() ? QString() : selected.first()});
        dialog->reject();
    });
    watcher.start(20);
    const QString documents =
        QDir(QString::fromStdString(Environment().Path())).filePath(QStringLiteral("Documents/Kalvior"));
    // Removed so that the rows without a data folder begin with the default folder missing, and
    // the program has to make it.
    QDir(documents).removeRecursively();
    const struct {
        const char* what;
        std::function<void()> open;
        QString nameStart;
        bool currentFolderSet;
    } rows[] = {
        {"calibration result", [&] { Route(37801); }, QStringLiteral("CalibrationResult "), true},
        {"calibration load", [&] { Route(36798); }, QStringLiteral("Calibration Result.cal"), true},
        {"wanding timeline", [&] { fixture->window->OnCalibrationTimelineReady(); }, QStringLiteral("WandingTimeline "),
         true},
        {"wanding timeline, no data folder yet", [&] { fixture->window->OnCalibrationTimelineReady(); },
         QStringLiteral("WandingTimeline "), false},
        {"calibration result, no data folder yet", [&] { Route(37801); }, QStringLiteral("CalibrationResult "), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Set anew for each row, as the opened dialogs depend on it: the first three rows expect
        // the test's folder, the last two the default one.
        MoCapCore::SetCurrentDataFolder(row.currentFolderSet ? folder.toStdString() : std::string());
        const QString expected = row.currentFolderSet ? folder : documents;
        shown.clear();
        row.open();
        // Guards the element access below: no dialog, or more than one, ends the test here.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].folder, QDir(expected).absolutePath());
        const QFileInfo selected(shown[0].selected);
        EXPECT_EQ(selected.absolutePath(), QDir(expected).absolutePath());
        EXPECT_TRUE(selected.fileName().startsWith(row.nameStart)) << selected.fileName().toStdString();
    }
    // The data folder is state of the process and not of the window, so it is cleared for the
    // tests that follow.
    MoCapCore::SetCurrentDataFolder(std::string());
    EXPECT_TRUE(fixture->asker.asked.empty());
}

}  // namespace
