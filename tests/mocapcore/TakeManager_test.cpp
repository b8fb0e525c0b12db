/*
 * Exercises TakeManager against real files: unique naming, switching and moving takes, project
 * writing and reading, undo history and locking. The tests run a manager over a fresh temporary
 * data folder and check its state, the files on disk and the notifications gathered by ManagerLog.
 * Round trips write a project file and read it into a second manager over the same folder, while
 * tests of odd input write records by hand into a RecordStream. The undo stack and the current
 * data folder outlive a single manager, so the fixture resets them around each test.
 */
#include "mocapcore/TakeManager.h"

#include "core/cLock.h"
#include "core/cLockScope.h"
#include "core/cSerializer.h"
#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/QuaternionChannel.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/Take.h"
#include "mocapcore/UndoStack.h"
#include "mocapcore/Vector3fChannel.h"
#include "tests/mocapcore/RecordStream.h"
#include "tests/mocapcore/support/TempFolder.h"
#include "tests/mocapcore/support/TestTake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::RecordStream;
using MoCapCore::testing::TempFolder;
using MoCapCore::testing::TestTake;
using MoCapCore::testing::TestTakeFactory;

// Records notifications as one word each, in order of arrival, so that a test can compare a whole
// sequence and notice a missing, doubled or misplaced one.
class ManagerLog : public ITakeManagerObserver, public Observer<TakeManager, ITakeManagerObserver> {
public:
    void OnCurrentTakeChanging(TakeManager*) override { events.push_back("changing"); }
    void OnCurrentTakeChanged(TakeManager*) override { events.push_back("take"); }
    void OnCurrentSessionChanged(TakeManager*) override { events.push_back("session"); }
    void OnTakesChanged(TakeManager*) override { events.push_back("takes"); }
    void OnSessionsChanged(TakeManager*) override { events.push_back("sessions"); }
    // Hands over the events gathered so far and leaves the log empty, so the next check sees just
    // what came after this call.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::vector<std::string> events;
};

// A take manager of test takes whose data folder is a fresh temporary folder.
class TakeManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stack is a singleton: items left by an earlier test in the same process would
        // otherwise turn up in CanUndo here.
        UndoStack::Instance()->Clear();
        manager = NewManager();
    }
    void TearDown() override {
        manager.reset();
        UndoStack::Instance()->Clear();
        SetCurrentDataFolder("");
    }
    // Builds a manager on the fixture's folder. SaveAndReadBack calls it for a second manager,
    // which then shares the take files of the first. The check is an EXPECT because the ASSERT
    // macros work only in functions that return void.
    std::unique_ptr<TakeManager> NewManager() {
        auto m =
            std::make_unique<TakeManager>(new TestTakeFactory, new Fennick::BinaryReaderFactory,
                                          new Fennick::BinaryWriterFactory);
        EXPECT_TRUE(m->SetDataFolder(folder.Folder()));
        SetCurrentDataFolder(folder.Folder().DirectoryString());
        return m;
    }
    // Keys a marker on every frame of [0, frames) and a joint on every third.
    static void Fill(Take* take, int frames, float seed) {
        // A seed of 2 names the nodes M2 and J2, which tells the nodes of different takes apart.
        const std::string number = std::to_string(static_cast<int>(seed));
        // The last frame is inclusive: 300 frames give the range 0 to 299, with 300 marker keys
        // and joint keys at 0, 3 and so on up to 297.
        MoCapCore::testing::AddMarkerAndJoint(*take, 0, frames - 1, 3, seed, "M" + number, "J" + number);
        take->SetFramePeriod(1.0 / 120.0);
    }
    // Every key of every channel of a take, by node name, as text.
    static std::map<std::string, std::vector<std::string>> Keys(const Take* take) {
        std::map<std::string, std::vector<std::string>> out;
        for (const INode* node : take->GetScene()->Nodes()) {
            // Taking the reference first creates an entry even for a node without keys, so a
            // comparison notices a lost node as well as a lost key.
            auto& keys = out[node->Name()];
            if (const Vector3fChannel* p = node->PositionChannel()) {
                // The prefixes p and r keep position and rotation keys of the same frame distinct.
                // The values are compared as text with six decimals.
                for (const auto& k : p->Keys())
                    keys.push_back("p" + std::to_string(k.frame) + ":" + std::to_string(k.value.x) +
                                   "," + std::to_string(k.value.y) + "," +
                                   std::to_string(k.value.z));
            }
            if (const QuaternionChannel* r = node->RotationChannel()) {
                for (const auto& k : r->Keys())
                    keys.push_back("r" + std::to_string(k.frame) + ":" +
                                   std::to_string(k.value.w()) + "," + std::to_string(k.value.x()) +
                                   "," + std::to_string(k.value.y()));
            }
        }
        return out;
    }
    // Writes the manager's project part to a file and reads it into a fresh
    // manager.
    std::unique_ptr<TakeManager> SaveAndReadBack(TakeManager& source) {
        Fennick::BinaryWriter writer(new Core::cSerializer(16), true);
        source.Write(writer);
        const FilePath project(folder.StoredPath("project.qpj"));
        EXPECT_TRUE(writer.SaveFile(project));
        auto fresh = NewManager();
        Fennick::BinaryReader reader(new Core::cSerializer(16), true);
        EXPECT_TRUE(reader.LoadFile(project));
        fresh->Read(reader);
        return fresh;
    }

    // Declared before the manager, so the folder is destroyed after it.
    TempFolder folder;
    std::unique_ptr<TakeManager> manager;
};

