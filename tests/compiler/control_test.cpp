// The control structures: bodies of ": t" from 0x0708 after the fixed
// dictionary of colon_fixture.h, so the branch targets are the addresses of
// the worked layouts; then the compile-stack errors and the patch rule.
#include <string>

#include <gtest/gtest.h>

#include "tests/compiler/colon_fixture.h"

using namespace colon_fixture;

namespace {

struct BodyCase {
    const char *source;
    std::string body;
};

// Each body starts at 0x0708; "exit" follows the last cell listed.
TEST(Control, LaysBranchCellsWithTheirTargets) {
    const BodyCase cases[] = {
        {"if 1 else 2 then", cells({BF, 0x0714, LIT, 1, BR, 0x0718, LIT, 2})},
        {"if 1 then", cells({BF, 0x0710, LIT, 1})},
        {"begin ready while step repeat", cells({READY, BF, 0x0714, STEP, BR, 0x0708})},
        {"begin ready until", cells({READY, BF, 0x0708})},
        {"begin ready again", cells({READY, BR, 0x0708})},
        {"10 for step next", cells({LIT, 10, TO_R, STEP, NEXT, BF, 0x070E})},
        {"do step loop", cells({DO, STEP, LOOP, BF, 0x070A})},
        {"case ready => step ;; more => work ;; else> rest end",
         cells({READY, BF, 0x0714, STEP, BR, 0x0722, MORE, BF, 0x0720, WORK, BR, 0x0722, REST})},
        {"case ready => step ;; more => work ;; rest end",
         cells({READY, BF, 0x0714, STEP, BR, 0x0722, MORE, BF, 0x0720, WORK, BR, 0x0722, REST})},
        // No last ";;": "end" patches the open "=>" placeholder.
        {"case ready => step end", cells({READY, BF, 0x0710, STEP})},
        // The inner case ends at its own sentinel, at 0x071A.
        {"case ready => case more => work ;; end rest ;; end",
         cells({READY, BF, 0x0720, MORE, BF, 0x071A, WORK, BR, 0x071A, REST, BR, 0x0720})},
        {"begin ready if step then again", cells({READY, BF, 0x0710, STEP, BR, 0x0708})},
        {"ready if begin step more until then", cells({READY, BF, 0x0716, STEP, MORE, BF, 0x070E})},
        // Words of different structures are not matched: "until" takes the
        // placeholder of "if" as its target, and the placeholder stays 0.
        {"if ready until", cells({BF, 0, READY, BF, 0x070A})},
        {"begin ready then", cells({0x070A})},   // "then" patches the cell of ready
    };
    for (const BodyCase &c : cases) expect_definition("t", c.source, c.body);
}

TEST(Control, ValuesLeftByTheTopLevelStayUnderTheStructures) {
    expect_definition("t", "if 1 else 2 then", cells({BF, 0x0714, LIT, 1, BR, 0x0718, LIT, 2}),
                      "7 ");
    expect_definition("t", "case ready => step end", cells({READY, BF, 0x0710, STEP}), "0 ");
}

std::string repeated(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(Control, NestsAsDeepAsTheCompileStack) {
    std::string body;
    for (int i = 0; i < 32; ++i) body += cells({BR, 0x0708});
    expect_definition("t", repeated("begin ", 32) + repeated("again ", 32), body);
}

struct ErrorCase {
    std::string source;
    std::string message;
};

// Every source compiles ": t" on line 2.
TEST(Control, CompileStackErrors) {
    const std::string prelude = prelude_source();
    const ErrorCase cases[] = {
        {prelude + ": t then ;", "stack underflow"},
        {prelude + ": t end ;", "stack underflow"},
        {prelude + ": t if if end ;", "stack underflow"},   // pops until empty
        {prelude + ": t else ;", "stack underflow"},         // the swap finds one cell
        {prelude + ": t begin repeat ;", "stack underflow"},
        {prelude + ": t until ;", "stack underflow"},
        {prelude + ": t ;; ;", "stack underflow"},
        {prelude + ": t " + repeated("begin ", 33) + ";", "stack overflow"},
        {prelude + "1 2 3 : t " + repeated("if ", 30) + ";", "stack overflow"},
    };
    for (const ErrorCase &c : cases) expect_error(c.source, 2, c.message);
}

// A patch goes to whatever address the compile stack holds; one outside
// 0x0500..0x44FF stops the run, and one inside is written, here or not.
TEST(Control, PatchesOnlyInsideTheImage) {
    const std::string prelude = prelude_source();
    const ErrorCase cases[] = {
        {prelude + "5 : t then ;", "address 5 outside the image"},
        {prelude + "5 : t else ;", "address 5 outside the image"},
        {prelude + "17663 : t then ;", "address 4500 outside the image"},   // the high byte
        {prelude + ": t case then ;", "address 0 outside the image"},        // the sentinel
        {prelude + "5 6 : t repeat ;", "address 6 outside the image"},
        {prelude + "1 : t ;; ;", "address 1 outside the image"},
        {prelude + "5 : t end ;", "address 5 outside the image"},
    };
    for (const ErrorCase &c : cases) expect_error(c.source, 2, c.message);
    expect_definition("t", "then", "", "17662 ");   // the last cell, past here
}

TEST(Control, RunTimeWordsMustBeDefined) {
    // Sources that define every run-time word but the one named.
    struct Case { const char *missing; const char *body; };
    const Case cases[] = {
        {"(bf)", "if then"}, {"(br)", "begin again"}, {">r", "for"},
        {"(next)", "for next"}, {"(do)", "do"}, {"(loop)", "do loop"},
    };
    for (const Case &c : cases) {
        std::string source;
        for (const char *name : {"(:)", "exit", "(lit)", "(bf)", "(br)", ">r", "(next)", "(do)", "(loop)"}) {
            if (std::string(name) != c.missing) source += std::string(":h ") + name + " next; ";
        }
        source += "\n: t " + std::string(c.body) + " ;\n";
        expect_error(source, 2, std::string("undefined: ") + c.missing);
    }
}

}  // namespace
