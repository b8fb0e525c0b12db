/*
 * Drives OperationManager from factory lookup through a queued run to the undo history it leaves
 * behind. Most tests share a fixture whose manager owns two scripted factories; a test creates an
 * operation, gives it a lambda and queues it. Queueing hands over ownership, so what the run saw
 * goes into an Execution record that the test keeps and reads afterwards. The undo stack is one
 * shared instance, which is why it has to be emptied around each fixture test. The later tests
 * build a manager of their own to look at destruction, the worker thread and the standard
 * operations.
 */
#include "mocapcore/OperationManager.h"

#include "mocapcore/UndoStack.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace MoCapCore;

namespace {

// Operation data that only has to be recognisable: the framework passes it on.
class MarkerData : public IOperationData {
public:
    // The flag belongs to the caller and is written from the destructor, so it must outlive this
    // object. Passing nothing skips the report.
    explicit MarkerData(bool* destroyed = nullptr) : mDestroyed(destroyed) {}
    ~MarkerData() override {
        if (mDestroyed) *mDestroyed = true;
    }
    // Null is enough for both managers here, because no script asks the data for one and the
    // standard operations are created but not executed.
    MoCapCore::TakeManager* TakeManager() override { return nullptr; }
    MoCapCore::TimeManager* TimeManager() override { return nullptr; }

private:
    bool* mDestroyed;
};

// An undo item that counts how often it was undone and redone.
class CountingItem : public IUndoItem {
public:
    // Construction leaves the balance alone, so a test that starts at 0 reads -1 for each item
    // undone and is back at 0 after the redo.
    explicit CountingItem(int* balance) : mBalance(balance) {}
    void Undo() override { --*mBalance; }
    void Redo() override { ++*mBalance; }
    std::int64_t Size() const override { return 1; }

private:
    int* mBalance;
};

// What one execution saw, written by ScriptedOperation.
struct Execution {
    // Kept as a bare address for comparing with the fixture's dataPtr; the manager owns the object
    // behind it.
    IOperationData* data = nullptr;
    IProgressIndicator* progress = nullptr;
    // Stays null unless the operation was given its manager, as the fixture's Create does.
    const IOperation* currentDuringExecute = nullptr;
    bool groupOpen = false;
    // Set by the operation's destructor, not by Execute, so it tells an operation that ran from
    // one that was also disposed of.
    bool destroyed = false;
};

// An operation whose Execute runs a script chosen by the test.
class ScriptedOperation : public Operation {
public:
    using Script = std::function<bool(IOperationData&, IProgressIndicator&)>;

    ScriptedOperation(const std::string& name, const std::string& label,
                      const std::string& description, std::unique_ptr<ParameterGroup> group)
        : Operation(name, label, description, std::move(group)) {}
    // Writes through the execution pointer, so the record must still exist when the manager drops
    // the operation. The tests declare the record before they create the operation for that
    // reason.
    ~ScriptedOperation() override {
        if (execution) execution->destroyed = true;
    }

    // Takes its notes before calling the script. An open group seen at this point was therefore
    // opened by the caller, not by an item the script added. With no script set it returns false,
    // since calling an empty std::function would throw.
    bool Execute(IOperationData& data, IProgressIndicator& progress) override {
        if (execution) {
            execution->data = &data;
            execution->progress = &progress;
            execution->groupOpen = UndoStack::Instance()->IsGroupOpen();
            if (manager) execution->currentDuringExecute = manager->CurrentOperation();
        }
        return script ? script(data, progress) : false;
    }

    Script script;
    Execution* execution = nullptr;
    OperationManager* manager = nullptr;
};

// Makes ScriptedOperation objects under a given name and label. The description is derived from
// the name, so "Edit" yields "scripted Edit", which the tests compare with what the operation
// reports. The optional flag shows when the manager lets go of the factory.
class ScriptedFactory : public SimpleOperationFactory<ScriptedOperation> {
public:
    ScriptedFactory(const std::string& name, const std::string& label, bool* destroyed = nullptr)
        : SimpleOperationFactory(name, label, "scripted " + name), mDestroyed(destroyed) {}
    ~ScriptedFactory() override {
        if (mDestroyed) *mDestroyed = true;
    }

private:
    bool* mDestroyed;
};

// Gives each test a fresh manager with the factories "Edit" and "Look" in that order, so
// FactoryCount starts at 2.
class OperationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        UndoStack::Instance()->Clear();
        auto data = std::make_unique<MarkerData>();
        // The address has to be taken before the move, which leaves the unique_ptr null.
        dataPtr = data.get();
        manager = std::make_unique<OperationManager>(std::move(data));
        manager->RegisterFactory(std::make_unique<ScriptedFactory>("Edit", "Edit Things"));
        manager->RegisterFactory(std::make_unique<ScriptedFactory>("Look", "Look Around"));
    }
    // Items left on the stack point at a balance local to the finished test body, so they are
    // dropped here before a later test could undo them.
    void TearDown() override { UndoStack::Instance()->Clear(); }

    // Returns the operation under its concrete type so that a test can set its script and record.
    // An unknown name gives null, because casting a null pointer yields null again. The manager
    // pointer filled in here lets Execute ask for the current operation.
    std::unique_ptr<ScriptedOperation> Create(const std::string& name) {
        auto op = manager->CreateOperation(name);
        auto* scripted = dynamic_cast<ScriptedOperation*>(op.get());
        if (scripted == nullptr) return nullptr;
        // Ownership is given up only after the cast has succeeded; until then op still deletes the
        // object on the early return.
        op.release();
        std::unique_ptr<ScriptedOperation> result(scripted);
        result->manager = manager.get();
        return result;
    }

    // Not owned: it is valid as long as the manager keeps the data it was given in SetUp.
    IOperationData* dataPtr = nullptr;
    std::unique_ptr<OperationManager> manager;
};

