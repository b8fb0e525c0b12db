#pragma once

// The progress indicator the main window hands to the core's operation
// manager: a long editing operation shows the wait cursor from its task's
// beginning to its end. Progress, percentages and task names are not shown.
//
// Nested tasks stack: each end sets back the cursor that was current when its
// own task began. An end without a beginning does nothing. Called on the
// thread that runs the operation: off the GUI thread the cursor change is
// posted to it, in order.

#include "mocapcore/ProgressIndicator.h"

#include <string>

namespace Tarvex {

class OperationProgressIndicator : public MoCapCore::IProgressIndicator {
public:
    OperationProgressIndicator() = default;
    ~OperationProgressIndicator() override;

    void Begin(const std::string& taskName, std::uint32_t stepCount) override;
    void Step() override {}
    void SetPercent(std::uint32_t) override {}
    void SetTaskName(const std::string&) override {}
    std::int32_t Percent() const override { return 0; }
    const std::string& TaskName() const override { return mNoName; }
    void End() override;

    // The tasks begun and not yet ended.
    int OpenTasks() const { return mOpen; }

private:
    const std::string mNoName;
    int mOpen = 0;  // the thread that runs operations only
};

}  // namespace Tarvex
