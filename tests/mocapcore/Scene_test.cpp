/*
 * Exercises a scene as the owner and index of its nodes: adding, removing, selecting, deleting
 * frames, undo, and writing to and reading from a record. A fixture puts an event log on a fresh
 * scene, and the tests read it after an edit to see which notifications came and in what order.
 * Edits between BeginUpdate and EndUpdate are held back and sent together. An open undo group
 * decides what a removal means: inside one the node is kept for undo, outside one it is destroyed.
 * The undo stack is shared by the whole process, so it is cleared around each test.
 */
#include "mocapcore/Scene.h"

#include "mocapcore/IChannel.h"
#include "mocapcore/Joint.h"
#include "mocapcore/RealMarker.h"
#include "tests/mocapcore/RecordStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

// Turns each scene callback into one word, so a test can compare the number and order of
// notifications with a plain list of strings.
class SceneLog : public ISceneObserver, public Observer<Scene, ISceneObserver> {
public:
    void OnNodesChanged(Scene*) override { events.push_back("nodes"); }
    void OnSelectionChanged(Scene*) override { events.push_back("selection"); }
    void OnNodeChanged(Scene*) override { events.push_back("node"); }
    void OnNodeKeysChanged(Scene*) override { events.push_back("keys"); }
    void OnNodeValuesChanged(Scene*) override { events.push_back("values"); }
    // Swapping with an empty vector hands over the events and resets the log in one step, so the
    // next check sees only what came after this call.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::vector<std::string> events;
};

// Makes one position key per frame with both ends included: 0 to 9 gives ten keys. The caller owns
// the marker until a scene accepts it; a marker that is never added must be deleted by the test.
RealMarker* MarkerWithKeys(int first, int last, const std::string& name = "m") {
    auto* m = new RealMarker(true);
    m->SetName(name);
    for (int f = first; f <= last; ++f) m->SetPositionKey(f, Vector3f(f * 0.01f, 1.0f, 2.0f));
    return m;
}

// The tests leave most deletion to the scene and the undo stack: a node accepted by the scene is
// not deleted by the test itself.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stack is a process-wide instance, so groups recorded by an earlier test would
        // otherwise be undone here.
        UndoStack::Instance()->Clear();
        scene.AddObserver(&log);
    }
    // TearDown runs before the fixture's members are destroyed, so the undo items go while the
    // scene they were recorded on still exists.
    void TearDown() override { UndoStack::Instance()->Clear(); }

    Scene scene;
    SceneLog log;
};

TEST_F(SceneTest, BatchedEditsSendEachNotificationOnceInOrder) {
    RealMarker* a = MarkerWithKeys(0, 9);
    RealMarker* b = MarkerWithKeys(0, 9);
    // A joint relays key changes only, a marker also value changes.
    Joint* c = new Joint();
    c->SetPositionKey(0, Vector3f());
    for (INode* n : {static_cast<INode*>(a), static_cast<INode*>(b), static_cast<INode*>(c)})
        ASSERT_TRUE(scene.AddNode(n));
    // Adding the three nodes has sent notifications of its own; they are dropped so that only the
    // batch is compared.
    log.Take();
    scene.SetModified(false);

    // Two nested updates: the depth goes to 2, the first EndUpdate brings it to 1 and must stay
    // silent, and the second brings it to 0 and sends.
    scene.BeginUpdate();
    scene.BeginUpdate();
    EXPECT_TRUE(scene.RemoveNode(a->ID()));
    EXPECT_TRUE(scene.RemoveNode(b->ID()));
    c->SetPositionKey(20, Vector3f(1, 1, 1));
    scene.EndUpdate();
    EXPECT_TRUE(log.events.empty());
    scene.EndUpdate();
    // Two removals give a single "nodes", and the joint's key edit gives "keys" after it. The
    // order is fixed by the scene and not by the order of the edits.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"nodes", "keys"}));
    EXPECT_TRUE(scene.IsModified());
    EXPECT_EQ(scene.Nodes(), NodeList{c});
    // An unmatched EndUpdate changes nothing.
    scene.EndUpdate();
    // The depth stays at 0 instead of going to -1, which would leave the next BeginUpdate without
    // effect.
    EXPECT_EQ(scene.UpdateDepth(), 0);
}

