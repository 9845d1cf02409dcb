// tavdisk at the disk's edges: links to the last block before the text
// blocks and to the first one past the disk, an image that ends at its
// table, a table line that only its first column tells from a blank one,
// and an extract folder whose parent has a one-letter name.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/tavdisk/tavdisk_fixture.h"

using namespace tavdisk_test;

namespace {

struct Edge {
    const char *what;
    bool padded;                        // the image filled to 1440 blocks first
    void (*plant)(std::string &image);
    const char *lines;                  // check's output before its summary
};

const Edge edges[] = {
    {"first block 35", false, [](std::string &i) { set_line(i, 35, 3, toc_line(35, "c.txt")); },
     "block 35: outside the text blocks, in c.txt\n"},
    {"next link 35", false, [](std::string &i) { set_line(i, 37, 0, header_line(36, 35, "a.txt")); },
     "block 35: outside the text blocks, in a.txt\n"},
    {"first block 1440 of a whole disk", true, [](std::string &i) { set_line(i, 35, 3, toc_line(1440, "c.txt")); },
     "block 1440: outside the text blocks, in c.txt\n"},
    {"a table line blank but for its first column", false, [](std::string &i) { set_line(i, 35, 4, "x"); },
     "block 35: table line 4 is no \"FIRST const NAME\" entry\n"},
    {"an image that ends where its table begins", false, [](std::string &i) { i.resize(35 * BLOCK); },
     "block 35: the image ends before block 36\n"},
};

TEST(TavdiskEdges, CheckNamesTheFaultAtEachEdge) {
    Disks d;
    const std::string image = small_disk(d);
    ASSERT_EQ(41 * BLOCK, image.size());
    for (const Edge &e : edges) {
        SCOPED_TRACE(e.what);
        std::string planted = image;
        if (e.padded) planted.resize(1440 * BLOCK, '\0');
        e.plant(planted);
        const std::string lines = e.lines;
        const auto count = std::count(lines.begin(), lines.end(), '\n');
        expect_run(d.on(planted, "check"), lines + "problems: " + std::to_string(count) + "\n", "", 1);
    }
}

TEST(TavdiskEdges, ExtractMakesAFolderOfOneLetter) {
    Disks d;
    expect_run(d.on(small_disk(d), "extract", {"o/disk"}), "", "", 0);
    EXPECT_EQ("c\n", read_file(d.path("o/disk/c.txt")));
}

}  // namespace
