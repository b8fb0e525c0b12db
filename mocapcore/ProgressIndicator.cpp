#include "mocapcore/ProgressIndicator.h"

#include <cmath>

namespace MoCapCore {

namespace {
const std::string kNoTaskName;
}

void ProgressIndicator::Begin(const std::string& taskName, std::uint32_t stepCount) {
    // A count of 0 gives an infinite step, so the first Step completes the task.
    Task task;
    task.name = taskName;
    task.step = 1.0f / static_cast<float>(stepCount);
    mTasks.push_back(task);
}

void ProgressIndicator::Step() {
    if (mTasks.empty()) return;
    Task& task = mTasks.back();
    if (task.progress < 1.0f) {
        task.progress += task.step;
        // A task of 0 steps has an infinite step: its first Step completes it.
        // An infinite progress would have no whole percent.
        if (!std::isfinite(task.progress)) task.progress = 1.0f;
        NotifyProgressChanged();
    } else {
        task.progress = 1.0f;
    }
}

void ProgressIndicator::SetPercent(std::uint32_t percent) {
    if (mTasks.empty()) return;
    float value = static_cast<float>(percent) / 100.0f;
    if (value > 1.0f) value = 1.0f;
    Task& task = mTasks.back();
    if (value == task.progress) return;
    task.progress = value;
    NotifyProgressChanged();
}

void ProgressIndicator::SetTaskName(const std::string& name) {
    if (mTasks.empty() || mTasks.back().name == name) return;
    mTasks.back().name = name;
    NotifyTaskNameChanged();
}

std::int32_t ProgressIndicator::Percent() const {
    if (mTasks.empty()) return 0;
    return static_cast<std::int32_t>(mTasks.back().progress * 100.0f + 0.5f);
}

const std::string& ProgressIndicator::TaskName() const {
    return mTasks.empty() ? kNoTaskName : mTasks.back().name;
}

void ProgressIndicator::End() {
    if (!mTasks.empty()) mTasks.pop_back();
}

void ProgressIndicator::NotifyProgressChanged() {
    ForEachObserver([this](IProgressIndicatorObserver* o) { o->OnProgressChanged(this); });
}

void ProgressIndicator::NotifyTaskNameChanged() {
    ForEachObserver([this](IProgressIndicatorObserver* o) { o->OnTaskNameChanged(this); });
}

}  // namespace MoCapCore
