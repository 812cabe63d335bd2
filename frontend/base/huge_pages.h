#ifndef MORVANE_FRONTEND_HUGE_PAGES_H
#define MORVANE_FRONTEND_HUGE_PAGES_H

#include <cstddef>
#include <new>

// Memory for the few tables that grow to many megabytes (a node per placed
// copy): blocks of a huge page or more from the library's huge pages
// (morvane/huge_pages.h) where it maps them, smaller ones, and all under
// AddressSanitizer, from the heap.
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
