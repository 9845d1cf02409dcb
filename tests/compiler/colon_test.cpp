// The colon compiler: bodies laid after a fixed dictionary of run-time words
// (colon_fixture.h), compared byte for byte, and its errors.
#include <string>

#include <gtest/gtest.h>

#include "tests/compiler/colon_fixture.h"

using namespace colon_fixture;

namespace {

// The run-time words that the minimal sources of the error cases define.
const std::string CALL_AND_EXIT = ":h (:) next; :h exit next;\n";

TEST(Colon, GreetLaysCellsAndACountedStringWithoutAlignment) {
    // Body from 0x070C: "(lit)" 42, emit, the run-time word of ." and the
    // counted text at 0x0714, then "exit" at the odd address 0x0717.
    expect_definition("greet", "42 emit .\" hi\"",
                      cells({LIT, 42, EMIT, DOT_QUOTE}) + counted("hi"));
    std::string image = definition_image("greet", cells({LIT, 42, EMIT, DOT_QUOTE}) + counted("hi"));
    EXPECT_EQ(0x0719u - 0x0500u, image.size());
    EXPECT_EQ(cell_bytes(EXIT), image.substr(0x0717 - 0x0500, 2));
}

struct BodyCase {
    const char *source;
    std::string body;
};

TEST(Colon, CompilesReferencesLiteralsAndCompilerWords) {
    const BodyCase cases[] = {
        {"", ""},                                                       // : t ;
        {"t", cells({0x0705})},                                         // itself
        {"[char] A [char] AB", cells({LIT, 0x0041, LIT, 0x4241})},
        {"[hex] 1f [hex] -1 [hex] g", cells({LIT, 0x001F, LIT, 0xFFFF, LIT, 0})},
        {"65535 65536 007", cells({LIT, 0xFFFF, LIT, 0, LIT, 7})},
        {"5", cells({FIVE})},                                           // the word wins
        {"escape ; 1", cells({SEMICOLON, LIT, 1})},
        {"escape if", cells({IF_WORD})},
        {"escape 7", cells({LIT, 7})},
        {"escape sy", cells({SY})},
        {"['] sy ['] if", cells({LIT, SY, LIT, IF_WORD})},
        {"compile sy", cells({LIT, SY, COMMA})},
        {"\\d '", cells({BACKSLASH_D, TICK})},                          // no comment, no tick
        {"1 \\ 2 ;\n3 ( 4 ;\n5 ) 6", cells({LIT, 1, LIT, 3, LIT, 6})},   // comments
        {"if", cells({BF, 0})},                                         // left open
    };
    for (const BodyCase &c : cases) expect_definition("t", c.source, c.body);
}

TEST(Colon, StringWordsTakeTheTextUpToTheQuoteOrTheLineEnd) {
    const BodyCase cases[] = {
        {".\"  two\"", cells({DOT_QUOTE}) + counted(" two")},       // one blank kept
        {"s\" \"ab\" 1", cells({S_QUOTE}) + counted("ab") + cells({LIT, 1})},
        {"abort\" open\n1", cells({ABORT_QUOTE}) + counted("open") + cells({LIT, 1})},
        {".\"\n  cd\" 2", cells({DOT_QUOTE}) + counted("  cd") + cells({LIT, 2})},
    };
    for (const BodyCase &c : cases) expect_definition("t", c.source, c.body);
}

TEST(Colon, ValuesLeftOnTheCompileStackAreNotExamined) {
    expect_definition("t", "1", cells({LIT, 1}), "7 8 ");
}

struct ErrorCase {
    std::string source;
    int line;
    std::string message;
};

TEST(Colon, Errors) {
    const std::string prelude = prelude_source();
    const ErrorCase cases[] = {
        {prelude + ": t 1", 2, "EOF in : definition"},
        {prelude + ": t 1\n( x )\n", 4, "EOF in : definition"},
        // The ";" that "escape" compiled is still in token at the end.
        {prelude + ": t escape ;", 2, "EOF in : definition"},
        {prelude + ": t ['] ", 2, "EOF in : definition"},
        {prelude + ": t -1 ;", 2, "undefined: -1"},
        {prelude + ": t 1\nsy ;", 3, "unknown syntax word: sy"},
        {prelude + ": t ['] nosuch ;", 2, "undefined: nosuch"},
        {prelude + ": t compile nosuch ;", 2, "undefined: nosuch"},
        {prelude + ": t .\" " + std::string(66, 'x') + "\" ;", 2,
         "token too long: " + std::string(64, 'x')},
        {": t ;", 1, "undefined: (:)"},
        {":h (:) next;\n: t ;", 2, "undefined: exit"},
        {CALL_AND_EXIT + ": t 1 ;", 2, "undefined: (lit)"},
        {CALL_AND_EXIT + ": t [char] A ;", 2, "undefined: (lit)"},
        {CALL_AND_EXIT + ": t .\" x\" ;", 2, "undefined: (.\")"},
        {CALL_AND_EXIT + ": t s\" x\" ;", 2, "undefined: (s\")"},
        {CALL_AND_EXIT + ": t abort\" x\" ;", 2, "undefined: (abort\")"},
        {CALL_AND_EXIT + ":h (lit) next;\n: t compile exit ;", 3, "undefined: ,"},
        {CALL_AND_EXIT + ": t \\d ;", 2, "undefined: \\d"},
    };
    for (const ErrorCase &c : cases) expect_error(c.source, c.line, c.message);
}

TEST(Colon, RunTimeWordsAreLookedUpEachTimeTheyAreLaid) {
    // A second "(lit)" hides the first: the next literal refers to it.
    std::string source = CALL_AND_EXIT + ":h (lit) next;\n: a 1 ;\n:h (lit) next;\n: b 2 ;\n";
    std::string image = header_bytes(0, "(:)") + "\xAD\xFF\xE0"        // 0x0500, code 0x0507
                        + header_bytes(0x0500, "exit") + "\xAD\xFF\xE0"  // 0x050A, code 0x0512
                        + header_bytes(0x050A, "(lit)") + "\xAD\xFF\xE0" // 0x0515, code 0x051E
                        + header_bytes(0x0515, "a") + "\xE8" + cell_bytes(0x0507 - 0x0529)
                        + cells({0x051E, 1, 0x0512})                    // 0x0521, code 0x0526
                        + header_bytes(0x0521, "(lit)") + "\xAD\xFF\xE0" // 0x052F, code 0x0538
                        + header_bytes(0x052F, "b") + "\xE8" + cell_bytes(0x0507 - 0x0543)
                        + cells({0x0538, 2, 0x0512});                   // 0x053B, code 0x0540
    RunResult r = run_tavcmp(source);
    EXPECT_TRUE(same_bytes(image, r.out));
    EXPECT_EQ(size_line(static_cast<unsigned>(image.size())), r.err);
    EXPECT_EQ(0, r.status);
}

}  // namespace
