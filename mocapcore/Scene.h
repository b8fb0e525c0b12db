#pragma once

// The nodes of one take: its recorded markers and joints with their key
// channels. The scene owns them, indexes them by identifier and by class, keeps
// the current node selection, records node additions and removals as undo items,
// batches its change notifications while an edit is under way, and reads and
// writes itself as one record of the take file.
//
// Threads: the scene is changed on one thread at a time (the user-interface
// thread, where the editing operations also run). The selection and the
// per-class selection lists are guarded by the scene's lock, so that other
// threads may read the marker selection (GetSelectedMarkers, SelectedNodes) while
// the user changes it; both hand out copies taken under the lock. The node list
// and the maps are not locked.

#include "core/CriticalSection.h"
#include "mocapcore/FrameRange.h"
#include "mocapcore/INode.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "mocapcore/UID.h"
#include "mocapcore/UndoStack.h"

#include <cstdint>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

namespace MoCapCore {

class IBinaryReader;
class IBinaryWriter;
class IChannel;
class RealMarker;

using NodeList = std::vector<INode*>;
using MarkerList = std::vector<RealMarker*>;

class Scene : public Observed<ISceneObserver, Scene>,
              public INodeObserver,
              public Observer<INode, INodeObserver> {
public:
    // Bits of the pending notification set.
    enum PendingBits : std::uint32_t {
        kPendingNodes = 0x1,
        kPendingSelection = 0x2,
        kPendingNode = 0x4,
        kPendingNodeKeys = 0x8,
        kPendingNodeValues = 0x10,
    };

    // The class names that stand before each node record.
    static constexpr const char* kMarkerClassName = "class MoCapCore::RealMarker";
    static constexpr const char* kJointClassName = "class MoCapCore::Joint";
    static constexpr std::uint8_t kRecordVersion = 1;

    Scene();
    // Destroys every node of the list; unlinks from nodes and observers silently.
    ~Scene() override;

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Batching: notifications raised while the depth is above 0 are held and
    // sent once each when the outermost EndUpdate brings it back to 0, in the
    // order nodes, selection, node, node keys, node values.
    void BeginUpdate();
    void EndUpdate();
    std::int32_t UpdateDepth() const { return mUpdateDepth; }

    // Each calls its ISceneObserver operation on every observer (or is held while
    // batching); all but the selection one set the modified flag when sent.
    void NotifyNodesChanged();
    void NotifySelectionChanged();
    void NotifyNodeChanged();
    void NotifyNodeKeysChanged();
    void NotifyNodeValuesChanged();

    // INodeObserver: the scene watches every node it holds.
    void OnNodeChanged(INode* node) override;
    void OnSelectedChanged(INode* node, bool selected) override;
    void OnKeysChanged(INode* node) override;
    void OnValuesChanged(INode* node) override;
    // Moves a node of the scene to its new identifier in the index. When another
    // node of the scene already holds that identifier, the index keeps that node.
    // Sends nothing.
    void OnIDChanged(INode* node, const UID& previousID) override;

    // The node with that identifier, or null.
    INode* FindNode(const UID& id) const;
    // True when node (by address) is in the node list.
    bool ContainsNode(const INode* node) const;
    // Takes node over: false, with the caller keeping it, when a node of the same
    // identifier is present. Records an add item while an undo group is open.
    // Sends nothing.
    bool InsertNode(INode* node);
    // InsertNode, then OnNodesChanged when it was inserted.
    bool AddNode(INode* node);
    // Takes the node out of the scene and sends OnNodesChanged; false when no
    // node has the identifier. While an undo group is open the removal is
    // recorded and the undo item keeps the node for re-insertion; otherwise the
    // node is destroyed once the observers have been told.
    bool RemoveNode(const UID& id);

    // Under the lock: appends node to the selection and its class's selection
    // list (no duplicate check) / erases its first occurrence from both.
    void Select(INode* node);
    void Deselect(INode* node);
    // Deselects every selected node (their own notifications back are ignored)
    // and sends OnSelectionChanged when anything was selected. True.
    bool ClearSelection();
    // A copy of the selection, in the order of selection, taken under the lock.
    NodeList SelectedNodes() const;
    // When the scene has a class list for markers (it has held one at some
    // time), out becomes a copy of it (of the selected markers, under the lock,
    // for the second); otherwise out is left as it was.
    void GetMarkers(MarkerList& out) const;
    void GetSelectedMarkers(MarkerList& out) const;
    // True when the scene holds at least one marker / joint.
    bool HasMarkers() const;
    bool HasJoints() const;

    // The empty range extended by every node's frame range.
    MoCapCore::FrameRange FrameRange() const;
    // Every channel of every node, nodes in list order, channels in index order.
    void CollectChannels(std::vector<IChannel*>& out) const;
    const NodeList& Nodes() const { return mNodes; }

    // ClearSelection, then destroys every node (no undo) and, when there were
    // any, sends OnNodesChanged.
    void Clear();
    // Deletes the keys inside range from every node (undoable); with removeEmpty,
    // nodes left without keys are removed, or the whole scene is cleared when
    // range covers all its frames.
    void DeleteFrames(const MoCapCore::FrameRange& range, bool removeEmpty);

    // The scene record: version, node count, then class name and node record per
    // node. Clears the modified flag.
    void Write(IBinaryWriter& writer);
    // Clears the scene and reads the record. False when the record is refused: a
    // node count larger than the bytes left could hold, an unknown class name or
    // a node record that its node refuses; the nodes read before the fault are
    // kept. A node whose identifier is already present is discarded.
    bool Read(IBinaryReader& reader);
    // The record's nodes, in file order, without touching any scene: false as
    // Read, with nodes holding those read before the fault.
    static bool ReadNodes(IBinaryReader& reader, std::vector<std::unique_ptr<INode>>& nodes);
    // Clears the scene and takes the nodes over as Read does with those it
    // reads (a second node of an identifier is discarded); clears the modified
    // flag.
    void ReplaceNodes(std::vector<std::unique_ptr<INode>> nodes);

    bool IsModified() const { return mModified; }
    void SetModified(bool modified) { mModified = modified; }

private:
    // Used by the add and remove undo item, which must not record new items.
    friend class AddRemoveNodeUndoItem;

    bool InsertNodeInternal(INode* node, bool recordUndo);
    // Takes node out of the list and the maps; the caller owns it afterwards.
    void DetachNode(INode* node);
    void SendOrHold(std::uint32_t bit);
    void Send(std::uint32_t bit);

    NodeList mNodes;
    std::map<UID, INode*> mNodesByID;
    NodeList mSelection;  // guarded by mLock
    std::map<std::type_index, NodeList> mNodesByClass;
    std::map<std::type_index, NodeList> mSelectionByClass;  // guarded by mLock
    bool mClearing = false;
    mutable CriticalSection mLock;
    std::int32_t mUpdateDepth = 0;
    std::uint32_t mPending = 0;
    bool mModified = false;
};

// Records a node entering or leaving a scene. Undo and Redo both swap: a node in
// the scene is taken out, a node out of it is put back. While the node is out of
// the scene the item owns it and destroys it with itself.
class AddRemoveNodeUndoItem : public IUndoItem {
public:
    AddRemoveNodeUndoItem(Scene* scene, INode* node, bool inScene)
        : mScene(scene), mNode(node), mInScene(inScene) {}
    ~AddRemoveNodeUndoItem() override;

    void Undo() override;
    void Redo() override { Undo(); }
    std::int64_t Size() const override { return 73; }

    bool InScene() const { return mInScene; }

private:
    Scene* mScene;
    INode* mNode;
    bool mInScene;
    // Set when the scene destroyed the node behind the item's back (a Clear):
    // the item then does nothing any more.
    bool mGone = false;
};

}  // namespace MoCapCore
