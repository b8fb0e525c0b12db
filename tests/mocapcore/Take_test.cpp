/*
 * Checks a single take: its summary, saving, loading, unloading, renaming, data deletion and the
 * reading of several format versions. The fixture supplies a session in a temporary folder and
 * test takes that can be told to fail a write or to throw during a read. Several tests open an
 * existing file by renaming a new take onto it, which leaves that take unloaded; Load(true) then
 * reads the summary alone and Load(false) the whole scene. Format tests write records field by
 * field into a RecordStream, so the order of their writes mirrors the stored layout.
 */
#include "mocapcore/Take.h"

#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/Joint.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Session.h"
#include "mocapcore/UndoStack.h"
#include "mocapcore/Vector3fChannel.h"
#include "tests/mocapcore/RecordStream.h"
#include "tests/mocapcore/support/TempFolder.h"
#include "tests/mocapcore/support/TestTake.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

using MoCapCore::testing::RecordStream;
using MoCapCore::testing::TempFolder;
using MoCapCore::testing::TestTake;
using MoCapCore::testing::TestTakeFactory;

// Records notifications as words in order of arrival. The list grows until a test clears it, so a
// check covers everything since the observer was added or the list was last cleared.
class InfoLog : public ITakeObserver, public Observer<Take, ITakeObserver> {
public:
    void OnTakeInfoChanged(Take*) override { events.push_back("info"); }
    void OnTakeContentChanged(Take*) override { events.push_back("content"); }
    void OnTakeTimelineChanged(Take*) override { events.push_back("timeline"); }
    void OnTakeDataChanged(Take*) override { events.push_back("data"); }
    std::vector<std::string> events;
};

// A session in a temporary folder whose takes are test takes.
class TakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        UndoStack::Instance()->Clear();
        // The session receives the addresses of the three factories and does not own them, so they
        // have to outlive it.
        session = std::make_unique<Session>("Session A", UID(1, 1), folder.Folder(), &factory,
                                            &readers, &writers, false);
    }
    void TearDown() override { UndoStack::Instance()->Clear(); }

    // The caller owns the take and has to destroy it before the session it points to. A name is
    // applied with the unique flag, so a clash with a file on disk gives a suffix; without a name
    // the take keeps its initial state.
    std::unique_ptr<TestTake> NewTake(const std::string& name = std::string()) {
        auto take = std::make_unique<TestTake>(session.get(), readers.CreateReader(),
                                               writers.CreateWriter());
        if (!name.empty()) take->Rename(name, true);
        return take;
    }
    // A marker keyed every frame of [first, last] and a joint keyed on every
    // fourth frame.
    static void Fill(Take& take, int first, int last) {
        // For 0 to 599 the marker gets 600 keys and the joint is keyed at 0, 4 and so on up to
        // 596, which is 150 frames with gaps between them. The marker becomes the first node and
        // the joint the second.
        MoCapCore::testing::AddMarkerAndJoint(take, first, last, 4, 0.0f, "Knee", "Hips");
    }
    // Makes a name count as taken on disk. The folder is created first, because no save may have
    // done so yet, and the single byte written is no readable take.
    void Touch(const std::string& fileName) {
        std::filesystem::create_directories(folder.Path() + "/Session A");
        std::ofstream(folder.Path() + "/Session A/" + fileName) << "x";
    }

    // Members are destroyed in reverse order: the session first, then the factories it points to,
    // and the folder last.
    TempFolder folder;
    TestTakeFactory factory;
    Fennick::BinaryReaderFactory readers;
    Fennick::BinaryWriterFactory writers;
    std::unique_ptr<Session> session;
};

TEST_F(TakeTest, NewTakeIsLoadedModifiedAndEmpty) {
    auto take = NewTake();
    EXPECT_TRUE(take->FrameRange().IsEmpty());
    EXPECT_TRUE(take->CachedFrameRange().IsEmpty());
    EXPECT_TRUE(take->CachedTimeRange().IsEmpty());
    // The period is 0 until SetFramePeriod or a load provides one, so code that divides by it has
    // to check first.
    EXPECT_EQ(take->FramePeriod(), 0.0);
    EXPECT_TRUE(take->IsModified());
    EXPECT_FALSE(take->IsUnloaded());
    EXPECT_TRUE(take->IsEmpty());
    EXPECT_TRUE(take->NeedsSave());
    EXPECT_EQ(take->Extension(), "tak");
    EXPECT_EQ(take->SessionID(), UID(1, 1));
    EXPECT_FALSE(take->ID().IsZero());
}

