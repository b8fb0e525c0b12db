#pragma once

// Editing operations: named commands that edit the current take once.
//
// An operation is created by name through the OperationManager (from a
// registered OperationFactory), configured through its own settings fields,
// queued, executed once against the current take inside one undo group named
// after its label, and deleted. Operations report failure only as a false
// result of Execute; what the user is told belongs to the editing tools.

#include "mocapcore/FrameRange.h"
#include "mocapcore/Parameter.h"
#include "mocapcore/Scene.h"

#include <memory>
#include <string>

namespace MoCapCore {

class Take;
class TakeManager;
class TimeManager;
class IProgressIndicator;

// What every operation is given: the take manager (whose current take it edits)
// and the time manager. The application core implements it.
class IOperationData {
public:
    virtual ~IOperationData() = default;
    virtual MoCapCore::TakeManager* TakeManager() = 0;
    virtual MoCapCore::TimeManager* TimeManager() = 0;
};

class IOperation {
public:
    virtual ~IOperation() = default;
    // Does the work against the current take, on the calling thread; true when
    // something was done or found. Reports progress to progress.
    virtual bool Execute(IOperationData& data, IProgressIndicator& progress) = 0;
    // No operation can be cancelled: false.
    virtual bool Cancel() = 0;
    // The registry name ("FillGaps").
    virtual const std::string& Name() const = 0;
    // The user-facing label ("Fill Gaps"); names the operation's undo group.
    virtual const std::string& Label() const = 0;
    virtual const std::string& Description() const = 0;
    virtual bool CanCancel() const = 0;
    virtual bool Reserved() const = 0;
    // The operation's own parameter group.
    virtual const ParameterGroup* Parameters() const = 0;
    virtual ParameterGroup* Parameters() = 0;
};

// What an operation's Execute works on, found the same way by every operation.
// Ranges and Markers need a target that Find has filled.
struct OperationTarget {
    Take* take = nullptr;         // the current take
    Scene* scene = nullptr;       // the current take's scene
    TimeManager* time = nullptr;  // may be null unless Find required it

    // Fills the three from data. False when data has no take manager, there is no
    // current take or the take has no scene, and, with requireTime, when data has
    // no time manager.
    bool Find(IOperationData& data, bool requireTime);
    // One range over the whole take; with highlighted, the time manager's
    // highlighted ranges instead (none without a time manager).
    FrameRangeList Ranges(bool highlighted) const;
    // The scene's selected markers in the order of selection, or, unless
    // selectedOnly, all of its markers in scene order.
    MarkerList Markers(bool selectedOnly) const;
};

// The base of the concrete operations: the three texts and the owned group.
class Operation : public IOperation {
public:
    Operation(const std::string& name, const std::string& label, const std::string& description,
              std::unique_ptr<ParameterGroup> parameters);
    ~Operation() override;

    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    bool Cancel() override { return false; }
    const std::string& Name() const override { return mName; }
    const std::string& Label() const override { return mLabel; }
    const std::string& Description() const override { return mDescription; }
    bool CanCancel() const override { return false; }
    bool Reserved() const override { return false; }
    const ParameterGroup* Parameters() const override { return mParameters.get(); }
    ParameterGroup* Parameters() override { return mParameters.get(); }

private:
    std::string mName;
    std::string mLabel;
    std::string mDescription;
    std::unique_ptr<ParameterGroup> mParameters;
};

}  // namespace MoCapCore
