/*
 * Owns a set of nodes and keeps further views of them in step: by identifier, by class, the
 * selection, and the selection by class. InsertNodeInternal and DetachNode are the pair through
 * which single nodes enter and leave, while Clear empties everything at once. Node callbacks come
 * in through the INodeObserver methods and go out to scene observers through SendOrHold, either at
 * once or when the outermost EndUpdate runs. Reading first builds the nodes apart from the scene,
 * then puts them in place of the old ones. The undo item moves one node in and out.
 */
#include "mocapcore/Scene.h"

#include "mocapcore/IBinaryReader.h"
#include "mocapcore/IBinaryWriter.h"
#include "mocapcore/IChannel.h"
#include "mocapcore/Joint.h"
#include "mocapcore/RealMarker.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace MoCapCore {

namespace {

void EraseFirst(NodeList& list, const INode* node) {
    auto it = std::find(list.begin(), list.end(), node);
    if (it != list.end()) list.erase(it);
}

// The dereference makes typeid yield the dynamic class, so node must be non-null and alive. The
// match is exact: a class derived from RealMarker would get a list of its own.
std::type_index ClassOf(const INode* node) {
    return std::type_index(typeid(*node));
}

// The smallest a node can take in the record: the shorter class name with its
// zero byte.
constexpr std::int64_t kMinimumNodeBytes =
    std::char_traits<char>::length(Scene::kJointClassName) + 1;

}  // namespace

Scene::Scene() = default;

Scene::~Scene() {
    // Unlink first so that no node reports back into a half-destroyed scene.
    DetachAll();
    RemoveAllObservers();
    for (INode* node : mNodes) delete node;
    mNodes.clear();
}

void Scene::BeginUpdate() {
    ++mUpdateDepth;
}

void Scene::EndUpdate() {
    if (mUpdateDepth <= 0) return;
    if (--mUpdateDepth > 0) return;
    // The set is emptied before anything is sent; otherwise a batch opened and closed by an
    // observer would send the old bits again. With pending 0x9, nodes (0x1) goes out first and
    // node keys (0x8) second.
    const std::uint32_t pending = mPending;
    mPending = 0;
    for (std::uint32_t bit :
         {kPendingNodes, kPendingSelection, kPendingNode, kPendingNodeKeys, kPendingNodeValues}) {
        if (pending & bit) Send(bit);
    }
}

void Scene::Send(std::uint32_t bit) {
    if (bit != kPendingSelection) mModified = true;
    ForEachObserver([this, bit](ISceneObserver* o) {
        switch (bit) {
            case kPendingNodes:
                o->OnNodesChanged(this);
                break;
            case kPendingSelection:
                o->OnSelectionChanged(this);
                break;
            case kPendingNode:
                o->OnNodeChanged(this);
                break;
            case kPendingNodeKeys:
                o->OnNodeKeysChanged(this);
                break;
            default:
                o->OnNodeValuesChanged(this);
                break;
        }
    });
}

void Scene::SendOrHold(std::uint32_t bit) {
    if (mUpdateDepth > 0) {
        mPending |= bit;
    } else {
        Send(bit);
    }
}

void Scene::NotifyNodesChanged() {
    SendOrHold(kPendingNodes);
}

void Scene::NotifySelectionChanged() {
    SendOrHold(kPendingSelection);
}

void Scene::NotifyNodeChanged() {
    SendOrHold(kPendingNode);
}

void Scene::NotifyNodeKeysChanged() {
    SendOrHold(kPendingNodeKeys);
}

void Scene::NotifyNodeValuesChanged() {
    SendOrHold(kPendingNodeValues);
}

void Scene::OnNodeChanged(INode*) {
    mModified = true;
    NotifyNodeChanged();
}

void Scene::OnSelectedChanged(INode* node, bool selected) {
    // ClearSelection deselects the nodes itself and holds the lock meanwhile; their callbacks must
    // neither edit the lists nor send one notification each.
    if (mClearing) return;
    if (selected) {
        Select(node);
    } else {
        Deselect(node);
    }
    NotifySelectionChanged();
}

void Scene::OnKeysChanged(INode*) {
    NotifyNodeKeysChanged();
}

void Scene::OnValuesChanged(INode*) {
    NotifyNodeValuesChanged();
}

void Scene::OnIDChanged(INode* node, const UID& previousID) {
    // A node that left the scene (kept by an undo item) still reports here.
    if (!ContainsNode(node)) return;
    auto it = mNodesByID.find(previousID);
    // The entry may belong to another node of the same identifier, which must stay findable. For
    // the same reason emplace is used below, as it leaves an existing entry alone.
    if (it != mNodesByID.end() && it->second == node) mNodesByID.erase(it);
    mNodesByID.emplace(node->ID(), node);
}

