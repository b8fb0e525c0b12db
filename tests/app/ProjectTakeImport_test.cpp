/*
 * Saves two small take files from one application core and imports them through a project bound to
 * a second core, so what the tests look up in the second core has to come from the files. The
 * tests follow an import from the path given, through the session chosen by its folder, to the
 * take, its marker keys and its rigid body. Refused imports are checked for their result and for
 * leaving session and take counts unchanged. The second core starts with a current session, so
 * session counts are compared with a starting value.
 */
#include "app/takes/Project.h"

#include "app/core/cAppCore.h"
#include "mocapcore/FilePath.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "reconstruction/cTrackableEngine.h"
#include "tests/app/AppTestEnvironment.h"
#include "tests/app/TestRigidBody.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

const TarvexTest::AppTestEnvironment kEnvironment;

constexpr int kFrames = 6;
// Fixed rather than generated, so the tests can look the marker up again after the file is loaded.
// Both takes use it, each in its own scene.
const MoCapCore::UID kMarkerID(3, 4);

class TakeImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty path the folders below would be created at /Shoot/Day1 in the file system
        // root.
        ASSERT_FALSE(folder.Path().empty());
        std::filesystem::create_directories(DayFolder());
        // The take files: a rigid body and a marker with a key per frame.
        cTrackable* body = TarvexTest::AddTestRigidBody(*source, 7, "Wand");
        for (const char* name : {"Walk", "Run"}) {
            MoCapCore::Take* take = source->TakeManager()->CreateTake(name, true);
            ASSERT_NE(take, nullptr);
            take->AddRigidBody(body);
            auto* marker = new MoCapCore::RealMarker(kMarkerID, true);
            // The x value grows with the frame, from 0 at frame 0 to 0.5 at frame 5, so a key read
            // back for the wrong frame shows.
            for (int f = 0; f < kFrames; ++f) marker->SetPositionKey(f, MoCapCore::Vector3<float>(0.1f * f, 1.0f, 0.0f));
            ASSERT_TRUE(take->GetScene()->AddNode(marker));
            ASSERT_TRUE(take->SaveTo(MoCapCore::FilePath(DayFolder() + "/" + name + ".tak")));
        }
    }
    std::string DayFolder() const { return folder.Path() + "/Shoot/Day1"; }
    // Normalising collapses doubled separators but keeps a trailing one, so an expected folder
    // compared with this result has to end in a slash.
    static std::string SystemFolder(const MoCapCore::FilePath& path) {
        return std::filesystem::path(MoCapCore::ToSystemPath(path.DirectoryString())).lexically_normal().string();
    }

    // Declaration order matters: members are destroyed in reverse, so the project goes before the
    // core it was built on, and each core before the camera manager declared ahead of it.
    TarvexTest::TempFolder folder{"tarvex-import"};
    CameraLibrary::CameraManager sourceCameras{{}};
    std::unique_ptr<cAppCore> source{new cAppCore()};
    CameraLibrary::CameraManager cameras{{}};
    std::unique_ptr<cAppCore> core{new cAppCore()};
    Fennick::Project project{*core};
};

TEST_F(TakeImportTest, AFileJoinsTheSessionOfItsFolderMadeWhenMissing) {
    MoCapCore::TakeManager& takes = *core->TakeManager();
    const int sessionsBefore = takes.SessionCount();

    ASSERT_EQ(project.ImportTakeFile((DayFolder() + "/Walk.tak").c_str()), Fennick::Project::kDone);
    MoCapCore::Session* session = takes.CurrentSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->Name(), "Day1");
    // The session folder is split in two: for /Shoot/Day1/Walk.tak the name is Day1 and the root
    // is /Shoot/.
    EXPECT_EQ(SystemFolder(session->RootFolder()), folder.Path() + "/Shoot/");
    EXPECT_EQ(takes.SessionCount(), sessionsBefore + 1);
    MoCapCore::Take* walk = session->FindTakeByName("Walk");
    ASSERT_NE(walk, nullptr);
    const MoCapCore::INode* marker = walk->GetScene()->FindNode(kMarkerID);
    ASSERT_NE(marker, nullptr);
    EXPECT_FLOAT_EQ(marker->PositionAt(kFrames - 1).x, 0.1f * (kFrames - 1));
    EXPECT_NE(core->TrackableByID(7), nullptr);  // the take's rigid body joined the core

    // A second file of the folder joins the same session.
    ASSERT_EQ(project.ImportTakeFile((DayFolder() + "/Run.tak").c_str()), Fennick::Project::kDone);
    EXPECT_EQ(takes.SessionCount(), sessionsBefore + 1);
    EXPECT_EQ(session->TakeCount(), 2);
    EXPECT_EQ(takes.CurrentSession(), session);
}

