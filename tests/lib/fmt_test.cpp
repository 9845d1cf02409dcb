// Number text and the format language.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "lib/ctype.h"
#include "lib/fmt.h"
#include "lib/init.h"

namespace {

class Fmt : public ::testing::Test {
protected:
    void SetUp() override { lib_init(lib_init_steps(LIB_CTYPE | LIB_STR)); }
};

std::string formatted(const char *format, const FormatArgs &args = {}) {
    char out[1024];
    format_text(out, sizeof out, format, args);
    return out;
}

TEST_F(Fmt, NumberText) {
    struct Case { word value; sword base; const char *text; };
    const Case cases[] = {
        {255, 16, "FF"},       {255, -16, "FF"},        {0xFFFF, 10, "65535"},
        {0xFFFF, -10, "-1"},   {0x8000, -10, "-32768"}, {0, 10, "0"},
        {0, -2, "0"},          {0xFFFF, 2, "1111111111111111"},
        {0x8000, -2, "-1000000000000000"},   // the longest text: 17 characters
        {0xABCD, 16, "ABCD"},  {7, 8, "7"},             {35, -3, "1022"},
        {5, 1, ""},            {5, 17, ""},             {5, 0, ""},   // no such base
    };
    for (const Case &c : cases) {
        char buffer[NUMBER_TEXT_SIZE];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(number_to_text(buffer, c.value, c.base), buffer);
        EXPECT_STREQ(buffer, c.text) << c.value << " base " << c.base;
    }
    EXPECT_EQ(std::string(digit_chars), "0123456789ABCDEF");
}

const char *const abc = "abc";
const char *const seventy = "0123456789012345678901234567890123456789012345678901234567890123456789";

struct FormatCase { const char *format; FormatArgs args; std::string text; };

const FormatCase directives[] = {
    {"%5:0d", {7}, "00007"},
    {"%5:0d", {-42}, "00-42"},          // the fill goes before the sign
    {"%3: d", {7}, "  7"},
    {"%3: d", {100}, "100"},
    {"%3: d", {12345}, "12345"},        // never cut
    {"%d", {0x8000}, "-32768"},
    {"%ud", {0x8000}, "32768"},
    {"%Ud", {0xFFFF}, "65535"},
    {"%d", {0}, "0"},
    {"%X", {255}, "FF"},
    {"%x", {0xABC}, "ABC"},
    {"%X", {0xFFFF}, "-1"},
    {"%uX", {0xFFFF}, "FFFF"},
    {"%4:0uX", {31}, "001F"},
    {"%b", {5}, "101"},
    {"%B", {5}, "101"},
    {"%ub", {0xFFFF}, "1111111111111111"},
    {"%b", {0xFFFF}, "-1"},
    {"%d", {70000}, "4464"},            // an argument is 16 bits
    {"%64s", {abc}, std::string("abc") + std::string(61, ' ')},
    {"%64s", {seventy}, seventy},
    {"%6rs", {abc}, "   abc"},
    {"%6Rs", {abc}, "   abc"},
    {"%6:.s", {abc}, "abc..."},
    {"%S", {abc}, "abc"},
    {"%s", {""}, ""},
    {"%3s", {""}, "   "},
    {"%4c", {65}, "   A"},
    {"%4lc", {65}, "A   "},
    {"%4Lc", {65}, "A   "},
    {"%C", {0x141}, "A"},               // the low byte only
    {"%c", {0}, ""},
    {"%3:*c", {0}, "***"},
    {"%5l:0d", {7}, ":0d"},             // parts out of order: ":" is the conversion
    {"%5:0ld", {7}, "70000"},
    {"%5:0rd", {-7}, "000-7"},
    {"%5ux", {0xFFFF}, " FFFF"},
    {"%0d", {7}, "7"},                  // width 0: no fill
    {"%256d", {7}, "7"},                // 256 counts as 0
    {"%300d", {7}, std::string(43, ' ') + "7"},   // 300 counts as 44
    {"%65541d", {7}, "    7"},          // the width wraps to 5 as a 16-bit number
    {"%40000d", {7}, "7"},              // read as signed, it is not above 0
    {"%: d", {7}, "7"},                 // a fill without a width does nothing
    {"%:%d", {7}, "7"},
    {"%::5d", {7}, "5d"},               // fill ":", then 5 is the conversion
    {"%5: d", {7}, "    7"},
    {"%%", {}, "%"},
    {"%q", {}, "q"},
    {"%Q", {}, "Q"},
    {"%5:0uLq", {}, "q"},               // an unlisted conversion: no fill
    {"%:*5d", {}, "5d"},                // fill *, conversion 5, then d is text
    {"%:*5d%d", {9}, "5d9"},            // ... and no argument was taken
    {"%lr", {}, "r"},
    {"%uu", {}, "u"},
    {"%ll", {}, "l"},
    {"%%d", {7}, "%d"},
};

TEST_F(Fmt, Directives) {
    for (const FormatCase &c : directives) EXPECT_EQ(formatted(c.format, c.args), c.text) << c.format;
}

const FormatCase whole_formats[] = {
    {"", {}, ""},
    {"plain text, no directives", {}, "plain text, no directives"},
    {"size = %ud%s", {40000, "\r\n"}, "size = 40000\r\n"},
    {"(l %5:0d %5:0d %s )", {12, 3, "file"}, "(l 00012 00003 file )"},
    {"%5d const %30s%22s", {14, "name", "x"},
     "   14 const name" + std::string(26, ' ') + "x" + std::string(21, ' ')},
    {"%3: d %s%s", {5, "a", "b"}, "  5 ab"},
    {"%s: line too long: %%d", {"f.txt"}, "f.txt: line too long: %d"},
    {"a%db%sc%Xd", {1, "-", 10}, "a1b-cAd"},
    // A directive cut off by the end of the format ends the output there.
    {"ab%", {}, "ab"},
    {"ab%5", {7}, "ab"},
    {"ab%5:", {7}, "ab"},
    {"ab%:", {7}, "ab"},
    {"ab%5:0", {7}, "ab"},
    {"ab%u", {7}, "ab"},
    {"ab%5:0ul", {7}, "ab"},
    {"ab%R", {7}, "ab"},
    {"%d%", {7}, "7"},
    // Nothing past the terminator of the format is read.
    {"ab%5:\0%d", {7}, "ab"},
    {"ab%:\0%d", {7}, "ab"},
    {"ab%u\0%d", {7}, "ab"},
    {"ab%\0%d", {7}, "ab"},
};

TEST_F(Fmt, WholeFormats) {
    for (const FormatCase &c : whole_formats) EXPECT_EQ(formatted(c.format, c.args), c.text) << c.format;
}

// ctest runs each test in a process of its own, so this one meets the
// library before any init step has run, as a program's code that runs
// before start-up would: widths, fills and conversions of either case
// depend on the character classes alone.
TEST(FmtBeforeInit, ClassesAreThereWithoutAnInitStep) {
    const FormatCase cases[] = {
        {"%5d", {7}, "    7"},
        {"%5:0d|%4:-lx|%x", {-42, 255, 0xABC}, "00-42|FF--|ABC"},
        {"%3uX %lr", {31}, " 1F r"},
    };
    for (const FormatCase &c : cases) EXPECT_EQ(formatted(c.format, c.args), c.text) << c.format;
    word value = 0;
    EXPECT_EQ(scan_text("ff", "%X", {&value}), 1);
    EXPECT_EQ(value, 0xFF);
}

TEST_F(Fmt, ConversionBase) {
    struct Case { char conversion; word base; };
    const Case cases[] = {
        {'b', 2},  {'B', 2}, {'d', 10}, {'D', 10}, {'x', 16}, {'X', 16},
        {'s', 0},  {'c', 0}, {'u', 0},  {'%', 0},  {'\0', 0},
    };
    for (const Case &c : cases) EXPECT_EQ(conversion_base(char_code(c.conversion)), c.base) << c.conversion;
    EXPECT_EQ(conversion_base(0x100 + 'x'), 0);   // no character: its low byte alone is not read
}

TEST_F(Fmt, MissingOrWrongArgumentsExpandToEmptyText) {
    const char *no_string = nullptr;
    const FormatCase cases[] = {
        {"[%d]", {}, "[]"},
        {"[%5d]", {}, "[]"},                 // no argument taken: no fill
        {"[%s]", {}, "[]"},
        {"[%4:-c]", {}, "[]"},
        {"[%d %d]", {1}, "[1 ]"},
        {"[%s]", {7}, "[]"},                 // a number is never read as an address
        {"[%4s]", {0x41}, "[    ]"},         // taken, so filled
        {"[%s]", {no_string}, "[]"},
        {"[%d]", {"abc"}, "[]"},             // a string for a number
        {"[%c]", {"abc"}, "[]"},
        {"[%s|%d]", {5, 6}, "[|6]"},         // the wrong argument is still taken
        {"%d%d%d%d%d%d%d%d%d", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "12345678"},   // nine dropped
    };
    for (const FormatCase &c : cases) EXPECT_EQ(formatted(c.format, c.args), c.text) << c.format;
}

TEST_F(Fmt, OutputIsCutToItsBuffer) {
    struct Case { const char *format; FormatArgs args; std::size_t size; const char *text; };
    const Case cases[] = {
        {"%5:0d", {7}, 1, ""},
        {"%5:0d", {7}, 3, "00"},
        {"%5:0d", {7}, 5, "0000"},
        {"%5:0d", {7}, 6, "00007"},
        {"abc%d", {12}, 4, "abc"},
        {"abc%d", {12}, 5, "abc1"},
        {"%s", {seventy}, 11, "0123456789"},
        {"%8s", {abc}, 3, "ab"},
        {"%300d", {7}, 10, "         "},
    };
    for (const Case &c : cases) {
        char out[64];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(format_text(out, c.size, c.format, c.args), out);
        EXPECT_STREQ(out, c.text) << c.format << " in " << c.size;
        for (std::size_t k = c.size; k < sizeof out; ++k) {
            ASSERT_EQ(out[k], '#') << c.format << " in " << c.size << ": byte " << k << " written";
        }
    }
    char untouched = '#';
    format_text(&untouched, 0, "abc", {});
    EXPECT_EQ(untouched, '#');
}

TEST_F(Fmt, LengthOfTheWholeExpansion) {
    for (const FormatCase &c : directives) {
        EXPECT_EQ(format_length(c.format, c.args), c.text.size()) << c.format;
    }
    std::string long_name(255, 'n');
    EXPECT_EQ(format_length("%s: %s%300d", {long_name.c_str(), long_name.c_str(), 1}), 255u + 2 + 255 + 44);
    EXPECT_EQ(format_length("", {}), 0u);
}

}  // namespace
