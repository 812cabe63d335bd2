#ifndef MORVANE_FRONTEND_HUGE_PAGES_H
#define MORVANE_FRONTEND_HUGE_PAGES_H

#include <cstddef>
#include <new>

// Memory for the few tables that grow to many megabytes (a node per placed
// copy): blocks of kHugePage or more come from the system aligned to huge
// pages and marked for them, so that tens of megabytes are faulted in a few
// dozen times rather than once every 4 KiB; smaller ones from the heap.
// Under AddressSanitizer everything comes from the heap, where its checks
// see it.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* block, size_t bytes);

template <typename T>
class HugePageAllocator {
public:
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) {}

    T* allocate(size_t count) {
        if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocateLarge(count * sizeof(T)));
    }
    void deallocate(T* block, size_t count) { FreeLarge(block, count * sizeof(T)); }

    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const {
        return true;
    }
    template <typename U>
    bool operator!=(const HugePageAllocator<U>&) const {
        return false;
    }
};

#endif