TEST_F(TakeTest, SummarySurvivesSaveUnloadAndSummaryOnlyLoad) {
    auto take = NewTake("Walk");
    Fill(*take, 0, 599);
    take->SetFramePeriod(1.0 / 120.0);
    // The test take reports this as its time range, so the summary can be checked for it
    // independently of the frame range.
    take->liveTimeRange = TimeRange(0.0, 5.0);
    take->skeletons = {{"Body", UID(10, 1)}};
    take->rigidBodies = {{"Wand", UID(11, 2)}};
    take->markerSets = {{"Labels", UID(12, 3)}};
    EXPECT_EQ(take->DataFlags(), Take::kMarkerData | Take::kJointData);
    // The joint is keyed on every fourth frame only.
    EXPECT_TRUE(take->HasGaps());

    ASSERT_TRUE(take->Save());
    EXPECT_TRUE(folder.Exists("Session A/Walk.tak"));
    EXPECT_FALSE(take->NeedsSave());

    // A second take object for the same file reads the summary alone.
    auto reader = NewTake();
    // Passing false adopts the existing file instead of looking for a free name, so the take
    // counts as unloaded.
    ASSERT_TRUE(reader->Rename("Walk", false));
    EXPECT_TRUE(reader->IsUnloaded());
    ASSERT_TRUE(reader->Load(true));
    // A summary load fills the cached values and leaves the scene empty, so the take still counts
    // as unloaded.
    EXPECT_TRUE(reader->IsUnloaded());
    EXPECT_FALSE(reader->IsModified());
    EXPECT_EQ(reader->FrameRange(), FrameRange(0, 599));
    EXPECT_EQ(reader->TimeRange(), TimeRange(0.0, 5.0));
    EXPECT_DOUBLE_EQ(reader->FramePeriod(), 1.0 / 120.0);
    EXPECT_TRUE(reader->HasGaps());
    EXPECT_TRUE(reader->HasMarkerData());
    EXPECT_TRUE(reader->HasSkeletonData());
    EXPECT_FALSE(reader->IsEmpty());
    EXPECT_EQ(reader->CachedSkeletons(), take->skeletons);
    EXPECT_EQ(reader->CachedRigidBodies(), take->rigidBodies);
    EXPECT_EQ(reader->CachedMarkerSets(), take->markerSets);
    EXPECT_TRUE(reader->ContainsAsset(UID(11, 2)));
    // Both halves of an identifier have to match: (11, 2) is the Wand, and (11, 3) belongs to no
    // asset.
    EXPECT_FALSE(reader->ContainsAsset(UID(11, 3)));
    EXPECT_TRUE(reader->GetScene()->Nodes().empty());

    // A full load brings every key back.
    ASSERT_TRUE(reader->Load(false));
    EXPECT_FALSE(reader->IsUnloaded());
    ASSERT_EQ(reader->GetScene()->Nodes().size(), 2u);
    const auto* marker = reader->GetScene()->Nodes()[0];
    ASSERT_NE(marker->PositionChannel(), nullptr);
    EXPECT_EQ(marker->PositionChannel()->Keys().size(), 600u);
    // With seed 0, frame f lies at x = f * 0.001 and z = -f * 0.002, so frame 123 has to read
    // 0.123 and -0.246.
    for (int f : {0, 123, 599}) {
        const Vector3f p = marker->PositionAt(f);
        EXPECT_FLOAT_EQ(p.x, f * 0.001f);
        EXPECT_FLOAT_EQ(p.z, -f * 0.002f);
    }
    EXPECT_EQ(reader->GetScene()->Nodes()[1]->RotationChannel()->Keys().size(), 150u);
    EXPECT_EQ(reader->ID(), take->ID());
}

