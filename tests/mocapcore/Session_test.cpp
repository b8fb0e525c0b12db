/*
 * Exercises a session as the keeper of an ordered list of takes, one of them current, and of a
 * folder on disk named after it. Leaving a take saves and unloads it, and selecting it loads it
 * again, so many tests check the list, the take's data and the files together. The fixture
 * supplies a temporary root folder and the factories from which sessions and takes are made.
 * Records written by a session are read back with the root taken from the current data folder,
 * which the tests set and reset around their use.
 */
#include "mocapcore/Session.h"

#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "tests/mocapcore/RecordStream.h"
#include "tests/mocapcore/support/TempFolder.h"
#include "tests/mocapcore/support/TestTake.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::RecordStream;
using MoCapCore::testing::TempFolder;
using MoCapCore::testing::TestTakeFactory;

// Adds the name of the current take at the moment of each call, so the log shows that the
// "changing" event comes while the old take is still current and the "changed" event when the new
// one is.
class SessionLog : public ISessionObserver, public Observer<Session, ISessionObserver> {
public:
    void OnSessionRenamed(Session*) override { events.push_back("renamed"); }
    void OnCurrentTakeChanging(Session* s) override {
        events.push_back("changing " + s->CurrentTake()->Name());
    }
    void OnCurrentTakeChanged(Session* s) override {
        events.push_back("changed " + s->CurrentTake()->Name());
    }
    void OnTakesChanged(Session*) override { events.push_back("takes"); }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::vector<std::string> events;
};

// The sessions are handed pointers to the factories held here, so a session must not outlive the
// fixture. The tests keep theirs in local smart pointers, which go first.
class SessionTest : public ::testing::Test {
protected:
    std::unique_ptr<Session> NewSession(const std::string& name, bool makeUnique = false) {
        return std::make_unique<Session>(name, NewUID(), folder.Folder(), &factory, &readers,
                                         &writers, makeUnique);
    }
    // The take is made for the session but is not in its list yet; the test has to add or insert
    // it. A take that is refused stays with the caller and must be freed there.
    Take* NewTake(Session& session, const std::string& name) {
        Take* take = factory.Create(&session, readers.CreateReader(), writers.CreateWriter());
        take->Rename(name, false);
        return take;
    }
    std::vector<std::string> Names(const Session& s) {
        std::vector<std::string> out;
        for (const Take* t : s.Takes()) out.push_back(t->Name());
        return out;
    }

    TempFolder folder;
    TestTakeFactory factory;
    Fennick::BinaryReaderFactory readers;
    Fennick::BinaryWriterFactory writers;
};

TEST_F(SessionTest, NewSessionHasItsDefaultTakeCurrent) {
    auto s = NewSession("Day/1");
    // A slash cannot be part of a folder name and becomes an underscore, in the name as well as in
    // the path.
    EXPECT_EQ(s->Name(), "Day_1");
    ASSERT_NE(s->DefaultTake(), nullptr);
    EXPECT_EQ(s->CurrentTake(), s->DefaultTake());
    EXPECT_EQ(s->TakeAt(0), s->DefaultTake());
    EXPECT_FALSE(s->IsModified());
    EXPECT_EQ(s->FolderPath().DirectoryString(), folder.Folder().DirectoryString() + "Day_1/");
    // A dot in the name does not turn the session folder into a file name.
    auto dotted = NewSession("Day 1.5");
    EXPECT_EQ(dotted->FolderPath().DirectoryString(),
              folder.Folder().DirectoryString() + "Day 1.5/");
    EXPECT_TRUE(dotted->FolderPath().Name().empty());
}

TEST_F(SessionTest, RemovingTheCurrentTakeSelectsItsNeighbour) {
    auto s = NewSession("S");
    Take* a = NewTake(*s, "A");
    Take* b = NewTake(*s, "B");
    Take* c = NewTake(*s, "C");
    for (Take* t : {a, b, c}) ASSERT_TRUE(s->AddTake(t, false));
    EXPECT_EQ(s->CurrentTake(), a);  // the first take added became current

    // The identifiers are copied first because a take may no longer exist once it has been
    // removed.
    const UID bID = b->ID(), aID = a->ID(), cID = c->ID();
    s->SetCurrentTake(b);
    // From A, B, C, removing the current B selects A before it. Removing A, now first, selects C
    // after it. With none left the default take is current.
    ASSERT_TRUE(s->RemoveTake(bID, false));
    EXPECT_EQ(s->CurrentTake(), a);
    ASSERT_TRUE(s->RemoveTake(aID, false));
    EXPECT_EQ(s->CurrentTake(), c);
    ASSERT_TRUE(s->RemoveTake(cID, false));
    EXPECT_EQ(s->CurrentTake(), s->DefaultTake());
    EXPECT_FALSE(s->RemoveTake(cID, false));
}

