// tavcmp's command line, its refusal of a terminal, NUL bytes in the source
// and line numbers past 16 bits.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/compiler/tavcmp_run.h"
#include "version.h"

namespace {

RunResult run_with_args(const std::vector<std::string> &args, const std::string &source = "") {
    RunOptions options;
    options.args = args;
    options.input = source;
    return run_program(TAVCMP_PATH, options);
}

// The usage with each line ended by line_end.
std::string usage(const std::string &line_end) {
    const char *lines[] = {
        "usage: tavcmp [-W] [-m MAP] [-l LISTING] < source > tavimage",
        "  -W          warn of suspect source on the error output",
        "  -m MAP      write a map of the headers to the file MAP",
        "  -l LISTING  write a listing of every byte laid to the file LISTING",
        "  --help      show this help and exit",
        "  --version   show the version and exit",
        "See tavcmp(1) for the source language and the messages.",
    };
    std::string text;
    for (const char *line : lines) text += line + line_end;
    return text;
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
    RunResult help = run_with_args({"--help"}, ":h dup next;");
    EXPECT_EQ(usage("\n"), help.out);
    EXPECT_EQ("", help.err);
    EXPECT_EQ(0, help.status);
    RunResult version = run_with_args({"--version"});
    EXPECT_EQ(std::string("tavcmp ") + TAV_VERSION + "\n", version.out);
    EXPECT_EQ("", version.err);
    EXPECT_EQ(0, version.status);
}

TEST(CommandLine, FailedWriteOfHelpOrVersionIsAnError) {
    for (const char *option : {"--help", "--version"}) {
        RunOptions options;
        options.args = {option};
        options.output_path = "/dev/full";
        RunResult r = run_program(TAVCMP_PATH, options);
        EXPECT_EQ(tavcmp_error_line(1, "cannot write to standard output"), r.err) << option;
        EXPECT_EQ(1, r.status) << option;
    }
}

TEST(CommandLine, AnyOtherWordIsAUsageError) {
    const std::vector<std::string> cases[] = {{"-x"}, {"--helpx"}, {""}, {"source.tav"}, {"-"},
                                              {"--help", "-W"}, {"-W", "--version"},
                                              {"--version", "--help"}, {"--help", "bogus"}};
    for (const auto &args : cases) {
        RunResult r = run_with_args(args, ":h dup next;");
        EXPECT_EQ("", r.out) << args[0];
        EXPECT_EQ(usage("\r\n"), r.err) << args[0];
        EXPECT_EQ(2, r.status) << args[0];
    }
}

// Standard output on a terminal: the pseudo-terminal's other side.
TEST(CommandLine, RefusesATerminalBeforeReadingInput) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    RunOptions options;
    options.input = "foo\n";   // an error if it were read
    options.output_path = ptsname(master);
    RunResult r = run_program(TAVCMP_PATH, options);
    EXPECT_EQ(tavcmp_error_line(1, "standard output is a terminal: redirect it to a file or a pipe"), r.err);
    EXPECT_EQ(1, r.status);
    options.args = {"--version"};
    r = run_program(TAVCMP_PATH, options);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    close(master);
}

TEST(Source, NulByteIsRefusedAtItsLine) {
    const std::string nul(1, '\0');
    const std::string cases[][2] = {
        // source, line
        {nul, "1"},
        {"1 c,\n" + nul + "\n2 c,", "2"},
        {":h a" + nul + "b next;", "1"},
        {":h " + nul + " next;", "1"},
        {"\\ comment " + nul + "\n", "1"},
        {"( over\ntwo " + nul + " lines )", "2"},
        {"\\d\n\n" + nul, "3"},
    };
    for (const auto &c : cases) {
        expect_tavcmp_bytes(c[0], c[0], "", tavcmp_error_line(std::stoi(c[1]), "NUL byte in the source"), 1);
    }
}

TEST(Source, LineNumbersGoPast16Bits) {
    for (unsigned lines : {32767u, 32768u, 65536u, 70000u}) {
        std::string source(lines, '\n');
        source += "foo";
        expect_tavcmp_bytes(std::to_string(lines), source, "",
                            "tavcmp: " + std::to_string(lines + 1) + ": undefined: foo\r\n", 1);
    }
}

// "qjg" and "aepd" both fall in the index's last slot: the probe for
// "aepd" passes "qjg" and goes on at slot 0.
TEST(Source, NameIndexProbeWrapsRound) {
    expect_tavcmp_bytes("wrapping probe", ":h qjg next; :h aepd next; :h zz next; ' aepd ,",
                        bytes_of_hex("00 00 03 71 6A 67 03 AD FF E0"
                                     "00 05 04 61 65 70 64 04 AD FF E0"
                                     "0A 05 02 7A 7A 02 AD FF E0  12 05"),
                        size_line(32), 0);
}

}  // namespace
