// The source reader and the compile stack.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/compiler/source_fixture.h"

namespace {

// Every token of text, each with the line number that stands after it is
// read ("a@1"), up to the end of the input.
std::vector<std::string> tokens_of(const std::string &text) {
    SourceFixture f(text);
    std::vector<std::string> got;
    while (next_token(f.c, 0) != nullptr) got.push_back(std::string(f.c.token) + "@" + std::to_string(f.c.line_number));
    EXPECT_TRUE(f.c.end_of_input);
    return got;
}

TEST(Reader, SplitsTokensAndCountsLines) {
    const std::string longest(65, 'x');
    struct Case { std::string text; std::vector<std::string> tokens; };
    const Case cases[] = {
        {"", {}},
        {" \n\r\n  ", {}},
        {"  a  ", {"a@1"}},
        {"a\tb c", {"a\tb@1", "c@1"}},           // a tab is a token character
        {"a\nb\n\nc\n", {"a@1", "b@2", "c@4"}},  // the line feed after a token counts later
        {"a\r\nb\r\n\r\nc\r\n", {"a@1", "b@2", "c@4"}},
        {"a\rb\r\rc", {"a@1", "b@1", "c@1"}},    // a lone CR separates and counts nothing
        {"last", {"last@1"}},                    // no line end after the last token
        {longest + "\n", {longest + "@1"}},
        {"\xff\x01 \x7f", {"\xff\x01@1", "\x7f@1"}},
    };
    for (const Case &c : cases) EXPECT_EQ(c.tokens, tokens_of(c.text)) << c.text;
}

TEST(Reader, EndOfInputKeepsTheLastToken) {
    SourceFixture f("only\n");
    ASSERT_NE(nullptr, next_token(f.c, 0));
    EXPECT_EQ(nullptr, next_token(f.c, 0));
    EXPECT_STREQ("only", f.c.token);
    EXPECT_EQ(2u, f.c.line_number);
    EXPECT_EQ(nullptr, next_token(f.c, 0));
    EXPECT_EQ(-1, read_char(f.c));
}

TEST(Reader, LineFeedAfterATokenWaitsInPushback) {
    SourceFixture f("ab\ncd");
    next_token(f.c, 0);
    EXPECT_EQ(word('\n'), f.c.pushback);
    EXPECT_EQ(1u, f.c.line_number);
    EXPECT_EQ('\n', read_char(f.c));
    EXPECT_EQ(0, f.c.pushback);
    EXPECT_EQ('c', read_char(f.c));
}

TEST(Reader, QuoteDelimiterKeepsBlanks) {
    SourceFixture f("s\" two words\"\"\"x y\nz");
    next_token(f.c, 0);
    EXPECT_STREQ("s\"", f.c.token);
    next_token(f.c, '"');
    EXPECT_STREQ("two words", f.c.token);   // the blank that ended s" is consumed
    next_token(f.c, '"');                    // quotes before a token are skipped
    EXPECT_STREQ("x y", f.c.token);
    next_token(f.c, '"');
    EXPECT_STREQ("z", f.c.token);
    EXPECT_EQ(2u, f.c.line_number);
}

TEST(Reader, TooLongTokenShowsItsFirst64Characters) {
    const std::string text = "a\n" + std::string(64, 'y') + "zz\n";
    EXPECT_EXIT(
        {
            SourceFixture f(text);
            while (next_token(f.c, 0) != nullptr) {}
        },
        ::testing::ExitedWithCode(1), fatal_line(2, "token too long: " + std::string(64, 'y')));
}

// Skips a comment opened by the first token and returns the tokens after
// it with their lines.
std::vector<std::string> after_comment(const std::string &text, char delimiter) {
    SourceFixture f(text);
    next_token(f.c, 0);
    skip_to(f.c, delimiter);
    std::vector<std::string> got;
    while (!f.c.end_of_input) {
        got.push_back(std::string(f.c.token) + "@" + std::to_string(f.c.line_number));
        next_token(f.c, 0);
    }
    return got;
}

TEST(Reader, CommentsSkipToTheirDelimiter) {
    struct Case { std::string text; char delimiter; std::vector<std::string> tokens; };
    const Case cases[] = {
        {"\\ a b\nx", '\n', {"x@2"}},
        {"\\\nx", '\n', {"x@2"}},                             // the pending line feed ends it
        {"\\ a\r\nx", '\n', {"x@2"}},
        {"(\na\nb\n) x", ')', {"x@4"}},                      // each line feed counted once
        {"( a ( b ) c )", ')', {"c@1", ")@1"}},              // no nesting
        {"( a)b c", ')', {"b@1", "c@1"}},                    // ")" inside a word ends it
        {"( x )", ')', {}},
    };
    for (const Case &c : cases) EXPECT_EQ(c.tokens, after_comment(c.text, c.delimiter)) << c.text;
}

TEST(Reader, CommentWithoutItsEndIsAnError) {
    struct Case { const char *text; char delimiter; int line; };
    const Case cases[] = {
        {"\\ no line end", '\n', 1},
        {"( a\nb", ')', 2},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                SourceFixture f(c.text);
                next_token(f.c, 0);
                skip_to(f.c, c.delimiter);
            },
            ::testing::ExitedWithCode(1), fatal_line(c.line, "EOF in comment"))
            << c.text;
    }
}

TEST(Reader, DecimalNumberTokens) {
    struct Case { const char *text; bool number; word value; };
    const Case cases[] = {
        {"0", true, 0},          {"007", true, 7},      {"65535", true, 65535},
        {"65536", true, 0},      {"70000", true, 4464}, {"", true, 0},
        {"-1", false, 99},       {"+1", false, 99},     {"1a", false, 99},
        {"0x10", false, 99},     {"1 ", false, 99},
    };
    for (const Case &c : cases) {
        word value = 99;   // untouched when the text is no number
        EXPECT_EQ(c.number, parse_decimal(c.text, &value)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
    }
}

TEST(CompileStack, PushPopSwap) {
    SourceFixture f;
    cpush(f.c, 1);
    cpush(f.c, 2);
    cpush(f.c, 0xFFFF);
    cswap(f.c);
    EXPECT_EQ(2, cpop(f.c));
    EXPECT_EQ(0xFFFF, cpop(f.c));
    EXPECT_EQ(1, cpop(f.c));
    EXPECT_EQ(0, f.c.depth);
}

TEST(CompileStack, HoldsThirtyTwoCells) {
    SourceFixture f;
    for (word i = 0; i < 32; ++i) cpush(f.c, i);
    for (word i = 32; i > 0; --i) EXPECT_EQ(i - 1, cpop(f.c));
    EXPECT_EXIT(
        {
            for (word i = 0; i < 33; ++i) cpush(f.c, i);
        },
        ::testing::ExitedWithCode(1), fatal_line(1, "stack overflow"));
}

TEST(CompileStack, UnderflowOnPopAndSwap) {
    SourceFixture f;
    EXPECT_EXIT(cpop(f.c), ::testing::ExitedWithCode(1), fatal_line(1, "stack underflow"));
    cpush(f.c, 5);
    EXPECT_EXIT(cswap(f.c), ::testing::ExitedWithCode(1), fatal_line(1, "stack underflow"));
}

}  // namespace
