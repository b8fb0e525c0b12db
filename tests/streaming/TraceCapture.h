/*
 * Gathers PelmarkHelper's trace texts in memory so that a test can check them. The handler is a
 * static function with no object to refer to, so the list and its lock are static and shared by
 * all instances. Lifetimes must therefore not overlap: a second object clears the first one's
 * texts, and whichever ends first removes the handler for both.
 */
#pragma once

// Collects the texts that the streaming helpers trace, for the life of one object.

#include "streaming/PelmarkHelper.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace streaming_test {

class TraceCapture {
public:
    explicit TraceCapture(int verbosity = 4) : savedLevel_(Level().load()) {
        Level().store(verbosity);
        PelmarkHelper::SetErrorMsgHandlerFunc(&Record);
        // Clearing under the lock drops what an earlier object left, since the static list
        // outlives it.
        std::lock_guard<std::mutex> guard(Lock());
        Lines().clear();
    }
    ~TraceCapture() {
        PelmarkHelper::SetErrorMsgHandlerFunc(nullptr);
        Level().store(savedLevel_);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<std::pair<int, std::string>> Texts() const {
        std::lock_guard<std::mutex> guard(Lock());
        return Lines();
    }
    bool Contains(int level, const std::string& text) const {
        // Searches a copy, so tracing threads are not blocked during the comparison.
        for (const auto& [l, t] : Texts())
            if (l == level && t == text) return true;
        return false;
    }

private:
    // Servers may be tracing on their listener threads while the level changes.
    static std::atomic_ref<int> Level() {
        return std::atomic_ref<int>(PelmarkHelper::UserVerbosityLevel);
    }
    static void Record(int level, char* text) {
        std::lock_guard<std::mutex> guard(Lock());
        Lines().emplace_back(level, text);
    }
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::pair<int, std::string>>& Lines() {
        static std::vector<std::pair<int, std::string>> lines;
        return lines;
    }
    int savedLevel_;
};

}  // namespace streaming_test
