#pragma once

// Counts the program's operator new calls while counting is on, for the
// renderer's tests that check a drawing pass allocates nothing per frame. The
// counting operator new lives in AllocationCounter.cpp, a file of its own.

class AllocationCounter {
public:
    // Starts counting from zero.
    AllocationCounter();
    // Stops counting.
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations since construction.
    int Count() const;
};
