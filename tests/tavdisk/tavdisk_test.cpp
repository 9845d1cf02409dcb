// tavdisk end to end: the command line, list, cat and block on disks that
// tavfs builds and on the example floppy.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/tavdisk/tavdisk_fixture.h"
#include "version.h"

using namespace tavdisk_test;

namespace {

const std::string B_TEXT = "one  \n\n  two\t \nthree\r\n   \n\n";

std::vector<std::pair<std::string, std::string>> three_files() {
    return {{"a.txt", joined(numbered("a", 31))}, {"b.txt", B_TEXT}, {"c.txt", "x\n"}};
}

const std::vector<std::string> SYNOPSIS = {
    "usage: tavdisk list IMAGE",    "       tavdisk cat IMAGE NAME",     "       tavdisk extract IMAGE DIR",
    "       tavdisk check IMAGE",   "       tavdisk block IMAGE N",      "       tavdisk unpack IMAGE DIR",
    "       tavdisk --help | --version",
};

// The usage: the synopsis, then a line for each command and option, then
// the manual page, each line ended by eol.
void expect_usage(const std::string &text, const std::string &eol) {
    EXPECT_EQ(0u, text.rfind(joined(SYNOPSIS, eol), 0)) << text;
    for (const char *item : {"list", "cat", "extract", "check", "block", "unpack", "--help", "--version"}) {
        EXPECT_NE(std::string::npos, text.find(eol + "  " + item + " ")) << item;
    }
    EXPECT_EQ(text.size() - ("See tavdisk(1)." + eol).size(), text.rfind("See tavdisk(1)." + eol));
}

TEST(TavdiskCommandLine, HelpAndVersion) {
    Disks d;
    RunResult help = d.run({"--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_EQ("", help.err);
    expect_usage(help.out, "\n");
    EXPECT_EQ(std::string::npos, help.out.find('\r'));
    expect_run(d.run({"-h"}), help.out, "", 0);
    expect_run(d.run({"--version"}), std::string("tavdisk ") + TAV_VERSION + "\n", "", 0);
}

TEST(TavdiskCommandLine, FailedWriteOfHelpOrVersion) {
    Disks d;
    for (const char *option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        expect_run(d.run({option}, "/dev/full"), "",
                   messages({"write error on standard output: No space left on device"}), 1);
    }
}

TEST(TavdiskCommandLine, UsageErrors) {
    Disks d;
    RunResult help = d.run({"--help"});
    std::string usage;
    for (std::size_t at = 0, end; (end = help.out.find('\n', at)) != std::string::npos; at = end + 1) {
        usage += help.out.substr(at, end - at) + "\r\n";
    }
    expect_usage(usage, "\r\n");
    struct Case {
        std::vector<std::string> args;
        const char *what;   // the first line's message
    };
    const Case cases[] = {
        {{}, "no command"},
        {{"lst", "x"}, "unknown command lst"},
        {{"fr\x1Bob"}, "unknown command fr\\x1Bob"},
        {{"-x", "disk.img"}, "unknown option -x"},
        {{"list"}, "list takes one image"},
        {{"list", "a", "b"}, "list takes one image"},
        {{"cat", "a"}, "cat takes an image and a name"},
        {{"extract", "a"}, "extract takes an image and a folder"},
        {{"check"}, "check takes one image"},
        {{"block", "a"}, "block takes an image and a block number"},
        {{"block", "none.img", "3x"}, "not a decimal block number: 3x"},
        {{"block", "none.img", "-1"}, "not a decimal block number: -1"},
        {{"block", "none.img", ""}, "not a decimal block number: "},
        {{"--help", "x"}, "--help stands alone"},
        {{"x", "--help"}, "unknown command x"},
        {{"-h", "list"}, "-h stands alone"},
        {{"--version", "list"}, "--version stands alone"},
    };
    for (const Case &c : cases) expect_run(d.run(c.args), "", messages({c.what}) + usage, 2);
}

TEST(TavdiskCommandLine, ImagesThatCannotBeRead) {
    Disks d;
    expect_run(d.run({"list", "none.img"}), "", messages({"cannot open: none.img: No such file or directory"}), 1);
    d.fs.write("plain", "x");
    expect_run(d.run({"check", "plain/x.img"}), "", messages({"cannot open: plain/x.img: Not a directory"}), 1);
    expect_run(d.on(std::string(35 * BLOCK, '\0'), "cat", {"a"}), "",
               messages({"disk.img: too short for a disk image"}), 1);
    // The kernel's memory file gives an error to a read at its start.
    expect_run(d.run({"check", "/proc/self/mem"}), "", messages({"read error: /proc/self/mem: Input/output error"}), 1);
}

// A FIFO or a folder is refused before it is opened: nothing waits for a
// writer that never comes.
TEST(TavdiskCommandLine, ImagesThatAreNoRegularFiles) {
    Disks d;
    ASSERT_EQ(0, mkfifo(d.path("fifo").c_str(), 0644));
    ASSERT_EQ(0, mkdir(d.path("folder").c_str(), 0755));
    for (const char *command : {"list", "check"}) {
        for (const char *name : {"fifo", "folder"}) {
            expect_run(d.run({command, name}), "", messages({std::string("not a regular file: ") + name}), 1);
        }
    }
    expect_run(d.run({"block", "fifo", "0"}), "", messages({"not a regular file: fifo"}), 1);
}

// Control bytes in names from the image or the command line reach no
// terminal raw; cat gives the text as it is.
TEST(TavdiskCommandLine, ControlBytesAreShownEscaped) {
    Disks d;
    std::string image = d.build(three_files());
    rename_file(image, 3, 40, 1, "c\x1B[2J\tx\x7F");
    set_line(image, 40, 1, "text\x1B[0m\t");
    expect_run(d.on(image, "list"), "36 3 a.txt\n39 1 b.txt\n40 1 c\\x1B[2J\\x09x\\x7F\n", "", 0);
    expect_run(d.on(image, "cat", {"c\x1B[2J\tx\x7F"}), "text\x1B[0m\t\n", "", 0);
    expect_run(d.on(image, "cat", {"no\x1B"}), "", messages({"no such file: no\\x1B"}), 1);
    // A message longer than any buffer comes whole, escaped throughout.
    std::string long_name, long_shown;
    for (int k = 0; k < 150; ++k) long_name += "n\x1B", long_shown += "n\\x1B";
    expect_run(d.on(image, "cat", {long_name}), "", messages({"no such file: " + long_shown}), 1);
    set_line(image, 40, 0, header_line(0, 0, "d\x01"));
    expect_run(d.on(image, "check"),
               "block 35: table line 3: the name holds a control byte\n"
               "block 40: the header names d\\x01, the table c\\x1B[2J\\x09x\\x7F\n"
               "problems: 2\n",
               "", 1);
}

TEST(TavdiskList, OneLinePerEntryInTableOrder) {
    Disks d;
    std::string image = d.build(three_files());
    expect_run(d.on(image, "list"), "36 3 a.txt\n39 1 b.txt\n40 1 c.txt\n", "", 0);

    // A broken link cuts the count where the chain stops being sound; list
    // itself reports nothing.
    set_line(image, 37, 0, header_line(36, 45, "a.txt"));
    expect_run(d.on(image, "list"), "36 2 a.txt\n39 1 b.txt\n40 1 c.txt\n", "", 0);

    // The table ends at its first line of blanks.
    set_line(image, 35, 2, "");
    expect_run(d.on(image, "list"), "36 2 a.txt\n", "", 0);
}

TEST(TavdiskCat, GivesBackTheTextLessTrailingBlanks) {
    Disks d;
    std::string image = d.build(three_files());
    expect_run(d.on(image, "cat", {"a.txt"}), joined(numbered("a", 31)), "", 0);
    expect_run(d.on(image, "cat", {"b.txt"}), "one\n\n  two\t\nthree\r\n", "", 0);
    expect_run(d.on(image, "cat", {"c.txt"}), "x\n", "", 0);
    expect_run(d.on(image, "cat", {"d.txt"}), "", messages({"no such file: d.txt"}), 1);
}

TEST(TavdiskCat, PaddedImagesAndEditedLinesReadTheSame) {
    Disks d;
    std::string image = d.build(three_files());
    image.resize(std::size_t(1440) * BLOCK, '\0');
    expect_run(d.on(image, "cat", {"c.txt"}), "x\n", "", 0);
    // A text line edited on the target, and a blank line between two of text.
    set_line(image, 40, 3, "new");
    expect_run(d.on(image, "cat", {"c.txt"}), "x\n\nnew\n", "", 0);
}

TEST(TavdiskCat, TheLastEntryOfANameWins) {
    Disks d;
    std::string image = d.build(three_files());
    rename_file(image, 3, 40, 1, "b.txt");
    expect_run(d.on(image, "cat", {"b.txt"}), "x\n", "", 0);
}

TEST(TavdiskCat, ABrokenChainGivesItsSoundBlocksAndAMessage) {
    Disks d;
    std::string image = d.build(three_files());
    set_line(image, 37, 0, header_line(36, 1500, "a.txt"));
    expect_run(d.on(image, "cat", {"a.txt"}), joined(numbered("a", 30)),
               messages({"a.txt: broken chain at block 1500"}), 1);
}

// Output that a failed write lost is reported after any other failure too.
TEST(TavdiskCat, LostOutputIsReportedAfterAnotherFailure) {
    Disks d;
    std::string image = d.build(three_files());
    set_line(image, 37, 0, header_line(36, 1500, "a.txt"));
    d.fs.write("disk.img", image);
    const std::string lost = "write error on standard output: No space left on device";
    expect_run(d.run({"cat", "disk.img", "a.txt"}, "/dev/full"), "",
               messages({"a.txt: broken chain at block 1500", lost}), 1);
    expect_run(d.run({"check", "disk.img"}, "/dev/full"), "", messages({lost}), 1);
}

// With both outputs on one pipe, the text of the sound blocks comes before
// the message about the break.
TEST(TavdiskCat, TextThenMessageOnOnePipe) {
    Disks d;
    std::string image = d.build(three_files());
    set_line(image, 37, 0, header_line(36, 1500, "a.txt"));
    d.fs.write("disk.img", image);
    RunOptions o;
    o.args = {"-c", "exec \"$0\" cat disk.img a.txt 2>&1", TAVDISK_PATH};
    o.cwd = d.fs.dir.path;
    expect_run(run_program("/bin/sh", o), joined(numbered("a", 30)) + messages({"a.txt: broken chain at block 1500"}),
               "", 1);
}

TEST(TavdiskBlock, SixteenLinesOfSixtyFourCharacters) {
    Disks d;
    std::string image = d.build(three_files());
    const std::string raw = std::string("tab\tesc\x1B zero") + '\0' + " del\x7F high\xE9";
    set_line(image, 40, 2, raw);
    std::string lines;
    for (std::size_t n = 0; n < 16; ++n) lines += image.substr(40 * BLOCK + n * 64, 64) + "\n";
    const std::string shown = "tab\\x09esc\\x1B zero\\x00 del\\x7F high\xE9" + std::string(64 - raw.size(), ' ');
    lines.replace(lines.find("tab"), 64, shown);
    expect_run(d.on(image, "block", {"40"}), lines, "", 0);
    // Any block the image holds, by a number of any leading zeros.
    expect_run(d.on(image, "block", {"0035"}), joined({line64("(l 00000 00000 table of contents )"),
                                                       toc_line(36, "a.txt"), toc_line(39, "b.txt"),
                                                       toc_line(40, "c.txt")}) +
                                                   joined(std::vector<std::string>(12, std::string(64, ' '))),
               "", 0);
}

TEST(TavdiskBlock, NoSuchBlock) {
    Disks d;
    std::string image = d.build(three_files());   // 41 blocks
    struct Case {
        std::string image;
        const char *number;
        const char *shown;
    };
    std::string longer = image;
    longer.resize(std::size_t(1441) * BLOCK, ' ');
    const Case cases[] = {
        {image, "41", "41"},
        {image + "part", "41", "41"},      // a partial block is no block
        {longer, "1440", "1440"},          // past the disk, though the file goes on
        {longer, "00099999999999999999", "99999999999999999"},
    };
    for (const Case &c : cases) {
        expect_run(d.on(c.image, "block", {c.number}), "",
                   messages({std::string("no block ") + c.shown + " in disk.img"}), 1);
    }
    RunResult last = d.on(longer, "block", {"1439"});
    EXPECT_EQ(0, last.status);
    EXPECT_EQ(16u * 65, last.out.size());
}

#ifdef EXAMPLE_FLOPPY
// Every text file of the example floppy, the system's sources and the
// compiler's text among them, comes back from it exactly as it was given.
TEST(TavdiskExample, TheExampleFloppyReadsBack) {
    Disks d;
    std::string floppy = read_file(EXAMPLE_FLOPPY);
    ASSERT_EQ(std::size_t(1440) * BLOCK, floppy.size());
    std::vector<std::string> files;
    std::string list_text = EXAMPLE_TEXTS;
    for (std::size_t at = 0; at <= list_text.size();) {
        std::size_t bar = list_text.find('|', at);
        if (bar == std::string::npos) bar = list_text.size();
        files.push_back(list_text.substr(at, bar - at));
        at = bar + 1;
    }
    RunResult list = d.on(floppy, "list");
    EXPECT_EQ(0, list.status);
    EXPECT_EQ(0u, list.out.rfind("36 1 greet.txt\n", 0)) << list.out;
    expect_run(d.on(floppy, "check"), "sound: 1440 blocks, " + std::to_string(files.size()) + " files\n", "", 0);
    expect_run(d.on(floppy, "extract", {"example"}), "", "", 0);
    std::size_t from = 0;   // the names stand in the list in the table's order
    for (const std::string &file : files) {
        std::string name = file.substr(file.rfind('/') + 1);
        std::size_t at = list.out.find(" " + name + "\n", from);
        EXPECT_NE(std::string::npos, at) << name << " not in order in\n" << list.out;
        if (at != std::string::npos) from = at;
        std::string text = read_file(file);
        expect_run(d.on(floppy, "cat", {name.c_str()}), text, "", 0);
        EXPECT_EQ(text, read_file(d.path("example/" + name)));
    }
}
#endif

}  // namespace