TEST_F(SceneTest, DuplicateIdentifiersAreRefusedWithoutNotification) {
    RealMarker* a = MarkerWithKeys(0, 1);
    ASSERT_TRUE(scene.AddNode(a));
    log.Take();
    // The twin lives on the stack, so a refused AddNode must not take ownership: deleting it would
    // be an error.
    RealMarker twin(a->ID(), true);
    EXPECT_FALSE(scene.AddNode(&twin));
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(scene.FindNode(a->ID()), a);
    EXPECT_FALSE(scene.RemoveNode(UID(1, 2)));
}

TEST_F(SceneTest, IndexFollowsIdentifierChangesOfItsOwnNodesOnly) {
    RealMarker* a = MarkerWithKeys(0, 1, "a");
    RealMarker* b = MarkerWithKeys(0, 1, "b");
    scene.AddNode(a);
    scene.AddNode(b);
    const UID first = a->ID();
    log.Take();

    // The index has to follow the new identifier at once: the new one finds the node and the old
    // one finds nothing.
    a->SetID(UID(5, 5));
    EXPECT_EQ(scene.FindNode(UID(5, 5)), a);
    EXPECT_EQ(scene.FindNode(first), nullptr);
    EXPECT_TRUE(log.events.empty()) << "the scene sends nothing for it";

    // Taking another node's identifier does not take its place in the index.
    a->SetID(b->ID());
    // Both nodes now carry the same identifier and b keeps the entry. The old entry of a is gone
    // too, so a is listed but cannot be found until it gets a free identifier.
    EXPECT_EQ(scene.FindNode(b->ID()), b);
    EXPECT_EQ(scene.FindNode(UID(5, 5)), nullptr);
    a->SetID(UID(6, 6));
    EXPECT_EQ(scene.FindNode(UID(6, 6)), a);
    EXPECT_EQ(scene.FindNode(b->ID()), b);

    // A node kept out of the scene by an undo item stays out of the index, and
    // comes back under the identifier it has by then.
    UndoStack* undo = UndoStack::Instance();
    // The open group makes the removal undoable, so a stays alive outside the scene and may still
    // be used below.
    undo->BeginGroup();
    const bool removed = scene.RemoveNode(a->ID());
    undo->EndGroup("Delete Marker(s)");
    ASSERT_TRUE(removed);
    a->SetID(UID(7, 7));
    EXPECT_EQ(scene.FindNode(UID(7, 7)), nullptr);
    EXPECT_EQ(scene.FindNode(UID(6, 6)), nullptr);
    ASSERT_TRUE(undo->Undo());
    // Undo files the node under its current identifier, 7,7, and not under 6,6, which it had when
    // it was removed.
    EXPECT_EQ(scene.FindNode(UID(7, 7)), a);
    EXPECT_TRUE(scene.RemoveNode(UID(7, 7)));
    EXPECT_EQ(scene.Nodes(), NodeList{b});
}

TEST_F(SceneTest, UndoOfARemovalPutsTheNodeBackAtTheEnd) {
    RealMarker* a = MarkerWithKeys(0, 4, "a");
    RealMarker* b = MarkerWithKeys(0, 4, "b");
    scene.AddNode(a);
    scene.AddNode(b);
    log.Take();

    UndoStack* undo = UndoStack::Instance();
    undo->BeginGroup();
    EXPECT_TRUE(scene.RemoveNode(a->ID()));
    undo->EndGroup("Delete Marker(s)");
    EXPECT_EQ(scene.FindNode(a->ID()), nullptr);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"nodes"});

    ASSERT_TRUE(undo->Undo());
    // The list was a, b before the removal. Undo appends, so a comes back after b and not at its
    // former index 0.
    EXPECT_EQ(scene.Nodes(), (NodeList{b, a}));
    EXPECT_EQ(scene.FindNode(a->ID()), a);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"nodes"});
    // The restored node is watched again: its key edits reach the scene.
    a->SetPositionKey(30, Vector3f());
    // Outside a batch, one marker key edit sends "values" first and then "keys".
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"values", "keys"}));

    ASSERT_TRUE(undo->Redo());
    EXPECT_EQ(scene.Nodes(), NodeList{b});
    EXPECT_EQ(log.Take(), std::vector<std::string>{"nodes"});
    // Dropping the history destroys the node that is out of the scene (a leak
    // or a double free shows under the sanitizers).
    undo->Clear();
}

