// The image pane, FileExists and the small commands (tooltips switch,
// run-time script).

#include "ui/mainframe/cGraphic.h"

#include "camera/Bitmap.h"
#include "tests/camera/transport/EthernetTestSupport.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/mainframe/CMainFrameMenus.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Built at the first call and then shared by the tests below, which put their files and windows
// under its path.
TarvexTest::MainFrameTestEnvironment& Environment() {
    static TarvexTest::MainFrameTestEnvironment environment;
    return environment;
}

TEST(cGraphic, ImageFollowsTheSizeAtSixteenOrThirtyTwoBits) {
    cGraphic graphic;
    // The depth is set by hand before the first image is made, so the result does not depend on
    // the screen the test runs on.
    graphic.SetColourDepthForTesting(32);
    graphic.EnsureImage(120, 80);
    ASSERT_NE(graphic.Image(), nullptr);
    EXPECT_EQ(graphic.Image()->Width(), 120);
    EXPECT_EQ(graphic.Image()->BitsPerPixel(), 32);
    EXPECT_EQ(graphic.ImageAllocations(), 1);
    // The same size again: the image is kept.
    graphic.EnsureImage(120, 80);
    EXPECT_EQ(graphic.ImageAllocations(), 1);
    graphic.EnsureImage(64, 48);
    // The counter runs on over the life of the pane: one image for 120 by 80, none for the
    // repeated size, and a second for 64 by 48.
    EXPECT_EQ(graphic.ImageAllocations(), 2);
    EXPECT_EQ(graphic.Image()->Height(), 48);

    cGraphic sixteen;
    sixteen.SetColourDepthForTesting(16);
    sixteen.EnsureImage(10, 10);
    ASSERT_NE(sixteen.Image(), nullptr);
    EXPECT_EQ(sixteen.Image()->BitsPerPixel(), 16);

    cGraphic other;
    // A depth other than 16 or 32 yields no image at all, so painting has to cope with a null
    // pointer.
    other.SetColourDepthForTesting(24);
    other.EnsureImage(10, 10);
    EXPECT_EQ(other.Image(), nullptr);
    other.resize(30, 30);
    other.grab();  // paints nothing, and does not fail
}

TEST(cGraphic, ResizingThePaneRemakesTheImage) {
    cGraphic graphic;
    graphic.SetColourDepthForTesting(32);
    graphic.resize(90, 70);
    graphic.show();
    // Grabbing makes the pane paint itself, and the pixel checked below shows that a fresh image
    // comes out black.
    const QImage shown = graphic.grab().toImage();
    ASSERT_NE(graphic.Image(), nullptr);
    EXPECT_EQ(graphic.Image()->Width(), 90);
    EXPECT_EQ(graphic.Image()->Height(), 70);
    EXPECT_EQ(shown.pixelColor(10, 10), QColor(Qt::black));
    graphic.resize(50, 40);
    // Checked straight after the resize, without grabbing or processing events, so the image must
    // be remade by the resize itself and not by a later paint.
    EXPECT_EQ(graphic.Image()->Width(), 50);
}

