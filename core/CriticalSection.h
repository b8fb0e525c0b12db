#pragma once

// The data model's lock: a recursive critical section entered and left in pairs.
// A thread that holds it may enter again and must leave as often. It has no held
// flag and no try operation.

#include <memory>
#include <mutex>

namespace MoCapCore {

class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();

    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Blocks until the calling thread holds the section.
    void Enter();
    // Leaves once. Only the thread that entered may leave.
    void Leave();

private:
    std::unique_ptr<std::recursive_mutex> mSection;
};

// Holds a CriticalSection for one scope: enters it when constructed (blocking as
// Enter does) and leaves it when destroyed, also when the scope is left by an
// exception. The section must outlive the guard.
class SectionGuard {
public:
    explicit SectionGuard(CriticalSection& section) : mSection(section) { mSection.Enter(); }
    ~SectionGuard() { mSection.Leave(); }

    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

private:
    CriticalSection& mSection;
};

}  // namespace MoCapCore
