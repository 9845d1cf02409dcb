// Character classes of 7-bit codes.
#include <gtest/gtest.h>

#include "lib/ctype.h"
#include "lib/init.h"

namespace {

// Checks the character class table entry by entry, then the functions for digits and letter case,
// first on chosen values and then against plain range comparisons over the whole 16-bit range. The
// fixture runs the library's init steps for character classes before each test, so the tests don't
// depend on each other's order.
class Ctype : public ::testing::Test {
protected:
    void SetUp() override { lib_init(lib_init_steps(LIB_CTYPE)); }
};

TEST_F(Ctype, TableHoldsTheClassOfEveryCode) {
    struct Range { int first, last; std::uint8_t entry; };
    const Range ranges[] = {
        {0, 8, 0x20},     {9, 13, 0x30},    {14, 31, 0x20},   {32, 32, 0x10},
        {33, 47, 0},      {48, 57, 0x0C},   {58, 64, 0},      {65, 70, 0x0B},
        {71, 90, 0x03},   {91, 96, 0},      {97, 102, 0x09},  {103, 122, 0x01},
        {123, 126, 0},    {127, 127, 0x20},
    };
    int next = 0;
    for (const Range &r : ranges) {
        // The ranges must join without gap or overlap: after {0, 8} next is 9, so the following
        // range has to start at 9.
        ASSERT_EQ(r.first, next);
        for (int ch = r.first; ch <= r.last; ++ch) EXPECT_EQ(char_class[ch], r.entry) << "code " << ch;
        next = r.last + 1;
    }
    // Catches a list that ends early, which the check inside the loop cannot see.
    EXPECT_EQ(next, 128);
}

TEST_F(Ctype, EdgeCases) {
    struct Case { word (*op)(word); const char *name; word ch; word result; };
    const Case cases[] = {
        {is_digit, "is_digit", '0', 0xFFFF}, {is_digit, "is_digit", '9', 0xFFFF},
        {is_digit, "is_digit", 'a', 0},      {is_digit, "is_digit", 128, 0},
        {is_digit, "is_digit", 0xFFFF, 0},
        {to_upper, "to_upper", 'a', 'A'},    {to_upper, "to_upper", 'A', 'A'},
        {to_upper, "to_upper", '9', '9'},    {to_upper, "to_upper", 200, 200},
        {to_upper, "to_upper", 0xFFFF, 0xFFFF},
        {to_lower, "to_lower", 'Z', 'z'},    {to_lower, "to_lower", 'z', 'z'},
        {to_lower, "to_lower", '1', '1'},
        {to_lower, "to_lower", 0xFFFF, 0xFFFF},
        {is_lower, "is_lower", 'q', 0xFFFF}, {is_lower, "is_lower", 'Q', 0},
        {is_lower, "is_lower", '7', 0},      {is_lower, "is_lower", 128, 0},
        {is_lower, "is_lower", 0xFFFF, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(c.op(c.ch), c.result) << c.name << "(" << c.ch << ")";
}

// A value with any bit of 0xFF80 set has no class, whatever its low byte.
TEST_F(Ctype, EverySixteenBitValue) {
    // The counter is wider than 16 bits, since a 16-bit one would wrap from 0xFFFF to 0 and never
    // end the loop.
    for (long v = 0; v <= 0xFFFF; ++v) {
        word ch = to_word(v);
        bool digit = ch >= '0' && ch <= '9';
        bool lower = ch >= 'a' && ch <= 'z';
        bool upper = ch >= 'A' && ch <= 'Z';
        ASSERT_EQ(is_digit(ch), digit ? SYS_TRUE : SYS_FALSE) << ch;
        ASSERT_EQ(is_lower(ch), lower ? SYS_TRUE : SYS_FALSE) << ch;
        // Upper and lower case lie 32 apart: 'a' is 97 and becomes 65, 'A'; other values must come
        // back unchanged.
        ASSERT_EQ(to_upper(ch), lower ? word(ch - 32) : ch) << ch;
        ASSERT_EQ(to_lower(ch), upper ? word(ch + 32) : ch) << ch;
    }
}

}  // namespace