// The node has to survive while it is out of the scene, since redo puts the same object back and
// not a copy.
TEST_F(SceneTest, UndoOfAnInsertionTakesTheNodeOutAgain) {
    UndoStack* undo = UndoStack::Instance();
    RealMarker* a = MarkerWithKeys(0, 4);
    undo->BeginGroup();
    ASSERT_TRUE(scene.AddNode(a));
    undo->EndGroup("Add");
    ASSERT_TRUE(undo->Undo());
    EXPECT_TRUE(scene.Nodes().empty());
    ASSERT_TRUE(undo->Redo());
    EXPECT_EQ(scene.Nodes(), NodeList{a});
}

TEST_F(SceneTest, ClearingTheSceneDisarmsTheUndoItemsOfItsNodes) {
    UndoStack* undo = UndoStack::Instance();
    undo->BeginGroup();
    scene.AddNode(MarkerWithKeys(0, 4));
    undo->EndGroup("Add");
    // This runs outside a group, so the nodes are destroyed while the "Add" group stays on the
    // stack. Undo and Redo below still return true for it but change nothing.
    scene.Clear();
    // The node is gone; undo and redo must not touch it.
    EXPECT_TRUE(undo->Undo());
    EXPECT_TRUE(undo->Redo());
    EXPECT_TRUE(scene.Nodes().empty());
}

TEST_F(SceneTest, RemovalOutsideAnUndoGroupDestroysTheNode) {
    struct Watch : INodeObserver, Observer<INode, INodeObserver> {};
    // The node is destroyed inside RemoveNode, so the test cannot look at it afterwards. The
    // observer's list of subjects shows the destruction instead.
    Watch watch;
    RealMarker* a = MarkerWithKeys(0, 4);
    a->AddObserver(&watch);
    scene.AddNode(a);
    ASSERT_TRUE(scene.RemoveNode(a->ID()));
    // The node's destruction unlinked it from every observer.
    EXPECT_TRUE(watch.Subjects().empty());
}

TEST_F(SceneTest, SelectionFollowsTheNodesAndIsClearedOnce) {
    RealMarker* a = MarkerWithKeys(0, 1);
    Joint* j = new Joint();
    scene.AddNode(a);
    scene.AddNode(j);
    log.Take();
    a->SetSelected(true);
    j->SetSelected(true);
    // Two separate selections send two events, while ClearSelection below sends one for both
    // nodes.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"selection", "selection"}));
    EXPECT_EQ(scene.SelectedNodes(), (NodeList{a, j}));
    MarkerList selected;
    scene.GetSelectedMarkers(selected);
    EXPECT_EQ(selected, MarkerList{a});

    // The flag is reset so that the check after ClearSelection proves that a selection change does
    // not mark the scene as modified.
    scene.SetModified(false);
    EXPECT_TRUE(scene.ClearSelection());
    EXPECT_FALSE(a->IsSelected());
    EXPECT_FALSE(j->IsSelected());
    EXPECT_TRUE(scene.SelectedNodes().empty());
    EXPECT_EQ(log.Take(), std::vector<std::string>{"selection"});
    EXPECT_FALSE(scene.IsModified());
    // The list still holds a from the call above, so an empty result shows that the old content
    // was replaced.
    scene.GetSelectedMarkers(selected);
    EXPECT_TRUE(selected.empty());
    scene.ClearSelection();
    EXPECT_TRUE(log.events.empty());

    // A node that is selected when inserted joins the selection.
    RealMarker* b = MarkerWithKeys(0, 1);
    b->SetSelected(true);
    scene.AddNode(b);
    EXPECT_EQ(scene.SelectedNodes(), NodeList{b});
}

