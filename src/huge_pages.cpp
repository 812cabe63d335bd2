#include "huge_pages.h"

#include <cstdint>

// GCC tells of AddressSanitizer by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define MORVANE_HUGE_PAGES_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVANE_HUGE_PAGES_ON_HEAP 1
#endif
#endif

#if (defined(__unix__) || defined(__APPLE__)) && !defined(MORVANE_HUGE_PAGES_ON_HEAP)
#include <sys/mman.h>
#include <unistd.h>
#define MORVANE_MAP_HUGE_PAGES 1

namespace {

std::uintptr_t RoundUp(std::uintptr_t value, std::uintptr_t unit) {
    return (value + unit - 1) / unit * unit;
}

}  // namespace
#endif

bool HugePagesMapped() {
#if defined(MORVANE_MAP_HUGE_PAGES)
    return true;
#else
    return false;
#endif
}

void* MapHugePages(std::size_t size) {
#if defined(MORVANE_MAP_HUGE_PAGES)
    // One huge page more than asked, trimmed at both ends to the block.
    if (size > static_cast<std::size_t>(-1) - 2 * kHugePageSize) return nullptr;
    const std::size_t padded = size + kHugePageSize;
    void* mapped =
        mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = RoundUp(start, kHugePageSize);
    const std::uintptr_t end = start + padded;
    const std::uintptr_t kept =
        RoundUp(aligned + size, static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)));
    if (aligned > start) munmap(mapped, aligned - start);
    if (kept < end) munmap(reinterpret_cast<void*>(kept), end - kept);
#if defined(MADV_HUGEPAGE)
    // Only whole huge pages: a partly used last one would take 2 MiB.
    madvise(reinterpret_cast<void*>(aligned), size / kHugePageSize * kHugePageSize, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
#else
    (void)size;
    return nullptr;
#endif
}

void UnmapHugePages(void* block, std::size_t size) {
#if defined(MORVANE_MAP_HUGE_PAGES)
    munmap(block, size);
#else
    (void)block;
    (void)size;
#endif
}
