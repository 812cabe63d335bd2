#ifndef MORVANE_HUGE_PAGES_H
#define MORVANE_HUGE_PAGES_H

#include <cstddef>

// Memory for tables of many megabytes straight from the system, aligned to
// huge pages and marked for them, so that tens of megabytes are faulted in
// a few dozen times rather than once every 4 KiB. The element arena takes
// its large chunks here; a front-end may take its own large tables here.

// A huge page: blocks of this size or more are worth mapping.
constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// Whether MapHugePages maps anything in this build: not where the system
// has no such mappings, nor under AddressSanitizer, whose checks see the
// heap alone (the callers then take the heap).
bool HugePagesMapped();

// A block of size bytes that starts on a huge page, its whole huge pages
// marked for them; null when HugePagesMapped is false or the system gives
// no such block.
void* MapHugePages(std::size_t size);

// Gives back a block of MapHugePages with the size it was asked for.
void UnmapHugePages(void* block, std::size_t size);

#endif