TEST_F(TakeTest, UnloadKeepsTheSummaryAndALaterLoadRefillsTheScene) {
    auto take = NewTake("Run");
    Fill(*take, 10, 40);
    take->SetFramePeriod(0.01);
    // Passing true saves before the scene is emptied, which creates the file. The frame range
    // stays available from the summary.
    take->Unload(true);
    EXPECT_TRUE(take->IsUnloaded());
    EXPECT_TRUE(folder.Exists("Session A/Run.tak"));
    EXPECT_TRUE(take->GetScene()->Nodes().empty());
    EXPECT_EQ(take->FrameRange(), FrameRange(10, 40));
    EXPECT_FALSE(take->NeedsSave());

    ASSERT_TRUE(take->Load(true));
    EXPECT_TRUE(take->IsUnloaded());
    EXPECT_EQ(take->FrameRange(), FrameRange(10, 40));
    EXPECT_TRUE(take->HasGaps());
    ASSERT_TRUE(take->Load(false));
    EXPECT_FALSE(take->IsUnloaded());
    EXPECT_EQ(take->GetScene()->FrameRange(), FrameRange(10, 40));
    EXPECT_EQ(take->GetScene()->Nodes().size(), 2u);

    // Without the sparse joint the take has no gap, and its summary says so.
    take->DeleteData(FrameRange::Unbounded(), Take::kJointData);
    EXPECT_FALSE(take->HasGaps());
    take->Unload(true);
    // The second save has to rewrite the summary: a stale one would still report gaps and skeleton
    // data.
    ASSERT_TRUE(take->Load(true));
    EXPECT_FALSE(take->HasGaps());
    EXPECT_FALSE(take->HasSkeletonData());
}

TEST_F(TakeTest, AFailedSaveLeavesTheTakeModifiedAndLoaded) {
    auto take = NewTake("Jump");
    Fill(*take, 0, 20);
    take->failWrite = true;
    EXPECT_FALSE(take->Save());
    EXPECT_TRUE(take->IsModified());
    EXPECT_TRUE(take->NeedsSave());
    // Unloading with saving must not drop data that never reached the disk.
    take->Unload(true);
    EXPECT_FALSE(take->IsUnloaded());
    EXPECT_EQ(take->GetScene()->Nodes().size(), 2u);

    // The same call succeeds once writing works, which shows that the refused unload left the take
    // usable.
    take->failWrite = false;
    take->Unload(true);
    EXPECT_TRUE(take->IsUnloaded());
    ASSERT_TRUE(take->Load(false));
    EXPECT_EQ(take->GetScene()->Nodes().size(), 2u);
}

TEST_F(TakeTest, SaveRaisesWhenTheSessionFolderCannotBeMade) {
    // A plain file stands where a parent folder of the session would have to be, so the session
    // folder cannot be created.
    std::ofstream(folder.Path() + "/blocker") << "x";
    Session blocked("S", UID(2, 2), FilePath(folder.StoredPath("blocker") + "\\"), &factory,
                    &readers, &writers, false);
    TestTake take(&blocked, readers.CreateReader(), writers.CreateWriter());
    take.Rename("T", false);
    // A failed write makes Save return false, whereas a session folder that cannot be made raises
    // TakeSaveError. FAIL is reached only if Save returns normally.
    try {
        take.Save();
        FAIL() << "no exception";
    } catch (const TakeSaveError& e) {
        EXPECT_STREQ(e.what(), "unable to save take - parent session folder invalid.");
    }
    EXPECT_TRUE(take.IsModified());
}

