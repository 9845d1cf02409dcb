// The round trip: text files through tavfs and back through tavdisk cat,
// and check on every image that tavfs writes.
#include <string>
#include <vector>

#include "tests/tavdisk/tavdisk_fixture.h"

using namespace tavdisk_test;

namespace {

// The disk keeps text as lines of 64 characters, 15 to a block below its header line, filled up
// with blanks. Blanks at a line's end and empty lines at the text's end are therefore lost, and a
// last line without LF comes back with one.
struct Case {
    const char *what;
    std::string text;       // the text file as tavfs reads it
    std::string read_back;  // what tavdisk cat gives
};

std::string lines_of(int n, const std::string &eol) { return joined(numbered("l", n), eol); }

const Case cases[] = {
    {"plain lines", "one\ntwo\n", "one\ntwo\n"},
    {"trailing blanks", "one  \n  two \n", "one\n  two\n"},
    {"CR LF line ends, a blank before the CR", "one\r\ntwo \r\n", "one\r\ntwo \r\n"},
    {"tabs stay", "\tone\t\n", "\tone\t\n"},
    {"empty lines inside", "one\n\n \ntwo\n", "one\n\n\ntwo\n"},
    {"empty lines at the end", "one\n\n   \n\n", "one\n"},
    {"only empty lines", "\n  \n", ""},
    {"64 characters", std::string(64, 'x') + "\n" + std::string(63, 'y') + "\r\n",
     std::string(64, 'x') + "\n" + std::string(63, 'y') + "\r\n"},
    {"15 lines: one block", lines_of(15, "\n"), lines_of(15, "\n")},
    {"16 lines: two blocks", lines_of(16, "\n"), lines_of(16, "\n")},
    {"31 lines: three blocks", lines_of(31, "\r\n"), lines_of(31, "\r\n")},
    {"empty lines across a block's end", lines_of(14, "\n") + "\n\n\nlast\n", lines_of(14, "\n") + "\n\n\nlast\n"},
    {"an empty file: a block of blanks", "", ""},
    {"a last line without LF", "one\ntwo  ", "one\ntwo\n"},
    {"a last line of a CR", "one\r", "one\r\n"},
};

// Case i as the text file fi.
std::vector<std::pair<std::string, std::string>> case_files() {
    std::vector<std::pair<std::string, std::string>> files;
    // The order is kept, since the tests use one index for both files and cases.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        files.push_back({with_number("f", long(i)), cases[i].text});
    }
    return files;
}

TEST(TavdiskRoundTrip, CatGivesBackEveryTextFile) {
    Disks d;
    const auto files = case_files();
    std::string image = d.build(files);
    ASSERT_FALSE(image.empty());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        expect_run(d.on(image, "cat", {files[i].first}), cases[i].read_back, "", 0);
    }
    std::string sound = "sound: " + std::to_string(image.size() / BLOCK) + " blocks, " +
                        std::to_string(files.size()) + " files";
    expect_run(d.on(image, "check"), sound + ", unpadded\n", "", 0);
    // Padding may add nothing but zero bytes up to block 1440, so the short image grown here must
    // equal the padded build.
    image.resize(std::size_t(1440) * BLOCK, '\0');
    EXPECT_EQ(image, d.build(files, true));
    expect_run(d.on(image, "check"), "sound: 1440 blocks, " + std::to_string(files.size()) + " files\n", "", 0);
}

TEST(TavdiskRoundTrip, TheLongestNames) {
    Disks d;
    const std::string name(47, 'n');
    // The second name is the first 30 characters of the first. Of equal names cat takes the later,
    // so a comparison cut at 30 would print "other".
    std::string image = d.build({{name, "text\n"}, {name.substr(0, 30), "other\n"}});
    expect_run(d.on(image, "list"), "36 1 " + name + "\n37 1 " + name.substr(0, 30) + "\n", "", 0);
    expect_run(d.on(image, "cat", {name}), "text\n", "", 0);
    expect_run(d.on(image, "check"), "sound: 38 blocks, 2 files, unpadded\n", "", 0);
}

TEST(TavdiskRoundTrip, ExtractWritesWhatCatGives) {
    Disks d;
    const auto files = case_files();
    std::string image = d.build(files);
    expect_run(d.on(image, "extract", {"out"}), "", "", 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].read_back, read_file(d.path("out/" + files[i].first))) << cases[i].what;
    }
}

TEST(TavdiskRoundTrip, AFullDisk) {
    Disks d;
    // 1440 - 36 = 1404 blocks of 15 lines make 21060 lines, which fill the disk without padding,
    // so check does not say "unpadded".
    const std::string text = lines_of(1404 * 15, "\n");   // blocks 36 to 1439
    std::string image = d.build({{"big", text}});
    ASSERT_EQ(std::size_t(1440) * BLOCK, image.size());
    expect_run(d.on(image, "check"), "sound: 1440 blocks, 1 files\n", "", 0);
    expect_run(d.on(image, "list"), "36 1404 big\n", "", 0);
    expect_run(d.on(image, "cat", {"big"}), text, "", 0);
}

}  // namespace