// The match is on the whole string and respects case: "edit" and "Edit " with a trailing blank
// both miss, and a miss is a null result rather than an error.
TEST_F(OperationManagerTest, CreateOperationLooksUpExactName) {
    struct Case {
        std::string name;
        bool found;
    };
    for (const Case& c : std::vector<Case>{{"Edit", true},
                                           {"Look", true},
                                           {"edit", false},
                                           {"EDIT", false},
                                           {"", false},
                                           {"Edit ", false},
                                           {"Missing", false}}) {
        auto op = manager->CreateOperation(c.name);
        EXPECT_EQ(op != nullptr, c.found) << "name '" << c.name << "'";
        if (op) {
            EXPECT_EQ(op->Name(), c.name);
        }
    }
}

// Two operations from one factory must not share a parameter group, or a value set for one run
// would show up in the other. The last three checks pin down what Operation answers when a
// subclass overrides nothing: Cancel refuses, and CanCancel and Reserved are false.
TEST_F(OperationManagerTest, EachCreatedOperationIsDistinctWithItsOwnEmptyGroup) {
    auto a = manager->CreateOperation("Edit");
    auto b = manager->CreateOperation("Edit");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    ASSERT_NE(a->Parameters(), nullptr);
    ASSERT_NE(b->Parameters(), nullptr);
    EXPECT_NE(a->Parameters(), b->Parameters());
    EXPECT_EQ(a->Parameters()->Count(), 0u);
    EXPECT_EQ(a->Label(), "Edit Things");
    EXPECT_EQ(a->Description(), "scripted Edit");
    EXPECT_FALSE(a->Cancel());
    EXPECT_FALSE(a->CanCancel());
    EXPECT_FALSE(a->Reserved());
}

TEST_F(OperationManagerTest, SecondFactoryOfSameNameIsRefusedAndDestroyed) {
    bool destroyed = false;
    // The call returns true for a duplicate name too, so the result doesn't tell whether the
    // factory was kept. The refusal shows in the destroyed flag, the unchanged count of 2 and the
    // label of the first factory.
    EXPECT_TRUE(manager->RegisterFactory(
        std::make_unique<ScriptedFactory>("Edit", "Impostor", &destroyed)));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(manager->FactoryCount(), 2u);
    auto op = manager->CreateOperation("Edit");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->Label(), "Edit Things");
}

// Follows one operation through its whole life: it runs with the manager's own data and indicator,
// is current while it runs, and leaves a single undo step behind.
TEST_F(OperationManagerTest, QueuedOperationRunsInOneNamedUndoGroupAndIsDestroyed) {
    int balance = 0;
    Execution execution;
    auto op = Create("Edit");
    ASSERT_TRUE(op);
    op->execution = &execution;
    op->script = [&balance](IOperationData&, IProgressIndicator&) {
        UndoStack::Instance()->AddItem(std::make_unique<CountingItem>(&balance));
        UndoStack::Instance()->AddItem(std::make_unique<CountingItem>(&balance));
        return true;
    };
    // The manager runs synchronously here, so the operation has been executed and destroyed when
    // this call returns and the checks below need no waiting. From here on op is null.
    manager->QueueOperation(std::move(op));

    EXPECT_TRUE(execution.destroyed);
    EXPECT_TRUE(execution.groupOpen);
    EXPECT_EQ(execution.data, dataPtr);
    EXPECT_EQ(execution.progress, &manager->GetProgressIndicator());
    // Compared with null only, because the operation it pointed to no longer exists.
    EXPECT_NE(execution.currentDuringExecute, nullptr);
    EXPECT_EQ(manager->CurrentOperation(), nullptr);

    UndoStack& undo = *UndoStack::Instance();
    EXPECT_FALSE(undo.IsGroupOpen());
    EXPECT_EQ(undo.GroupCount(), 1);
    // The step is named after the operation's label, not after the name "Edit" used for lookup.
    EXPECT_EQ(undo.UndoName(), "Edit Things");
    // One Undo reaches both items, taking the balance from 0 to -1 to -2. Had each item been its
    // own step, it would stop at -1.
    ASSERT_TRUE(undo.Undo());
    EXPECT_EQ(balance, -2) << "both items belong to the one step";
    ASSERT_TRUE(undo.Redo());
    EXPECT_EQ(balance, 0);
}

