// The target image, headers and look-up by name.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/compiler/source_fixture.h"
#include "tests/support/hex.h"

namespace {

// The image bytes from target address 0x500 up to here - 1.
std::string laid(const Compiler &c) {
    return std::string(reinterpret_cast<const char *>(c.image), std::size_t(c.here - IMAGE_BASE));
}

TEST(Image, LaysBytesCellsAndStrings) {
    SourceFixture f;
    emit_byte(f.c, 0x1AB);   // the low 8 bits only
    emit_word(f.c, 0x1234);
    emit_string(f.c, "ok");
    emit_string(f.c, "");
    EXPECT_TRUE(same_bytes(bytes_of_hex("AB 34 12 6F 6B"), laid(f.c)));
    EXPECT_EQ(0x505, f.c.here);
}

TEST(Image, CallDisplacementCountsFromTheEndOfTheCall) {
    struct Case { word target; const char *bytes; };
    const Case cases[] = {
        {0x500, "E8 FD FE"},   // -259
        {0x700, "E8 FD 00"},   // 253
        {0x603, "E8 00 00"},
    };
    for (const Case &k : cases) {
        SourceFixture f;
        for (int i = 0; i < 0x100; ++i) emit_byte(f.c, 0);
        emit_call(f.c, k.target);
        EXPECT_EQ(0x603, f.c.here);
        EXPECT_TRUE(same_bytes(bytes_of_hex(k.bytes), laid(f.c).substr(0x100))) << k.target;
    }
}

TEST(Image, FetchAndStoreByTargetAddress) {
    SourceFixture f;
    emit_word(f.c, 0xBEEF);
    EXPECT_EQ(0xEF, fetch_byte(f.c, 0x500));
    EXPECT_EQ(0xBEEF, fetch_word(f.c, 0x500));
    store_word(f.c, 0x501, 0x1234);   // here does not move, and may be passed
    store_byte(f.c, 0x500, 0x1FF);
    EXPECT_EQ(0x502, f.c.here);
    EXPECT_TRUE(same_bytes(bytes_of_hex("FF 34"), laid(f.c)));
    EXPECT_EQ(0x12, fetch_byte(f.c, 0x502));
    store_word(f.c, 0x44FE, 0xA55A);   // the last cell of the image
    EXPECT_EQ(0xA55A, fetch_word(f.c, 0x44FE));
    EXPECT_EQ(0, fetch_byte(f.c, 0x1000));   // never laid: 0
}

TEST(Image, AddressesOutsideTheImageStopTheRun) {
    // The message names the first byte outside 0x500..0x44FF.
    struct Case { const char *what; void (*access)(Compiler &); const char *first_outside; };
    const Case cases[] = {
        {"fetch_byte 4FF", [](Compiler &c) { fetch_byte(c, 0x4FF); }, "4FF"},
        {"fetch_byte 4500", [](Compiler &c) { fetch_byte(c, 0x4500); }, "4500"},
        {"fetch_word 44FF", [](Compiler &c) { fetch_word(c, 0x44FF); }, "4500"},
        {"fetch_word FFFF", [](Compiler &c) { fetch_word(c, 0xFFFF); }, "FFFF"},
        {"store_byte 0", [](Compiler &c) { store_byte(c, 0, 1); }, "0"},
        {"store_word 4FF", [](Compiler &c) { store_word(c, 0x4FF, 1); }, "4FF"},
        {"store_word 44FF", [](Compiler &c) { store_word(c, 0x44FF, 1); }, "4500"},
    };
    SourceFixture f;
    for (const Case &k : cases) {
        EXPECT_EXIT(k.access(f.c), ::testing::ExitedWithCode(1),
                    fatal_line(1, std::string("address ") + k.first_outside + " outside the image"))
            << k.what;
    }
}

TEST(Image, HoldsExactly16384Bytes) {
    SourceFixture f;
    for (std::size_t i = 0; i < IMAGE_SIZE; ++i) emit_byte(f.c, 7);
    EXPECT_EQ(IMAGE_LIMIT, f.c.here);
    EXPECT_EQ(7, fetch_byte(f.c, 0x44FF));
    EXPECT_EXIT(emit_byte(f.c, 0), ::testing::ExitedWithCode(1), fatal_line(1, "image full at 4500"));
}

TEST(Dictionary, HeaderLayout) {
    SourceFixture f("swap\nrest x more");
    create_header(f.c);   // reads the name, then the token after it
    EXPECT_STREQ("rest", f.c.token);
    EXPECT_EQ(0x500, f.c.latest);
    EXPECT_EQ(0x508, f.c.here);   // the code address of swap
    emit_byte(f.c, 0xC3);
    create_header(f.c);   // "x", linked to the first header
    EXPECT_STREQ("more", f.c.token);
    EXPECT_EQ(0x509, f.c.latest);
    EXPECT_TRUE(same_bytes(bytes_of_hex("00 00 04 73 77 61 70 04 C3  00 05 01 78 01"), laid(f.c)));
    EXPECT_EQ(0x50E, find_word(f.c, "x", true));
    EXPECT_EQ(0x508, find_word(f.c, "swap", true));
}

TEST(Dictionary, LongestNameTakes69Bytes) {
    const std::string name(65, 'n');
    SourceFixture f(name + " after");
    create_header(f.c);
    EXPECT_EQ(0x500 + 69, f.c.here);
    EXPECT_EQ(65, fetch_byte(f.c, 0x502));
    EXPECT_EQ(65, fetch_byte(f.c, 0x500 + 68));
    EXPECT_EQ(0x500 + 69, find_word(f.c, name.c_str(), true));
}

TEST(Dictionary, MissingNameAtTheEndOfTheInput) {
    EXPECT_EXIT(
        {
            SourceFixture f("var\n");
            next_token(f.c, 0);   // the defining word, still in token at the end
            create_header(f.c);
        },
        ::testing::ExitedWithCode(1), fatal_line(2, "EOF: no name after var"));
}

// Five headers named Dup, dup, a, a and sy, each with one byte of body: every
// create_header reads a name and the "." after it.
constexpr const char *FIVE_NAMES = "Dup . dup . a . a . sy .";

void lay_five_headers(SourceFixture &f, word (&headers)[5]) {
    for (word &h : headers) {
        h = f.c.here;
        create_header(f.c);
        emit_byte(f.c, 0x90);
    }
}

struct FiveHeaders : ::testing::Test {
    SourceFixture f{FIVE_NAMES};
    word headers[5] = {};
    void SetUp() override { lay_five_headers(f, headers); }
};

TEST_F(FiveHeaders, LooksUpNewestFirstAndCaseSensitive) {
    EXPECT_EQ(headers[0], find_word(f.c, "Dup", false));
    EXPECT_EQ(headers[1], find_word(f.c, "dup", false));
    EXPECT_EQ(to_word(headers[1] + 4 + 3), find_word(f.c, "dup", true));
    EXPECT_EQ(headers[3], find_word(f.c, "a", false));   // the older a stays in the chain
    EXPECT_EQ(headers[2], fetch_word(f.c, headers[3]));
    EXPECT_EQ(0, fetch_word(f.c, headers[0]));
    const char *unknown[] = {"DUP", "du", "dupe", "A", ".", ""};
    for (const char *name : unknown) EXPECT_EQ(0, find_word(f.c, name, true)) << name;
    EXPECT_EQ(to_word(headers[4] + 6), require_word(f.c, "sy", true));
    EXPECT_EXIT(require_word(f.c, "DUP", true), ::testing::ExitedWithCode(1), fatal_line(1, "undefined: DUP"));
}

TEST_F(FiveHeaders, SyntaxFlagIsIgnoredByLookUp) {
    word length_byte = to_word(headers[4] + 2);
    store_byte(f.c, length_byte, fetch_byte(f.c, length_byte) | 0x80);
    EXPECT_EQ(0x82, fetch_byte(f.c, length_byte));
    EXPECT_EQ(headers[4], find_word(f.c, "sy", false));
    EXPECT_EQ(to_word(headers[4] + 6), find_word(f.c, "sy", true));   // not + 0x80
}

// Look-up reads the chain as it stands after "!" or "is" changed a link, a
// length or a name, however it finds names.
TEST(Dictionary, StoresIntoHeadersAreSeenByLookUp) {
    struct Find { const char *name; int header; };   // header -1: not found
    struct Case {
        const char *what;
        int header;
        word offset;
        bool cell;
        word value;
        std::vector<Find> finds;
    };
    const Case cases[] = {
        {"dup renamed Dup", 1, 3, false, 'D', {{"dup", -1}, {"Dup", 1}, {"a", 3}}},
        {"the same byte again", 1, 3, false, 'd', {{"dup", 1}, {"Dup", 0}}},
        {"sy shortened to s", 4, 2, false, 0x01, {{"s", 4}, {"sy", -1}}},
        {"the syntax flag", 4, 2, false, 0x82, {{"sy", 4}}},
        {"length and name as one cell", 3, 2, true, 0x6201, {{"b", 3}, {"a", 2}}},
        {"the chain cut", 3, 0, true, 0, {{"a", 3}, {"dup", -1}, {"Dup", -1}, {"sy", 4}}},
        {"a link past a header", 4, 0, true, 0x500, {{"a", -1}, {"Dup", 0}, {"dup", -1}}},
    };
    for (const Case &k : cases) {
        SourceFixture f(FIVE_NAMES);
        word headers[5] = {};
        lay_five_headers(f, headers);
        word address = to_word(headers[k.header] + k.offset);
        if (k.cell) store_word(f.c, address, k.value); else store_byte(f.c, address, k.value);
        for (const Find &find : k.finds) {
            word want = find.header < 0 ? 0 : headers[find.header];
            EXPECT_EQ(want, find_word(f.c, find.name, false)) << k.what << ": " << find.name;
        }
    }
}

TEST_F(FiveHeaders, LinkPointingBackIntoTheChainStopsTheWalk) {
    store_word(f.c, headers[0], headers[4]);   // the oldest header links to the newest
    EXPECT_EQ(headers[1], find_word(f.c, "dup", false));   // a known name is still found
    EXPECT_EXIT(find_word(f.c, "zz", false), ::testing::ExitedWithCode(1),
                "^tavcmp: 1: dictionary chain loops at [0-9A-F]+\r\n$");
}

TEST(Dictionary, EmptyDictionaryFindsNothing) {
    SourceFixture f;
    EXPECT_EQ(0, find_word(f.c, "x", false));
    EXPECT_EXIT(require_word(f.c, "(var)", true), ::testing::ExitedWithCode(1),
                fatal_line(1, "undefined: \\(var\\)"));
}

TEST(Dictionary, LongestPossibleChainIsWalked) {
    // 16384 / 5 headers of 5 bytes each, every link pointing upwards to the
    // next, the last one 0: a valid chain at the bound of the walk.
    SourceFixture f;
    const word count = IMAGE_SIZE / 5;
    for (word i = 0; i < count; ++i) {
        word next = i + 1 < count ? to_word(f.c.here + 5) : 0;
        emit_word(f.c, next);
        emit_byte(f.c, 1);
        emit_byte(f.c, i + 1 < count ? 'q' : 'z');
        emit_byte(f.c, 1);
    }
    f.c.latest = IMAGE_BASE;
    EXPECT_EQ(to_word(IMAGE_BASE + 5 * (count - 1)), find_word(f.c, "z", false));
    EXPECT_EQ(0, find_word(f.c, "w", false));
}

TEST(Dictionary, LinkOutsideTheImageStopsTheWalk) {
    SourceFixture f("x .");
    create_header(f.c);
    store_word(f.c, 0x500, 0x4500);
    EXPECT_EXIT(find_word(f.c, "y", false), ::testing::ExitedWithCode(1),
                fatal_line(1, "address 4502 outside the image"));
}

}  // namespace