TEST_F(TakeTest, SavingACopyWritesANewIdentifier) {
    auto take = NewTake("Orig");
    Fill(*take, 0, 3);
    ASSERT_TRUE(take->Save());
    const FilePath copyPath(folder.StoredPath("copy.tak"));
    ASSERT_TRUE(take->SaveTo(copyPath));

    // Reads the identifier out of a take file by passing over what precedes it: the tag, a version
    // byte, the header, the scene and the first byte of the channel block. The reads have to
    // follow the stored order, since each one starts where the last one ended.
    auto blockID = [&](const FilePath& path) {
        auto scratch = NewTake();
        Fennick::BinaryReader reader(new Core::cSerializer(16), true);
        EXPECT_TRUE(reader.LoadFile(path));
        reader.ReadInt();
        reader.ReadByte();
        scratch->ReadHeader(reader);
        Scene scene;
        scene.Read(reader);
        reader.ReadByte();
        return reader.ReadInt64Pair();
    };
    // The copy gets the new identifier while the take and its own file keep theirs.
    EXPECT_EQ(blockID(take->FilePath()), take->ID());
    const UID copied = blockID(copyPath);
    EXPECT_NE(copied, take->ID());
    EXPECT_FALSE(copied.IsZero());
}

// Pairs a header version with the result ReadHeader has to return for it. That is true from
// version 4 on; older headers return false although their fields are read.
struct HeaderCase {
    const char* name;
    int version;
    bool complete;
};

TEST_F(TakeTest, HeadersOfEveryVersionAreRead) {
    const HeaderCase cases[] = {{"v1", 1, false}, {"v2", 2, false}, {"v3", 3, false},
                                {"v4", 4, true},  {"v5", 5, true},  {"v6", 6, true}};
    for (const HeaderCase& c : cases) {
        RecordStream s;
        // The fields follow in stored order: version, flags, period, first and last frame, and
        // then those that depend on the version.
        s.writer.WriteByte(static_cast<std::uint8_t>(c.version));
        s.writer.WriteUInt(6);
        if (c.version >= 2) {
            s.writer.WriteDouble(1.0 / 120.0);
        } else {
            // Version 1 holds an integer in place of the period. The value 50 has to come out as
            // 1/120, the same as the double of later versions.
            s.writer.WriteUInt(50);
        }
        // A negative frame is stored as its unsigned bit pattern: -5 is written as 4294967291 and
        // has to come back as -5.
        s.writer.WriteUInt(static_cast<std::uint32_t>(-5));
        s.writer.WriteUInt(300);
        if (c.version >= 6) {
            s.writer.WriteDouble(1.5);
            s.writer.WriteDouble(4.0);
        }
        if (c.version >= 4) s.writer.WriteBool(false);
        if (c.version >= 3) {
            // From version 3 on there are two lists, skeletons and then rigid bodies. Each is a
            // count followed by a name and an identifier per entry.
            for (int list = 0; list < 2; ++list) {
                s.writer.WriteInt(1);
                s.writer.WriteString(list == 0 ? "Body" : "Wand");
                s.writer.WriteInt64Pair(UID(7, list));
            }
        }
        // From version 5 on the marker sets follow as a third list of the same form.
        if (c.version >= 5) {
            s.writer.WriteInt(1);
            s.writer.WriteString("Set");
            s.writer.WriteInt64Pair(UID(9, 9));
        }
        auto take = NewTake();
        EXPECT_EQ(take->ReadHeader(s.reader), c.complete) << c.name;
        EXPECT_DOUBLE_EQ(take->FramePeriod(), 1.0 / 120.0) << c.name;
        EXPECT_EQ(take->CachedFrameRange(), FrameRange(-5, 300)) << c.name;
        EXPECT_EQ(take->CachedDataFlags(), 6u) << c.name;
        EXPECT_EQ(take->CachedTimeRange().IsEmpty(), c.version < 6) << c.name;
        EXPECT_EQ(take->CachedSkeletons().size(), c.version >= 3 ? 1u : 0u) << c.name;
        EXPECT_EQ(take->CachedRigidBodies().size(), c.version >= 3 ? 1u : 0u) << c.name;
        EXPECT_EQ(take->CachedMarkerSets().size(), c.version >= 5 ? 1u : 0u) << c.name;
        // No byte may remain: a field left unread would shift whatever follows the header in a
        // file.
        EXPECT_TRUE(s.reader.Remaining() == 0) << c.name;
    }
}