// Until a marker has been added, both getters return without touching the caller's list.
// Afterwards they replace its content, even with an empty list once the last marker is gone.
TEST_F(SceneTest, MarkerListsAreLeftAloneUntilTheSceneHasHeldAMarker) {
    RealMarker outsider(true);
    MarkerList out{&outsider};
    scene.AddNode(new Joint());
    scene.GetMarkers(out);
    scene.GetSelectedMarkers(out);
    EXPECT_EQ(out, MarkerList{&outsider});
    EXPECT_TRUE(scene.HasJoints());
    EXPECT_FALSE(scene.HasMarkers());

    RealMarker* a = MarkerWithKeys(0, 1);
    scene.AddNode(a);
    scene.GetMarkers(out);
    EXPECT_EQ(out, MarkerList{a});
    scene.RemoveNode(a->ID());
    out = {&outsider};
    scene.GetMarkers(out);
    EXPECT_TRUE(out.empty());
}

TEST_F(SceneTest, FrameRangeAndChannelsCoverEveryNode) {
    RealMarker* a = MarkerWithKeys(5, 10);
    Joint* j = new Joint();
    j->SetRotationKey(40, Eigen::Quaternionf::Identity());
    scene.AddNode(a);
    scene.AddNode(j);
    // The marker covers 5 to 10 and the joint has one key at 40, so the range runs from the lowest
    // first frame to the highest last one.
    EXPECT_EQ(scene.FrameRange(), FrameRange(5, 40));
    std::vector<IChannel*> channels{nullptr};
    scene.CollectChannels(channels);
    // The null entry put in beforehand must be gone: three channels are one from the marker and
    // two from the joint, in node order.
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[0], a->ChannelAt(0));
    EXPECT_EQ(channels[1], j->ChannelAt(0));
    EXPECT_EQ(channels[2], j->ChannelAt(1));
}

TEST_F(SceneTest, DeleteFramesOverEverythingClearsWithoutUndo) {
    scene.AddNode(MarkerWithKeys(0, 9));
    scene.AddNode(MarkerWithKeys(5, 20));
    log.Take();
    UndoStack* undo = UndoStack::Instance();
    undo->BeginGroup();
    // The keys span 0 to 20, so -5 to 25 covers them all and the whole scene is cleared. Nothing
    // is recorded, and the group, being empty, is not kept.
    scene.DeleteFrames({-5, 25}, true);
    undo->EndGroup("Delete");
    EXPECT_TRUE(scene.Nodes().empty());
    EXPECT_EQ(undo->GroupCount(), 0);
    EXPECT_EQ(log.Take(), std::vector<std::string>{"nodes"});
}

TEST_F(SceneTest, DeleteFramesRemovesOnlyNodesLeftWithoutKeysUndoably) {
    RealMarker* early = MarkerWithKeys(0, 9, "early");
    RealMarker* late = MarkerWithKeys(5, 20, "late");
    scene.AddNode(early);
    scene.AddNode(late);
    log.Take();
    UndoStack* undo = UndoStack::Instance();
    undo->BeginGroup();
    // Frames 0 to 9 are all that "early" has, so it leaves the scene, while "late" keeps 10 to 20.
    scene.DeleteFrames({0, 9}, true);
    undo->EndGroup("Delete");
    EXPECT_EQ(scene.Nodes(), NodeList{late});
    EXPECT_EQ(late->FrameRange(), FrameRange(10, 20));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"nodes", "keys", "values"}));

    // One undo step restores both the removed node and the deleted keys of the one that stayed.
    ASSERT_TRUE(undo->Undo());
    ASSERT_EQ(scene.Nodes().size(), 2u);
    EXPECT_EQ(scene.FindNode(early->ID()), early);
    EXPECT_EQ(early->FrameRange(), FrameRange(0, 9));
    EXPECT_EQ(late->FrameRange(), FrameRange(5, 20));
}