TEST_F(OperationManagerTest, OperationsThatChangeNothingLeaveTheHistoryAlone) {
    int balance = 0;
    // Puts one real step into the history first, so that the loop can notice both an added step
    // and a changed undo name.
    auto first = Create("Edit");
    first->script = [&balance](IOperationData&, IProgressIndicator&) {
        UndoStack::Instance()->AddItem(std::make_unique<CountingItem>(&balance));
        return true;
    };
    manager->QueueOperation(std::move(first));

    // Both results of Execute are tried, because the empty group must vanish whether the operation
    // reports success or failure. The group count stays at 1 and the group is closed again either
    // way.
    for (bool result : {true, false}) {
        Execution execution;
        auto look = Create("Look");
        look->execution = &execution;
        look->script = [result](IOperationData&, IProgressIndicator&) { return result; };
        manager->QueueOperation(std::move(look));
        EXPECT_TRUE(execution.destroyed);
        EXPECT_EQ(UndoStack::Instance()->GroupCount(), 1);
        EXPECT_EQ(UndoStack::Instance()->UndoName(), "Edit Things");
        EXPECT_FALSE(UndoStack::Instance()->IsGroupOpen());
    }
}

TEST_F(OperationManagerTest, QueueingNullOpensNoGroup) {
    int balance = 0;
    auto op = Create("Edit");
    op->script = [&balance](IOperationData&, IProgressIndicator&) {
        UndoStack::Instance()->AddItem(std::make_unique<CountingItem>(&balance));
        return true;
    };
    manager->QueueOperation(std::move(op));
    // Undoing the single step brings the depth from 1 to 0 and leaves something to redo, which is
    // what an opened group would destroy.
    ASSERT_TRUE(UndoStack::Instance()->Undo());
    ASSERT_TRUE(UndoStack::Instance()->CanRedo());

    manager->QueueOperation(nullptr);
    // An opened group would have dropped the redo tail.
    EXPECT_TRUE(UndoStack::Instance()->CanRedo());
    EXPECT_EQ(UndoStack::Instance()->Depth(), 0);
}

// Records the progress it is told about.
class ProgressLog : public IProgressIndicatorObserver,
                    public Observer<IProgressIndicator, IProgressIndicatorObserver> {
public:
    void OnProgressChanged(IProgressIndicator* indicator) override {
        percents.push_back(indicator->Percent());
    }
    std::vector<int> percents;
};

// An indicator that reports its destruction.
class TrackedIndicator : public ProgressIndicator {
public:
    // The flag is required here, unlike in MarkerData: the destructor writes through it without a
    // null check.
    explicit TrackedIndicator(bool* destroyed) : mDestroyed(destroyed) {}
    ~TrackedIndicator() override { *mDestroyed = true; }

private:
    bool* mDestroyed;
};

// Replacing the indicator destroys the old one at once, and later operations report to the new
// one. Observers belong to the indicator, so the log is attached to the second one directly and
// keeps working after the handover.
TEST_F(OperationManagerTest, ReplacedIndicatorReceivesTheNextOperationsProgress) {
    bool firstDestroyed = false;
    bool secondDestroyed = false;
    manager->SetProgressIndicator(std::make_unique<TrackedIndicator>(&firstDestroyed));
    auto second = std::make_unique<TrackedIndicator>(&secondDestroyed);
    // Taken before the move so that the test can still attach the log and compare addresses.
    TrackedIndicator* secondPtr = second.get();
    ProgressLog log;
    secondPtr->AddObserver(&log);
    manager->SetProgressIndicator(std::move(second));
    EXPECT_TRUE(firstDestroyed);
    EXPECT_FALSE(secondDestroyed);

    Execution execution;
    auto op = Create("Edit");
    op->execution = &execution;
    op->script = [](IOperationData&, IProgressIndicator& progress) {
        progress.Begin("working", 2);
        progress.Step();
        progress.Step();
        progress.End();
        return true;
    };
    manager->QueueOperation(std::move(op));
    EXPECT_EQ(execution.progress, secondPtr);
    // Two steps out of two give 1/2 = 50 and 2/2 = 100. Begin and End add no entry.
    EXPECT_EQ(log.percents, (std::vector<int>{50, 100}));

    // The manager is destroyed inside the test body because the indicator's destructor writes to
    // secondDestroyed, a local that would be gone by the time the fixture releases the manager.
    manager.reset();
    EXPECT_TRUE(secondDestroyed);
}

