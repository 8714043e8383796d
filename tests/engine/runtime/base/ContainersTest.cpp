#include "engine/runtime/base/ByteBuffer.h"
#include "engine/runtime/base/HandleTable.h"
#include "engine/runtime/base/StringBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

using nimbo::ByteBuffer;
using nimbo::HandleTable;
using nimbo::StringBuilder;

namespace {

// Distinct, even, never dereferenced pointers.
void* entry(uintptr_t n) {
    return reinterpret_cast<void*>((n + 1) * 16);
}

TEST(HandleTableTest, FreshSlotsFirstThenOldestFreedOnlyPastHundredFree) {
    HandleTable table;
    EXPECT_EQ(table.capacity(), 0);
    EXPECT_EQ(table.add(entry(1)), 1);
    EXPECT_EQ(table.capacity(), 4096);
    EXPECT_EQ(table.add(entry(2)), 2);
    EXPECT_EQ(table.add(entry(3)), 3);
    table.remove(2);
    EXPECT_EQ(table.lookup(2), nullptr);
    EXPECT_EQ(table.add(entry(4)), 4); // a fresh slot, not 2
    EXPECT_EQ(table.lookup(3), entry(3));
    EXPECT_EQ(table.get<void>(4), entry(4));

    // Fill the first block, then free 101 more (102 free in all, id 2 first).
    for (int i = 5; i <= 4096; ++i)
        ASSERT_EQ(table.add(entry(uintptr_t(i))), i);
    EXPECT_EQ(table.capacity(), 4096);
    for (int id = 10; id <= 110; ++id)
        table.remove(id);
    EXPECT_EQ(table.live(), 4096 - 102);
    // More than 100 free: reuse, oldest first, no growth.
    EXPECT_EQ(table.add(entry(9000)), 2);
    EXPECT_EQ(table.add(entry(9001)), 10);
    EXPECT_EQ(table.lookup(10), entry(9001));
    EXPECT_EQ(table.capacity(), 4096);
    // Now exactly 100 free: the table grows instead.
    EXPECT_EQ(table.add(entry(9002)), 4097);
    EXPECT_EQ(table.capacity(), 8192);
    EXPECT_EQ(table.lookup(4097), entry(9002));
    EXPECT_EQ(table.lookup(1), entry(1)); // copied over by the growth
}

TEST(HandleTableTest, BadRemovesAndLookupsChangeNothing) {
    HandleTable table;
    EXPECT_EQ(table.lookup(1), nullptr); // no slots at all
    table.remove(1);
    int a = table.add(entry(1));
    int b = table.add(entry(2));
    for (int id : {0, -1, -2147483647 - 1, 3, 4096, 2147483647})
        table.remove(id);
    EXPECT_EQ(table.live(), 2);
    for (int id : {0, -1, 3, 2147483647})
        EXPECT_EQ(table.lookup(id), nullptr) << id;
    table.remove(a);
    table.remove(a); // twice: ignored
    EXPECT_EQ(table.live(), 1);
    EXPECT_EQ(table.lookup(b), entry(2));

    table.reset();
    EXPECT_EQ(table.lookup(b), nullptr);
    EXPECT_EQ(table.add(entry(5)), 1);
    EXPECT_EQ(table.capacity(), 4096);
}

TEST(HandleTableTest, FreeListStaysConsistentOverManyCycles) {
    HandleTable table;
    std::vector<int> ids;
    for (int i = 0; i < 5000; ++i)
        ids.push_back(table.add(entry(uintptr_t(i))));
    // Churn: free and re-add many times; every live id must map to its entry.
    unsigned seed = 7;
    std::vector<std::pair<int, void*>> live;
    for (int i = 0; i < 5000; ++i)
        live.push_back({ids[size_t(i)], entry(uintptr_t(i))});
    for (int round = 0; round < 20000; ++round) {
        seed = seed * 1103515245u + 12345u;
        size_t k = (seed >> 8) % live.size();
        table.remove(live[k].first);
        live[k] = live.back();
        live.pop_back();
        void* e = entry(uintptr_t(100000 + round));
        live.push_back({table.add(e), e});
    }
    EXPECT_EQ(table.live(), int64_t(live.size()));
    for (auto& [id, e] : live)
        ASSERT_EQ(table.lookup(id), e);
}

TEST(ByteBufferTest, CopyAdoptDropFrontAndMove) {
    ByteBuffer buf;
    EXPECT_TRUE(buf.isEmpty());
    buf.copy("abcdef", 6);
    EXPECT_EQ(buf.getSize(), 6u);
    EXPECT_EQ(std::memcmp(buf.getBytes(), "abcdef", 6), 0);
    buf.dropFront(0);
    EXPECT_EQ(buf.getSize(), 6u);
    buf.dropFront(5);
    ASSERT_EQ(buf.getSize(), 1u);
    EXPECT_EQ(buf.getBytes()[0], 'f');
    buf.dropFront(1);
    EXPECT_TRUE(buf.isEmpty());
    EXPECT_EQ(buf.getBytes(), nullptr);

    buf.copy("xyz", 0);
    EXPECT_TRUE(buf.isEmpty());

    void* block = std::malloc(4);
    std::memcpy(block, "wxyz", 4);
    buf.adopt(block, 4);
    ByteBuffer moved(std::move(buf));
    EXPECT_TRUE(buf.isEmpty());
    EXPECT_EQ(moved.getBytes(), block);
    ByteBuffer other;
    other.copy("12", 2);
    other.swap(moved);
    EXPECT_EQ(other.getSize(), 4u);
    EXPECT_EQ(moved.getSize(), 2u);
    moved = std::move(other);
    EXPECT_EQ(moved.getSize(), 4u);
    moved.dropFront(100);
    EXPECT_TRUE(moved.isEmpty());
}

TEST(StringBuilderTest, AppendGrowthFollowsTheRule) {
    StringBuilder sb;
    EXPECT_EQ(sb.capacity(), 512u);
    EXPECT_STREQ(sb.c_str(), "");
    sb.append("", 0);
    sb.append("abc");
    sb.append("defgh", 2);
    EXPECT_STREQ(sb.c_str(), "abcde");
    EXPECT_TRUE(sb.isInline());

    // 506 free, 600 to add: max(1024, (512 + 600 + 32) & ~31 = 1120).
    std::string big(600, 'z');
    sb.append(big);
    EXPECT_EQ(sb.capacity(), 1120u);
    EXPECT_EQ(sb.length(), 605u);
    EXPECT_EQ(sb.str(), "abcde" + big);

    StringBuilder huge;
    std::string mib(1048576, 'm');
    huge.append(mib); // 512 -> (512 + 1 MiB + 32) & ~31
    EXPECT_EQ(huge.capacity(), size_t((512 + 1048576 + 32) & ~31));
    const size_t first = huge.capacity();
    huge.append(mib); // past 1 MiB: max(capacity + 1 MiB, (capacity + n + 32) & ~31)
    EXPECT_EQ(huge.capacity(), std::max(first + 1048576, (first + 1048576 + 32) & ~size_t(31)));
    EXPECT_EQ(huge.length(), 2u * 1048576);
}

TEST(StringBuilderTest, FormatMovesFromInlineToHeap) {
    StringBuilder sb;
    std::string text(600, 'a');
    EXPECT_EQ(sb.appendFormat("%s", text.c_str()), 600);
    EXPECT_FALSE(sb.isInline());
    EXPECT_EQ(sb.capacity(), 1024u);
    EXPECT_EQ(sb.str(), text);
    EXPECT_EQ(sb.appendFormat("-%d-", 42), 4);
    EXPECT_EQ(sb.str(), text + "-42-");
    EXPECT_EQ(sb.format("%05.1f|%x", 3.14159, 255), 8);
    EXPECT_STREQ(sb.c_str(), "003.1|ff");
    EXPECT_EQ(sb.length(), 8u);
}

TEST(StringBuilderTest, UnconvertibleCharacterLeavesTextAsBefore) {
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = old ? old : "C";
    // In the plain C locale a wide character past ASCII cannot be converted.
    std::setlocale(LC_CTYPE, "C");
    StringBuilder sb;
    sb.append("keep");
    const wchar_t bad[] = {static_cast<wchar_t>(0xE9), 0};
    EXPECT_EQ(sb.appendFormat("abc%ls", bad), -1);
    EXPECT_STREQ(sb.c_str(), "keep");
    EXPECT_EQ(sb.length(), 4u);
    EXPECT_TRUE(sb.isInline()); // given up at once, no growth
    std::setlocale(LC_CTYPE, saved.c_str());
}

// A formatting error that more room cannot cure used to make the builder
// grow and retry for ever; now it gives up after a few attempts.
TEST(StringBuilderTest, PersistentFormatFailureIsBoundedAndReported) {
    StringBuilder sb;
    sb.append("before");
    const char* fmt = "%2147483648d"; // a field width past INT_MAX
    const char* volatile f = fmt;
    int r = sb.appendFormat(f, 1);
    EXPECT_EQ(r, -1);
    EXPECT_STREQ(sb.c_str(), "before");
    EXPECT_EQ(sb.length(), 6u);
    EXPECT_LE(sb.capacity(), 16384u);
    // The builder still works afterwards.
    EXPECT_EQ(sb.appendFormat("%s", "!"), 1);
    EXPECT_STREQ(sb.c_str(), "before!");
}

} // namespace