TEST_F(TakeImportTest, FilesThatCannotBeReadOrAddedAreRefused) {
    // Gives the session its one take, which makes Walk.tak a duplicate in the table below and lets
    // a count of 1 prove that a refusal added nothing.
    ASSERT_EQ(project.ImportTakeFile((DayFolder() + "/Walk.tak").c_str()), Fennick::Project::kDone);
    MoCapCore::Session* session = core->TakeManager()->CurrentSession();
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the import opens it.
    std::ofstream(DayFolder() + "/Broken.tak") << "TAKE and then nothing a take file holds";

    const struct {
        const char* file;
        int code;
    } cases[] = {
        {"Walk.tak", Fennick::Project::kTakeRefused},     // the session lists a take of that name
        {"Missing.tak", Fennick::Project::kDataRejected},  // no such file
        {"Broken.tak", Fennick::Project::kDataRejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(project.ImportTakeFile((DayFolder() + "/" + c.file).c_str()), c.code);
        EXPECT_EQ(session->TakeCount(), 1);
    }
}

// A file refused from a folder no session has leaves no session behind and
// the current one current.
// A file that is neither a take nor a timeline is refused with the reason the
// timeline reader gives.
TEST_F(TakeImportTest, ARefusedFileOfANewFolderLeavesTheSessionsAsTheyWere) {
    MoCapCore::TakeManager& takes = *core->TakeManager();
    const std::string day2 = folder.Path() + "/Shoot/Day2";
    std::filesystem::create_directories(day2);
    std::ofstream(day2 + "/Broken.tak") << "TAKE and then nothing a take file holds";
    std::ofstream(day2 + "/Notes.tak") << "Notes of the second day";
    MoCapCore::Session* current = takes.CurrentSession();
    const int sessions = takes.SessionCount();
    // Outcomes are held as text so that one table covers both kinds of refusal: a returned code,
    // turned into its digits, and the message of a thrown exception.
    const struct {
        const char* file;
        std::string outcome;
    } cases[] = {
        {"Broken.tak", std::to_string(Fennick::Project::kDataRejected)},
        {"Missing.tak", std::to_string(Fennick::Project::kDataRejected)},
        {"Notes.tak", "Timeline file not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string outcome;
        try {
            outcome = std::to_string(project.ImportTakeFile((day2 + "/" + c.file).c_str()));
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome);
        // Checked after every file, so a session left behind by one refusal is reported under that
        // file's name.
        EXPECT_EQ(takes.SessionCount(), sessions);
        EXPECT_EQ(takes.CurrentSession(), current);
    }
}

TEST_F(TakeImportTest, APathWithoutAFolderIsReadIntoTheCurrentSession) {
    MoCapCore::Session* session = core->TakeManager()->CurrentSession();
    ASSERT_NE(session, nullptr);
    const std::string sessionFolder = SystemFolder(session->FolderPath());
    std::filesystem::create_directories(sessionFolder);
    // The copy gets a new name although it was saved from the take Walk. Finding it below as Solo
    // shows that an imported take is named after its file.
    std::filesystem::copy_file(DayFolder() + "/Walk.tak", sessionFolder + "/Solo.tak");
    const int before = session->TakeCount();

    ASSERT_EQ(project.ImportTakeFile("Solo.tak"), Fennick::Project::kDone);
    EXPECT_EQ(core->TakeManager()->CurrentSession(), session);
    EXPECT_EQ(session->TakeCount(), before + 1);
    MoCapCore::Take* solo = session->FindTakeByName("Solo");
    ASSERT_NE(solo, nullptr);
    EXPECT_NE(solo->GetScene()->FindNode(kMarkerID), nullptr);
}

}  // namespace