TEST_F(TakeTest, AnAssetCountBeyondTheBytesLeftIsRefused) {
    RecordStream s;
    s.writer.WriteByte(6);
    s.writer.WriteUInt(0);
    s.writer.WriteDouble(0.01);
    s.writer.WriteUInt(0);
    s.writer.WriteUInt(10);
    s.writer.WriteDouble(0);
    s.writer.WriteDouble(1);
    s.writer.WriteBool(true);
    // The count claims 2,147,483,647 skeletons with no byte behind it. ReadHeader has to fail and
    // leave the list empty.
    s.writer.WriteInt(0x7FFFFFFF);
    auto take = NewTake();
    EXPECT_FALSE(take->ReadHeader(s.reader));
    EXPECT_TRUE(take->CachedSkeletons().empty());
}

TEST_F(TakeTest, ChannelBlockGivesChannelsToTheirNodesAndSkipsTheRest) {
    auto take = NewTake();
    auto* marker = new RealMarker(true);
    take->GetScene()->AddNode(marker);

    // A channel of the marker, one of a node the scene does not hold, and an
    // entry of another class without data.
    Vector3fChannel mine(marker, kPositionChannel);
    mine.SetKey({Vector3f(1, 2, 3), 7});
    RealMarker stranger(true);
    Vector3fChannel other(&stranger, kPositionChannel);
    other.SetKey({Vector3f(), 1});

    RecordStream s;
    // ReadScene expects the scene, a byte, the identifier of the take and the number of entries,
    // then for each entry a class name and its channel data.
    take->GetScene()->Write(s.writer);
    s.writer.WriteByte(4);
    s.writer.WriteInt64Pair(UID(3, 4));
    s.writer.WriteInt(3);
    s.writer.WriteString("class MoCapCore::Other");
    s.writer.WriteString(Take::kPositionChannelClass);
    // The unwanted channel comes before the wanted one, so its data has to be consumed in full, or
    // the next class name would be read from the wrong position.
    other.Write(s.writer);
    s.writer.WriteString(Take::kPositionChannelClass);
    mine.Write(s.writer);

    auto target = NewTake();
    int last = 0;
    // The result counts all three entries, including the two that gave the scene nothing.
    EXPECT_EQ(target->ReadScene(s.reader, 6, last), 3);
    EXPECT_EQ(target->ID(), UID(3, 4));
    EXPECT_GE(last, 2);
    ASSERT_EQ(target->GetScene()->Nodes().size(), 1u);
    // Just the key at frame 7 has arrived. Had the channel of the stranger been attached to the
    // marker, the range would begin at 1.
    EXPECT_EQ(target->GetScene()->FrameRange(), FrameRange(7, 7));
    // Filling the scene from a file is not an edit, so the take must not ask to be saved.
    EXPECT_FALSE(target->IsModified());

    // Version 2 files open with a count: 1 is the oldest layout, below 2 ends.
    RecordStream oldest;
    oldest.writer.WriteInt(1);
    oldest.writer.WriteString("a");
    oldest.writer.WriteString("b");
    oldest.writer.WriteInt(1);
    oldest.writer.WriteBool(true);
    oldest.writer.WriteInt(2);
    EXPECT_EQ(target->ReadScene(oldest.reader, 2, last), 1);
    EXPECT_EQ(oldest.reader.Remaining(), 0);
    RecordStream none;
    none.writer.WriteInt(0);
    EXPECT_EQ(target->ReadScene(none.reader, 2, last), 0);
    EXPECT_EQ(last, 1);
}

TEST_F(TakeTest, UniqueFileNameCountsTakesOnDisk) {
    auto take = NewTake();
    EXPECT_EQ(take->UniqueFileName(""), "Take01");
    Touch("Take01.tak");
    Touch("Take02.tak");
    // Both 01 and 02 exist, so the number goes on to the next free one and keeps two digits.
    EXPECT_EQ(take->UniqueFileName(""), "Take03");
    EXPECT_EQ(take->UniqueFileName("Walk"), "Walk");
    Touch("Walk.tak");
    // A free name is returned unchanged. Once it is taken, the existing file counts as the first
    // take, so numbering starts at 02.
    EXPECT_EQ(take->UniqueFileName("Walk"), "Walk Take02");
    Touch("Walk Take02.tak");
    EXPECT_EQ(take->UniqueFileName("Walk"), "Walk Take03");
}

