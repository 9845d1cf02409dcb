// tavcmp's command line, its refusal of a terminal, NUL bytes in the source
// and line numbers past 16 bits.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/compiler/tavcmp_run.h"
#include "version.h"

namespace {

// Leaves the working directory and the output path unset. A test whose arguments could create
// files, or whose output goes elsewhere, fills RunOptions itself and calls run_program.
RunResult run_with_args(const std::vector<std::string> &args, const std::string &source = "") {
    RunOptions options;
    options.args = args;
    options.input = source;
    return run_program(TAVCMP_PATH, options);
}

// The usage with each line ended by line_end.
std::string usage(const std::string &line_end) {
    // Compared byte for byte, so a change to the program's help text must be made here too. Help
    // asked for ends its lines with "\n"; the same text after a usage error ends them with "\r\n".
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
    for (const char *word : {"--help", "-h"}) {
        // The input is a source that would compile. As the output must equal the usage exactly, no
        // image bytes may follow the help.
        RunResult help = run_with_args({word}, ":h dup next;");
        EXPECT_EQ(usage("\n"), help.out) << word;
        EXPECT_EQ("", help.err) << word;
        EXPECT_EQ(0, help.status) << word;
    }
    RunResult version = run_with_args({"--version"});
    EXPECT_EQ(std::string("tavcmp ") + TAV_VERSION + "\n", version.out);
    EXPECT_EQ("", version.err);
    EXPECT_EQ(0, version.status);
}

TEST(CommandLine, FailedWriteOfHelpOrVersionIsAnError) {
    for (const char *option : {"--help", "--version"}) {
        RunOptions options;
        options.args = {option};
        // On Linux /dev/full opens normally but fails each write with "no space", so the error can
        // only show up when the text is written or flushed.
        options.output_path = "/dev/full";
        RunResult r = run_program(TAVCMP_PATH, options);
        EXPECT_EQ(tavcmp_error_line(1, "cannot write to standard output"), r.err) << option;
        EXPECT_EQ(1, r.status) << option;
    }
}

// The first line names what is wrong, then comes the usage.
TEST(CommandLine, AUsageErrorNamesTheWrongWord) {
    struct Case { std::vector<std::string> args; std::string first; };
    // The cases also fix which complaint wins. "-W" cannot be joined with another letter, while
    // "-la" is "-l" with the file name "a". An empty file name counts as a missing one. An option
    // that stands alone is named ahead of a stray word after it, as in "-h bogus", and of two such
    // options the first is named.
    const Case cases[] = {
        {{"-x"}, "unknown option -x"},
        {{"--helpx"}, "unknown option --helpx"},
        {{"-Wm", "a"}, "unknown option -Wm"},
        {{"-W", "-x", "-y"}, "unknown option -x"},   // the first wrong word
        {{""}, "unexpected word "},
        {{"source.tav"}, "unexpected word source.tav"},
        {{"-"}, "unexpected word -"},
        {{"-m", "a", "extra"}, "unexpected word extra"},
        {{"--", "-W"}, "unexpected word -W"},   // after -- any word is one
        {{"-W", "--", "--"}, "unexpected word --"},
        {{"--", "--help"}, "unexpected word --help"},
        {{"-W", "-W"}, "option -W given twice"},
        {{"-m", "a", "-m", "b"}, "option -m given twice"},
        {{"-la", "-l", "b"}, "option -l given twice"},
        {{"-m"}, "option -m needs a file name"},
        {{"-l"}, "option -l needs a file name"},
        {{"-W", "-l"}, "option -l needs a file name"},
        {{"-m", ""}, "option -m needs a file name"},
        {{"-W", "-l", "", "-m", "map"}, "option -l needs a file name"},
        {{"--help", "-W"}, "--help stands alone"},
        {{"-W", "--version"}, "--version stands alone"},
        {{"--version", "--help"}, "--version stands alone"},
        {{"-h", "bogus"}, "-h stands alone"},
    };
    for (const Case &c : cases) {
        std::string shown;
        // The brackets make an empty argument visible in a failure message, as "[]".
        for (const std::string &a : c.args) shown += "[" + a + "]";
        TempDir dir;
        RunOptions options;
        options.args = c.args;
        options.input = ":h dup next;";
        options.cwd = dir.path;
        RunResult r = run_program(TAVCMP_PATH, options);
        EXPECT_EQ("", r.out) << shown;
        // A usage error carries no source line number and exits with 2, where the errors in
        // compiling or writing exit with 1.
        EXPECT_EQ("tavcmp: " + c.first + "\r\n" + usage("\r\n"), r.err) << shown;
        EXPECT_EQ(2, r.status) << shown;
        // Holds even where a valid "-m a" comes before the wrong word: no map or listing file may
        // be created until the whole command line is accepted.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << shown;
    }
}

TEST(CommandLine, FileNamesJoinedAndOptionsEndedByTwoDashes) {
    TempDir dir;
    RunOptions options;
    options.args = {"-mmap", "-W", "-llisting", "--"};
    options.input = ":h dup next;";
    options.cwd = dir.path;
    RunResult r = run_program(TAVCMP_PATH, options);
    // The header of "dup" takes 2 link bytes, a length, 3 letters and the length again, 7 in all,
    // which puts the code address at 0x0507. The 3 code bytes make 10, and 16384 - 10 leaves 16374
    // free. The listing breaks after 8 bytes, so its second line starts at 0508.
    EXPECT_EQ("size = 10\r\n", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("# 1 headers, 10 bytes, 16374 free\n0500 0507 code - 10 dup\n", read_file(dir.file("map")));
    EXPECT_EQ("1 0500 00 00 03 64 75 70 03 AD | :h dup next;\n1 0508 FF E0\n", read_file(dir.file("listing")));
    // The word after -m is its file name, whatever it looks like.
    options.args = {"-m", "-W"};
    r = run_program(TAVCMP_PATH, options);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(read_file(dir.file("map")), read_file(dir.file("-W")));
}

// Standard output on a terminal: the pseudo-terminal's other side.
TEST(CommandLine, RefusesATerminalBeforeReadingInput) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. The other
    // side can be opened only after grantpt and unlockpt.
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
    // Only the image is refused on a terminal; the version is text and must still succeed there.
    options.args = {"--version"};
    r = run_program(TAVCMP_PATH, options);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    // Closed only after both runs, since the other side hangs up once the master is gone.
    close(master);
}

TEST(Source, NulByteIsRefusedAtItsLine) {
    // Built by count, because a plain "\0" literal would convert to an empty string.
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
        // No output is expected even in the second case, where a valid "1 c," stands on the line
        // before the NUL.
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
    // The final "12 05" is the code address of "aepd": its header starts at 0x050A and takes 8
    // bytes. The expected bytes do not depend on the hash, so after a change to the hash or the
    // index size this still passes but may no longer reach the wrap; new names must then be
    // picked.
    expect_tavcmp_bytes("wrapping probe", ":h qjg next; :h aepd next; :h zz next; ' aepd ,",
                        bytes_of_hex("00 00 03 71 6A 67 03 AD FF E0"
                                     "00 05 04 61 65 70 64 04 AD FF E0"
                                     "0A 05 02 7A 7A 02 AD FF E0  12 05"),
                        size_line(32), 0);
}

}  // namespace
