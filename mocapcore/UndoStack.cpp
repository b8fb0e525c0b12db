/*
 * Keeps the history as a list of groups with a cursor on the last one applied, -1 meaning none.
 * Groups up to the cursor can be undone and those after it redone. An edit runs BeginGroup,
 * AddItem and EndGroup, and Undo and Redo refuse until the group is closed.
 */
#include "mocapcore/UndoStack.h"

namespace MoCapCore {

UndoStack::UndoStack() {
    mGroups.reserve(24);
}

UndoStack::~UndoStack() = default;

void UndoStack::BeginGroup() {
    if (mOpenGroup != nullptr) {
        ++mDepth;
        return;
    }
    // With five groups and the cursor at 2, groups 0 to 2 stay, so the next group stored lands at
    // index 3, just where EndGroup moves the cursor.
    mGroups.resize(static_cast<std::size_t>(mCursor + 1));
    mOpenGroup = std::make_unique<UndoGroup>();
    ++mDepth;
}

void UndoStack::AddItem(IUndoItem* item) {
    AddItem(std::unique_ptr<IUndoItem>(item));
}

void UndoStack::AddItem(std::unique_ptr<IUndoItem> item) {
    if (item == nullptr || mOpenGroup == nullptr) return;
    mOpenGroup->items.push_back(std::move(item));
}

void UndoStack::EndGroup(const std::string& name) {
    // If a stray call left the depth at -1, the next group's EndGroup would miss zero and not
    // store it.
    if (--mDepth < 0) mDepth = 0;
    if (mDepth != 0 || mOpenGroup == nullptr) return;
    std::unique_ptr<UndoGroup> group = std::move(mOpenGroup);
    if (group->items.empty()) return;
    group->name = name;
    mGroups.push_back(std::move(group));
    ++mCursor;
}

bool UndoStack::Undo() {
    if (mCursor < 0 || mOpenGroup != nullptr) return false;
    auto& items = mGroups[static_cast<std::size_t>(mCursor)]->items;
    // Later items may build on earlier ones, so they are reverted from the back.
    for (auto it = items.rbegin(); it != items.rend(); ++it) (*it)->Undo();
    --mCursor;
    return true;
}

bool UndoStack::Redo() {
    if (!CanRedo() || mOpenGroup != nullptr) return false;
    ++mCursor;
    for (auto& item : mGroups[static_cast<std::size_t>(mCursor)]->items) item->Redo();
    return true;
}

std::string UndoStack::UndoName() const {
    if (mCursor < 0) return std::string();
    return mGroups[static_cast<std::size_t>(mCursor)]->name;
}

std::string UndoStack::RedoName() const {
    if (!CanRedo()) return std::string();
    return mGroups[static_cast<std::size_t>(mCursor + 1)]->name;
}

void UndoStack::Clear() {
    mGroups.clear();
    mCursor = -1;
}

}  // namespace MoCapCore