// The manager lives in an inner block while both flags sit outside it, so they can be read after
// its destructor has run.
TEST(OperationManagerLifetime, DestructionDestroysFactoriesAndData) {
    bool dataDestroyed = false;
    bool factoryDestroyed = false;
    {
        OperationManager manager(std::make_unique<MarkerData>(&dataDestroyed));
        manager.RegisterFactory(std::make_unique<ScriptedFactory>("A", "A", &factoryDestroyed));
        EXPECT_EQ(manager.RunMode(), OperationManager::kRunModeSynchronous);
        EXPECT_FALSE(manager.IsRunning()) << "the worker is never started by the manager";
    }
    EXPECT_TRUE(dataDestroyed);
    EXPECT_TRUE(factoryDestroyed);
}

// Counts OnRunningChanged and lets a test wait for a number of them.
class RunningLog : public IOperationManagerObserver,
                   public Observer<OperationManager, IOperationManagerObserver> {
public:
    void OnRunningChanged(OperationManager* manager) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        changed.notify_all();
    }
    // Waits for at least n notifications in total, counting those that came before the call, so a
    // fast worker isn't missed. After ten seconds it gives up and returns false, which fails the
    // test instead of hanging it.
    bool WaitFor(int n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count >= n; });
    }
    int Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

// Starting on an empty queue yields two running changes, one for the start and one when the worker
// stops itself. Before the start, StopWorker returns false and notifies nobody.
TEST(OperationManagerWorker, StartedWorkerStopsItselfOnAnEmptyQueue) {
    OperationManager manager(std::make_unique<MarkerData>());
    RunningLog log;
    manager.AddObserver(&log);
    EXPECT_FALSE(manager.StopWorker()) << "not active yet";
    EXPECT_EQ(log.Count(), 0);
    EXPECT_TRUE(manager.StartWorker());
    // Start, then the worker finds the queue empty and stops itself.
    ASSERT_TRUE(log.WaitFor(2));
    EXPECT_FALSE(manager.IsActive());
    EXPECT_FALSE(manager.StopWorker());
    // The worker may still be walking the observer list after its last
    // notification: end the thread before the observer goes.
    manager.Stop();
    // The log was declared after the manager and so is destroyed before it; it has to leave the
    // observer list first.
    manager.RemoveObserver(&log);
}

// Position matters here, since FactoryAt(i) is compared with row i of the table. Each created
// operation must carry the same name, label and description as its factory and start with no
// parameters.
TEST(OperationManagerStandard, RegistersTheSevenOperationsInOrder) {
    struct Entry {
        const char* name;
        const char* label;
        const char* description;
    };
    const Entry expected[] = {
        {"Label", "Label Marker", "Attach a label to a marker in the scene"},
        {"FindGap", "Find Gap", "Find (go to) the next/previous data gap"},
        {"FillGaps", "Fill Gaps", "Fill key gaps with interpolated values"},
        {"Filter", "Filter", "Filter keyframe values"},
        {"DeleteKeys", "Delete Keys", "Delete keyframe data"},
        {"FindSwap", "Find Swap", "Find (go to) the next/previous marker swap"},
        {"SwapKeys", "Swap Keys", "Swap keyframe data between two markers"},
    };
    OperationManager manager(std::make_unique<MarkerData>());
    manager.RegisterStandardOperations();
    // Stops the test on a wrong count, so that the loop below can't ask for a factory that isn't
    // there.
    ASSERT_EQ(manager.FactoryCount(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(manager.FactoryAt(i)->Name(), expected[i].name);
        EXPECT_EQ(manager.FactoryAt(i)->Label(), expected[i].label);
        EXPECT_EQ(manager.FactoryAt(i)->Description(), expected[i].description);
        auto op = manager.CreateOperation(expected[i].name);
        ASSERT_TRUE(op);
        EXPECT_EQ(op->Name(), expected[i].name);
        EXPECT_EQ(op->Label(), expected[i].label);
        EXPECT_EQ(op->Description(), expected[i].description);
        EXPECT_EQ(op->Parameters()->Count(), 0u);
    }
    // A second registration of the same names changes nothing.
    manager.RegisterStandardOperations();
    EXPECT_EQ(manager.FactoryCount(), std::size(expected));
}

}  // namespace
