// tavdisk check: sound images padded or not, and images with one fault
// planted each, whose lines name exactly that fault.
#include <string>
#include <vector>

#include "tests/tavdisk/tavdisk_fixture.h"

using namespace tavdisk_test;

namespace {

// The count is 36 fixed blocks, 0 to 35, then three for a.txt and one each for b.txt and c.txt.
// "unpadded" says that the image stops after its last used block instead of filling the disk's
// 1440.
const std::string SOUND = "sound: 41 blocks, 3 files, unpadded\n";

// Runs check on three sound images: one as built, the same one filled up with zero bytes to the
// full disk, and one without files. Padding changes the block count and drops the word "unpadded",
// but the zeroed blocks are not taken for files or faults.
TEST(TavdiskCheck, ImagesThatTavfsWritesAreSound) {
    Disks d;
    std::string image = small_disk(d);
    expect_run(d.on(image, "check"), SOUND, "", 0);
    image.resize(std::size_t(1440) * BLOCK, '\0');
    expect_run(d.on(image, "check"), "sound: 1440 blocks, 3 files\n", "", 0);
    expect_run(d.on(d.build({}), "check"), "sound: 36 blocks, 0 files, unpadded\n", "", 0);
}

// check follows links, bitmap and table, not the text of a file, so edits below a block's header
// line leave the summary as it was.
TEST(TavdiskCheck, EditedTextAndAnEmptyBlockKeepTheImageSound) {
    Disks d;
    std::string image = small_disk(d);
    set_line(image, 37, 5, "(l 00000 00000 a.txt ) edited");
    set_line(image, 40, 1, "");   // an empty file's block: its header and blanks
    expect_run(d.on(image, "check"), SOUND, "", 0);
    // A block of nothing but its header and blanks reads back as no text at all, not as blank
    // lines.
    expect_run(d.on(image, "cat", {"c.txt"}), "", "", 0);
}

// One row of the fault table: a change to a sound image and the problem lines that it must cause.
struct Fault {
    const char *what;
    // A plain function pointer, so the lambdas in the table cannot capture: each one carries its
    // block and line numbers itself.
    void (*plant)(std::string &image);
    const char *lines;   // check's output before its summary
};

const Fault faults[] = {
    {"previous link", [](std::string &i) { set_line(i, 38, 0, header_line(36, 0, "a.txt")); },
     "block 38: previous link 36, not 37, in a.txt\n"},
    {"next link past the image", [](std::string &i) { set_line(i, 37, 0, header_line(36, 45, "a.txt")); },
     "block 45: past the end of the image, in a.txt\n"},
    {"next link outside the disk", [](std::string &i) { set_line(i, 37, 0, header_line(36, 2, "a.txt")); },
     "block 2: outside the text blocks, in a.txt\n"},
    {"bitmap bit cleared", [](std::string &i) { set_bit(i, 39, false); },
     "block 39: in use, yet free in the bitmap\n"},
    {"bitmap bit set", [](std::string &i) { set_bit(i, 41, true); },
     "block 41: marked in the bitmap, yet in no file\n"},
    {"bitmap bit past the disk cleared", [](std::string &i) { set_bit(i, 2000, false); },
     "block 2000: past the disk, yet free in the bitmap\n"},
    {"a run of bits wrong the same way",
     [](std::string &i) {
         // Blocks 45 to 49 are marked though no file has them, and neighbours with the same fault
         // share one line: 45 and the 4 after it. Block 51 stands alone, and 53 with 54 tests the
         // singular wording.
         for (std::size_t b = 45; b < 50; ++b) set_bit(i, b, true);
         set_bit(i, 50, false);   // free, as it should be: the run ends here
         set_bit(i, 51, true);
         set_bit(i, 53, true);
         set_bit(i, 54, true);
         // The last bit of the bitmap: 1024 bytes hold bits 0 to 8191. Past block 1439 the rule
         // turns round, as there is no such block to give out: a bit there must be set, and a
         // cleared one is the fault.
         set_bit(i, 8191, false);
     },
     "block 45: marked in the bitmap, yet in no file, and the 4 blocks after it\n"
     "block 51: marked in the bitmap, yet in no file\n"
     "block 53: marked in the bitmap, yet in no file, and the block after it\n"
     "block 8191: past the disk, yet free in the bitmap\n"},
    {"second system area", [](std::string &i) { i[17408 + 1500] = char(i[17408 + 1500] ^ 1); },
     "block 18: the system areas differ in blocks 18 to 18: boot with 2, then commit, if the second area holds "
     "the system you want\n"},
    // tb1440 is 700 bytes: byte 800 of the first area is byte 100 of its tavimage.
    {"first system area", [](std::string &i) { i[800] = char(i[800] ^ 1); },
     "block 17: the system areas differ in blocks 17 to 17: boot with 2, then commit, if the second area holds "
     "the system you want\n"},
    // Every range named, in one problem line.
    {"system areas differing in three places",
     [](std::string &i) {
         // Flipping one bit is sure to change a byte, whatever it holds. The offsets come to bytes
         // 17508, 18438 and 20532 of the image, which lie in blocks 17, 18 and 20. Block 19 is the
         // same in both areas, so it splits the report into two ranges, and a range of one block
         // is still written with both ends. The blocks named are those of the second area, even
         // when the changed byte is in the first.
         for (std::size_t at : {17408 + 100, 17408 + 1030, 17408 + 2100 + 1024}) i[at] = char(i[at] ^ 1);
     },
     "block 17: the system areas differ in blocks 17 to 18, 20 to 20: boot with 2, then commit, if the second "
     "area holds the system you want\n"},
    {"table line", [](std::string &i) { set_line(i, 35, 2, "   39 konst b.txt"); },
     "block 35: table line 2 is no \"FIRST const NAME\" entry\n"},
    {"loop", [](std::string &i) { set_line(i, 38, 0, header_line(37, 36, "a.txt")); },
     "block 36: a.txt loops back here from block 38\n"},
    // One problem per fault: what the fault cut off is not named again.
    {"a first block whose header does not parse", [](std::string &i) { set_line(i, 36, 0, "(l 0000x 00037 a.txt )"); },
     "block 36: the header line does not parse, in a.txt\n"},
    {"a next link past the disk", [](std::string &i) { set_line(i, 36, 0, "(l 00000 99999 a.txt )"); },
     "block 99999: outside the text blocks, in a.txt\n"},
    {"a previous link past the disk", [](std::string &i) { set_line(i, 37, 0, "(l 40000 00038 a.txt )"); },
     "block 37: previous link 40000, not 36, in a.txt\n"},
    {"two chains share a block", [](std::string &i) { set_line(i, 35, 3, toc_line(39, "b.txt")); },
     "block 39: in both b.txt and b.txt\n"
     "block 40: marked in the bitmap, yet in no file\n"},
    {"header of another name", [](std::string &i) { set_line(i, 40, 0, header_line(0, 0, "d.txt")); },
     "block 40: the header names d.txt, the table c.txt\n"},
    {"header that does not parse", [](std::string &i) { set_line(i, 40, 0, "(l 0000 00000 c.txt )"); },
     "block 40: the header line does not parse, in c.txt\n"},
    {"title lines", [](std::string &i) { set_line(i, 34, 0, "( init )"); set_line(i, 35, 0, "(l 0 0 table of contents )"); },
     "block 34: the title line is not \"( initialization block )\"\n"
     "block 35: the title line is not \"(l 00000 00000 table of contents )\"\n"},
    {"partial block", [](std::string &i) { i += "tail"; },
     "block 41: a partial block of 4 bytes ends the image\n"},
    {"partial block of one byte", [](std::string &i) { i += "t"; },
     "block 41: a partial block of 1 byte ends the image\n"},
    {"first byte of the second area", [](std::string &i) { i[17408] = char(i[17408] ^ 1); },
     "block 17: the system areas differ in blocks 17 to 17: boot with 2, then commit, if the second area holds "
     "the system you want\n"},
    {"text after a title line",
     [](std::string &i) {
         // Both lines begin with the right title. They are refused in the same words as a wrong
         // one, so the whole line has to match, not just its start.
         set_line(i, 34, 0, "( initialization block ) bye");
         set_line(i, 35, 0, "(l 00000 00000 table of contents ) bye");
     },
     "block 34: the title line is not \"( initialization block )\"\n"
     "block 35: the title line is not \"(l 00000 00000 table of contents )\"\n"},
    {"bitmap bit 1440 cleared", [](std::string &i) { set_bit(i, 1440, false); },
     "block 1440: past the disk, yet free in the bitmap\n"},
    {"a run of bits past the disk cleared, to the bitmap's end",
     [](std::string &i) { i[33 * BLOCK + 1023] = '\0'; },
     "block 8184: past the disk, yet free in the bitmap, and the 7 blocks after it\n"},
    // The target reads the whole table block as source: text after its
    // end would run at boot.
    {"text after the table's end",
     [](std::string &i) {
         set_line(i, 35, 4, "");
         set_line(i, 35, 5, "bye");
         set_line(i, 35, 15, "   41 const d.txt");
     },
     "block 35: text after the table's end at line 5\n"
     "block 35: text after the table's end at line 15\n"},
    {"zero bytes after the table's end",
     [](std::string &i) { i.replace(35 * BLOCK + 5 * 64, 10 * 64, 10 * 64, '\0'); },
     "block 35: text after the table's end at line 5\n"
     "block 35: text after the table's end at line 6\n"
     "block 35: text after the table's end at line 7\n"
     "block 35: text after the table's end at line 8\n"
     "block 35: text after the table's end at line 9\n"
     "block 35: text after the table's end at line 10\n"
     "block 35: text after the table's end at line 11\n"
     "block 35: text after the table's end at line 12\n"
     "block 35: text after the table's end at line 13\n"
     "block 35: text after the table's end at line 14\n"},
    // Zero bytes are no blanks: the table does not end at them.
    {"the table block zeroed after its entries",
     [](std::string &i) { i.replace(35 * BLOCK + 4 * 64, 12 * 64, 12 * 64, '\0'); },
     "block 35: table line 4 is no \"FIRST const NAME\" entry\n"
     "block 35: table line 5 is no \"FIRST const NAME\" entry\n"
     "block 35: table line 6 is no \"FIRST const NAME\" entry\n"
     "block 35: table line 7 is no \"FIRST const NAME\" entry\n"
     "block 35: table line 8 is no \"FIRST const NAME\" entry\n"
     "block 35: table line 9 is no \"FIRST const NAME\" entry\n"
     "block 35: table line 10 is no \"FIRST const NAME\" entry\n"
     "block 35: table line 11 is no \"FIRST const NAME\" entry\n"
     "block 35: table line 12 is no \"FIRST const NAME\" entry\n"
     "block 35: table line 13 is no \"FIRST const NAME\" entry\n"
     "block 35: table line 14 is no \"FIRST const NAME\" entry\n"
     "block 35: table line 15 is no \"FIRST const NAME\" entry\n"},
    {"the second system area zeroed", [](std::string &i) { i.replace(17408, 16384, 16384, '\0'); },
     "block 17: the second system area holds no image\n"},
    {"both system areas zeroed", [](std::string &i) { i.replace(0, 33792, 33792, '\0'); },
     "block 0: the first system area holds no boot file\n"
     "block 17: the second system area holds no image\n"},
    // tb1440 is 700 bytes: the image's copy in the first area follows them.
    // The target would split the name at the control byte.
    {"a name with a control byte", [](std::string &i) { rename_file(i, 2, 39, 1, "b\nx.txt"); },
     "block 35: table line 2: the name holds a control byte\n"},
    {"the boot file zeroed", [](std::string &i) { i.replace(0, 700, 700, '\0'); },
     "block 0: the first system area holds no boot file\n"},
};

// Plants each fault in a copy of its own, so that one row's damage cannot add lines to the next
// row's output.
TEST(TavdiskCheck, EachPlantedFaultIsNamed) {
    Disks d;
    const std::string image = small_disk(d);
    // Stops the test at once if small_disk builds another size, since the table's fixed block
    // numbers and offsets would then hit the wrong places.
    ASSERT_EQ(41 * BLOCK, image.size());
    for (const Fault &f : faults) {
        std::string planted = image;
        f.plant(planted);
        // A failure inside expect_problems then names the row it came from.
        SCOPED_TRACE(f.what);
        expect_problems(d, planted, f.lines);
    }
}

// Images too short to hold the fixed blocks, and one too long for the disk. Both end with status 1
// and a summary that counts the problem lines.
TEST(TavdiskCheck, LengthsOutsideTheDisk) {
    Disks d;
    std::string image = small_disk(d);
    // Twenty whole blocks, 0 to 19, and 100 bytes of block 20. The cut falls inside the second
    // system area, so bitmap, table and files are all gone, yet only the length is reported and no
    // line follows for each missing part.
    expect_run(d.on(image.substr(0, 20 * BLOCK + 100), "check"),
               "block 20: a partial block of 100 bytes ends the image\n"
               "block 20: the image ends before block 36\n"
               "problems: 2\n", "", 1);
    // One byte more than the disk's 1440 blocks, numbered 0 to 1439. The extra byte is also a
    // partial block, but it is reported once, as running past the disk, and not a second time as a
    // partial block of 1 byte.
    image.resize(std::size_t(1440) * BLOCK + 1, '\0');
    expect_run(d.on(image, "check"), "block 1440: the image goes on past the end of the disk\nproblems: 1\n", "", 1);
}

}  // namespace
