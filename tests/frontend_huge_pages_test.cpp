// The allocator of the large tables: blocks small and large, and a table
// grown through both, hold what is put in them; a large block starts on a
// huge page (outside AddressSanitizer, which keeps everything on the heap).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/address_sanitizer.h"
#include "base/huge_pages.h"

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

bool UnderAddressSanitizer() { return MORVANE_ADDRESS_SANITIZER == 1; }

TEST(HugePages, BlocksOfEverySizeHoldTheirBytes) {
    for (size_t bytes : {size_t{1}, size_t{4096}, kHugePage - 1, kHugePage, kHugePage + 1,
                         3 * kHugePage + 12345}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(AllocateLarge(bytes));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < bytes; ++i) block[i] = static_cast<unsigned char>(i * 7);
        size_t wrong = 0;
        for (size_t i = 0; i < bytes; ++i) wrong += block[i] != static_cast<unsigned char>(i * 7);
        EXPECT_EQ(wrong, 0u);
        if (bytes >= kHugePage && !UnderAddressSanitizer()) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePage, 0u);
        }
        FreeLarge(block, bytes);
    }
}

TEST(HugePages, ATableGrownPastTheThresholdKeepsItsElements) {
    std::vector<uint64_t, HugePageAllocator<uint64_t>> table;
    const uint64_t count = 3 * kHugePage / sizeof(uint64_t) + 17;
    for (uint64_t i = 0; i < count; ++i) table.push_back(i * i);
    uint64_t wrong = 0;
    for (uint64_t i = 0; i < count; ++i) wrong += table[i] != i * i;
    EXPECT_EQ(wrong, 0u);
    table.resize(5);
    table.shrink_to_fit();
    EXPECT_EQ(table.back(), 16u);
}

}  // namespace
