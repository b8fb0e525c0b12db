// The About box, its entrance to the super-user mode, and the debug console's
// terminal program, started on a camera's and on a device's console with a
// fake terminal that records its arguments.

#include "ui/mainframe/CAboutDlg.h"

#include "app/cameras/TrackerCamera.h"
#include "app/core/SuperUserMode.h"
#include "camera/Camera.h"
#include "camera/modules/cModuleConsole.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/mainframe/BuildInfo.h"
#include "ui/mainframe/CMainFrameMenus.h"
#include "ui/widgets/CMarkupStatic.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <QRegularExpression>

#include <gtest/gtest.h>
#include "tests/support/TestPaths.h"
#include "tests/support/FreePorts.h"

namespace {

// Drives the About box and the debug console commands through a main window without a user: a
// runner answers the code dialog and a shell script takes the terminal's place. One environment,
// built on first use, supplies the folder for the window fixture that each test makes afresh.
// Super-user mode is static state, so it is reset before the window is built and again after it is
// gone. The console tests add the script, a virtual camera and a kept menu target, then route
// commands by number and read the outcome from the console module, the recorded questions and the
// script's file.
TarvexTest::MainFrameTestEnvironment& Environment() {
    static TarvexTest::MainFrameTestEnvironment environment;
    return environment;
}

class AboutBox : public ::testing::Test {
protected:
    void SetUp() override {
        SuperUserMode::ResetForTesting();
        fixture = std::make_unique<TarvexTest::WindowFixture>(Environment().Path());
    }
    void TearDown() override {
        fixture.reset();
        SuperUserMode::ResetForTesting();
    }
    cAppCore& Core() { return fixture->window->Core(); }
    // An About box whose code dialog gets entry (or is cancelled for a null
    // entry); counts the code dialogs opened.
    std::unique_ptr<CAboutDlg> About(const QString& entry) {
        // Both lambdas capture the fixture, so the box must not outlive the test. The entry is
        // captured by value because the runner is called after this method has returned.
        auto about = std::make_unique<CAboutDlg>(Core(), [this] { ++refreshes; });
        about->SetCodeDialogRunner([this, entry](CAdminDlg& dialog) {
            ++codeDialogs;
            // Null and empty differ here: QString() cancels the dialog, while fromLatin1("") is
            // empty but not null and is entered as an empty code.
            if (entry.isNull()) {
                dialog.reject();
                return;
            }
            dialog.Edit().setText(entry);
            dialog.accept();
        });
        return about;
    }