TEST_F(TakeTest, RenameSanitisesRenamesTheFileAndSkipsNoChange) {
    auto take = NewTake("First");
    Fill(*take, 0, 2);
    ASSERT_TRUE(take->Save());
    InfoLog log;
    take->AddObserver(&log);

    // Renaming to the present name succeeds without a notification.
    EXPECT_TRUE(take->Rename("First", true));
    EXPECT_TRUE(log.events.empty());

    EXPECT_TRUE(take->Rename("a/b:c*?", true));
    // The slash, the colon, the star and the question mark each become one underscore, so the
    // length of the name stays the same.
    EXPECT_EQ(take->Name(), "a_b_c__");
    EXPECT_TRUE(folder.Exists("Session A/a_b_c__.tak"));
    EXPECT_FALSE(folder.Exists("Session A/First.tak"));
    EXPECT_EQ(log.events, std::vector<std::string>{"info"});

    // A name of dots only would name the folder or its parent.
    EXPECT_TRUE(take->Rename("..", true));
    EXPECT_EQ(take->Name(), "__");
    EXPECT_TRUE(folder.Exists("Session A/__.tak"));

    // Renaming onto a name whose file exists fails and keeps the name.
    Touch("Taken.tak");
    // This take already has a file of its own, and the rename is refused even with the unique
    // flag. A take that was never saved gets a suffix instead, as the next test shows.
    EXPECT_FALSE(take->Rename("Taken", true));
    EXPECT_EQ(take->Name(), "__");
}

TEST_F(TakeTest, RenamingANewTakeOntoAnExistingFileUnloadsIt) {
    Touch("Existing.tak");
    auto unique = NewTake();
    // With the flag the new take moves aside to a free name and stays loaded. Without it, as
    // below, the take adopts the file and counts as unloaded until Load reads it.
    ASSERT_TRUE(unique->Rename("Existing", true));
    EXPECT_EQ(unique->Name(), "Existing Take02");
    EXPECT_FALSE(unique->IsUnloaded());
    auto adopted = NewTake();
    ASSERT_TRUE(adopted->Rename("Existing", false));
    EXPECT_EQ(adopted->Name(), "Existing");
    EXPECT_TRUE(adopted->IsUnloaded());
}

TEST_F(TakeTest, DeleteDataRemovesEmptiedMarkersAsOneUndoableStep) {
    auto take = NewTake();
    Fill(*take, 0, 99);
    UndoStack* undo = UndoStack::Instance();
    // The group joins the deletion of the keys and the removal of the emptied marker, so a single
    // Undo brings both back.
    undo->BeginGroup();
    take->DeleteData({0, 99}, Take::kMarkerData);
    undo->EndGroup("Delete Keys");
    ASSERT_EQ(take->GetScene()->Nodes().size(), 1u);
    EXPECT_FALSE(take->HasMarkerData());
    EXPECT_EQ(take->CachedDataFlags() & Take::kMarkerData, 0u);

    ASSERT_TRUE(undo->Undo());
    ASSERT_EQ(take->GetScene()->Nodes().size(), 2u);
    // The restored marker is now the second node, behind the joint. The range tells them apart:
    // the marker ends at 99, while the last joint key is at 96.
    EXPECT_EQ(take->GetScene()->Nodes()[1]->FrameRange(), FrameRange(0, 99));
    ASSERT_TRUE(undo->Redo());
    EXPECT_EQ(take->GetScene()->Nodes().size(), 1u);

    // Joints are left alone by a marker deletion and go with a joint deletion.
    take->DeleteData({0, 50}, Take::kJointData);
    EXPECT_EQ(take->GetScene()->FrameRange(), FrameRange(52, 96));
}

TEST_F(TakeTest, KeyChangesOfTheSceneAreContentChanges) {
    auto take = NewTake();
    InfoLog log;
    take->AddObserver(&log);
    auto* joint = new Joint();
    take->GetScene()->AddNode(joint);
    joint->SetPositionKey(3, Vector3f());
    // Adding the node and setting its key give exactly one notification between them.
    EXPECT_EQ(log.events, std::vector<std::string>{"content"});
}

