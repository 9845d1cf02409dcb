// The defining and data words of the top level, end to end.
#include <string>

#include <gtest/gtest.h>

#include "tests/compiler/tavcmp_run.h"

namespace {

// Four lines of empty code words for the run-time words, laid from 0x500:
// "(var)" at 0x509, "(const)" at 0x517, "(:)" at 0x521, "exit" at 0x52C.
// Afterwards latest is 0x524 and here 0x52F; a case follows on line 5.
const std::string PRELUDE = ":h (var) next;\n:h (const) next;\n:h (:) next;\n:h exit next;\n";
const std::string PRELUDE_HEX =
    "00 00 05 28 76 61 72 29 05  AD FF E0 "        // (var)
    "00 05 07 28 63 6F 6E 73 74 29 07  AD FF E0 "  // (const)
    "0C 05 03 28 3A 29 03  AD FF E0 "              // (:)
    "1A 05 04 65 78 69 74 04  AD FF E0 ";          // exit
constexpr unsigned PRELUDE_SIZE = 0x2F;

// A source after the prelude and the bytes it lays after it.
struct Case {
    const char *source;
    const char *hex;
};

void expect_after_prelude(const Case &c) {
    std::string image = bytes_of_hex(PRELUDE_HEX + c.hex);
    expect_tavcmp_bytes(c.source, PRELUDE + c.source, image, size_line(unsigned(image.size())), 0);
}

TEST(Define, PreludeLaysTheRunTimeWords) {
    expect_tavcmp_bytes("the prelude", PRELUDE, bytes_of_hex(PRELUDE_HEX), size_line(PRELUDE_SIZE), 0);
}

// The layout worked for "0 var total" with here at 0x700, latest at 0x6F0
// and "(var)" at 0x510: the call displacement is 0xFE04.
TEST(Define, VariableAtTheWorkedAddresses) {
    const std::string source = "7 allot :h (var) next;\n477 allot :h abcdefghi next;\n0 var total\ntotal ,\n";
    std::string image = std::string(7, '\0') + bytes_of_hex("00 00 05 28 76 61 72 29 05  AD FF E0") +
                        std::string(477, '\0') +
                        bytes_of_hex("07 05 09 61 62 63 64 65 66 67 68 69 09  AD FF E0"
                                     "F0 06 05 74 6F 74 61 6C 05  E8 04 FE  00 00"
                                     "0C 07");   // naming total pushes 0x70C
    ASSERT_EQ(0x210u, image.size());
    expect_tavcmp_bytes("0 var total", source, image, size_line(0x210), 0);
}

TEST(Define, DefiningWordsLayTheirHeadersAndCodeFields) {
    const Case cases[] = {
        {"0 var total total ,", "24 05 05 74 6F 74 61 6C 05  E8 CE FF  00 00  3B 05"},
        {"10 const ten ten ,", "24 05 03 74 65 6E 03  E8 DE FF  0A 00  0A 00"},
        {"0 var total ' total >link ,", "24 05 05 74 6F 74 61 6C 05  E8 CE FF  00 00  2F 05"},
        {"0 var total syntax ' total >link ,", "24 05 85 74 6F 74 61 6C 05  E8 CE FF  00 00  2F 05"},
        // The jump lands on total's code address 0x538 from 0x547.
        {"0 var total ' total alias sum",
         "24 05 05 74 6F 74 61 6C 05  E8 CE FF  00 00  2F 05 03 73 75 6D 03  E9 F1 FF"},
        {"defer hook", "24 05 04 68 6F 6F 6B 04  E8 E7 FF  2C 05  2C 05"},
        // The action slot gets ten's code address; the cell after it keeps exit.
        {"10 const ten defer hook ' ten is hook",
         "24 05 03 74 65 6E 03  E8 DE FF  0A 00  2F 05 04 68 6F 6F 6B 04  E8 DB FF  36 05  2C 05"},
        // "is" checks nothing: it changes a constant's value.
        {"10 const ten 7 is ten ten ,", "24 05 03 74 65 6E 03  E8 DE FF  07 00  07 00"},
        {"0 var h h ,", "24 05 01 68 01  E8 D2 FF  00 00  37 05"},
        // Only the callee counts, not the opcode: an alias to "(var)" names
        // like a variable.
        {"' (var) alias av av ,", "24 05 02 61 76 02  E9 D1 FF  38 05"},
        {"here ,", "2F 05"},
    };
    for (const Case &c : cases) expect_after_prelude(c);
}

TEST(Define, SyntaxFlagsTheNewestHeader) {
    // Each of the other defining words made the newest header.
    const TavcmpCase cases[] = {
        {":h", ":h w next; syntax", "00 00 81 77 01  AD FF E0", size_line(8), 0},
        {"twice", ":h w next; syntax syntax", "00 00 81 77 01  AD FF E0", size_line(8), 0},
        {"alias", ":h w next; ' w alias a syntax", "00 00 01 77 01  AD FF E0  00 05 81 61 01  E9 F5 FF",
         size_line(16), 0},
    };
    for (const TavcmpCase &c : cases) expect_tavcmp_case(c);
}

TEST(Define, DataWords) {
    const TavcmpCase cases[] = {
        {"c, and allot", "300 c, 65535 allot 0 allot 32768 allot 5 allot 1 c,", "2C  00 00 00 00 00  01",
         size_line(7), 0},
        {"cells", "0 , 65535 , 4660 ,", "00 00  FF FF  34 12", size_line(6), 0},
        {"here , holds its address", "1 c, here ,", "01  01 05", size_line(3), 0},
        {"! into laid bytes", "1 c, 2 c, 7 1280 !", "07 00", size_line(2), 0},
        // Stored at here without moving it; the byte laid next overwrites it.
        {"! at here", "7 here ! 1 c,", "01", size_line(1), 0},
        {"hex", "hex ff , hex FF , hex -1 , hex 12zz , hex zz , hex %10 ,",
         "FF 00  FF 00  FF FF  12 00  00 00  F0 FF", size_line(12), 0},
        {"hex over a line end", "hex\n1f c,", "1F", size_line(1), 0},
        // The code field of "h" is not examined.
        {"h of a code word", ":h h next; h ,", "00 00 01 68 01  AD FF E0  08 05", size_line(10), 0},
        // Naming a variable needs only "(var)".
        {"variable without (const)", ":h (var) next; 5 var v v ,",
         "00 00 05 28 76 61 72 29 05  AD FF E0  00 05 01 76 01  E8 F5 FF  05 00  14 05", size_line(24), 0},
    };
    for (const TavcmpCase &c : cases) expect_tavcmp_case(c);
}

// Sources after the prelude that stop on line 5 with the message.
struct ErrorCase {
    const char *source;
    const char *message;
};

void expect_error_after_prelude(const ErrorCase &c) {
    expect_tavcmp_bytes(c.source, PRELUDE + c.source, "", tavcmp_error_line(5, c.message), 1);
}

TEST(Define, NamingAWordThatIsNoVariableOrConstant) {
    const ErrorCase cases[] = {
        {"defer hook hook", "syntax error at hook"},
        {": sq ; sq", "syntax error at sq"},
        {"(var)", "syntax error at (var)"},
        {"nope", "undefined: nope"},
        {"Var", "undefined: Var"},
    };
    for (const ErrorCase &c : cases) expect_error_after_prelude(c);
}

TEST(Define, MissingRunTimeWords) {
    const TavcmpCase cases[] = {
        {"var", "0 var x", "", tavcmp_error_line(1, "undefined: (var)"), 1},
        {"const", "0 const x", "", tavcmp_error_line(1, "undefined: (const)"), 1},
        {"defer", "defer d", "", tavcmp_error_line(1, "undefined: (:)"), 1},
        {"defer without exit", ":h (:) next;\ndefer d", "", tavcmp_error_line(2, "undefined: exit"), 1},
        {"naming needs (const)", ":h (var) next; :h cw next;\ncw", "", tavcmp_error_line(2, "undefined: (const)"), 1},
        {"tick", "' nope", "", tavcmp_error_line(1, "undefined: nope"), 1},
        {"is", "5 is nope", "", tavcmp_error_line(1, "undefined: nope"), 1},
        {"h", "\nh", "", tavcmp_error_line(2, "undefined: h"), 1},
    };
    for (const TavcmpCase &c : cases) expect_tavcmp_case(c);
}

TEST(Define, StackUnderflowInEveryWordThatPops) {
    const ErrorCase cases[] = {
        {"var v", "stack underflow"},   {"const c", "stack underflow"},
        {"allot", "stack underflow"},   {",", "stack underflow"},
        {"c,", "stack underflow"},      {"1 !", "stack underflow"},
        {"alias a", "stack underflow"}, {"defer d is d", "stack underflow"},
        {">link", "stack underflow"},
    };
    for (const ErrorCase &c : cases) expect_error_after_prelude(c);
}

TEST(Define, DefiningWordAtTheEndOfTheInput) {
    const ErrorCase cases[] = {
        {"var", "EOF: no name after var"},     {"0 const", "EOF: no name after const"},
        {"1280 alias", "EOF: no name after alias"}, {"defer", "EOF: no name after defer"},
        {"'", "EOF: no name after '"},         {"1 is", "EOF: no name after is"},
        {"hex", "EOF: no number after hex"},       {":", "EOF: no name after :"},
    };
    for (const ErrorCase &c : cases) expect_error_after_prelude(c);
}

TEST(Define, AddressesFromTheStackOrTheDictionary) {
    const TavcmpCase cases[] = {
        {"syntax before any header", "syntax", "", tavcmp_error_line(1, "address 2 outside the image"), 1},
        {"! below the image", "1 0 !", "", tavcmp_error_line(1, "address 0 outside the image"), 1},
        {">link of the image start", "1280 >link", "", tavcmp_error_line(1, "address 4FF outside the image"), 1},
    };
    for (const TavcmpCase &c : cases) expect_tavcmp_case(c);
    // An alias to "(const)" laid at the very end of the image: its value
    // cell would be at 0x4500. here is 0x44F8 after the filler.
    const ErrorCase at_the_end[] = {
        {"16329 allot ' (const) alias k k", "address 4500 outside the image"},
        {"16329 allot ' (const) alias k 1 is k", "address 4500 outside the image"},
    };
    for (const ErrorCase &c : at_the_end) expect_error_after_prelude(c);
}

}  // namespace
