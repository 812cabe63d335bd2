#include "base/huge_pages.h"

#include <cstdint>

#include "base/address_sanitizer.h"

#if (defined(__unix__) || defined(__APPLE__)) && !MORVANE_ADDRESS_SANITIZER
#include <sys/mman.h>
#include <unistd.h>
#define MORVANE_MAP_LARGE 1
#endif

namespace {

#if defined(MORVANE_MAP_LARGE)
constexpr size_t kHugePage = size_t{2} << 20;

size_t RoundUp(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

// A mapping of size bytes that starts on a huge page: one a huge page
// larger, trimmed at both ends. Only its whole huge pages are marked, so
// that a partly used last one does not take a full 2 MiB.
void* MapAligned(size_t size) {
    const size_t padded = size + kHugePage;
    void* mapped =
        mmap(nullptr, padded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = RoundUp(start, kHugePage);
    const std::uintptr_t end = start + padded;
    const std::uintptr_t kept = RoundUp(aligned + size, static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    if (aligned > start) munmap(mapped, aligned - start);
    if (kept < end) munmap(reinterpret_cast<void*>(kept), end - kept);
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), size / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}
#endif

}  // namespace

void* AllocateLarge(size_t bytes) {
#if defined(MORVANE_MAP_LARGE)
    if (bytes >= kHugePage) {
        if (bytes > static_cast<size_t>(-1) - 2 * kHugePage) throw std::bad_alloc();
        return MapAligned(bytes);
    }
#endif
    return ::operator new(bytes);
}

void FreeLarge(void* block, size_t bytes) {
#if defined(MORVANE_MAP_LARGE)
    if (bytes >= kHugePage) {
        munmap(block, bytes);
        return;
    }
#else
    (void)bytes;
#endif
    // Unsized: clang offers sized deallocation only when asked for it.
    ::operator delete(block);
}
