#pragma once

// Counts heap allocations and releases made by the calling thread while counting is on, in every
// build: operator new and delete are replaced in this program, and malloc-family calls are seen
// through the address sanitizer's hooks where it is present, or through this program's own
// malloc, free, calloc and realloc (handing over to the C library's) where it is not.

#include <cstddef>

namespace fenwa::test {

class AllocationCounter {
public:
    // Starts counting on this thread from zero.
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations and releases on this thread since construction or the last reset.
    std::size_t count() const;
    void reset();
    // Whether calls to malloc and free are counted too, not only operator new and delete.
    static bool sees_malloc();
};

} // namespace fenwa::test