TEST(FileExists, FilesFoldersAndPatterns) {
    const QString folder = QDir(QString::fromStdString(Environment().Path())).filePath(QStringLiteral("exists"));
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("take.tak")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Wildcards are tried in the last part of the path, where one matching entry is enough. A
    // pattern without a match, a pattern in a missing folder and an empty path must all give false
    // without an error.
    const struct {
        QString path;
        bool exists;
    } cases[] = {
        {QDir(folder).filePath(QStringLiteral("take.tak")), true},  {folder, true},
        {QDir(folder).filePath(QStringLiteral("*.tak")), true},     {QDir(folder).filePath(QStringLiteral("t?ke.*")), true},
        {QDir(folder).filePath(QStringLiteral("*.cal")), false},    {QDir(folder).filePath(QStringLiteral("none")), false},
        {QStringLiteral("/no/such/folder/*.tak"), false},           {QString(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(FileExists(c.path), c.exists) << c.path.toStdString();
}

// Gives each test a main window of its own and sends commands through its router, as a menu would.
// Route answers whether the command was handled, not whether it succeeded.
class SmallCommands : public ::testing::Test {
protected:
    void SetUp() override { fixture = std::make_unique<TarvexTest::WindowFixture>(Environment().Path()); }
    // The window is destroyed here, while the shared environment it was built on still exists.
    void TearDown() override { fixture.reset(); }
    bool Route(int id) { return fixture->window->Router().Route(id); }
    std::unique_ptr<TarvexTest::WindowFixture> fixture;
};

TEST_F(SmallCommands, ToolTipsToggleTwiceComesBack) {
    QAction* action = fixture->window->CommandAction(41938);
    ASSERT_NE(action, nullptr);
    // The first toggle must switch off, so this also fixes that tooltips start switched on. The
    // stored setting and the check mark have to change together.
    ASSERT_TRUE(Route(41938));
    EXPECT_EQ(fixture->profile->value(QStringLiteral("Settings/ToolTips")).toInt(), 0);
    EXPECT_FALSE(action->isChecked());
    ASSERT_TRUE(Route(41938));
    EXPECT_EQ(fixture->profile->value(QStringLiteral("Settings/ToolTips")).toInt(), 1);
    EXPECT_TRUE(action->isChecked());
}

TEST_F(SmallCommands, RunTimeScriptStartsWithoutAShellOrReportsIt) {
    // None configured, a relative one, a missing one: the failure.
    for (const QString& script : {QString(), QStringLiteral("runtime.sh"), QStringLiteral("/no/such/runtime.sh")}) {
        fixture->profile->setValue(QString::fromLatin1(CMainFrameMenus::kRunTimeScriptSetting), script);
        // Cleared in each pass, so the count of one below belongs to this script alone.
        fixture->asker.asked.clear();
        // The command counts as handled even when the script cannot start; the failure reaches the
        // user through the message box.
        ASSERT_TRUE(Route(42010));
        ASSERT_EQ(fixture->asker.asked.size(), 1u) << script.toStdString();
        EXPECT_EQ(fixture->asker.asked[0].content, QStringLiteral("Unable to spawn runtime"));
        EXPECT_EQ(fixture->asker.asked[0].windowTitle, QStringLiteral("Run-Time Error"));
    }
    const QString folder = QDir(QString::fromStdString(Environment().Path())).filePath(QStringLiteral("runtime"));
    QDir().mkpath(folder);
    const QString marker = QDir(folder).filePath(QStringLiteral("ran"));
    // A marker left by an earlier run would let the final wait succeed without the script having
    // run.
    QFile::remove(marker);
    // A name a shell would split: it runs only when started as one program.
    const QString script = QDir(folder).filePath(QStringLiteral("run time; script"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    // Closed before the start so that the content is on disk; Linux also refuses to execute a file
    // that is still open for writing.
    file.close();
    // A newly created file has no execute permission, and without a shell to interpret it the
    // script needs one.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture->profile->setValue(QString::fromLatin1(CMainFrameMenus::kRunTimeScriptSetting), script);
    fixture->asker.asked.clear();
    ASSERT_TRUE(Route(42010));
    EXPECT_TRUE(fixture->asker.asked.empty());
    // The script runs as a separate process and may finish after Route has returned, so the marker
    // is waited for.
    EXPECT_TRUE(TarvexTest::Eventually([&] { return QFile::exists(marker); }));
}

TEST_F(SmallCommands, ImagePaneGetsItsContentWhenFirstShown) {
    QDockWidget* pane = fixture->window->Pane(4000);
    ASSERT_NE(pane, nullptr);
    // The pane exists from the start but its image widget is made when it is first shown, so code
    // that asks the menus for it must expect null.
    EXPECT_EQ(fixture->window->Menus().ImagePane(), nullptr);
    // The main window comes first, because a dock inside a hidden window does not become visible.
    fixture->window->show();
    pane->show();
    ASSERT_NE(fixture->window->Menus().ImagePane(), nullptr);
    EXPECT_TRUE(pane->isAncestorOf(fixture->window->Menus().ImagePane()));
}

}  // namespace
