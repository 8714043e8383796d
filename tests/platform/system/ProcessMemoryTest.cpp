#include "platform/system/ProcessMemory.h"

#include <gtest/gtest.h>

#include <vector>

using platform::ProcessMemory;

TEST(ProcessMemory, ResidentSizeGrowsWithTouchedMemory) {
    const auto before = ProcessMemory::residentBytes();
    ASSERT_GT(before, 0u);
    std::vector<char> block(64 << 20, 1); // touched, so it is resident
    // An optimiser that sees the block is only read back at one place may
    // make no block at all (clang at -O2 does): its memory escapes here.
    asm volatile("" : : "r"(block.data()) : "memory");
    const auto after = ProcessMemory::residentBytes();
    EXPECT_GE(after, before + (48u << 20));
    EXPECT_LT(after, ProcessMemory::physicalBytes());
    EXPECT_EQ(block[12345], 1);
}

TEST(ProcessMemory, StatmTextIsParsedInPages) {
    struct Case {
        const char* text;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"1000 250 30 5 0 400 0\n", 250u * 4096}, {"7 0 0 0 0 0 0", 0}, {"", 0}, {"garbage", 0}, {"12", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessMemory::residentBytesFromStatm(c.text, 4096), c.expected) << c.text;
}
