#pragma once

// The registry and runner of editing operations.
//
// Callers create an operation by its registered name (CreateOperation), set its
// settings fields and hand it to QueueOperation, which executes it at once on
// the calling thread inside one undo group named after the operation's label
// and then deletes it. When QueueOperation returns the operation no longer
// exists. The worker thread of the manager is never started by the manager
// itself (the run mode is synchronous); StartWorker drains the queue on it.
//
// Threads: the factory lock guards the factory list and index; the queue lock
// guards the queue and the current operation and is never held while an
// operation executes. The two are never held together. Operations run on the
// thread that queues them (the user-interface thread), which also owns the take.

#include "core/CriticalSection.h"
#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"
#include "mocapcore/Operation.h"
#include "mocapcore/OperationFactory.h"
#include "mocapcore/ProgressIndicator.h"
#include "mocapcore/Thread.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace MoCapCore {

class OperationManager : public Observed<IOperationManagerObserver, OperationManager>,
                         public Thread {
public:
    static constexpr std::int32_t kRunModeSynchronous = 1;

    // Takes ownership of data. Empty registry and queue, a new ProgressIndicator,
    // synchronous run mode; the thread is not started.
    explicit OperationManager(std::unique_ptr<IOperationData> data);
    // Cancels the current operation when it can be cancelled, stops the worker,
    // then destroys the factories, the indicator and the operation data.
    ~OperationManager() override;

    // Takes ownership. A factory whose name is already registered is destroyed
    // and the first registration stays. Always true.
    bool RegisterFactory(std::unique_ptr<IOperationFactory> factory);
    // Registers the seven operations of the data model: "Label", "FindGap",
    // "FillGaps", "Filter", "DeleteKeys", "FindSwap", "SwapKeys", in that order.
    void RegisterStandardOperations();

    // A new operation owned by the caller, made by the factory registered under
    // exactly this name (case-sensitive) with that factory's default parameters;
    // null when there is none.
    std::unique_ptr<IOperation> CreateOperation(const std::string& name);
    // Takes ownership and (synchronous mode) executes the operation at once inside
    // an undo group named after its label, then destroys it. Null is ignored.
    void QueueOperation(std::unique_ptr<IOperation> operation);

    // Replaces (and destroys) the indicator handed to operations. Null is ignored.
    void SetProgressIndicator(std::unique_ptr<IProgressIndicator> indicator);
    IProgressIndicator& GetProgressIndicator() { return *mProgress; }

    // Starts the worker when it is not active and tells the observers; false when
    // it already was.
    bool StartWorker();
    // Marks the worker inactive (the thread stays and waits) and tells the
    // observers; false when it was not active.
    bool StopWorker();
    // Executes the first queued operation inside its undo group, or stops the
    // worker when the queue is empty. The worker's run slot; in synchronous mode
    // QueueOperation calls it directly.
    void Run() override;

    std::int32_t RunMode() const { return mRunMode; }
    std::size_t FactoryCount() const;
    IOperationFactory* FactoryAt(std::size_t i) const;
    // The operation being executed, or null (guarded by the queue lock).
    const IOperation* CurrentOperation() const;

private:
    void NotifyRunningChanged();

    std::vector<std::unique_ptr<IOperationFactory>> mFactories;  // factory lock
    std::map<std::string, IOperationFactory*> mFactoryIndex;     // factory lock
    std::deque<std::unique_ptr<IOperation>> mQueue;              // queue lock
    std::unique_ptr<IOperation> mCurrent;                        // queue lock
    std::unique_ptr<IProgressIndicator> mProgress;
    mutable CriticalSection mFactoryLock;
    mutable CriticalSection mQueueLock;
    std::unique_ptr<IOperationData> mData;
    const std::int32_t mRunMode = kRunModeSynchronous;
};

}  // namespace MoCapCore
