// The allocator of the large tables: blocks small and large, and a table
// grown through both, hold what is put in them; a large block starts on a
// huge page wherever the library maps them (not under AddressSanitizer,
// which keeps everything on the heap).

#include <gtest/gtest.h>
#include <morvane/huge_pages.h>

#include <cstdint>
#include <vector>

#include "base/huge_pages.h"

namespace {

TEST(HugePages, BlocksOfEverySizeHoldTheirBytes) {
    for (size_t bytes : {size_t{1}, size_t{4096}, kHugePageSize - 1, kHugePageSize,
                         kHugePageSize + 1, 3 * kHugePageSize + 12345}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(AllocateLarge(bytes));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < bytes; ++i) block[i] = static_cast<unsigned char>(i * 7);
        size_t wrong = 0;
        for (size_t i = 0; i < bytes; ++i) wrong += block[i] != static_cast<unsigned char>(i * 7);
        EXPECT_EQ(wrong, 0u);
        if (bytes >= kHugePageSize && HugePagesMapped()) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePageSize, 0u);
        }
        FreeLarge(block, bytes);
    }
}

TEST(HugePages, ATableGrownPastTheThresholdKeepsItsElements) {
    std::vector<uint64_t, HugePageAllocator<uint64_t>> table;
    const uint64_t count = 3 * kHugePageSize / sizeof(uint64_t) + 17;
    for (uint64_t i = 0; i < count; ++i) table.push_back(i * i);
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < count; ++i) wrong += table[i] != i * i;
    EXPECT_EQ(wrong, 0u);
    table.resize(5);
    table.shrink_to_fit();
    EXPECT_EQ(table.back(), 16u);
}

}  // namespace
