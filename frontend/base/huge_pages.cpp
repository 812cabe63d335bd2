/*
 * Routes blocks by size to mapped huge pages or the heap.
 */
#include "base/huge_pages.h"

#include <morvane/huge_pages.h>

void* AllocateLarge(size_t bytes) {
    if (HugePagesMapped() && bytes >= kHugePageSize) {
        void* block = MapHugePages(bytes);
        if (block == nullptr) throw std::bad_alloc();
        return block;
    }
    return ::operator new(bytes);
}

void FreeLarge(void* block, size_t bytes) {
    // The same test as in AllocateLarge, so bytes must be the size allocated there.
    if (HugePagesMapped() && bytes >= kHugePageSize) {
        UnmapHugePages(block, bytes);
        return;
    }
    // Unsized: clang offers sized deallocation only when asked for it.
    ::operator delete(block);
}
