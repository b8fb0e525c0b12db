#pragma once

// A data model for the editing-operation tests: a take manager (whose current
// take is its default session's default take, so nothing touches the disk), a
// time manager without live time, and an operation manager with the standard
// operations, wired through a small IOperationData as the application core does.

#include "mocapcore/BinaryReader.h"
#include "mocapcore/BinaryWriter.h"
#include "mocapcore/OperationManager.h"
#include "mocapcore/RealMarker.h"
#include "mocapcore/Scene.h"
#include "mocapcore/Take.h"
#include "mocapcore/TakeManager.h"
#include "mocapcore/TimeManager.h"
#include "mocapcore/UndoStack.h"
#include "mocapcore/Vector3fChannel.h"
#include "tests/mocapcore/support/ProgressLog.h"
#include "tests/mocapcore/support/TestTake.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MoCapCore::testing {

// Hands out the two managers without owning them.
class TestOperationData : public IOperationData {
public:
    TestOperationData(MoCapCore::TakeManager* takes, MoCapCore::TimeManager* time)
        : mTakes(takes), mTime(time) {}
    MoCapCore::TakeManager* TakeManager() override { return mTakes; }
    MoCapCore::TimeManager* TimeManager() override { return mTime; }

private:
    MoCapCore::TakeManager* mTakes;
    MoCapCore::TimeManager* mTime;
};

using PositionKeys = std::vector<Key<Vector3<float>>>;

class OperationTestbed {
public:
    explicit OperationTestbed(double framePeriod = 1.0 / 120.0)
        : takes(new TestTakeFactory, new Fennick::BinaryReaderFactory,
                new Fennick::BinaryWriterFactory),
          time(false),
          operations(std::make_unique<TestOperationData>(&takes, &time)) {
        operations.RegisterStandardOperations();
        UndoStack::Instance()->Clear();
        GetTake().SetFramePeriod(framePeriod);
    }
    ~OperationTestbed() {
        // Undo items point into the take's channels and nodes.
        UndoStack::Instance()->Clear();
    }
    OperationTestbed(const OperationTestbed&) = delete;
    OperationTestbed& operator=(const OperationTestbed&) = delete;

    Take& GetTake() { return *takes.CurrentTake(); }
    Scene& GetScene() { return *GetTake().GetScene(); }

    // A recorded marker with the given keys, added to the scene; with a new
    // identifier when id is zero.
    RealMarker* AddMarker(const std::string& name, const PositionKeys& keys, bool selected = false,
                          const UID& id = UID()) {
        auto* marker = id.IsZero() ? new RealMarker(true) : new RealMarker(id, true);
        marker->SetName(name);
        for (const auto& key : keys) marker->SetPositionKey(key.frame, key.value);
        marker->SetSelected(selected);
        GetScene().AddNode(marker);
        return marker;
    }

    // Makes the time manager's bounds and playback range those of the take.
    void SyncTimeToTake() { time.SetFrameBounds(GetTake().FrameRange(), false); }

    // An operation of class Op made by name; null when the name or the class is
    // wrong.
    template <class Op>
    std::unique_ptr<Op> Create(const std::string& name) {
        std::unique_ptr<IOperation> op = operations.CreateOperation(name);
        auto* typed = dynamic_cast<Op*>(op.get());
        if (typed == nullptr) return nullptr;
        op.release();
        return std::unique_ptr<Op>(typed);
    }

    template <class Op>
    void Queue(std::unique_ptr<Op> op) {
        operations.QueueOperation(std::move(op));
    }

    // Runs op at once on the calling thread, inside one undo group named after
    // its label as the operation manager runs it, and returns what Execute
    // returned (which the manager does not keep).
    bool Execute(IOperation& op) {
        TestOperationData data(&takes, &time);
        UndoStack::Instance()->BeginGroup();
        const bool result = op.Execute(data, operations.GetProgressIndicator());
        UndoStack::Instance()->EndGroup(op.Label());
        return result;
    }

    // Gives the operation manager a progress indicator that writes its calls
    // into log (see LoggingIndicator); returns the indicator, which the manager
    // owns.
    LoggingIndicator* LogProgressTo(std::vector<std::string>* log) {
        auto indicator = std::make_unique<LoggingIndicator>(log);
        LoggingIndicator* raw = indicator.get();
        operations.SetProgressIndicator(std::move(indicator));
        return raw;
    }

    TakeManager takes;
    TimeManager time;
    OperationManager operations;
};

// Keys at frames first..last with value(frame).
template <class F>
PositionKeys KeysOver(int first, int last, F value) {
    PositionKeys keys;
    for (int f = first; f <= last; ++f) keys.emplace_back(value(f), f);
    return keys;
}

inline PositionKeys KeysOf(const RealMarker& marker) {
    const Vector3fChannel* channel = marker.PositionChannel();
    return channel ? channel->Keys() : PositionKeys();
}

inline bool SameKeys(const PositionKeys& a, const PositionKeys& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].frame != b[i].frame || !(a[i].value == b[i].value)) return false;
    return true;
}

// Whether the undo history holds exactly one step, named name, whose undo gives
// each of markers the keys in before and whose redo gives it those in after (the
// three lists in the same order). Leaves the step redone.
inline ::testing::AssertionResult OneUndoStepBetween(const std::string& name,
                                                     const std::vector<RealMarker*>& markers,
                                                     const std::vector<PositionKeys>& before,
                                                     const std::vector<PositionKeys>& after) {
    auto holds = [&markers](const std::vector<PositionKeys>& keys, const char* step) {
        for (std::size_t i = 0; i < markers.size(); ++i) {
            if (!SameKeys(KeysOf(*markers[i]), keys.at(i)))
                return ::testing::AssertionFailure()
                       << "marker \"" << markers[i]->Name() << "\" after " << step;
        }
        return ::testing::AssertionSuccess();
    };
    UndoStack& undo = *UndoStack::Instance();
    if (undo.GroupCount() != 1)
        return ::testing::AssertionFailure() << undo.GroupCount() << " undo steps";
    if (undo.UndoName() != name)
        return ::testing::AssertionFailure() << "the undo step is \"" << undo.UndoName() << "\"";
    if (!undo.Undo()) return ::testing::AssertionFailure() << "undo failed";
    if (::testing::AssertionResult undone = holds(before, "undo"); !undone) return undone;
    if (!undo.Redo()) return ::testing::AssertionFailure() << "redo failed";
    return holds(after, "redo");
}

}  // namespace MoCapCore::testing
