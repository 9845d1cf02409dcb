// tavdisk end to end: the command line, list and cat on disks that tavfs
// builds and on the example floppy.
#include <string>
#include <vector>

#include "tests/tavdisk/tavdisk_fixture.h"

using namespace tavdisk_test;

namespace {

const std::string B_TEXT = "one  \n\n  two\t \nthree\r\n   \n\n";

std::vector<std::pair<std::string, std::string>> three_files() {
    return {{"a.txt", joined(numbered("a", 31))}, {"b.txt", B_TEXT}, {"c.txt", "x\n"}};
}

const std::vector<std::string> SYNOPSIS = {
    "usage: tavdisk list IMAGE",    "       tavdisk cat IMAGE NAME",     "       tavdisk extract IMAGE DIR",
    "       tavdisk check IMAGE",   "       tavdisk --help | --version",
};

// The usage: the synopsis, then a line for each command and option, then
// the manual page, each line ended by eol.
void expect_usage(const std::string &text, const std::string &eol) {
    EXPECT_EQ(0u, text.rfind(joined(SYNOPSIS, eol), 0)) << text;
    for (const char *item : {"list", "cat", "extract", "check", "--help", "--version"}) {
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
    expect_run(d.run({"--version"}), std::string("tavdisk ") + TAV_VERSION + "\n", "", 0);
}

TEST(TavdiskCommandLine, FailedWriteOfHelpOrVersion) {
    Disks d;
    for (const char *option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        expect_run(d.run({option}, "/dev/full"), "", messages({"write error on standard output"}), 1);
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
    const std::vector<std::string> cases[] = {
        {}, {"lst", "x"}, {"list"}, {"list", "a", "b"}, {"cat", "a"}, {"extract", "a"}, {"check"},
        {"--help", "x"}, {"--version", "list"},
    };
    for (const auto &args : cases) expect_run(d.run(args), "", usage, 2);
}

TEST(TavdiskCommandLine, ImagesThatCannotBeRead) {
    Disks d;
    expect_run(d.run({"list", "none.img"}), "", messages({"cannot open: none.img"}), 1);
    expect_run(d.run({"check", "none.img"}), "", messages({"cannot open: none.img"}), 1);
    expect_run(d.on(std::string(35 * BLOCK, '\0'), "cat", {"a"}), "",
               messages({"disk.img: too short for a disk image"}), 1);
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
    expect_run(d.run({"cat", "disk.img", "a.txt"}, "/dev/full"), "",
               messages({"a.txt: broken chain at block 1500", "write error on standard output"}), 1);
    expect_run(d.run({"check", "disk.img"}, "/dev/full"), "", messages({"write error on standard output"}), 1);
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