    std::unique_ptr<TarvexTest::WindowFixture> fixture;
    // Counts across all boxes of one test, so the tests compare it with an earlier value.
    int codeDialogs = 0;
    int refreshes = 0;
};

TEST_F(AboutBox, OnlyTheTopLeftCornerOpensTheCodeDialog) {
    auto about = About(QString());
    // The corner runs from 0 to 40 inclusive on both axes: (40, 40) opens the dialog, while 41 or
    // -1 on one axis is enough to keep it shut.
    const struct {
        int x, y;
        bool opens;
    } clicks[] = {{0, 0, true}, {40, 40, true}, {41, 0, false}, {0, 41, false}, {-1, 5, false}, {20, 60, false}};
    for (const auto& click : clicks) {
        const int before = codeDialogs;
        about->OnLeftButtonDown(click.x, click.y);
        EXPECT_EQ(codeDialogs - before, click.opens ? 1 : 0) << click.x << "," << click.y;
    }
    EXPECT_FALSE(SuperUserMode::IsOn());
    EXPECT_EQ(about->result(), QDialog::Rejected);
}

TEST_F(AboutBox, AccessCodeIsComparedLowerCasedAndExactly) {
    // A trailing or leading blank, a prefix, a longer word and nothing at all: the entry is
    // neither trimmed nor matched in part.
    for (const char* wrong : {"vorq ", " vorq", "vor", "vorqq", ""}) {
        auto about = About(QString::fromLatin1(wrong));
        about->OnLeftButtonDown(10, 10);
        EXPECT_FALSE(SuperUserMode::IsOn()) << '"' << wrong << '"';
    }
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(CAboutDlg::BuildLine().endsWith(QStringLiteral(" Elevated")));

    auto about = About(QStringLiteral("VoRQ"));
    // Shown first, because the check for a hidden box below would otherwise hold without the box
    // having closed.
    about->show();
    about->OnLeftButtonDown(10, 10);
    EXPECT_TRUE(SuperUserMode::IsOn());
    EXPECT_EQ(refreshes, 1);
    // The About box closes by itself.
    EXPECT_EQ(about->result(), QDialog::Accepted);
    EXPECT_FALSE(about->isVisible());

    // Reopened: " Elevated", and the corner opens nothing any more.
    auto again = About(QStringLiteral("vorq"));
    EXPECT_EQ(again->BuildLabel().text(),
              QString::asprintf("Build #%d: %s Elevated", BuildInfo::Number(), BuildInfo::Date()));
    const int opened = codeDialogs;
    // The point lies inside the 0 to 40 square, so only the mode being on can keep the dialog from
    // opening.
    again->OnLeftButtonDown(5, 5);
    EXPECT_EQ(codeDialogs, opened);
}

TEST_F(AboutBox, AccessCodeIsASetting) {
    ASSERT_TRUE(SuperUserMode::SetAccessCode("Kelp"));
    EXPECT_FALSE(EnterSuperUserMode(QStringLiteral("vorq"), Core(), {}));
    EXPECT_FALSE(SuperUserMode::IsOn());
    // The stored code has a capital too, so "KELP" matches "Kelp" only if case is ignored on both
    // sides.
    EXPECT_TRUE(EnterSuperUserMode(QStringLiteral("KELP"), Core(), {}));
    EXPECT_TRUE(SuperUserMode::IsOn());
    // Back to the delivered code for the program's other tests.
    ASSERT_TRUE(SuperUserMode::SetAccessCode("vorq"));
}

TEST_F(AboutBox, ShowsVersionDevicesAndComponents) {
    const QString empty = CAboutDlg::InformationMarkup({}, {});
    // No camera: the "Connected Devices" block holds nothing.
    EXPECT_TRUE(empty.contains(QStringLiteral("HorizontalAlignment='Center'></TextBlock>")));
    EXPECT_TRUE(empty.contains(QStringLiteral("Trackd Streaming Module (v. 5.5)<LineBreak/>")));
    EXPECT_TRUE(empty.contains(QStringLiteral("Tarvex Application UI<LineBreak/>")));
    EXPECT_TRUE(empty.endsWith(QStringLiteral("</TextBlock></StackPanel></ScrollViewer></Border>")));

    // Names from devices are escaped before they enter the markup.
    const QString named = CAboutDlg::InformationMarkup({QStringLiteral("Cam <1> & 'A'")}, {QStringLiteral("Tool")});
    // Both spellings of the escaped apostrophe mean the same character, so either is accepted.
    EXPECT_TRUE(named.contains(QStringLiteral("Cam &lt;1&gt; &amp; &apos;A&apos;<LineBreak/>")) ||
                named.contains(QStringLiteral("Cam &lt;1&gt; &amp; &#39;A&#39;<LineBreak/>")))
        << named.toStdString();
    // Left raw, this part of the name would be read as a tag.
    EXPECT_FALSE(named.contains(QStringLiteral("<1>")));
    EXPECT_TRUE(named.contains(QStringLiteral("Tool<LineBreak/></TextBlock>")));

    auto about = About(QString());
    // This program's own version and the date of the commit built, as --version prints them.
    EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("versionLine"))->text(),
              QStringLiteral("Version %1 64-bit").arg(QLatin1String(BuildInfo::Version())));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(QLatin1String(BuildInfo::Version())).hasMatch());
    // The closing $ also rules out the " Elevated" suffix, since the mode is off in this test.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Build #\\d+: [A-Z][a-z]+ \\d{1,2}, 20\\d\\d$"))
                    .match(about->BuildLabel().text()).hasMatch())
        << about->BuildLabel().text().toStdString();
    EXPECT_FALSE(about->Information().ShowsPlainText());
    about->show();
    // Saving an image does not create missing folders.
    QDir().mkpath(TarvexTest::TestOutputDir());
    EXPECT_TRUE(about->grab().save(QDir(TarvexTest::TestOutputDir()).filePath(QStringLiteral("about-box.png"))));
}