INode* Scene::FindNode(const UID& id) const {
    auto it = mNodesByID.find(id);
    return it != mNodesByID.end() ? it->second : nullptr;
}

bool Scene::ContainsNode(const INode* node) const {
    return std::find(mNodes.begin(), mNodes.end(), node) != mNodes.end();
}

bool Scene::InsertNode(INode* node) {
    return InsertNodeInternal(node, true);
}

bool Scene::InsertNodeInternal(INode* node, bool recordUndo) {
    if (node == nullptr || mNodesByID.count(node->ID()) != 0) return false;
    if (recordUndo) {
        UndoStack* undo = UndoStack::Instance();
        // The item is created as already in the scene, so its first Undo takes the node out again.
        // With no group open, no item is made.
        if (undo->IsGroupOpen()) undo->AddItem(new AddRemoveNodeUndoItem(this, node, true));
    }
    node->AddObserver(this);
    mNodes.push_back(node);
    mNodesByID[node->ID()] = node;
    // A node put back by undo may still carry its selected flag; it rejoins the selection at the
    // end, without a notification.
    if (node->IsSelected()) Select(node);
    mNodesByClass[ClassOf(node)].push_back(node);
    mModified = true;
    return true;
}

bool Scene::AddNode(INode* node) {
    if (!InsertNode(node)) return false;
    NotifyNodesChanged();
    return true;
}

void Scene::DetachNode(INode* node) {
    EraseFirst(mNodes, node);
    // Searched by address, not by the node's identifier, so that an entry held by another node
    // with that identifier is left alone.
    for (auto it = mNodesByID.begin(); it != mNodesByID.end(); ++it) {
        if (it->second == node) {
            mNodesByID.erase(it);
            break;
        }
    }
    auto cls = mNodesByClass.find(ClassOf(node));
    if (cls != mNodesByClass.end()) EraseFirst(cls->second, node);
    Deselect(node);
    mModified = true;
}

bool Scene::RemoveNode(const UID& id) {
    INode* node = FindNode(id);
    if (node == nullptr) return false;
    DetachNode(node);
    NotifyNodesChanged();
    // Kept by the open undo group, or destroyed here with the node it owns.
    UndoStack::Instance()->AddItem(new AddRemoveNodeUndoItem(this, node, false));
    return true;
}

void Scene::Select(INode* node) {
    SectionGuard guard(mLock);
    mSelection.push_back(node);
    mSelectionByClass[ClassOf(node)].push_back(node);
}

void Scene::Deselect(INode* node) {
    SectionGuard guard(mLock);
    EraseFirst(mSelection, node);
    auto it = mSelectionByClass.find(ClassOf(node));
    if (it != mSelectionByClass.end()) EraseFirst(it->second, node);
}

bool Scene::ClearSelection() {
    SectionGuard guard(mLock);
    mClearing = true;
    for (auto& entry : mSelectionByClass) entry.second.clear();
    if (!mSelection.empty()) {
        // A copy is walked because SetSelected calls out of the scene, and a change to mSelection
        // meanwhile would invalidate the loop.
        const NodeList selected = mSelection;
        for (INode* node : selected) node->SetSelected(false);
        mSelection.clear();
        NotifySelectionChanged();
    }
    mClearing = false;
    return true;
}

NodeList Scene::SelectedNodes() const {
    SectionGuard guard(mLock);
    return mSelection;
}

void Scene::GetMarkers(MarkerList& out) const {
    auto it = mNodesByClass.find(std::type_index(typeid(RealMarker)));
    // Clear and DetachNode empty a class list but leave its entry, so out becomes empty, rather
    // than staying untouched, once markers have come and gone.
    if (it == mNodesByClass.end()) return;
    out.clear();
    for (INode* node : it->second) out.push_back(static_cast<RealMarker*>(node));
}

void Scene::GetSelectedMarkers(MarkerList& out) const {
    SectionGuard guard(mLock);
    auto it = mSelectionByClass.find(std::type_index(typeid(RealMarker)));
    if (it == mSelectionByClass.end()) return;
    out.clear();
    for (INode* node : it->second) out.push_back(static_cast<RealMarker*>(node));
}

bool Scene::HasMarkers() const {
    auto it = mNodesByClass.find(std::type_index(typeid(RealMarker)));
    return it != mNodesByClass.end() && !it->second.empty();
}

bool Scene::HasJoints() const {
    auto it = mNodesByClass.find(std::type_index(typeid(Joint)));
    return it != mNodesByClass.end() && !it->second.empty();
}

MoCapCore::FrameRange Scene::FrameRange() const {
    // The type needs its namespace, as the method of the same name hides it inside the class.
    MoCapCore::FrameRange range;
    for (const INode* node : mNodes) range.Extend(node->FrameRange());
    return range;
}

