#pragma once

// The process-wide undo and redo history of take edits.
//
// Edits are recorded as undo items while a group is open; a group is one
// user-visible step with a name. Groups nest: only the outermost EndGroup stores
// (and names) the group, and a group that ends without items is dropped.
//
// Threads: only the creation and deletion of the instance are locked. The history
// itself is used by whichever thread runs the edit, one at a time.

#include "core/Singleton.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace MoCapCore {

// An undoable edit. Concrete items implement Redo as a second Undo: each swaps
// the state it stores with the live one.
class IUndoItem {
public:
    virtual ~IUndoItem() = default;
    // Puts the edited object back into the state before the edit.
    virtual void Undo() = 0;
    // Applies the edit again.
    virtual void Redo() = 0;
    // Paging of item data; nothing calls them, and every item does nothing.
    virtual void SaveTo(void* pageStore) {}
    virtual void LoadFrom(void* pageStore) {}
    // The number of bytes the item holds.
    virtual std::int64_t Size() const = 0;
};

// One step of the history.
struct UndoGroup {
    std::vector<std::unique_ptr<IUndoItem>> items;  // in the order added
    std::string name;                               // set by the outermost EndGroup
};

class UndoStack : public Singleton<UndoStack> {
public:
    UndoStack();
    ~UndoStack() override;

    // Opens a group, or joins the one already open. Opening a new group drops the
    // redo tail (every group after the cursor), even if the group ends empty.
    void BeginGroup();
    // True while a group is open. Editing code builds undo items only then.
    bool IsGroupOpen() const { return mOpenGroup != nullptr; }
    // Takes ownership of item: appended to the open group, or destroyed at once
    // when no group is open.
    void AddItem(IUndoItem* item);
    void AddItem(std::unique_ptr<IUndoItem> item);
    // Closes one level. At the outermost level the open group is stored under
    // name when it holds items (the cursor moves to it), otherwise destroyed. An
    // EndGroup without a matching BeginGroup changes nothing.
    void EndGroup(const std::string& name);

    // Reverts the group at the cursor (its items last first) and moves the cursor
    // back. False, with nothing changed, when there is none or a group is open.
    bool Undo();
    // Reapplies the group after the cursor (its items first first). False, with
    // nothing changed, when there is none or a group is open.
    bool Redo();
    bool CanUndo() const { return mCursor >= 0; }
    bool CanRedo() const { return mCursor < static_cast<std::int32_t>(mGroups.size()) - 1; }
    // The name of the group Undo would revert, or the empty text.
    std::string UndoName() const;
    // The name of the group Redo would reapply, or the empty text.
    std::string RedoName() const;
    // Destroys every stored group and sets the cursor to -1. The open group and
    // the depth stay as they are.
    void Clear();

    std::int32_t GroupCount() const { return static_cast<std::int32_t>(mGroups.size()); }
    std::int32_t Cursor() const { return mCursor; }
    std::int32_t Depth() const { return mDepth; }

private:
    std::vector<std::unique_ptr<UndoGroup>> mGroups;  // oldest first
    std::int32_t mCursor = -1;
    std::int32_t mDepth = 0;
    std::unique_ptr<UndoGroup> mOpenGroup;
};

}  // namespace MoCapCore