TEST_F(AboutBox, AboutCommandShowsTheBox) {
    int shown = 0;
    // Replaces the modal run, which would wait for a user. The title is checked in here, while the
    // dialog is at hand.
    fixture->window->Menus().SetDialogRunner([&](QDialog& dialog) {
        ++shown;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Tarvex"));
        return 0;
    });
    ASSERT_TRUE(fixture->window->Router().Route(57664));
    EXPECT_EQ(shown, 1);
}

class DebugConsole : public AboutBox {
protected:
    void SetUp() override {
        AboutBox::SetUp();
        folder = QDir(QString::fromStdString(Environment().Path())).filePath(QStringLiteral("terminal"));
        QDir().mkpath(folder);
        record = QDir(folder).filePath(QStringLiteral("arguments.txt"));
        // The folder belongs to the shared environment and outlasts a test; a record left by an
        // earlier one would end the wait for the terminal too soon.
        QFile::remove(record);
        terminal = QDir(folder).filePath(QStringLiteral("fake-terminal"));
        QFile script(terminal);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Writes one argument per line into a side file and renames it at the end, so once the
        // record exists it is complete. arg() fills in every %1 with the same path and leaves the
        // shell's %s alone.
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.part'\n"
                                    "mv '%1.part' '%1'\n")
                         .arg(record)
                         .toUtf8());
        // Closed before it is run: the text must be on disk, and Linux refuses to execute a file
        // that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A console port range of this process's own: test programs running
        // side by side would otherwise all listen from the first port.
        CameraLibrary::cModuleConsole::SetNextPort(TarvexTest::FreeTcpPorts(2));
        camera = Core().CreateVirtualCamera(12, 9100);
        ASSERT_NE(camera, nullptr);
        // Stands for a right click on the camera: the routed console command acts on the target
        // kept here.
        CContextMenuTarget target;
        target.cameraID = camera->Device()->UID();
        fixture->window->Menus().KeepContextMenu(target);
    }
    void SetTerminal(const QString& program) {
        fixture->profile->setValue(QString::fromLatin1(kTerminalProgramSetting), program);
    }
    bool Route(int id) { return fixture->window->Router().Route(id); }

    QString folder, record, terminal;
    TrackerCamera* camera = nullptr;
};

TEST_F(DebugConsole, OpensTheConsoleAndStartsTheTerminalOnLoopback) {
    SetTerminal(terminal);
    // The command toggles: this call opens the console, and the same number closes it at the end.
    ASSERT_TRUE(Route(41941));
    CameraLibrary::cModuleConsole* console = camera->ConsoleModule();
    ASSERT_NE(console, nullptr);
    // The terminal is a process of its own, so its record appears some time after the command
    // returns.
    ASSERT_TRUE(TarvexTest::Eventually([&] { return QFile::exists(record); }));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing the whole file also shows that the address was the only argument, as another would
    // add a line.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("telnet://127.0.0.1:%1\n").arg(console->Port()));
    EXPECT_TRUE(fixture->asker.asked.empty());

    // The item again closes the console.
    ASSERT_TRUE(Route(41941));
    EXPECT_EQ(camera->ConsoleModule(), nullptr);
}