void Scene::CollectChannels(std::vector<IChannel*>& out) const {
    out.clear();
    for (const INode* node : mNodes) {
        for (int i = 0; i < node->ChannelCount(); ++i) out.push_back(node->ChannelAt(i));
    }
}

void Scene::Clear() {
    ClearSelection();
    if (mNodes.empty()) return;
    NodeList nodes;
    // The list and maps are emptied before the nodes are destroyed, so anything called meanwhile
    // finds no dying node in them.
    nodes.swap(mNodes);
    mNodesByID.clear();
    for (auto& entry : mNodesByClass) entry.second.clear();
    for (INode* node : nodes) delete node;
    mModified = true;
    NotifyNodesChanged();
}

void Scene::DeleteFrames(const MoCapCore::FrameRange& range, bool removeEmpty) {
    const MoCapCore::FrameRange all = FrameRange();
    if (removeEmpty && range.Contains(all)) {
        Clear();
        return;
    }
    BeginUpdate();
    NodeList empty;
    // The copy and the second loop keep removal out of the walk over the nodes. A node that had no
    // keys beforehand is removed too.
    const NodeList nodes = mNodes;
    for (INode* node : nodes) {
        // Inside an edit, so that the deletion is recorded when an undo group is
        // open: undoing the removal of an emptied node must bring its keys back.
        node->BeginEdit();
        node->DeleteKeys(range);
        node->EndEdit();
        if (removeEmpty && node->FrameRange().IsEmpty()) empty.push_back(node);
    }
    for (INode* node : empty) RemoveNode(node->ID());
    EndUpdate();
}

void Scene::Write(IBinaryWriter& writer) {
    // Filtered first, because the count must equal the number of records that follow, and
    // ReadNodes stops at any other class name.
    NodeList written;
    for (INode* node : mNodes) {
        if (dynamic_cast<RealMarker*>(node) != nullptr || dynamic_cast<Joint*>(node) != nullptr)
            written.push_back(node);
    }
    writer.WriteByte(kRecordVersion);
    writer.WriteInt(static_cast<std::int32_t>(written.size()));
    for (INode* node : written) {
        writer.WriteString(dynamic_cast<RealMarker*>(node) != nullptr ? kMarkerClassName
                                                                      : kJointClassName);
        node->Write(writer);
    }
    mModified = false;
}

bool Scene::Read(IBinaryReader& reader) {
    std::vector<std::unique_ptr<INode>> nodes;
    const bool ok = ReadNodes(reader, nodes);
    ReplaceNodes(std::move(nodes));
    return ok;
}

bool Scene::ReadNodes(IBinaryReader& reader, std::vector<std::unique_ptr<INode>>& nodes) {
    nodes.clear();
    reader.ReadByte();
    const std::int32_t count = reader.ReadInt();
    // A damaged count is refused before the loop: with 23 bytes as the smallest node, 100 bytes
    // left admit at most 4 nodes.
    if (count < 0 || count > reader.Remaining() / kMinimumNodeBytes) return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string name = reader.ReadString();
        std::unique_ptr<INode> node;
        if (name == kMarkerClassName) {
            node = std::make_unique<RealMarker>(true);
        } else if (name == kJointClassName) {
            node = std::make_unique<Joint>();
        } else {
            // Node records carry no length, so nothing after an unknown one can
            // be found again.
            return false;
        }
        if (!node->Read(reader)) return false;
        nodes.push_back(std::move(node));
    }
    return true;
}

void Scene::ReplaceNodes(std::vector<std::unique_ptr<INode>> nodes) {
    Clear();
    for (std::unique_ptr<INode>& node : nodes) {
        // Ownership is given up only after a successful insertion; a duplicate identifier leaves
        // the node in its unique_ptr, which destroys it.
        if (InsertNodeInternal(node.get(), true)) {
            node.release();
            NotifyNodesChanged();
        }
    }
    // Each notification sent above has set the flag, so it is cleared last.
    mModified = false;
}

AddRemoveNodeUndoItem::~AddRemoveNodeUndoItem() {
    if (!mInScene && !mGone) delete mNode;
}

void AddRemoveNodeUndoItem::Undo() {
    if (mGone) return;
    if (mInScene) {
        // The address is only compared, not dereferenced, so the test works even when the node has
        // been destroyed.
        if (!mScene->ContainsNode(mNode)) {
            mGone = true;
            return;
        }
        mScene->DetachNode(mNode);
        mScene->NotifyNodesChanged();
        mInScene = false;
    } else {
        // Refused when another node has taken the identifier meanwhile; mInScene stays false, so
        // the item goes on owning the node.
        if (!mScene->InsertNodeInternal(mNode, false)) return;
        mScene->NotifyNodesChanged();
        mInScene = true;
    }
}

}  // namespace MoCapCore
