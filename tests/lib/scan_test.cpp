// The number parser and the format-driven scanner.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/fmt.h"
#include "lib/init.h"

namespace {

class Scan : public ::testing::Test {
protected:
    void SetUp() override { lib_init(lib_init_steps(LIB_CTYPE | LIB_STR)); }
};

TEST_F(Scan, ParseNumber) {
    constexpr int NONE = -1;   // no limit address
    struct Case { const char *text; sword base; int limit; word value; word consumed; };
    const Case cases[] = {
        {" \t+7", 10, 0, 7, 4},
        {"12AB", 10, 0, 12, 2},
        {"FFFF1", 16, 0, 0xFFF1, 5},        // kept to 16 bits
        {"70000", 10, 0, 4464, 5},
        {"99", 10, 1, 9, 1},
        {" 9", 10, 1, 0, 1},                // the blank counts towards the limit
        {"123", 10, 0, 123, 3},             // a limit word of 0 is no limit
        {"12345", 10, 3, 123, 3},
        {"abCD", 16, 0, 0xABCD, 4},
        {"-1f", 16, 0, to_word(-31), 3},
        {"%10", 16, 0, to_word(-16), 3},
        {"-0", 10, 0, 0, 2},
        {"+-5", 10, 0, 0, 1},               // one sign only
        {"102", 2, 0, 2, 2},
        {"777", 8, 0, 511, 3},
        {"", 10, 0, 0, 0},
        {"  -", 10, 0, 0, 3},               // no digits: 0, blanks and sign counted
        {"\n5", 10, 0, 0, 0},               // a line feed is not a blank
        {"G", 36, 0, 0, 0},                 // digits come from the table only
        {"42", 10, NONE, 42, 0},
    };
    for (const Case &c : cases) {
        word limit = c.limit == NONE ? 0 : word(c.limit);
        word *address = c.limit == NONE ? nullptr : &limit;
        EXPECT_EQ(parse_number(c.text, c.base, address), c.value) << '"' << c.text << '"';
        if (address != nullptr) {
            EXPECT_EQ(limit, c.consumed) << '"' << c.text << '"';
        }
    }
}

// A scan case: targets names the destinations in order, "w" a word and "s"
// a 16-byte buffer; words and strings are what each holds afterwards.
constexpr word UNTOUCHED = 0xBEEF;
const char *const UNSET = "unset";

struct ScanCase {
    const char *format;
    const char *text;
    const char *targets;
    sword stored;
    std::vector<word> words;
    std::vector<std::string> strings;
};

const ScanCase scan_cases[] = {
    {"%X", "1F", "w", 1, {31}, {}},
    {"%X", "-1f", "w", 1, {to_word(-31)}, {}},
    {"%X", "%10", "w", 1, {to_word(-16)}, {}},
    {"%X", "1FZ", "w", 1, {31}, {}},
    {"%X", "zz", "w", 1, {0}, {}},
    {"%X", "", "w", 0, {UNTOUCHED}, {}},
    {"%X", "  +a", "w", 1, {10}, {}},
    {"%x", "ffff1", "w", 1, {0xFFF1}, {}},
    {"%4x", "ffff1", "w", 1, {0xFFFF}, {}},
    {"%b", "1012", "w", 1, {5}, {}},
    {"%D", "7", "w", 1, {7}, {}},
    {"%d,%d", "1,2", "ww", 2, {1, 2}, {}},
    {"%d,%d", "1;2", "ww", 1, {1, UNTOUCHED}, {}},   // stops at the mismatch
    {"a%d", "b5", "w", 0, {UNTOUCHED}, {}},
    {"%2d%d", "12345", "ww", 2, {12, 345}, {}},
    {"%0d", "12345", "w", 1, {12345}, {}},
    {"%d%c", "x", "ww", 2, {0, 'x'}, {}},           // a number is stored without digits
    {"%c%C", "ab", "ww", 2, {'a', 'b'}, {}},
    {"%c", "\xC9", "w", 1, {0xC9}, {}},
    {"%s=%d", "key=5", "sw", 2, {5}, {"key"}},
    {"%5s", "abcdefg", "s", 1, {}, {"abcde"}},
    {"%5s%S", "abcdefg", "ss", 2, {}, {"abcde", "fg"}},
    {"%9s%d", "abc", "sw", 1, {UNTOUCHED}, {"abc"}},  // fewer left: the rest, and the end
    {"%s", "abc", "s", 1, {}, {"abc"}},
    {"%s,%s", "a,b", "ss", 2, {}, {"a", "b"}},
    {"%:;s;%d", "x y;4", "sw", 2, {4}, {"x y"}},
    {"%:;s%d", "x;4", "sw", 2, {0}, {"x"}},           // ";" is not passed
    {"%s=%d", "=5", "sw", 1, {UNTOUCHED}, {"=5"}},    // delimiter first: the whole rest
    {"%s=%d", "key", "sw", 1, {UNTOUCHED}, {"key"}},  // no delimiter: the whole rest
    {"%w%c", " \t\f7", "w", 1, {'7'}, {}},
    {"%w%c", "\n7", "w", 1, {'\n'}, {}},
    {"%W%d", "7", "w", 1, {7}, {}},
    {"%[ab]%c", "abbac", "w", 1, {'c'}, {}},
    {"%[]%c", "x", "w", 1, {'x'}, {}},
    {"%[a%c", "a%cb", "w", 0, {UNTOUCHED}, {}},        // the set runs to the end
    {"%%%d", "%5", "w", 1, {5}, {}},
    {"%q%d", "q5", "w", 1, {5}, {}},
    {"%q%d", "r5", "w", 0, {UNTOUCHED}, {}},
    {"%5:,q%d", "q5", "w", 1, {5}, {}},
    // A directive cut off by the end of the format ends the scan.
    {"%c%", "ab", "ww", 1, {'a', UNTOUCHED}, {}},
    {"%c%5", "ab", "ww", 1, {'a', UNTOUCHED}, {}},
    {"%c%:", "ab", "ww", 1, {'a', UNTOUCHED}, {}},
    {"%c%:,", "ab", "ww", 1, {'a', UNTOUCHED}, {}},
    // Nothing past the terminator of the format is read.
    {"%c%:\0c", "ab", "ww", 1, {'a', UNTOUCHED}, {}},
    {"%c%5\0%c", "ab", "ww", 1, {'a', UNTOUCHED}, {}},
    {"%c%\0%c", "ab", "ww", 1, {'a', UNTOUCHED}, {}},
    {"%c%[b\0]%c", "abbc", "ww", 1, {'a', UNTOUCHED}, {}},
    {"", "abc", "w", 0, {UNTOUCHED}, {}},
};

TEST_F(Scan, DigitValue) {
    struct Case { word ch; sword base; sword value; };
    const Case cases[] = {
        {'0', 10, 0},    {'9', 10, 9},    {'a', 10, -1},   {'1', 2, 1},     {'2', 2, -1},
        {'a', 16, 10},   {'F', 16, 15},   {'f', 16, 15},   {'g', 16, -1},   {'G', 17, -1},
        {'F', 17, 15},   // a base above 16 counts as 16
        {'7', 0, -1},    {'0', -10, -1},  {' ', 16, -1},   {'\0', 16, -1},
        {0x141, 16, -1}, {0xC1, 16, -1},  {0xFFFF, 16, -1},   // no character, whatever the low byte
    };
    for (const Case &c : cases) EXPECT_EQ(digit_value(c.ch, c.base), c.value) << c.ch << " base " << c.base;
}

TEST_F(Scan, ScanText) {
    for (const ScanCase &c : scan_cases) {
        word words[4] = {UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED};
        char strings[4][16];
        ScanTargets targets;
        std::size_t nw = 0, ns = 0;
        for (const char *t = c.targets; *t != '\0'; ++t) {
            if (*t == 'w') {
                targets.items[targets.count++] = ScanTarget(&words[nw++]);
            } else {
                std::strcpy(strings[ns], UNSET);
                targets.items[targets.count++] = ScanTarget(strings[ns++], sizeof strings[0]);
            }
        }
        EXPECT_EQ(scan_text(c.text, c.format, targets), c.stored) << c.format << " on " << c.text;
        EXPECT_EQ(std::vector<word>(words, words + nw), c.words) << c.format << " on " << c.text;
        EXPECT_EQ(std::vector<std::string>(strings, strings + ns), c.strings) << c.format << " on " << c.text;
    }
}

TEST_F(Scan, StringFieldIsCutToItsBuffer) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    word value = UNTOUCHED;
    EXPECT_EQ(scan_text("abcdefghij,9", "%s,%d", {ScanTarget(buffer, 4), ScanTarget(&value)}), 2);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(std::string(buffer + 4, 4), "####");
    EXPECT_EQ(value, 9);   // the whole field was passed

    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(scan_text("abc", "%s", {ScanTarget(buffer, 1)}), 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');
}

TEST_F(Scan, MissingOrWrongTargetEndsTheScan) {
    word value = UNTOUCHED;
    char buffer[8] = "unset";
    word *no_word = nullptr;
    EXPECT_EQ(scan_text("1,2", "%d,%d", {ScanTarget(&value)}), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(scan_text("ab", "%s", {ScanTarget(&value)}), 0);
    EXPECT_EQ(scan_text("7", "%d", {ScanTarget(buffer, sizeof buffer)}), 0);
    EXPECT_EQ(scan_text("7", "%c", {ScanTarget(buffer, sizeof buffer)}), 0);
    EXPECT_STREQ(buffer, "unset");
    EXPECT_EQ(scan_text("7", "%d", {ScanTarget(no_word)}), 0);
    EXPECT_EQ(scan_text("ab", "%s", {ScanTarget(buffer, 0)}), 0);
    EXPECT_STREQ(buffer, "unset");
    EXPECT_EQ(scan_text("7", "%d", {}), 0);
}

}  // namespace