TEST_F(TakeManagerTest, StartsWithOneDefaultSessionInTheDataFolder) {
    EXPECT_EQ(manager->SessionCount(), 1);
    ASSERT_NE(manager->CurrentSession(), nullptr);
    // With no take made yet, the default take of the session is the current one. It does not count
    // as a take for HasNoTakes.
    EXPECT_EQ(manager->CurrentTake(), manager->CurrentSession()->DefaultTake());
    // Searching backwards from position 0 tests for a prefix; the rest of the name is left open.
    EXPECT_EQ(manager->CurrentSession()->Name().rfind("Session ", 0), 0u);
    EXPECT_EQ(manager->CurrentSession()->RootFolder(), folder.Folder());
    EXPECT_TRUE(manager->HasNoTakes());
    // An index out of range yields the current session, not null.
    EXPECT_EQ(manager->SessionAt(7), manager->CurrentSession());
    // A path with a file name is no data folder.
    EXPECT_FALSE(manager->SetDataFolder(FilePath(folder.StoredPath("x.qpj"))));
}

TEST_F(TakeManagerTest, TakeNamesAreUniqueAcrossSessions) {
    EXPECT_EQ(manager->CreateTake("Walk", false)->Name(), "Walk");
    // Numbering starts at 2 because the take without a number counts as the first.
    EXPECT_EQ(manager->CreateTake("Walk", false)->Name(), "Walk (2)");
    EXPECT_EQ(manager->CreateTake("Walk", false)->Name(), "Walk (3)");
    EXPECT_EQ(manager->CreateTake("", false)->Name().rfind("Take ", 0), 0u);

    // Renaming a take of another session onto an existing name is undone by a
    // suffix.
    manager->CreateSessionWithNewID("Second", true, true);
    Take* other = manager->CreateTake("Run", false);
    ASSERT_TRUE(other->Rename("Walk", true));
    // Walk, Walk (2) and Walk (3) are taken in the first session, so 4 is the next free number
    // although the second session holds no Walk.
    EXPECT_EQ(other->Name(), "Walk (4)");
    // The lower-case query still finds the take: the lookup by name ignores case.
    EXPECT_EQ(manager->FindTakeByName("walk (4)"), other);
    EXPECT_EQ(manager->FindTakeByID(other->ID()), other);
}

TEST_F(TakeManagerTest, UniqueNamesReplaceANumberOfUpToThreeDigits) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // A suffix of up to three digits is dropped before a free number is sought, so Run (7) becomes
    // Run (2) and not Run (7) (2). Four digits or a letter count as part of the name, and a new
    // suffix is appended.
    const Case cases[] = {
        {"Run (7)", "Run (2)"},
        {"Jog (123)", "Jog (2)"},
        {"Hop (1234)", "Hop (1234) (2)"},
        {"Skip (1a)", "Skip (1a) (2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The first creation keeps its text, as numbering applies just to a clash; the second one
        // clashes.
        ASSERT_EQ(manager->CreateTake(c.text, false)->Name(), c.text);
        EXPECT_EQ(manager->CreateTake(c.text, false)->Name(), c.expected);
        // Sessions follow the same rule. They keep their text here although takes of that name
        // exist, so the two kinds do not clash with each other.
        ASSERT_EQ(manager->CreateSessionWithNewID(c.text, false, true)->Name(), c.text);
        EXPECT_EQ(manager->CreateSessionWithNewID(c.text, false, true)->Name(), c.expected);
    }
}

