// A replacement of the global operator new for the one test program that links
// failing_allocation.cpp: it allocates as usual until armed, then counts the allocations made
// while counting is on (outside the simulated Windows) and makes a chosen one of them throw
// std::bad_alloc.
#pragma once

namespace quorvel::test {

// From now on the `failing`-th counted allocation throws (0: none does); the count starts at 0.
void ArmAllocationFailure(int failing);
// Back to plain allocation; returns how many allocations were counted since arming.
int DisarmAllocationFailure();
// Whether the armed allocation has thrown.
bool AllocationFailed();

// Counting is on while one of these lives (and allocation is armed): wrap only the library's
// calls in it, so that the test's own allocations are neither counted nor failed.
class CountedAllocations {
public:
    CountedAllocations();
    ~CountedAllocations();
    CountedAllocations(const CountedAllocations&) = delete;
    CountedAllocations& operator=(const CountedAllocations&) = delete;
};

}  // namespace quorvel::test
