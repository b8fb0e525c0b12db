/*
 * Node operations that run over whatever channels a derived class exposes through ChannelCount and
 * ChannelAt; with the base defaults the loops do nothing and the key queries return false. Setters
 * return early on an unchanged value. Name and identifier changes hand the old value to the undo
 * stack while an edit is open, and the undo items at the end call the same setters to swap it
 * back.
 */
#include "mocapcore/Node.h"

#include "mocapcore/IChannel.h"
#include "mocapcore/NodeUndoItems.h"
#include "mocapcore/UndoStack.h"

namespace MoCapCore {

Node::Node() : mID(NewUID()) {}

Node::Node(const UID& id) : mID(id) {}

Node::~Node() = default;

// Calls nest: undo recording stops only once EndEdit has brought the depth back to zero.
void Node::BeginEdit() {
    for (int i = 0; i < ChannelCount(); ++i) ChannelAt(i)->BeginUpdate();
    ++mEditDepth;
}

void Node::EndEdit() {
    for (int i = 0; i < ChannelCount(); ++i) ChannelAt(i)->EndUpdate();
    // A depth of -1 would make the next BeginEdit reach only 0, and that edit would record no undo
    // items.
    if (mEditDepth > 0) --mEditDepth;
}

bool Node::SetName(const std::string& name) {
    return RenameNode(name);
}

bool Node::RenameNode(const std::string& name) {
    if (name == mName) return true;
    if (mEditDepth > 0) UndoStack::Instance()->AddItem(new NodeNameUndoItem(this, mName));
    mName = name;
    return true;
}

void Node::SetID(const UID& id) {
    if (id == mID) return;
    if (mEditDepth > 0) UndoStack::Instance()->AddItem(new NodeIDUndoItem(this, mID));
    // Kept because observers run after mID is overwritten and still need the old identifier.
    const UID previous = mID;
    mID = id;
    ForEachObserver([this, &previous](INodeObserver* o) { o->OnIDChanged(this, previous); });
}

void Node::SetLabel(const Label& label) {
    // Renaming first means observers told of the new identifier already read the new name.
    RenameNode(label.FullName());
    SetID(label.ID());
}

void Node::SetSelected(bool selected) {
    if (mSelected == selected) return;
    mSelected = selected;
    ForEachObserver([this, selected](INodeObserver* o) { o->OnSelectedChanged(this, selected); });
}

void Node::DeleteKeys(const MoCapCore::FrameRange& range) {
    for (int i = 0; i < ChannelCount(); ++i) ChannelAt(i)->DeleteKeys(range);
}

bool Node::HasChannelType(int type) const {
    for (int i = 0; i < ChannelCount(); ++i)
        if (ChannelAt(i)->Type() == type) return true;
    return false;
}

bool Node::HasKeysIn(const MoCapCore::FrameRange& range) const {
    // An inverted range holds no frames, so no channel is asked.
    if (range.last < range.first) return false;
    for (int i = 0; i < ChannelCount(); ++i)
        if (ChannelAt(i)->HasKeysIn(range)) return true;
    return false;
}

bool Node::HasKeys() const {
    for (int i = 0; i < ChannelCount(); ++i)
        if (ChannelAt(i)->HasKeys()) return true;
    return false;
}

MoCapCore::FrameRange Node::FrameRange() const {
    MoCapCore::FrameRange range;
    for (int i = 0; i < ChannelCount(); ++i) range.Extend(ChannelAt(i)->FrameRange());
    return range;
}

void Node::OnKeysChanged(IChannel*) {
    NotifyKeysChanged();
}

void Node::NotifyKeysChanged() {
    ForEachObserver([this](INodeObserver* o) { o->OnKeysChanged(this); });
}

void Node::NotifyValuesChanged() {
    ForEachObserver([this](INodeObserver* o) { o->OnValuesChanged(this); });
}

void Node::NotifyChildAdded(INode* child) {
    ForEachObserver([this, child](INodeObserver* o) { o->OnChildAdded(this, child); });
}

void Node::NotifyChildRemoved(INode* child) {
    ForEachObserver([this, child](INodeObserver* o) { o->OnChildRemoved(this, child); });
}

void Node::NotifyUserObjectChanged(void* object) {
    ForEachObserver([this, object](INodeObserver* o) { o->OnUserObjectChanged(this, object); });
}

void NodeIDUndoItem::Undo() {
    // Saved before SetID overwrites it, so the next call can swap back; SetID also notifies
    // observers.
    UID live = mNode->ID();
    mNode->SetID(mID);
    mID = live;
}

void NodeNameUndoItem::Undo() {
    std::string live = mNode->Name();
    // The qualified call bypasses any SetName override in a derived class.
    mNode->Node::SetName(mName);
    mName = live;
}

}  // namespace MoCapCore
