// Zero-terminated strings over the kernel's memory services.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/str.h"

namespace {

// The result is a signed word with -1 for no zero byte found, so 32766 is the greatest length
// reported.
TEST(Str, LengthSearchesTheFirst32767Bytes) {
    EXPECT_EQ(str_length(""), 0);
    EXPECT_EQ(str_length("abc"), 3);
    EXPECT_EQ(str_length("ab\0cd"), 2);

    std::vector<char> text(40000, 'x');
    text[32766] = '\0';   // the last byte searched
    EXPECT_EQ(str_length(text.data()), 32766);
    text[32766] = 'x';
    text[32767] = '\0';   // one past it
    EXPECT_EQ(str_length(text.data()), -1);
}

// The difference is a signed byte: 0x90 - 0x10 is 0x80, hence -128. A shorter string compares by
// its zero byte: 0 - 'c' is -99.
TEST(Str, CompareYieldsTheFirstByteDifference) {
    struct Case { const char *a, *b; sword result; };
    const Case cases[] = {
        {"abc", "abd", -1}, {"ab", "abc", -99}, {"abc", "ab", 99}, {"a", "A", 32},
        {"", "a", -97},     {"", "", 0},        {"abc", "abc", 0}, {"b", "abc", 1},
        {"\x90", "\x10", -128},
    };
    for (const Case &c : cases) EXPECT_EQ(str_compare(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

// All 6 bytes are compared, to show that nothing past the copied zero byte changes.
TEST(Str, CopyMovesTheStringAndItsZeroByte) {
    char out[] = "#####";
    EXPECT_EQ(str_copy(out, ""), 0);
    EXPECT_EQ(std::string(out, 6), std::string("\0####\0", 6));

    EXPECT_EQ(str_copy(out, "abc"), 0);
    EXPECT_EQ(std::string(out, 6), std::string("abc\0#\0", 6));
}

// Upwards, a plain forward byte copy would overwrite the source's zero byte at index 3 before
// reaching it. Downwards, the old terminator stays behind the new one, hence two zeros.
TEST(Str, CopyBetweenOverlappingAreas) {
    char down[] = "xabcdef";
    EXPECT_EQ(str_copy(down, down + 1), 0);
    EXPECT_EQ(std::string(down, 8), std::string("abcdef\0\0", 8));

    char up[10] = "abc";
    std::memset(up + 4, '#', 5);
    EXPECT_EQ(str_copy(up + 2, up), 0);
    EXPECT_EQ(std::string(up, 10), std::string("ababc\0###\0", 10));
}

}  // namespace