TEST_F(SceneTest, RecordHoldsClassNamesAndNodeRecordsInListOrder) {
    RealMarker* m = MarkerWithKeys(0, 2, "LeftKnee");
    Joint* j = new Joint();
    j->SetName("Hips");
    scene.AddNode(m);
    scene.AddNode(j);

    MoCapCore::testing::RecordStream expected;
    // The expected record is built by hand: a byte 1, the node count, then for each node its class
    // name followed by its own record. Files depend on these exact strings, so renaming a class
    // must not change them.
    expected.writer.WriteByte(1);
    expected.writer.WriteInt(2);
    expected.writer.WriteString("class MoCapCore::RealMarker");
    m->Write(expected.writer);
    expected.writer.WriteString("class MoCapCore::Joint");
    j->Write(expected.writer);

    MoCapCore::testing::RecordStream written;
    ASSERT_TRUE(scene.IsModified());
    scene.Write(written.writer);
    EXPECT_FALSE(scene.IsModified());
    EXPECT_EQ(written.Bytes(), expected.Bytes());

    Scene copy;
    SceneLog copyLog;
    copy.AddObserver(&copyLog);
    // The read is batched, so replacing the content and adding two nodes send a single "nodes"
    // event.
    copy.BeginUpdate();
    ASSERT_TRUE(copy.Read(written.reader));
    EXPECT_FALSE(copy.IsModified());
    copy.EndUpdate();
    EXPECT_EQ(copyLog.events, std::vector<std::string>{"nodes"});
    ASSERT_EQ(copy.Nodes().size(), 2u);
    EXPECT_NE(dynamic_cast<RealMarker*>(copy.Nodes()[0]), nullptr);
    EXPECT_EQ(copy.Nodes()[0]->ID(), m->ID());
    EXPECT_EQ(copy.Nodes()[0]->Name(), "LeftKnee");
    EXPECT_NE(dynamic_cast<Joint*>(copy.Nodes()[1]), nullptr);
    EXPECT_EQ(copy.Nodes()[1]->Name(), "Hips");
}

TEST_F(SceneTest, ReadRefusesBadRecordsAndDropsDuplicateNodes) {
    RealMarker* m = MarkerWithKeys(0, 2, "a");

    // The field nodes is the count left after Read. The target starts with one marker, so 0 means
    // that a refused record has still dropped the former content.
    struct Case {
        const char* name;
        int count;
        std::vector<std::string> classes;
        bool ok;
        size_t nodes;
    };
    // A count is checked against the bytes that remain before nodes are read. An unknown class
    // refuses the whole record, even though a valid marker follows it, whereas a repeated
    // identifier only drops the second node.
    const Case cases[] = {
        {"count larger than the bytes left", 1000000, {}, false, 0},
        {"negative count", -1, {}, false, 0},
        {"unknown class", 2, {"class MoCapCore::Camera", "class MoCapCore::RealMarker"}, false, 0},
        {"duplicate marker",
         2,
         {"class MoCapCore::RealMarker", "class MoCapCore::RealMarker"},
         true,
         1},
    };
    for (const Case& c : cases) {
        MoCapCore::testing::RecordStream s;
        s.writer.WriteByte(1);
        s.writer.WriteInt(c.count);
        for (const std::string& cls : c.classes) {
            s.writer.WriteString(cls);
            // The same marker is written each time, so its identifier repeats within the record.
            m->Write(s.writer);
        }
        Scene target;
        target.AddNode(MarkerWithKeys(0, 1));
        EXPECT_EQ(target.Read(s.reader), c.ok) << c.name;
        EXPECT_EQ(target.Nodes().size(), c.nodes) << c.name;
    }
    // This marker only served as a source of bytes and was never given to a scene, so the test
    // frees it.
    delete m;
}

}  // namespace
