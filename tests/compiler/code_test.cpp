// Code words: headers and hex bytes up to "next;", end to end, and the byte
// token parser.
#include <string>

#include <gtest/gtest.h>

#include "compiler/code.h"
#include "tests/compiler/tavcmp_run.h"

namespace {

// One or two hex digits in either case give 0 to 255, so -1 can stand for a refusal without
// clashing with a value. The length counts, not the value: "005" would fit in a byte but has three
// digits. Signs and blanks are refused, not skipped.
TEST(CodeWord, ParsesByteTokens) {
    struct Case { const char *text; sword value; };
    const Case cases[] = {
        {"0", 0},    {"5", 5},     {"05", 5},   {"fE", 0xFE}, {"FE", 0xFE}, {"ff", 255},
        {"a", 10},   {"9F", 0x9F},
        {"", -1},    {"g", -1},    {"5z", -1},  {"0g", -1},   {"z5", -1},   {"100", -1},
        {"005", -1}, {"-1", -1},   {"+5", -1},  {"5 ", -1},
    };
    for (const Case &c : cases) EXPECT_EQ(c.value, parse_hex_byte(c.text)) << c.text;
}

TEST(CodeWord, LaysHeaderAndBytes) {
    // The size is two link bytes, the name between two length bytes, the body, and three bytes for
    // the ending: "nop" takes 2 + 1 + 3 + 1 + 3 = 10. In the redefinition case the second header
    // starts at 0x0509, so its code address is 0x0509 + 5 = 0x050E, the cell laid last.
    const TavcmpCase cases[] = {
        {"empty body", ":h nop next;", "00 00 03 6E 6F 70 03  AD FF E0", size_line(10), 0},
        {"byte tokens", ":h b 5 05 fE FE next;", "00 00 01 62 01  05 05 FE FE  AD FF E0", size_line(12), 0},
        {"next, in the middle", ":h m 01 next, 02 next;", "00 00 01 6D 01  01 AD FF E0 02 AD FF E0",
         size_line(13), 0},
        {"comment between the bytes", ":h c 01 \\ 02 03 next;\n04 next;",
         "00 00 01 63 01  01 04 AD FF E0", size_line(10), 0},
        {"body over lines", ":h w\n31 C0\r\n50\nnext;\n", "00 00 01 77 01  31 C0 50 AD FF E0",
         size_line(11), 0},
        // The second w hides the first: ' finds it, both stay in the image.
        {"redefinition", ":h w 01 next;\n:h w 02 next;\n' w ,",
         "00 00 01 77 01  01 AD FF E0  00 05 01 77 01  02 AD FF E0  0E 05", size_line(20), 0},
        {"a byte name", ":h 5 next;", "00 00 01 35 01  AD FF E0", size_line(8), 0},
    };
    for (const TavcmpCase &c : cases) expect_tavcmp_case(c);
}

TEST(CodeWord, RefusesWhatIsNoByte) {
    const std::string cases[][3] = {
        // source, line, message
        {":h x 100 next;", "1", "syntax error in :H at 100"},
        {":h x 5z next;", "1", "syntax error in :H at 5z"},
        {":h x 0g next;", "1", "syntax error in :H at 0g"},
        {":h x ( comment ) next;", "1", "syntax error in :H at ("},
        {":h x \\d comment\nnext;", "1", "syntax error in :H at \\d"},
        {":h x NEXT;", "1", "syntax error in :H at NEXT;"},
        {":h x\n01\n zz next;", "3", "syntax error in :H at zz"},
        {":h x next,", "1", "EOF in :H definition"},
        {":h x 90\n", "2", "EOF in :H definition"},
        {":h x", "1", "EOF in :H definition"},
        {":h x \\ no line end", "1", "EOF in comment"},
        {"\n:h\n", "3", "EOF: no name after :h"},
    };
    for (const auto &c : cases) {
        // The source doubles as the label. An error leaves standard output empty, even when bytes
        // such as 90 came before it.
        expect_tavcmp_bytes(c[0], c[0], "", tavcmp_error_line(std::stoi(c[1]), c[2]), 1);
    }
}

}  // namespace
