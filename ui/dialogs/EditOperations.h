#pragma once

// What the editing-tool pages share: the current take's scene, and the
// operations of the core's operation manager by their registered names.
// GUI thread only.

#include "app/core/cAppCore.h"
#include "mocapcore/Operation.h"
#include "mocapcore/OperationManager.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"

#include <memory>
#include <utility>

namespace EditOperations {

inline MoCapCore::Take* CurrentTake(cAppCore& core) {
    MoCapCore::TakeManager* takes = core.TakeManager();
    return takes ? takes->CurrentTake() : nullptr;
}

inline MoCapCore::Scene* CurrentScene(cAppCore& core) {
    MoCapCore::Take* take = CurrentTake(core);
    return take ? take->GetScene() : nullptr;
}

// The operation registered under name, as its type; null when none is
// registered (or it is not of that type).
template <typename Op>
std::unique_ptr<Op> Create(cAppCore& core, const char* name) {
    MoCapCore::OperationManager* manager = core.OperationManager();
    if (!manager) return nullptr;
    std::unique_ptr<MoCapCore::IOperation> operation = manager->CreateOperation(name);
    auto* typed = dynamic_cast<Op*>(operation.get());
    if (!typed) return nullptr;
    operation.release();
    return std::unique_ptr<Op>(typed);
}

// Queues the operation; the manager runs it at once on this thread.
template <typename Op>
void Queue(cAppCore& core, std::unique_ptr<Op> operation) {
    core.OperationManager()->QueueOperation(std::move(operation));
}

}  // namespace EditOperations