TEST_F(TakeManagerTest, SessionNamesAreUnique) {
    Session* a = manager->CreateSessionWithNewID("Day", false, true);
    Session* b = manager->CreateSessionWithNewID("Day", false, true);
    EXPECT_EQ(a->Name(), "Day");
    EXPECT_EQ(b->Name(), "Day (2)");
    // Rename succeeds, but the name is made unique again: Day belongs to the other session, and
    // the old name of the renamed session does not count as a clash with itself.
    ASSERT_TRUE(b->Rename("Day"));
    EXPECT_EQ(b->Name(), "Day (2)");
    // The same identifier renames the session that has it.
    EXPECT_EQ(manager->CreateSession("Night", a->ID(), false, true), a);
    EXPECT_EQ(a->Name(), "Night");
    EXPECT_EQ(manager->FindSessionByName("Night"), a);
    EXPECT_EQ(manager->FindSessionByFolder(a->FolderPath()), a);
}

TEST_F(TakeManagerTest, BatchedChangesArriveOnceInOrderAndChangingAtOnce) {
    ManagerLog log;
    manager->AddObserver(&log);
    manager->BeginUpdate();
    manager->BeginUpdate();
    Session* s = manager->CreateSessionWithNewID("New", false, true);
    manager->SetCurrentSession(s);
    // The switch has been made by now, yet just the advance notice has gone out. The notifications
    // that report finished changes are held back.
    EXPECT_EQ(log.Take(), std::vector<std::string>{"changing"});
    // The inner EndUpdate already delivers what was held, one notification of each kind: the
    // session list, then the current session, then its take. The outer call has nothing left to
    // send.
    manager->EndUpdate();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"sessions", "session", "take"}));
    manager->EndUpdate();
    EXPECT_TRUE(log.events.empty());
}

TEST_F(TakeManagerTest, RemovingSessions) {
    Session* first = manager->CurrentSession();
    // The last session cannot be removed, so the manager keeps at least one.
    EXPECT_FALSE(manager->RemoveSession(first));
    Session* second = manager->CreateSessionWithNewID("Two", false, true);
    // Session Two was created without being made current, so this take goes into the first session
    // and makes it non-empty.
    manager->CreateTake("T", false);
    EXPECT_FALSE(manager->RemoveEmptySession(first->ID()));
    // Unlike RemoveEmptySession, this call accepts a session that holds takes. As it was the
    // current one, the remaining session takes its place.
    ASSERT_TRUE(manager->RemoveSession(first));
    EXPECT_EQ(manager->CurrentSession(), second);
    EXPECT_EQ(manager->SessionCount(), 1);
    EXPECT_TRUE(manager->RemoveEmptySession(UID(5, 5)) == false);
}

TEST_F(TakeManagerTest, SelectingATakeOfAnotherSessionSwitchesSessions) {
    Take* a = manager->CreateTake("A", true);
    Fill(a, 10, 1);
    Session* first = manager->CurrentSession();
    // The new session becomes current at once, so B is created there while A stays in the first
    // one.
    Session* second = manager->CreateSessionWithNewID("Two", true, true);
    Take* b = manager->CreateTake("B", true);
    ManagerLog log;
    manager->AddObserver(&log);
    ASSERT_TRUE(manager->SetCurrentTakeByID(a->ID()));
    EXPECT_EQ(manager->CurrentSession(), first);
    EXPECT_EQ(manager->CurrentTake(), a);
    EXPECT_FALSE(a->IsUnloaded());
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"changing", "session", "take"}));
    // The other session's takes were unloaded with saving.
    EXPECT_TRUE(b->IsUnloaded());
    // Unloading does not change the choice of the session, which goes on naming B as its current
    // take.
    EXPECT_EQ(second->CurrentTake(), b);
    EXPECT_FALSE(manager->SetCurrentTakeByID(UID(4, 4)));
}