TEST_F(DebugConsole, ATerminalThatCannotStartLeavesTheConsoleOpen) {
    // One path that does not exist, and one bare name. A script of that name lies in the test's
    // folder, but a bare name is not looked for there.
    for (const QString& program : {QStringLiteral("/nonexistent/terminal"), QStringLiteral("fake-terminal")}) {
        SetTerminal(program);
        // Emptied so that the single question expected below belongs to this pass.
        fixture->asker.asked.clear();
        ASSERT_TRUE(Route(41941));
        ASSERT_NE(camera->ConsoleModule(), nullptr) << program.toStdString();
        ASSERT_EQ(fixture->asker.asked.size(), 1u) << program.toStdString();
        EXPECT_EQ(fixture->asker.asked[0].mainInstruction, QStringLiteral("Unable to spawn terminal program"));
        EXPECT_EQ(fixture->asker.asked[0].windowTitle, QStringLiteral("Camera Debug Console"));
        EXPECT_TRUE(fixture->asker.asked[0].expandedInformation.endsWith(
            QStringLiteral("127.0.0.1 port %1.").arg(camera->ConsoleModule()->Port())))
            << fixture->asker.asked[0].expandedInformation.toStdString();
        // Closes the console again; left open, it would be closed rather than opened by the first
        // command of the next pass.
        ASSERT_TRUE(Route(41941));
        EXPECT_EQ(camera->ConsoleModule(), nullptr);
    }
    // Shows that the bare name did not reach the script either.
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(DebugConsole, DeviceConsoleOpensOnLoopbackAndShowsItsPortInTheMenu) {
    ASSERT_TRUE(SuperUserMode::Enter("vorq"));
    SetTerminal(terminal);
    CameraConsoleHandle* handle = Core().CreateVirtualSyncDevice(23, 9200);
    ASSERT_NE(handle, nullptr);
    Core().AddDevice(handle, true);
    CameraLibrary::Camera& device = *handle->Device();
    CContextMenuTarget target;
    target.cameraID = device.UID();
    // Replaces the camera kept by the set-up, so the command below goes to the sync device.
    fixture->window->Menus().KeepContextMenu(target);
    struct Item {
        QString text;
        bool enabled = false, checked = false;
    };
    // Builds the menu afresh on each call, so the item reflects the console's state at that
    // moment. The values are copied out because the action is destroyed with the menu.
    const auto consoleItem = [&] {
        QMenu menu;
        fixture->window->Menus().AddSuperUserMenu(menu, device);
        auto* action = menu.findChild<QAction*>(QStringLiteral("command41990"));
        EXPECT_NE(action, nullptr);
        return action ? Item{action->text(), action->isEnabled(), action->isChecked()} : Item{};
    };
    const Item closed = consoleItem();
    EXPECT_EQ(closed.text, QStringLiteral("Camera Debug Console"));
    EXPECT_TRUE(closed.enabled);
    EXPECT_FALSE(closed.checked);

    ASSERT_TRUE(Route(41990));
    // Used here to fetch the console: it returns the module while the console is open and null
    // once the command has closed it.
    CameraLibrary::cModuleConsole* console = handle->CloseIfIdle();
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(TarvexTest::Eventually([&] { return QFile::exists(record); }));
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("telnet://127.0.0.1:%1\n").arg(console->Port()));
    const Item open = consoleItem();
    EXPECT_EQ(open.text, QStringLiteral("Camera Debug Console (Port: %1)").arg(console->Port()));
    EXPECT_TRUE(open.checked);

    // The item again closes it; a device that is gone does nothing.
    ASSERT_TRUE(Route(41990));
    EXPECT_EQ(handle->CloseIfIdle(), nullptr);
    EXPECT_EQ(consoleItem().text, QStringLiteral("Camera Debug Console"));
    // An identifier that belongs to no device: the command still counts as handled, but the real
    // device's console stays closed.
    target.cameraID = device.UID() + 1000;
    fixture->window->Menus().KeepContextMenu(target);
    ASSERT_TRUE(Route(41990));
    EXPECT_EQ(handle->CloseIfIdle(), nullptr);
}

}  // namespace
