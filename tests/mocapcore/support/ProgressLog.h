#pragma once

// Progress-reporting helpers for the editing-operation tests.

#include "mocapcore/ProgressIndicator.h"

#include <string>
#include <vector>

namespace MoCapCore::testing {

// A ProgressIndicator that also writes every call into a log:
// "begin:<name>:<steps>", "step", "end".
class LoggingIndicator : public ProgressIndicator {
public:
    explicit LoggingIndicator(std::vector<std::string>* log) : mLog(log) {}
    void Begin(const std::string& name, std::uint32_t steps) override {
        mLog->push_back("begin:" + name + ":" + std::to_string(steps));
        ProgressIndicator::Begin(name, steps);
    }
    void Step() override {
        mLog->push_back("step");
        ProgressIndicator::Step();
    }
    void End() override {
        mLog->push_back("end");
        ProgressIndicator::End();
    }

private:
    std::vector<std::string>* mLog;
};

// Records the innermost task's name and percent at each progress notification.
class PercentLog : public IProgressIndicatorObserver,
                   public Observer<IProgressIndicator, IProgressIndicatorObserver> {
public:
    void OnProgressChanged(IProgressIndicator* indicator) override {
        entries.push_back(indicator->TaskName() + ":" + std::to_string(indicator->Percent()));
    }
    std::vector<std::string> entries;
};

}  // namespace MoCapCore::testing