TEST_F(TakeManagerTest, MovingATakeMovesItsFile) {
    Session* source = manager->CurrentSession();
    Take* a = manager->CreateTake("A", false);
    Fill(a, 20, 2);
    ASSERT_TRUE(a->Save());
    Take* b = manager->CreateTake("B", true);
    Fill(b, 20, 3);
    Session* target = manager->CreateSessionWithNewID("Target", false, true);
    Take* x = nullptr;
    {
        // CreateTake adds to the current session, so the target is made current while X and Y are
        // created and the source is restored afterwards.
        manager->SetCurrentSession(target);
        x = manager->CreateTake("X", false);
        manager->CreateTake("Y", false);
        manager->SetCurrentSession(source);
    }
    const std::string sourceFile = source->Name() + "/A.tak";
    ASSERT_TRUE(folder.Exists(sourceFile));
    // The third argument names the take to insert after: the target ends up as X, A, Y, with A at
    // index 1.
    ASSERT_TRUE(manager->MoveTake(a->ID(), target->ID(), x->ID()));
    EXPECT_FALSE(folder.Exists(sourceFile));
    EXPECT_TRUE(folder.Exists("Target/A.tak"));
    ASSERT_EQ(target->TakeCount(), 3);
    EXPECT_EQ(target->TakeAt(1), a);

    // The current take is saved where it was and its file travels too.
    ASSERT_TRUE(manager->MoveTake(b->ID(), target->ID(), UID()));
    EXPECT_TRUE(folder.Exists("Target/B.tak"));
    EXPECT_FALSE(folder.Exists(source->Name() + "/B.tak"));
    // Loading from the new place shows that the moved file holds all 20 frames, 0 to 19.
    ASSERT_TRUE(b->Load(false));
    EXPECT_EQ(b->GetScene()->FrameRange(), FrameRange(0, 19));
    // With its current take gone, the source falls back to its default take.
    EXPECT_EQ(source->CurrentTake(), source->DefaultTake());

    EXPECT_FALSE(manager->MoveTake(UID(1, 1), target->ID(), UID()));
    EXPECT_FALSE(manager->MoveTake(a->ID(), UID(1, 1), UID()));
}