TEST_F(TakeTest, ASummaryLoadOfADamagedFileFailsAndKeepsNoData) {
    Touch("Broken.tak");
    {
        // The inner block closes the stream, so the bytes are on disk before Load opens the file.
        std::ofstream out(folder.Path() + "/Session A/Broken.tak", std::ios::binary);
        const std::int32_t tag = TestTake::kTag;
        out.write(reinterpret_cast<const char*>(&tag), 4);
        out.put(3);  // a version without summary, then nothing
    }
    auto take = NewTake();
    ASSERT_TRUE(take->Rename("Broken", false));
    ASSERT_TRUE(take->IsUnloaded());
    EXPECT_FALSE(take->Load(true));
    EXPECT_TRUE(take->IsUnloaded());
    EXPECT_TRUE(take->GetScene()->Nodes().empty());
    // Nothing read is nothing to write over the file.
    EXPECT_FALSE(take->IsModified());
    // A missing file can't be opened: nothing changes.
    auto missing = NewTake();
    missing->Rename("Missing", false);
    EXPECT_TRUE(missing->Load(true));
    EXPECT_FALSE(missing->IsUnloaded());
}

// A take whose file cannot be read is never written over that file: not after
// a summary load, and not after the full load that follows when it is
// selected. A reason the read throws reaches the caller of the load, and the
// take keeps it for whoever selected it.
TEST_F(TakeTest, AFailedLoadNeverMakesTheTakeSavable) {
    const std::string cutShort = std::string("TAKE") + char(3);  // no summary, then nothing
    struct Case {
        const char* name;
        std::string readError;
    };
    // With an empty text the read fails and Load returns false. With a text the read throws it,
    // and the same words have to come out of Load.
    const Case cases[] = {{"a file cut short", ""}, {"a block that throws", "Timeline file not supported"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This creates the folder and the file. The temporary stream below then replaces the
        // content and closes at the end of its statement, before Rename looks for the file.
        Touch("Broken.tak");
        { std::ofstream(folder.Path() + "/Session A/Broken.tak", std::ios::binary) << cutShort; }
        // A raw pointer, because the take is handed to the session by AddTake below.
        auto* take = new TestTake(session.get(), readers.CreateReader(), writers.CreateWriter());
        ASSERT_TRUE(take->Rename("Broken", false));
        take->readError = c.readError;
        bool loaded = true;
        try {
            loaded = take->Load(true);
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.readError);
            loaded = false;
        }
        EXPECT_FALSE(loaded);
        // The scene holds nothing that was read, so a save at this point would replace the file
        // with an empty take.
        EXPECT_FALSE(take->NeedsSave());
        ASSERT_TRUE(session->AddTake(take, false));

        EXPECT_EQ(take->LoadError(), c.readError);

        // Selected, the take is loaded fully, which fails again.
        InfoLog log;
        take->AddObserver(&log);
        // Unlike the direct Load above, a failure here does not reach the caller as an exception.
        // The take still becomes current, and the reason can be read from LoadError.
        session->SetCurrentTake(take);
        EXPECT_EQ(session->CurrentTake(), take);
        EXPECT_EQ(take->LoadError(), c.readError);
        // The take counts as loaded although its read failed, so a false NeedsSave is what tells
        // that its scene must not be written.
        EXPECT_FALSE(take->IsUnloaded());
        EXPECT_FALSE(take->NeedsSave());
        // The load ended its batch: a notification goes out at once.
        log.events.clear();
        take->NotifyInfoChanged();
        EXPECT_EQ(log.events, std::vector<std::string>{"info"});

        // Switching away leaves the file as it was.
        session->SetCurrentTake(nullptr);
        std::ifstream in(folder.Path() + "/Session A/Broken.tak", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), cutShort);
        // Takes the take out of the session, so the next case can add its own take named Broken.
        session->RemoveTake(take->ID(), false);
    }
}

}  // namespace
