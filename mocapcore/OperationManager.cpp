/*
 * Maps names to operation factories and runs the operations they make. QueueOperation appends to
 * the queue and, in synchronous mode, calls Run itself; otherwise it calls StartWorker. Run moves
 * the front operation into mCurrent, executes it without the queue lock, and then releases it.
 * Factories are owned by mFactories while mFactoryIndex holds raw pointers to them, so both change
 * together under the factory lock.
 */
#include "mocapcore/OperationManager.h"

#include "mocapcore/DeleteKeysOp.h"
#include "mocapcore/FillGapsOp.h"
#include "mocapcore/FilterOp.h"
#include "mocapcore/FindGapOp.h"
#include "mocapcore/FindSwapOp.h"
#include "mocapcore/LabelNodeOp.h"
#include "mocapcore/SwapKeysOp.h"
#include "mocapcore/UndoStack.h"

#include <utility>

namespace MoCapCore {

OperationManager::OperationManager(std::unique_ptr<IOperationData> data)
    : mProgress(std::make_unique<ProgressIndicator>()), mData(std::move(data)) {
    mFactories.reserve(16);
}

OperationManager::~OperationManager() {
    {
        SectionGuard lock(mQueueLock);
        if (mCurrent && mCurrent->CanCancel()) mCurrent->Cancel();
    }
    // Run is a member of this class: the worker must be gone before any member.
    Stop();
    {
        SectionGuard lock(mFactoryLock);
        // The index goes first because its raw pointers refer to the factories destroyed next.
        mFactoryIndex.clear();
        mFactories.clear();
    }
    mProgress.reset();
    mData.reset();
    SectionGuard lock(mQueueLock);
    mQueue.clear();
    mCurrent.reset();
}

bool OperationManager::RegisterFactory(std::unique_ptr<IOperationFactory> factory) {
    if (!factory) return true;
    SectionGuard lock(mFactoryLock);
    const std::string name = factory->Name();
    if (mFactoryIndex.count(name) != 0) return true;  // the first registration stays
    // The raw pointer is taken before the move below, which leaves factory null.
    mFactoryIndex.emplace(name, factory.get());
    mFactories.push_back(std::move(factory));
    return true;
}

void OperationManager::RegisterStandardOperations() {
    RegisterFactory(std::make_unique<LabelNodeOpFactory>());
    RegisterFactory(std::make_unique<FindGapOpFactory>());
    RegisterFactory(std::make_unique<FillGapsOpFactory>());
    RegisterFactory(std::make_unique<FilterOpFactory>());
    RegisterFactory(std::make_unique<DeleteKeysOpFactory>());
    RegisterFactory(std::make_unique<FindSwapOpFactory>());
    RegisterFactory(std::make_unique<SwapKeysOpFactory>());
}

std::unique_ptr<IOperation> OperationManager::CreateOperation(const std::string& name) {
    SectionGuard lock(mFactoryLock);
    auto it = mFactoryIndex.find(name);
    if (it == mFactoryIndex.end()) return nullptr;
    // Create receives the group by const reference and SimpleOperationFactory clones it, so
    // defaults may die on return.
    std::unique_ptr<ParameterGroup> defaults = it->second->DefaultParameters();
    return it->second->Create(*defaults);
}

void OperationManager::QueueOperation(std::unique_ptr<IOperation> operation) {
    if (!operation) return;
    {
        // The lock ends with this block because Run takes the same lock itself.
        SectionGuard lock(mQueueLock);
        mQueue.push_back(std::move(operation));
    }
    if (mRunMode == kRunModeSynchronous)
        Run();
    else
        StartWorker();
}

void OperationManager::SetProgressIndicator(std::unique_ptr<IProgressIndicator> indicator) {
    // Assignment destroys the old indicator, so a reference obtained earlier from
    // GetProgressIndicator is no longer valid.
    if (indicator) mProgress = std::move(indicator);
}

bool OperationManager::StartWorker() {
    if (IsActive()) return false;
    Start();
    NotifyRunningChanged();
    return true;
}

bool OperationManager::StopWorker() {
    if (!IsActive()) return false;
    Deactivate();
    NotifyRunningChanged();
    return true;
}

void OperationManager::Run() {
    IOperation* operation = nullptr;
    {
        SectionGuard lock(mQueueLock);
        if (!mQueue.empty()) {
            // Moving into mCurrent keeps the operation alive and visible to CurrentOperation while
            // it executes outside the lock.
            mCurrent = std::move(mQueue.front());
            mQueue.pop_front();
        }
        operation = mCurrent.get();
    }
    // Null here means that the queue was empty and no operation was current.
    if (operation == nullptr) {
        StopWorker();
        return;
    }

    UndoStack& undo = *UndoStack::Instance();
    undo.BeginGroup();
    operation->Execute(*mData, *mProgress);
    // The undo stack keeps the group only when the operation recorded a change.
    undo.EndGroup(operation->Label());

    // The operation is destroyed only now, since EndGroup still needed its label.
    SectionGuard lock(mQueueLock);
    mCurrent.reset();
}

std::size_t OperationManager::FactoryCount() const {
    SectionGuard lock(mFactoryLock);
    return mFactories.size();
}

IOperationFactory* OperationManager::FactoryAt(std::size_t i) const {
    SectionGuard lock(mFactoryLock);
    return i < mFactories.size() ? mFactories[i].get() : nullptr;
}

// The pointer is valid only until Run resets mCurrent; the lock covers the read, not later use.
const IOperation* OperationManager::CurrentOperation() const {
    SectionGuard lock(mQueueLock);
    return mCurrent.get();
}

void OperationManager::NotifyRunningChanged() {
    ForEachObserver([this](IOperationManagerObserver* o) { o->OnRunningChanged(this); });
}

}  // namespace MoCapCore