TEST_F(TakeManagerTest, AProjectRoundTripKeepsSessionsTakesSummariesAndKeys) {
    Session* first = manager->CurrentSession();
    first->Rename("Morning");
    Take* walk = manager->CreateTake("Walk", false);
    Fill(walk, 300, 1);
    Take* run = manager->CreateTake("Run", true);
    Fill(run, 240, 2);
    Session* second = manager->CreateSessionWithNewID("Evening", true, true);
    Take* jump = manager->CreateTake("Jump", true);
    Fill(jump, 360, 3);
    static_cast<TestTake*>(jump)->skeletons = {{"Body", UID(21, 1)}};
    manager->SetCurrentSession(first);
    manager->SetCurrentTakeByID(run->ID());

    std::map<std::string, std::map<std::string, std::vector<std::string>>> keys;
    for (Take* t : {walk, run, jump}) {
        // An unloaded take has an empty scene, so each one is loaded in full before its keys are
        // recorded.
        ASSERT_TRUE(t->Load(false));
        keys[t->Name()] = Keys(t);
    }
    const UID firstID = first->ID(), secondID = second->ID();
    const UID walkID = walk->ID(), runID = run->ID(), jumpID = jump->ID();
    // The marker of Walk has one position key on each of 300 frames. The joint of Jump is keyed on
    // 360 / 3 = 120 frames in both its position and its rotation channel, which makes 240.
    ASSERT_EQ(keys["Walk"]["M1"].size(), 300u);
    ASSERT_EQ(keys["Jump"]["J3"].size(), 240u);

    auto fresh = SaveAndReadBack(*manager);
    ASSERT_EQ(fresh->SessionCount(), 2);
    Session* morning = fresh->SessionAt(0);
    Session* evening = fresh->SessionAt(1);
    EXPECT_EQ(morning->Name(), "Morning");
    EXPECT_EQ(morning->ID(), firstID);
    EXPECT_EQ(evening->Name(), "Evening");
    EXPECT_EQ(evening->ID(), secondID);
    EXPECT_EQ(fresh->CurrentSession(), morning);
    // Reading a project is not an edit, so the new manager must not report changes right after it.
    EXPECT_FALSE(fresh->IsModified());

    ASSERT_EQ(morning->TakeCount(), 2);
    EXPECT_EQ(morning->TakeAt(0)->Name(), "Walk");
    EXPECT_EQ(morning->TakeAt(0)->ID(), walkID);
    EXPECT_EQ(morning->TakeAt(1)->Name(), "Run");
    EXPECT_EQ(morning->TakeAt(1)->ID(), runID);
    // The last take listed of a session is its current one; the others are
    // summaries.
    EXPECT_EQ(morning->CurrentTake(), morning->TakeAt(1));
    EXPECT_EQ(fresh->CurrentTake(), morning->TakeAt(1));
    Take* readWalk = morning->TakeAt(0);
    // The values below come from the summary, without a scene in memory. The gap stems from the
    // joint, which is keyed on every third frame.
    EXPECT_TRUE(readWalk->IsUnloaded());
    EXPECT_EQ(readWalk->FrameRange(), FrameRange(0, 299));
    EXPECT_DOUBLE_EQ(readWalk->FramePeriod(), 1.0 / 120.0);
    EXPECT_TRUE(readWalk->HasMarkerData());
    EXPECT_TRUE(readWalk->HasSkeletonData());
    EXPECT_TRUE(readWalk->HasGaps());

    ASSERT_EQ(evening->TakeCount(), 1);
    Take* readJump = evening->TakeAt(0);
    EXPECT_EQ(readJump->ID(), jumpID);
    // The only take of its session is that session's current take, read whole.
    EXPECT_EQ(evening->CurrentTake(), readJump);
    EXPECT_FALSE(readJump->IsUnloaded());
    EXPECT_EQ(readJump->FrameRange(), FrameRange(0, 359));
    EXPECT_EQ(readJump->CachedSkeletons(), (std::vector<AssetEntry>{{"Body", UID(21, 1)}}));
    EXPECT_TRUE(readJump->ContainsAsset(UID(21, 1)));

    for (Take* t : {readWalk, morning->TakeAt(1), readJump}) {
        // Loading brings in the scene of a take that was read as a summary. Comparing the maps
        // then checks node names, frames and values together.
        ASSERT_TRUE(t->Load(false)) << t->Name();
        EXPECT_EQ(Keys(t), keys[t->Name()]) << t->Name();
    }

    // Default takes are not listed; a new take in the read project still gets a
    // unique name.
    EXPECT_EQ(fresh->CreateTake("Walk", false)->Name(), "Walk (2)");
}

TEST_F(TakeManagerTest, ReadingSelectsTheFirstSessionWithTakes) {
    // The initial session stays without takes and comes first in the file, so choosing the first
    // session regardless of its content would select Empty.
    manager->CurrentSession()->Rename("Empty");
    manager->CreateSessionWithNewID("Full", true, true);
    Take* t = manager->CreateTake("T", true);
    Fill(t, 5, 1);
    auto fresh = SaveAndReadBack(*manager);
    ASSERT_EQ(fresh->SessionCount(), 2);
    EXPECT_EQ(fresh->CurrentSession()->Name(), "Full");
}

TEST_F(TakeManagerTest, AProjectWithoutSessionsGetsADefaultSession) {
    RecordStream s;
    // The two zeros are the session count and the take count: a complete project with nothing in
    // it.
    s.writer.WriteInt(0);
    s.writer.WriteInt(0);
    ManagerLog log;
    manager->AddObserver(&log);
    manager->Read(s.reader);
    EXPECT_EQ(manager->SessionCount(), 1);
    ASSERT_NE(manager->CurrentSession(), nullptr);
    EXPECT_EQ(manager->CurrentTake(), manager->CurrentSession()->DefaultTake());
    EXPECT_FALSE(log.events.empty());
}

