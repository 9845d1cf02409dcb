// A table of contents of more than one block, as the target makes one past
// 15 files: block 35's title line links the next table block, which begins
// with a header line of its own. list, cat, extract and check read every
// block of it, check names the faults of its links, and unpack refuses a
// floppy that tavfs could not write again. And the blocks of their own
// that check lists as notes.
#include <string>
#include <vector>

#include "tests/tavdisk/tavdisk_fixture.h"

using namespace tavdisk_test;

namespace {

constexpr int FILES = 15;

// Fifteen files of one line each, f1 to f15 in blocks 36 to 50, written by
// tavfs and padded; then the table goes on in block table with the files
// f16 on, one block each from block 52.
std::string long_table_disk(const Disks &d, int more, int table = 51) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int k = 1; k <= FILES; ++k) files.push_back({with_number("f", k), with_number("line of f", k) + "\n"});
    std::string image = d.build(files, true);
    if (image.empty()) return image;
    set_line(image, 35, 0, header_line(0, table, "table of contents"));
    set_line(image, std::size_t(table), 0, header_line(35, 0, "table of contents"));
    for (std::size_t n = 1; n < 16; ++n) set_line(image, std::size_t(table), n, "");
    set_bit(image, std::size_t(table), true);
    for (int k = 0; k < more; ++k) {
        int block = 52 + k;
        std::string name = with_number("f", FILES + 1 + k);
        set_line(image, std::size_t(table), std::size_t(k + 1), toc_line(block, name));
        set_line(image, std::size_t(block), 0, header_line(0, 0, name));
        set_line(image, std::size_t(block), 1, "line of " + name);
        for (int n = 2; n < 16; ++n) set_line(image, std::size_t(block), std::size_t(n), "");
        set_bit(image, std::size_t(block), true);
    }
    return image;
}

TEST(TavdiskLongTable, EveryTableBlockIsRead) {
    Disks d;
    const std::string image = long_table_disk(d, 5);
    ASSERT_FALSE(image.empty());
    std::string listed;
    for (int k = 1; k <= FILES; ++k) listed += std::to_string(35 + k) + " 1 f" + std::to_string(k) + "\n";
    for (int k = 16; k <= 20; ++k) listed += std::to_string(36 + k) + " 1 f" + std::to_string(k) + "\n";
    expect_run(d.on(image, "list"), listed, "", 0);
    expect_run(d.on(image, "cat", {"f18"}), "line of f18\n", "", 0);
    expect_run(d.on(image, "check"), "sound: 1440 blocks, 20 files\n", "", 0);
    expect_run(d.on(image, "extract", {"out"}), "", "", 0);
    EXPECT_EQ("line of f20\n", read_file(d.path("out/f20")));
    EXPECT_EQ("line of f1\n", read_file(d.path("out/f1")));
    // More files than tavfs writes again: unpack refuses, writing nothing.
    expect_run(d.on(image, "unpack", {"again"}), "",
               messages({"20 files, more than the 15 that tavfs writes: not unpacked"}), 1);
    EXPECT_TRUE(names_in(d.path("again")).empty());
    // A table that goes on, though with no more files than block 35 holds:
    // tavfs writes block 35 alone.
    const std::string few = long_table_disk(d, 0);
    expect_run(d.on(few, "check"), "sound: 1440 blocks, 15 files\n", "", 0);
    expect_run(d.on(few, "unpack", {"again"}), "",
               messages({"the table of contents goes on past block 35, which tavfs does not write: not unpacked"}), 1);
}

struct Fault {
    const char *what;
    void (*plant)(std::string &image);
    const char *lines;   // check's output before its summary
};

const Fault faults[] = {
    {"the next table block past the image",
     [](std::string &i) { set_line(i, 35, 0, header_line(0, 2000, "table of contents")); },
     "block 2000: outside the text blocks, in table of contents\n"},
    {"a table block whose previous link is wrong",
     [](std::string &i) { set_line(i, 51, 0, header_line(36, 0, "table of contents")); },
     "block 51: previous link 36, not 35, in table of contents\n"},
    {"a table line that names a table block",
     [](std::string &i) { set_line(i, 51, 3, toc_line(51, "f18")); },
     "block 51: the header names table of contents, the table f18\n"},
    // The table is one run of lines: a blank line in its first block ends
    // it, and the next block's lines come after its end.
    {"a blank line before the next table block",
     [](std::string &i) { set_line(i, 35, 15, ""); },
     "block 51: text after the table's end at line 16\n"
     "block 51: text after the table's end at line 17\n"
     "block 51: text after the table's end at line 18\n"
     "block 50: marked in the bitmap, yet in no file\n"
     "block 52: marked in the bitmap, yet in no file, and the 2 blocks after it\n"},
    {"a table line of the next block that is no entry",
     [](std::string &i) { set_line(i, 51, 2, "   53 konst f17"); },
     "block 51: table line 17 is no \"FIRST const NAME\" entry\n"},
    {"a name with a control byte in the next block",
     [](std::string &i) {
         set_line(i, 51, 1, toc_line(52, "f\x01"));
         set_line(i, 52, 0, header_line(0, 0, "f\x01"));
     },
     "block 51: table line 16: the name holds a control byte\n"},
};

TEST(TavdiskLongTable, FaultsOfTheTableAreNamed) {
    Disks d;
    const std::string image = long_table_disk(d, 3);
    ASSERT_FALSE(image.empty());
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.what);
        std::string planted = image;
        f.plant(planted);
        expect_problems(d, planted, f.lines);
    }
}

// A block marked in the bitmap and in no file with no header line at its
// top is one used from the prompt: a note, and the image stays sound. One
// with a header line is left over from a cut write: a problem, as any.
TEST(TavdiskCheckNotes, ABlockOfItsOwnIsANote) {
    Disks d;
    std::string image = small_disk(d);
    image.resize(std::size_t(1440) * BLOCK, '\0');
    set_bit(image, 300, true);
    set_line(image, 300, 0, ": hello .\" typed at the prompt\" ;");
    for (std::size_t b = 400; b < 403; ++b) set_bit(image, b, true);   // zero bytes: no header line
    expect_run(d.on(image, "check"),
               "note: block 300: a block of its own, marked in the bitmap, in no file and with no header line\n"
               "note: block 400: a block of its own, marked in the bitmap, in no file and with no header line, "
               "and the 2 blocks after it\n"
               "sound: 1440 blocks, 3 files\n",
               "", 0);
    set_line(image, 300, 0, header_line(0, 0, "cut.txt"));
    expect_run(d.on(image, "check"),
               "block 300: marked in the bitmap, yet in no file\n"
               "note: block 400: a block of its own, marked in the bitmap, in no file and with no header line, "
               "and the 2 blocks after it\n"
               "problems: 1\n",
               "", 1);
}

}  // namespace