// Closing a take (its file kept) whose unsaved data cannot be written as it
// is let go leaves it listed and loaded, no longer current, whether the save
// fails as it is closed or failed when it was left before; once its file can
// be written it closes with its data saved. Permanent deletion takes it all
// the same. A folder where the take's file goes stands for a file that cannot
// be written.
TEST_F(SessionTest, ATakeWhoseDataCannotBeSavedIsNotClosed) {
    // The fields deleteFile and removed belong together: only a removal that also deletes the file
    // may go ahead without a successful save.
    struct Case {
        const char* name;
        bool leftBefore;  // the neighbour was made current before the removal
        bool deleteFile;
        bool removed;
    };
    const Case cases[] = {
        {"current", false, false, false},
        {"left before", true, false, false},
        {"current, deleted permanently", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own name for the session, so the folders left by one case do not meet
        // those of the next.
        auto s = NewSession(c.name);
        Take* a = NewTake(*s, "A");
        Take* b = NewTake(*s, "B");
        ASSERT_TRUE(s->AddTake(a, false));
        // Passing true makes b the current take, so its removal must first move to a.
        ASSERT_TRUE(s->AddTake(b, true));
        auto* marker = new RealMarker(true);
        marker->SetPositionKey(3, Vector3<float>(1, 2, 3));
        // This is the unsaved data: without it there would be nothing to lose by closing b.
        ASSERT_TRUE(b->GetScene()->AddNode(marker));
        const std::string file = ToSystemPath(b->FilePath().FullPath());
        // A folder now stands at the path of the take's file, so opening that path for writing
        // fails.
        std::filesystem::create_directories(file);
        const UID id = b->ID();
        if (c.leftBefore) {
            s->SetCurrentTake(a);
            ASSERT_FALSE(b->IsUnloaded()) << "the failed save keeps the data";
        }

        EXPECT_EQ(s->RemoveTake(id, c.deleteFile), c.removed);
        // The neighbour becomes current in each case, even when the removal itself is refused.
        EXPECT_EQ(s->CurrentTake(), a);
        if (c.removed) {
            EXPECT_EQ(s->FindTakeByID(id), nullptr);
            continue;
        }
        ASSERT_EQ(s->FindTakeByID(id), b);
        EXPECT_EQ(Names(*s), (std::vector<std::string>{"A", "B"}));
        EXPECT_FALSE(b->IsUnloaded());
        EXPECT_TRUE(b->GetScene()->HasMarkers());

        // The folder is empty, so a plain remove is enough. The second attempt can then write the
        // file, and the last check finds a regular file where the folder was.
        std::filesystem::remove(file);
        EXPECT_TRUE(s->RemoveTake(id, false));
        EXPECT_EQ(s->FindTakeByID(id), nullptr);
        EXPECT_TRUE(std::filesystem::is_regular_file(file));
    }
}

TEST_F(SessionTest, SelectingATakeNotifiesAndUnloadsThePreviousOneWithSaving) {
    auto s = NewSession("S");
    Take* a = NewTake(*s, "A");
    Take* b = NewTake(*s, "B");
    s->AddTake(a, true);
    s->AddTake(b, false);
    // The added marker gives A something to save, so that leaving it has to create the file.
    a->GetScene()->AddNode(new RealMarker(true));
    SessionLog log;
    s->AddObserver(&log);
    ASSERT_TRUE(s->SetCurrentTakeByID(b->ID()));
    // The log was attached after the setup, so it holds this one change only: A is still current
    // in the first event and B in the second.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"changing A", "changed B"}));
    EXPECT_TRUE(a->IsUnloaded());
    EXPECT_TRUE(folder.Exists("S/A.tak"));
    EXPECT_FALSE(s->SetCurrentTakeByID(UID(5, 5)));

    // Selecting it again loads it fully.
    s->SetCurrentTake(a);
    EXPECT_FALSE(a->IsUnloaded());
    // The marker was unloaded with the take, so finding one node shows that it came back from the
    // saved file.
    EXPECT_EQ(a->GetScene()->Nodes().size(), 1u);
}

TEST_F(SessionTest, InsertionRefusesExactNamesAndPlacesAfterTheGivenTake) {
    auto s = NewSession("S");
    Take* walk = NewTake(*s, "Walk");
    Take* run = NewTake(*s, "Run");
    ASSERT_TRUE(s->AddTake(walk, false));
    ASSERT_TRUE(s->AddTake(run, false));
    // A name that differs only in letter case is another take.
    Take* upper = NewTake(*s, "WALK");
    // The take goes right after the one whose identifier is given, here between "Walk" and "Run".
    ASSERT_TRUE(s->InsertTake(upper, walk->ID(), false));
    EXPECT_EQ(Names(*s), (std::vector<std::string>{"Walk", "WALK", "Run"}));
    // Insertion compares names exactly, but the search by name ignores letter case and returns the
    // first match in list order. Even "WALK" therefore finds "Walk".
    EXPECT_EQ(s->FindTakeByName("walk"), walk);
    EXPECT_EQ(s->FindTakeByName("WALK"), walk);
    Take* end = NewTake(*s, "End");
    // An identifier that is not in the list is no error: the take goes to the end.
    ASSERT_TRUE(s->InsertTake(end, UID(9, 9), false));
    EXPECT_EQ(Names(*s).back(), "End");

    // The refused take stays with the test, so a smart pointer frees it.
    std::unique_ptr<Take> twin(NewTake(*s, "Run"));
    EXPECT_FALSE(s->AddTake(twin.get(), false));
    // Walk, WALK, Run and End are counted; the default take is not.
    EXPECT_EQ(s->TakeCount(), 4);
    EXPECT_TRUE(s->IsModified());
}

TEST_F(SessionTest, CreateTakeReturnsTheListedTakeOrAFreshUniqueOne) {
    auto s = NewSession("S");
    Take* a = s->CreateTakeNamed("Walk", false);
    // A listed name returns the same take instead of a second one.
    EXPECT_EQ(s->CreateTakeNamed("Walk", false), a);
    // A file of the name on disk makes the new take's name unique.
    std::filesystem::create_directories(folder.Path() + "/S");
    // The file exists on disk but no take of that name is listed, so a new take named "Jog" would
    // share its file. It becomes "Jog Take02" instead.
    std::ofstream(folder.Path() + "/S/Jog.tak") << "x";
    Take* jog = s->CreateTakeNamed("Jog", true);
    EXPECT_EQ(jog->Name(), "Jog Take02");
    EXPECT_EQ(s->CurrentTake(), jog);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the rest of the name open.
    EXPECT_EQ(s->NewTakeName().rfind("Take ", 0), 0u);
}

TEST_F(SessionTest, MoveTakeIntoAnotherSession) {
    auto source = NewSession("Src");
    auto target = NewSession("Dst");
    Take* a = NewTake(*source, "A");
    Take* b = NewTake(*source, "B");
    source->AddTake(a, true);
    source->AddTake(b, false);
    Take* x = NewTake(*target, "X");
    Take* y = NewTake(*target, "Y");
    target->AddTake(x, false);
    target->AddTake(y, false);

    // The take goes into the target after X. It was current in the source, so B takes its place
    // there, and the take now reports the target as its session.
    ASSERT_TRUE(target->MoveTake(a->ID(), source.get(), x->ID()));
    EXPECT_EQ(Names(*source), std::vector<std::string>{"B"});
    EXPECT_EQ(source->CurrentTake(), b);
    EXPECT_EQ(Names(*target), (std::vector<std::string>{"X", "A", "Y"}));
    EXPECT_EQ(a->GetSession(), target.get());
    // The first move took A out of the source, so it can no longer be found there.
    EXPECT_FALSE(target->MoveTake(a->ID(), source.get(), UID()));

    // A name clash in the target keeps the take in its own session.
    Take* clash = NewTake(*target, "B");
    target->AddTake(clash, false);
    // The clash has to be noticed before B leaves the source, or B would end up in neither
    // session.
    EXPECT_FALSE(target->MoveTake(b->ID(), source.get(), UID()));
    EXPECT_EQ(Names(*source), std::vector<std::string>{"B"});
    EXPECT_EQ(b->GetSession(), source.get());
}

TEST_F(SessionTest, UniqueNameNumbersFoldersThatExist) {
    auto s = NewSession("Probe");
    struct Case {
        std::vector<std::string> existing;
        std::string text;
        std::string expected;
    };
    // A free name is returned as it is. Otherwise a final number of two or three digits in
    // brackets is cut off and counting starts at 2, so "Walk (12)" gives "Walk (2)". Four digits
    // or letters count as part of the name and get a new number behind them. The slash is replaced
    // before the folder is looked up.
    const Case cases[] = {
        {{}, "Session A", "Session A"},
        {{"Session A"}, "Session A", "Session A (2)"},
        {{"Session A", "Session A (2)"}, "Session A", "Session A (3)"},
        {{"Walk (12)"}, "Walk (12)", "Walk (2)"},
        {{"Walk (123)"}, "Walk (123)", "Walk (2)"},
        {{"Walk (1234)"}, "Walk (1234)", "Walk (1234) (2)"},
        {{"Walk (ab)"}, "Walk (ab)", "Walk (ab) (2)"},
        {{"a_b"}, "a/b", "a_b (2)"},
    };
    for (const Case& c : cases) {
        for (const std::string& name : c.existing)
            std::filesystem::create_directories(folder.Path() + "/" + name);
        EXPECT_EQ(s->UniqueName(c.text), c.expected) << c.text;
        // The folders are removed again because the cases share one root: a leftover "Session A"
        // would change later results.
        for (const std::string& name : c.existing)
            std::filesystem::remove_all(folder.Path() + "/" + name);
    }
    EXPECT_EQ(s->UniqueName("").rfind("Session ", 0), 0u);
}

TEST_F(SessionTest, RenameMovesTheFolderWhenItExists) {
    auto s = NewSession("Old");
    SessionLog log;
    s->AddObserver(&log);
    // Renaming to the present name succeeds without a notification.
    EXPECT_TRUE(s->Rename("Old"));
    EXPECT_TRUE(log.events.empty());
    // Without a folder only the name changes.
    EXPECT_TRUE(s->Rename("Older"));
    EXPECT_EQ(s->Name(), "Older");
    EXPECT_EQ(log.Take(), std::vector<std::string>{"renamed"});

    std::filesystem::create_directories(folder.Path() + "/Older");
    std::filesystem::create_directories(folder.Path() + "/New");
    // "Older" exists and has to be moved, but "New" is taken, so the folder and the name both
    // become "New (2)".
    EXPECT_TRUE(s->Rename("New"));
    EXPECT_EQ(s->Name(), "New (2)");
    EXPECT_TRUE(folder.Exists("New (2)"));
    EXPECT_FALSE(folder.Exists("Older"));
}

TEST_F(SessionTest, SetRootFolderRefusesAnExistingSessionFolder) {
    auto s = NewSession("S");
    TempFolder other;
    std::filesystem::create_directories(other.Path() + "/S");
    // The two calls differ only in the flag. With true, a folder "S" under the new root refuses
    // the change and the old root stays; with false the same folder is accepted.
    EXPECT_FALSE(s->SetRootFolder(other.Folder(), true));
    EXPECT_EQ(s->RootFolder(), folder.Folder());
    EXPECT_TRUE(s->SetRootFolder(other.Folder(), false));
    EXPECT_EQ(s->RootFolder(), other.Folder());
    EXPECT_TRUE(s->IsModified());
}

TEST_F(SessionTest, RecordsOfBothVersionsAreRead) {
    // The record restores the identifier and name, while the root folder comes from this setting.
    // That is why the session read back has the fixture's folder as its root.
    SetCurrentDataFolder(folder.Folder().DirectoryString());
    auto s = NewSession("Saved");
    s->SetModified(true);
    RecordStream current;
    s->Write(current.writer);
    EXPECT_FALSE(s->IsModified());
    std::unique_ptr<Session> back(
        Session::FromReader(current.reader, &factory, &readers, &writers));
    EXPECT_EQ(back->ID(), s->ID());
    EXPECT_EQ(back->Name(), "Saved");
    EXPECT_EQ(back->RootFolder(), folder.Folder());
    EXPECT_FALSE(back->IsModified());

    RecordStream old;
    // The older layout has a byte 1, a single integer as identifier and the name. The integer
    // becomes the second half of the identifier, so 7 reads as 0,7.
    old.writer.WriteByte(1);
    old.writer.WriteInt(7);
    old.writer.WriteString("Legacy");
    std::unique_ptr<Session> legacy(Session::FromReader(old.reader, &factory, &readers, &writers));
    EXPECT_EQ(legacy->ID(), UID(0, 7));
    EXPECT_EQ(legacy->Name(), "Legacy");
    // The setting would outlast this test, while the fixture's temporary folder does not, so it is
    // reset here.
    SetCurrentDataFolder("");
}

TEST_F(SessionTest, NamesReadFromAProjectStayInsideItsFolder) {
    SetCurrentDataFolder(folder.Folder().DirectoryString());
    for (const char* hostile : {"..", ".", "..\\..\\etc", "../up", "a:b"}) {
        RecordStream r;
        // Written by hand in the newer layout, a byte 2, an identifier pair and the name, because
        // a session made in the usual way might already have changed such a name.
        r.writer.WriteByte(2);
        r.writer.WriteInt64Pair(UID(1, 2));
        r.writer.WriteString(hostile);
        std::unique_ptr<Session> s(Session::FromReader(r.reader, &factory, &readers, &writers));
        EXPECT_TRUE(IsValidFileName(s->Name())) << hostile;
        // A name made only of dots would mean the root itself or its parent, so at least one other
        // character is required.
        EXPECT_NE(s->Name().find_first_not_of('.'), std::string::npos) << hostile;
        const FilePath sessionFolder = s->FolderPath();
        // Exactly one level more than the root: the name adds one folder and neither climbs up nor
        // goes deeper.
        EXPECT_EQ(sessionFolder.Folders().size(), folder.Folder().Folders().size() + 1) << hostile;
    }
    SetCurrentDataFolder("");
}

}  // namespace
