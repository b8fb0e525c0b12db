// The main window's news check, news and feedback windows, update check and
// web links against a loopback HTTP fixture.

#include "ui/mainframe/CMainFrame.h"

#include "tests/ui/mainframe/LoopbackHttpServer.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/mainframe/CNewsDlg.h"

#include <QAction>
#include <QDir>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>
#include "tests/support/TestPaths.h"

namespace {

// The function-local static is built on first use and lives until the process ends, so the windows
// made by these tests share one environment and its Path().
TarvexTest::MainFrameTestEnvironment& Environment() {
    static TarvexTest::MainFrameTestEnvironment environment;
    return environment;
}

// Start() compares this with the beginning of the request target, so the window may add a query
// string after the path.
constexpr const char* kNewsScript = "/update/news/query_url.cgi";
constexpr const char* kFeedbackScript = "/update/feedback/query_url.cgi";

class News : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.IsListening());
        // Gives the test a window that already knows the server. A test that needs another profile
        // calls Make again, which replaces this window.
        Make();
    }
    // A window whose profile names the loopback server (or none), started up
    // at its first tick.
    void Make(bool withServer = true, bool checkNews = true) {
        // The old window has to go first. Assigning alone would build the new fixture before
        // dropping the old one, and two windows would then exist at once over the same environment
        // path.
        fixture.reset();
        fixture = std::make_unique<TarvexTest::WindowFixture>(
            Environment().Path(), [&](CMainFrameSeams& seams) {
                // Start-up counts as complete from the beginning, so the very first tick can run
                // the news check that Start() waits for.
                seams.startupComplete = [] { return true; };
                // Without a server the key is left unset rather than written empty.
                if (withServer) seams.profile->setValue(QStringLiteral("Settings/NewsServer"), server.Address());
                // The setting is written only to turn the check off. Otherwise the tests rely on
                // its default, which is on.
                if (!checkNews) seams.profile->setValue(QStringLiteral("Settings/CheckNews"), 0);
            });
        // Records the address instead of opening a browser, and returns true so that the window
        // takes the page as opened. The list is not cleared by Make, so a test that counts pages
        // in a loop clears it itself.
        fixture->window->SetUrlOpener([this](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        // Takes the place of running the dialog for the user. It waits until the page is loaded
        // and copies the address and text out while the dialog still exists, because the tests
        // look at them after the command has returned.
        fixture->window->SetNewsDialogRunner([this](CNewsDlg& dialog) {
            EXPECT_TRUE(TarvexTest::WaitUntil([&] { return dialog.IsPageShown(); }));
            shownPages.push_back(dialog.PageUrl());
            shownTexts.push_back(dialog.Browser()->toPlainText());
        });
    }
    // The news check of a program start: the first tick's, later the one the
    // next start would run on the same profile. Waits for it to end.
    void Start() {
        // The server keeps its requests from one start to the next, so the old count is also the
        // index of the first request this check sends.
        const std::size_t before = server.requests.size();
        // A window that has not ticked yet gets its real start-up tick. After that the start-up
        // check is over, and calling StartNewsThread directly plays the next program start on the
        // same profile.
        if (fixture->window->TickCount() == 0) {
            fixture->Ticks(1);
        } else {
            fixture->window->StartNewsThread();
        }
        ASSERT_TRUE(TarvexTest::WaitUntil([&] { return !fixture->window->IsNewsCheckRunning(); }));
        ASSERT_GT(server.requests.size(), before);
        ASSERT_TRUE(server.requests[before].target.startsWith(kNewsScript));
        // The offer is posted to the window: let it arrive.
        QCoreApplication::processEvents();
    }
    void NewsReply(const QByteArray& reply) { server.Set(kNewsScript, {200, reply}); }
    // Collects the text of each question asked so far. Tests that run several starts on one window
    // clear the asker's list in between, or older offers would show up again.
    std::vector<QString> Messages() const {
        std::vector<QString> texts;
        for (const CZelTaskDialogConfig& config : fixture->asker.asked) texts.push_back(config.content);
        return texts;
    }
    // Builds an absolute address on the fixture's own host. The host matters, because a reply that
    // names another one makes the window fall back to the help page.
    QByteArray PagePath(const QByteArray& path) const { return server.Address().toLatin1() + path; }

    // Declared before the fixture, so it is destroyed after it: members go in reverse order, and
    // the window is gone before the server it talks to. It also outlives each Make, so its replies
    // and requests carry over to the next window.
    TarvexTest::LoopbackHttpServer server;
    std::unique_ptr<TarvexTest::WindowFixture> fixture;
    std::vector<QUrl> opened;
    std::vector<QUrl> shownPages;
    std::vector<QString> shownTexts;
};

const QString kOffer = QStringLiteral("Updated news is available.  View news now?");

// The stored version decides. 7 against the initial 0 is offered, 7 against 7 is not, and 8
// against 7 is offered again.
TEST_F(News, DeclinedVersionIsNotOfferedAgainUntilTheServerHasANewerOne) {
    NewsReply("<URLVersion>7</URLVersion><ReplyURL>" + PagePath("/news/7.html") + "</ReplyURL>");
    // The answer must be queued before Start(), because the question comes up while Start() runs
    // the event loop.
    fixture->asker.answers.push_back({MessageBoxResult::kNo});
    Start();
    EXPECT_EQ(Messages(), std::vector<QString>{kOffer});
    // Declining stores the version as well, and that is what keeps the next start quiet.
    EXPECT_EQ(LatestNewsVersion(*fixture->profile), 7);
    EXPECT_TRUE(shownPages.empty());

    // The next start: the same version offers nothing.
    fixture->asker.asked.clear();
    // The window has ticked by now, so this start goes through StartNewsThread.
    Start();
    EXPECT_TRUE(Messages().empty());

    // Version 8, viewed: the news window shows the reply's page and stores 8.
    server.Set("/news/8.html", {200, "<h1>Eight</h1><p>New things.</p>"});
    // The line break, blanks and tab around the address are there to be trimmed. Kept, they would
    // spoil the path compared below.
    NewsReply("<URLVersion>8</URLVersion><ReplyURL>\n " + PagePath("/news/8.html") + " \t</ReplyURL>");
    fixture->asker.answers.push_back({MessageBoxResult::kYes});
    Start();
    EXPECT_EQ(Messages(), std::vector<QString>{kOffer});
    ASSERT_EQ(shownPages.size(), 1u);
    EXPECT_EQ(shownPages[0].path(), QStringLiteral("/news/8.html"));
    EXPECT_TRUE(shownTexts[0].contains(QStringLiteral("New things."))) << shownTexts[0].toStdString();
    EXPECT_EQ(LatestNewsVersion(*fixture->profile), 8);
}

TEST_F(News, RepliesThatOfferNothing) {
    // No case may store a version, or a later one would compare with the wrong number.
    // "OnlyTheStoredVersion" needs the stored 0, since 0 against 0 is not newer.
    const std::pair<const char*, QByteArray> cases[] = {
        {"NoTags", "nothing to see"},
        {"EmptyVersion", "<URLVersion></URLVersion><ReplyURL>/x</ReplyURL>"},
        {"NotANumber", "<URLVersion>new</URLVersion>"},
        {"OnlyTheStoredVersion", "<URLVersion>0</URLVersion>"},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        NewsReply(reply);
        // A fresh window has no ticks, so each reply is met by a real start-up check.
        Make();
        Start();
        EXPECT_TRUE(Messages().empty());
    }
    // A 404 and an oversized reply whose tags lie past 4096 bytes.
    server.Set(kNewsScript, {404, "<URLVersion>9</URLVersion>"});
    Make();
    Start();
    EXPECT_TRUE(Messages().empty());
    // The 5000 blanks push the tag past the 4096 bytes that are read, so what remains has no
    // version in it.
    NewsReply(QByteArray(5000, ' ') + "<URLVersion>9</URLVersion>");
    Make();
    Start();
    EXPECT_TRUE(Messages().empty());
    // Tags ended by "/>" are read as closed ones.
    NewsReply("<URLVersion>9/><ReplyURL>" + PagePath("/n") + "/>");
    fixture->asker.answers.push_back({MessageBoxResult::kNo});
    Make();
    Start();
    EXPECT_EQ(Messages(), std::vector<QString>{kOffer});
    // The "9/>" has to be read as 9. It can only come from this reply, since the two before it
    // that also named 9 offered nothing.
    EXPECT_EQ(LatestNewsVersion(*fixture->profile), 9);
}

TEST_F(News, NothingIsSentWithoutAServerAndTheWindowsShowTheLocalHelp) {
    Make(false);
    // More ticks than the single one start-up needs, so a check that was merely delayed would show
    // as well.
    fixture->Ticks(3);
    EXPECT_FALSE(fixture->window->IsNewsCheckRunning());
    fixture->window->Router().Route(41920);
    fixture->window->Router().Route(41977);
    fixture->window->Router().Route(41921);
    fixture->window->Router().Route(41968);
    // Of the four commands only the news window goes through the dialog runner, hence one text.
    ASSERT_EQ(shownTexts.size(), 1u);
    EXPECT_TRUE(shownTexts[0].contains(QStringLiteral("No news server is set"))) << shownTexts[0].toStdString();
    ASSERT_NE(fixture->window->FeedbackDialog(), nullptr);
    // Holds right after the command without a wait, since the local help needs no answer from a
    // server.
    EXPECT_TRUE(fixture->window->FeedbackDialog()->IsPageShown());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(server.requests.empty());
    // With a server but "CheckNews" 0, start-up sends nothing either.
    Make(true, false);
    fixture->Ticks(3);
    EXPECT_FALSE(fixture->window->IsNewsCheckRunning());
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(News, WindowsShowTheHelpPageForAReplyOffTheServer) {
    server.Set("/redirects/tarvex/help/docs", {200, "<p>Help <a href=\"/more\">more</a> <a href=\"file:///etc\">f</a></p>"});
    // This path exists on the fixture too. A window that ignored the foreign host and kept only
    // the path would load it, and the help page check would fail.
    server.Set("/elsewhere", {200, "<p>Off</p>"});
    const std::pair<const char*, QByteArray> cases[] = {
        {"NoReplyUrl", "<URLVersion>5</URLVersion>"},
        {"OtherHost", "<URLVersion>5</URLVersion><ReplyURL>http://192.0.2.1/elsewhere</ReplyURL>"},
        {"NotHttp", "<URLVersion>5</URLVersion><ReplyURL>file:///etc/passwd</ReplyURL>"},
        {"NoScript", ""},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        // An empty reply stands for a script that fails, so the server answers with status 500
        // instead of an empty page.
        if (reply.isEmpty()) {
            server.Set(kNewsScript, {500, {}});
        } else {
            NewsReply(reply);
        }
        shownPages.clear();
        fixture->window->Router().Route(41920);
        ASSERT_EQ(shownPages.size(), 1u);
        EXPECT_EQ(shownPages[0].path(), QStringLiteral("/redirects/tarvex/help/docs"));
        // Although three of the replies name version 5, nothing is stored when the help page is
        // shown in place of the news.
        EXPECT_EQ(LatestNewsVersion(*fixture->profile), 0);
    }

    // Links resolve against the page; only http and https open.
    CNewsDlg dialog(*new QNetworkAccessManager(fixture->window.get()), *fixture->profile, 0,
                    [this](const QUrl& url) {
                        opened.push_back(url);
                        return true;
                    });
    // The script still answers 500 from the last case, so this dialog also ends on the help page,
    // and "/more" is resolved against the server's address.
    dialog.LoadPage();
    ASSERT_TRUE(TarvexTest::WaitUntil([&] { return dialog.IsPageShown(); }));
    emit dialog.Browser()->anchorClicked(QUrl(QStringLiteral("/more")));
    emit dialog.Browser()->anchorClicked(QUrl(QStringLiteral("file:///etc")));
    // Only "/more" has reached the opener; the file link was dropped.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), server.Address() + QStringLiteral("/more"));
}

TEST_F(News, FeedbackWindowIsKeptAndReloadedAndStoresNoVersion) {
    server.Set(kFeedbackScript, {200, "<URLVersion>4</URLVersion><ReplyURL>" + PagePath("/fb") + "</ReplyURL>"});
    server.Set("/fb", {200, "<p>Tell us</p>"});
    fixture->window->Router().Route(41977);
    cSubmitFeedbackDialog* feedback = fixture->window->FeedbackDialog();
    ASSERT_NE(feedback, nullptr);
    EXPECT_TRUE(feedback->isVisible());
    // Not modal, so the command returns while the window stays open and the test can go on using
    // it.
    EXPECT_FALSE(feedback->isModal());
    EXPECT_EQ(feedback->windowTitle(), QStringLiteral("Submit Feedback"));
    EXPECT_FALSE(feedback->OkButton()->isVisible());
    EXPECT_EQ(feedback->size(), QSize(520, 580));
    EXPECT_EQ(feedback->Browser()->geometry(), feedback->rect());
    ASSERT_TRUE(TarvexTest::WaitUntil([&] { return feedback->IsPageShown(); }));
    EXPECT_EQ(feedback->PageUrl().path(), QStringLiteral("/fb"));
    EXPECT_TRUE(feedback->Browser()->toPlainText().contains(QStringLiteral("Tell us")));
    // Hidden rather than closed for good, so the second command has to bring the same window back.
    feedback->hide();

    fixture->window->Router().Route(41977);
    EXPECT_EQ(fixture->window->FeedbackDialog(), feedback);
    EXPECT_TRUE(feedback->isVisible());
    ASSERT_TRUE(TarvexTest::WaitUntil([&] { return feedback->IsPageShown(); }));
    // The list also holds the requests for the page itself, so only those to the script are
    // counted: one for each of the two commands.
    int scripts = 0;
    for (const auto& request : server.requests) scripts += request.target.startsWith(kFeedbackScript) ? 1 : 0;
    EXPECT_EQ(scripts, 2);
    // The reply named version 4. Storing it here would hide real news up to that number.
    EXPECT_EQ(LatestNewsVersion(*fixture->profile), 0);
}

TEST_F(News, StartupNewsCheckAsksBeforeSwitchingOff) {
    QAction* toggle = fixture->window->CommandAction(41924);
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked());
    // No: stays on.
    fixture->asker.answers.push_back({MessageBoxResult::kNo});
    fixture->window->Router().Route(41924);
    ASSERT_EQ(fixture->asker.asked.size(), 1u);
    // With No as the default, confirming without a choice keeps the check on.
    EXPECT_EQ(fixture->asker.asked[0].defaultButton, MessageBoxResult::kNo);
    EXPECT_TRUE(fixture->window->CheckNewsFlag());
    // Yes: off, and stored.
    fixture->asker.answers.push_back({MessageBoxResult::kYes});
    fixture->window->Router().Route(41924);
    EXPECT_FALSE(fixture->window->CheckNewsFlag());
    EXPECT_FALSE(toggle->isChecked());
    // The same value Make writes for a profile with the check off, so the next start sends
    // nothing.
    EXPECT_EQ(fixture->profile->value(QStringLiteral("Settings/CheckNews")).toInt(), 0);
    // On again without a question.
    fixture->window->Router().Route(41924);
    // Still the two questions from the No and Yes passes; switching on added none.
    EXPECT_EQ(fixture->asker.asked.size(), 2u);
    EXPECT_TRUE(fixture->window->CheckNewsFlag());
    EXPECT_EQ(fixture->profile->value(QStringLiteral("Settings/CheckNews")).toInt(), 1);
}

TEST_F(News, UpdateCheckAndWebLinksOpenPagesOfTheServer) {
    const std::pair<int, const char*> links[] = {
        {41921, "/update/index.html?user_version=1.0.0002.0&user_product=Tarvex"},
        {41968, "/redirects/tarvex/help/askquestion"},
        {41969, "/redirects/tarvex/help/docs"},
        {41970, "/kalvior/products/"},
        {41972, "/redirects/tarvex/help/forum"},
        {41983, "/kalvior/support/"},
    };
    for (const auto& [id, path] : links) {
        // The opener appends, so the list is emptied to count the pages of this command alone.
        opened.clear();
        ASSERT_NE(fixture->window->CommandAction(id), nullptr) << id;
        fixture->window->Router().Route(id);
        ASSERT_EQ(opened.size(), 1u) << id;
        EXPECT_EQ(opened[0].toString(), server.Address() + QString::fromLatin1(path));
    }
    // The pages are only handed to the opener. The window never ticks here, so no news request can
    // get into the list either.
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(News, Screenshots) {
    server.Set("/news/1.html", {200, "<h2>Tarvex news</h2><p>Version 1.0.2 is out.</p><ul><li>Exports</li><li>News</li></ul>"});
    NewsReply("<URLVersion>1</URLVersion><ReplyURL>" + PagePath("/news/1.html") + "</ReplyURL>");
    const QString folder = TarvexTest::TestOutputDir() + QStringLiteral("/mainframe");
    // Creates missing parent folders and accepts an existing one. Saving an image does not create
    // the folder.
    QDir().mkpath(folder);
    // Replaces the recording runner from Make, because the picture has to be taken while the
    // dialog exists.
    fixture->window->SetNewsDialogRunner([&](CNewsDlg& dialog) {
        ASSERT_TRUE(TarvexTest::WaitUntil([&] { return dialog.IsPageShown(); }));
        dialog.show();
        // The button starts 35 pixels left of the middle and 30 above the lower edge. A dialog 400
        // wide and 300 high would have it at 165, 270.
        EXPECT_EQ(dialog.OkButton()->pos(), QPoint(dialog.width() / 2 - 35, dialog.height() - 30));
        EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/news-window.png")));
    });
    fixture->window->Router().Route(41920);
    // The new window has no server, so the feedback page is the local help and is ready as soon as
    // the command returns.
    Make(false);
    fixture->window->Router().Route(41977);
    ASSERT_TRUE(fixture->window->FeedbackDialog()->IsPageShown());
    EXPECT_TRUE(fixture->window->FeedbackDialog()->grab().save(folder + QStringLiteral("/feedback-window-no-server.png")));
}

}  // namespace
