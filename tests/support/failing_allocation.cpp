#include "support/failing_allocation.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "sim/platform_sim.h"

namespace quorvel::test {
namespace {

// The sweep runs on one thread; the library starts none.
bool armed = false;
int counting = 0;
int counted = 0;
int failAt = 0;
bool failed = false;

// Whether this allocation is the one that fails.
bool FailsNow() {
    if (!armed || counting == 0 || sim::InsideSimulatedWindows()) return false;
    if (++counted != failAt) return false;
    failed = true;
    return true;
}

}  // namespace

void ArmAllocationFailure(int failing) {
    armed = true;
    counted = 0;
    failAt = failing;
    failed = false;
}

int DisarmAllocationFailure() {
    armed = false;
    return counted;
}

bool AllocationFailed() {
    return failed;
}

CountedAllocations::CountedAllocations() {
    ++counting;
}

CountedAllocations::~CountedAllocations() {
    --counting;
}

}  // namespace quorvel::test

namespace {

void* Allocate(std::size_t size) {
    if (quorvel::test::FailsNow()) throw std::bad_alloc();
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (quorvel::test::FailsNow()) throw std::bad_alloc();
    void* memory = nullptr;
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    if (posix_memalign(&memory, align, size == 0 ? 1 : size) != 0) throw std::bad_alloc();
    return memory;
}

}  // namespace

// Every form, so that no allocation meets another allocator's release.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return AllocateAligned(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
    return operator new(size, alignment, tag);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