TEST_F(TakeManagerTest, HostileProjectRecordsStayInsideTheProjectFolder) {
    RecordStream s;
    // A project is a session count, then for each session a byte of 2, an identifier and a name. A
    // take count follows, then for each take a byte of 2, the identifier of its session and a file
    // name.
    s.writer.WriteInt(2);
    s.writer.WriteByte(2);
    s.writer.WriteInt64Pair(UID(1, 1));
    s.writer.WriteString("..");
    s.writer.WriteByte(2);
    s.writer.WriteInt64Pair(UID(2, 2));
    s.writer.WriteString("..\\..\\..\\tmp");
    s.writer.WriteInt(3);
    // A take whose file is missing is kept as an empty take.
    s.writer.WriteByte(2);
    s.writer.WriteInt64Pair(UID(1, 1));
    s.writer.WriteString("..\\..\\evil.tak");
    // An older entry is skipped.
    s.writer.WriteByte(1);
    // After its leading 1 this entry has three bytes and an int. The reader has to consume all
    // seven bytes, or the next entry would be read from the wrong position.
    for (int i = 0; i < 3; ++i) s.writer.WriteByte(0);
    s.writer.WriteInt(0);
    // An entry of an unknown session is skipped.
    s.writer.WriteByte(2);
    s.writer.WriteInt64Pair(UID(3, 3));
    s.writer.WriteString("x.tak");
    manager->Read(s.reader);

    ASSERT_EQ(manager->SessionCount(), 2);
    const std::size_t depth = folder.Folder().Folders().size();
    for (const Session* session : manager->Sessions()) {
        // The depth check catches a name that adds or removes folder levels; the prefix check
        // below catches a folder of the right depth in another place.
        EXPECT_EQ(session->FolderPath().Folders().size(), depth + 1) << session->Name();
        EXPECT_EQ(
            session->FolderPath().DirectoryString().rfind(folder.Folder().DirectoryString(), 0),
            0u);
    }
    Session* first = manager->SessionAt(0);
    ASSERT_EQ(first->TakeCount(), 1);
    Take* evil = first->TakeAt(0);
    // The folders in front and the extension are dropped from the stored path, which leaves the
    // bare name.
    EXPECT_EQ(evil->Name(), "evil");
    evil->GetScene()->AddNode(new RealMarker(true));
    ASSERT_TRUE(evil->Save());
    EXPECT_TRUE(folder.Exists(first->Name() + "/evil.tak"));
}

TEST_F(TakeManagerTest, AReadThatCannotSaveATakeReportsItAndStaysUsable) {
    // Both take files of the session are missing, so adding the second unloads
    // the first with saving, and a plain file is in the way of their folder.
    std::ofstream(folder.PathOf("Blocked")) << "x";
    RecordStream s;
    s.writer.WriteInt(1);
    s.writer.WriteByte(2);
    s.writer.WriteInt64Pair(UID(1, 1));
    s.writer.WriteString("Blocked");
    s.writer.WriteInt(2);
    for (const char* file : {"a.tak", "b.tak"}) {
        s.writer.WriteByte(2);
        s.writer.WriteInt64Pair(UID(1, 1));
        s.writer.WriteString(file);
    }
    ManagerLog log;
    manager->AddObserver(&log);
    // The failed save comes back as a false result, with no exception reaching the caller.
    EXPECT_FALSE(manager->Read(s.reader));

    EXPECT_FALSE(manager->IsBatching());
    EXPECT_FALSE(log.Take().empty());  // the batched notifications went out
    ASSERT_EQ(manager->SessionCount(), 1);
    Session* session = manager->CurrentSession();
    // Neither take is lost: the first stays listed although it could not be written, and the last
    // one read is current.
    EXPECT_EQ(session->TakeCount(), 2);
    EXPECT_EQ(manager->CurrentTake()->Name(), "b");

    // Once the way is clear the manager saves and switches as usual.
    std::filesystem::remove(folder.PathOf("Blocked"));
    ASSERT_TRUE(manager->CurrentTake()->Save());
    session->SetCurrentTake(session->TakeAt(0));
    EXPECT_EQ(manager->CurrentTake()->Name(), "a");
    // The log was emptied after the read, so this covers the switch alone. The session stays the
    // same and is not announced.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"changing", "take"}));
}

TEST_F(TakeManagerTest, CountsBeyondTheBytesLeftReadNothing) {
    RecordStream s;
    // The count claims 268,435,456 sessions while a single byte follows. Such a count is rejected,
    // and the manager is left with one session and no takes.
    s.writer.WriteInt(0x10000000);
    s.writer.WriteByte(2);
    manager->Read(s.reader);
    EXPECT_EQ(manager->SessionCount(), 1);
    EXPECT_TRUE(manager->HasNoTakes());
}

