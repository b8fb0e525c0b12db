// "Create Club Rigid Body" against a club tracker module registered for this
// program: the identified definition is applied and written to the club file
// of the setting; a failed identification, a throw and a file that cannot be
// written are reported, and nothing is written then.

#include "app/core/cAppCore.h"
#include "app/core/cModuleClubTracker.h"
#include "app/core/cModuleFactory.h"
#include "tests/ui/mainframe/MainFrameTestSupport.h"
#include "ui/mainframe/CMainFrameMenus.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

// Runs the club rigid body command against a fake tracker module that the core builds through a
// module source registered before main. Each test's window makes a new core and with it a new
// fake, which publishes itself so that SetUp can pick it up. A test then sets the fake's answers
// and the file setting, routes the command, and checks what was applied, which dialogs were asked
// and what is on the disk.
TarvexTest::MainFrameTestEnvironment& Environment() {
    static TarvexTest::MainFrameTestEnvironment environment;
    return environment;
}

// The club tracker of the core made last: its answers are the test's.
class FakeClubTracker : public cModuleClubTracker {
public:
    static inline FakeClubTracker* sLatest = nullptr;
    FakeClubTracker() { sLatest = this; }
    ~FakeClubTracker() override {
        // Cleared only if this is still the latest, so an older module destroyed after a newer one
        // was made does not wipe out the newer one's entry.
        if (sLatest == this) sLatest = nullptr;
    }
    cClubDefinition GetClubDefinition() override {
        // The throw wins over the definition, so a text left from an earlier case would hide the
        // later ones.
        if (!throwText.empty()) throw std::runtime_error(throwText);
        return definition;
    }
    // Keeps every call, so that a test can tell one application from none or several. The
    // parameter hides the member of the same name, hence the explicit this.
    void SetClubDefinition(const cClubDefinition& applied) override { this->applied.push_back(applied); }
    std::string IdentificationResultText() override { return resultText; }

    cClubDefinition definition;
    std::string resultText;
    std::string throwText;
    std::vector<cClubDefinition> applied;
};

class FakeClubTrackerSource : public cModuleSource {
public:
    // Uses the real module's name, so that the core makes the fake under it.
    FakeClubTrackerSource() : cModuleSource("cModuleClubTracker") {}
    cApplicationModule* CreateModule() override { return new FakeClubTracker(); }
};
// Created during static initialisation, before a test can build a core, and not deleted here, so
// it serves every core of the program.
cModuleSource* const kClubSource = new FakeClubTrackerSource();

cClubDefinition Identified() {
    cClubDefinition definition;
    // The bytes run 1, 8, 15 and so on, wrapping at 256 (index 36 gives 253, index 37 gives 4).
    // Neighbours differ, so a shifted or shortened file would not compare equal.
    for (int i = 0; i < cClubDefinition::kSize; ++i) definition.bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    definition.valid = true;
    return definition;
}

class ClubTracker : public ::testing::Test {
protected:
    void SetUp() override {
        fixture = std::make_unique<TarvexTest::WindowFixture>(Environment().Path());
        club = FakeClubTracker::sLatest;
        ASSERT_NE(club, nullptr);
        // Makes sure the core answers with this very fake; otherwise the tests would prepare an
        // object that the command doesn't use.
        ASSERT_EQ(fixture->window->Core().ModuleByID(cModuleClubTracker::kModuleID), club);
        folder = QDir(QString::fromStdString(Environment().Path())).filePath(QStringLiteral("club"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    void SetClubFile(const QString& path) {
        // The command takes its target file from the profile, so this has to be set before
        // routing.
        fixture->profile->setValue(QString::fromLatin1(CMainFrameMenus::kClubDefinitionSetting), path);
    }
    bool Route() { return fixture->window->Router().Route(41992); }
    QStringList Asked() const {
        QStringList texts;
        for (const CZelTaskDialogConfig& config : fixture->asker.asked)
            texts << config.mainInstruction + QStringLiteral(" / ") + config.content;
        return texts;
    }

    std::unique_ptr<TarvexTest::WindowFixture> fixture;
    // Borrowed from the core of the window; nothing here deletes it.
    FakeClubTracker* club = nullptr;
    QString folder;
};

TEST_F(ClubTracker, AnIdentifiedClubIsAppliedAndWrittenToTheSettingsFile) {
    const QString path = QDir(folder).filePath(QStringLiteral("driver.club"));
    SetClubFile(path);
    club->definition = Identified();
    ASSERT_TRUE(Route());
    ASSERT_EQ(club->applied.size(), 1u);
    EXPECT_EQ(club->applied[0].bytes, club->definition.bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The file is the bare definition, exactly kSize bytes, with no header and without the valid
    // flag.
    ASSERT_EQ(written.size(), cClubDefinition::kSize);
    EXPECT_EQ(std::memcmp(written.constData(), club->definition.bytes.data(), cClubDefinition::kSize), 0);
    EXPECT_TRUE(fixture->asker.asked.empty()) << Asked().join(QStringLiteral(" | ")).toStdString();
}

TEST_F(ClubTracker, FailuresAreReportedAndWriteNothing) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString file;  // the setting
        QString title, content;
        // Tells failures before the definition is accepted from failures to write it: in the
        // latter the tracker has already been given the definition when the save is reported.
        bool applied;
    };
    const QString missingFolder = QDir(folder).filePath(QStringLiteral("no-such-folder/driver.club"));
    const Case cases[] = {
        {"identification failed",
         [&] {
             club->definition = cClubDefinition();
             club->resultText = "Club markers not found";
         },
         QDir(folder).filePath(QStringLiteral("a.club")),
         QStringLiteral("Rigid Body Creation"), QStringLiteral("Club markers not found"), false},
        {"the module throws",
         [&] { club->throwText = "Select exactly 13 markers"; },
         QDir(folder).filePath(QStringLiteral("b.club")),
         QStringLiteral("Rigid Body Creation"), QStringLiteral("Select exactly 13 markers"), false},
        {"the file's folder is missing",
         [&] { club->definition = Identified(); },
         missingFolder,
         QStringLiteral("Tarvex"), QStringLiteral("Unable to save club definition file to ") + missingFolder, true},
        {"a relative path",
         [&] { club->definition = Identified(); },
         QStringLiteral("driver.club"),
         QStringLiteral("Tarvex"), QStringLiteral("Unable to save club definition file to driver.club"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One window and one fake serve all the rows, so the answers and records of the previous
        // row are cleared before the next is arranged.
        club->definition = cClubDefinition();
        club->resultText.clear();
        club->throwText.clear();
        club->applied.clear();
        fixture->asker.asked.clear();
        c.arrange();
        SetClubFile(c.file);
        ASSERT_TRUE(Route());
        ASSERT_EQ(fixture->asker.asked.size(), 1u);
        EXPECT_EQ(fixture->asker.asked[0].windowTitle, c.title);
        EXPECT_EQ(fixture->asker.asked[0].content, c.content);
        // The main instruction is compared only where identification failed; the save failures are
        // checked by title and content.
        if (!c.applied) {
            EXPECT_EQ(fixture->asker.asked[0].mainInstruction, QStringLiteral("Unable to Create Rigid Body"));
        }
        EXPECT_EQ(club->applied.size(), c.applied ? 1u : 0u);
        EXPECT_FALSE(QFile::exists(c.file));
        // The relative path must not be resolved against the club folder either; the check above
        // covers the working folder.
        EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("driver.club"))));
    }
}

}  // namespace
