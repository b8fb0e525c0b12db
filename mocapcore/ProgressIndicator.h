#pragma once

// Progress of long editing operations, reported as nested tasks.
//
// A task is opened with a name and a number of steps, advanced step by step and
// closed; a task opened while another is open becomes the innermost one, and
// every report applies to the innermost task. Observers hear about progress and
// task-name changes; opening and closing a task is silent.
//
// Threads: an indicator is used on the thread that runs the operation and takes
// no lock; observers are called on that thread.

#include "mocapcore/Observer.h"
#include "mocapcore/ObserverInterfaces.h"

#include <cstdint>
#include <deque>
#include <string>

namespace MoCapCore {

class IProgressIndicator : public Observed<IProgressIndicatorObserver, IProgressIndicator> {
public:
    ~IProgressIndicator() override = default;

    // Opens a task of stepCount steps as the innermost one.
    virtual void Begin(const std::string& taskName, std::uint32_t stepCount) = 0;
    // Advances the innermost task by one step.
    virtual void Step() = 0;
    // Sets the innermost task's progress to percent (at most 100).
    virtual void SetPercent(std::uint32_t percent) = 0;
    virtual void SetTaskName(const std::string& name) = 0;
    // The whole percent of the innermost task; 0 when no task is open.
    virtual std::int32_t Percent() const = 0;
    // The innermost task's name; the empty text when no task is open.
    virtual const std::string& TaskName() const = 0;
    // Closes the innermost task; the one below it (if any) becomes innermost again.
    virtual void End() = 0;
};

// The data model's own indicator: a stack of tasks.
//
// Step adds 1 / stepCount (in single precision) while the progress is below 1
// and notifies; at or above 1 it clamps to exactly 1 silently. SetPercent and
// SetTaskName notify only when the value changes. With no task open, Step,
// SetPercent and SetTaskName do nothing.
class ProgressIndicator : public IProgressIndicator {
public:
    struct Task {
        float progress = 0.0f;  // fraction done; 1 = done (Step may overshoot)
        std::string name;
        float step = 0.0f;  // the fraction one Step adds
    };

    ProgressIndicator() = default;
    ~ProgressIndicator() override = default;

    void Begin(const std::string& taskName, std::uint32_t stepCount) override;
    void Step() override;
    void SetPercent(std::uint32_t percent) override;
    void SetTaskName(const std::string& name) override;
    std::int32_t Percent() const override;
    const std::string& TaskName() const override;
    void End() override;

    // The number of open tasks.
    std::size_t Depth() const { return mTasks.size(); }

private:
    void NotifyProgressChanged();
    void NotifyTaskNameChanged();

    std::deque<Task> mTasks;  // oldest first; the back is the innermost task
};

}  // namespace MoCapCore