TEST_F(TakeManagerTest, ResetLeavesNoUndoItemIntoDestroyedTakes) {
    Take* t = manager->CreateTake("T", true);
    Fill(t, 50, 1);
    UndoStack* undo = UndoStack::Instance();
    undo->BeginGroup();
    t->DeleteData({0, 49}, Take::kMarkerData | Take::kJointData);
    undo->EndGroup("Delete");
    ASSERT_TRUE(undo->CanUndo());
    ManagerLog log;
    manager->AddObserver(&log);
    // Reset destroys the takes, so undo items that refer to them must go as well. Observers hear
    // of the new take and session list without the advance notice.
    manager->Reset();
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"take", "sessions"}));
    EXPECT_FALSE(undo->CanUndo());
    EXPECT_FALSE(undo->Undo());
    EXPECT_EQ(manager->SessionCount(), 1);
    EXPECT_TRUE(manager->HasNoTakes());
}

TEST_F(TakeManagerTest, ChangingTheCurrentTakeClearsTheHistory) {
    Take* a = manager->CreateTake("A", true);
    Fill(a, 10, 1);
    manager->CreateTake("B", false);
    UndoStack* undo = UndoStack::Instance();
    undo->BeginGroup();
    a->DeleteData({0, 9}, Take::kMarkerData);
    undo->EndGroup("Delete");
    ASSERT_TRUE(undo->CanUndo());
    // A was created first, so index 1 is B. The deletion recorded for A can no longer be undone
    // once B is current.
    manager->SetCurrentTakeByID(manager->CurrentSession()->TakeAt(1)->ID());
    EXPECT_FALSE(undo->CanUndo());
}

TEST_F(TakeManagerTest, SavingModifiedTakesWritesTheirFiles) {
    Take* a = manager->CreateTake("A", false);
    Fill(a, 10, 1);
    EXPECT_TRUE(manager->IsModified());
    manager->SaveModifiedTakes();
    EXPECT_TRUE(folder.Exists(manager->CurrentSession()->Name() + "/A.tak"));
    // The session has a modified flag of its own, cleared here by hand. With the take already
    // saved, the manager then reports no changes.
    manager->CurrentSession()->SetModified(false);
    EXPECT_FALSE(manager->IsModified());
    // Passing true deletes the file together with the take.
    ASSERT_TRUE(manager->RemoveTake(a->ID(), true));
    EXPECT_FALSE(folder.Exists(manager->CurrentSession()->Name() + "/A.tak"));
}

// The frame worker reads the current take under the core's frame-processing
// lock while the user switches takes and sessions: every change of the
// current session or take is made under that lock, so the reader sees one
// whole take or the other (a change made outside it is a data race that
// ThreadSanitizer reports).
TEST_F(TakeManagerTest, TheCurrentTakeChangesOnlyUnderTheCurrentTakeLock) {
    Core::cLock frameLock;
    manager->SetCurrentTakeLock(&frameLock);
    Take* a = manager->CreateTake("A", true);
    Take* b = manager->CreateTake("B", false);
    Session* second = manager->CreateSessionWithNewID("Two", false, true);
    Take* c = second->CreateTakeNamed("C", true);
    // These are the takes that may be current before Reset, which puts a new default take in their
    // place. The check at the end therefore also accepts the final current take of the manager.
    const std::set<const Take*> known = {a, b, c, manager->CurrentSession()->DefaultTake(),
                                         second->DefaultTake()};

    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    std::set<const Take*> seen;
    std::thread reader([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            {
                // The scope ends before the flag is set, so the lock is free between two samples
                // and the switching thread can get in.
                const Core::cLockScope frames(frameLock);
                seen.insert(manager->CurrentTake());
            }
            // Set after the first insert, so the wait below guarantees at least one sample.
            started.store(true);
        }
    });
    while (!started.load()) std::this_thread::yield();
    // A to B stays inside the first session, B to C changes the session and C to A changes it
    // back, so each round covers both kinds of switch.
    for (int i = 0; i < 8; ++i) {
        manager->SetCurrentTakeByID(b->ID());
        manager->SetCurrentTakeByID(c->ID());
        manager->SetCurrentTakeByID(a->ID());
    }
    manager->Reset();
    stop.store(true);
    reader.join();
    // The reader has been joined, so the set needs no lock. The pointers are compared but not
    // dereferenced, since Reset has destroyed the earlier takes.
    for (const Take* take : seen) EXPECT_TRUE(known.count(take) != 0 || take == manager->CurrentTake());
    EXPECT_FALSE(seen.empty());
}

}  // namespace
