// The disk format's lines: what the writers give and what the readers take
// back, with the lines that the readers must refuse.
#include <string>

#include <gtest/gtest.h>

#include "disk/disk.h"
#include "lib/init.h"

namespace {

struct LibraryInit {
    LibraryInit() { lib_init(lib_init_steps(LIB_CTYPE | LIB_STR)); }
} g_init;

std::string padded(std::string s) {
    s.resize(64, ' ');
    return s;
}

TEST(DiskLines, WritersGiveTheExactLines) {
    EXPECT_EQ(padded("(l 00000 00041 three )"), disk_header_line(0, 41, "three").text);
    EXPECT_EQ(padded("   36 const greet.txt"), disk_toc_line(36, "greet.txt").text);
    EXPECT_EQ(padded(" 1439 const " + std::string(30, 'n')), disk_toc_line(1439, std::string(30, 'n').c_str()).text);
    std::string name47(47, 'a');
    EXPECT_EQ("(l 00040 00042 " + name47 + " )", disk_header_line(40, 42, name47.c_str()).text);
    // Longer lines are cut after 64 characters.
    std::string name60(60, 'b');
    EXPECT_EQ("(l 00000 00000 " + name60.substr(0, 49), disk_header_line(0, 0, name60.c_str()).text);
    EXPECT_EQ("   36 const " + name60.substr(0, 52), disk_toc_line(36, name60.c_str()).text);
    EXPECT_EQ(padded(DISK_TOC_TITLE), disk_line(DISK_TOC_TITLE).text);
}

TEST(DiskLines, LinksWrittenInPlace) {
    for (const std::string &name : {std::string("f"), std::string(47, 'a'), std::string(60, 'b')}) {
        DiskLine line = disk_header_line(0, 37, name.c_str());
        disk_set_header_links(line.text, 1438, 0);
        EXPECT_STREQ(disk_header_line(1438, 0, name.c_str()).text, line.text) << name;
    }
}

TEST(DiskLines, TableLinesReadBack) {
    struct Case {
        word first;
        std::string name;
    };
    const Case cases[] = {{36, "a"}, {1439, std::string(30, 'x')}, {99, std::string(52, 'y')}, {7, "sub/x.txt"},
                          {32767, "z"}};
    for (const Case &c : cases) {
        word first = 0;
        DiskName name;
        EXPECT_TRUE(disk_read_toc_line(disk_toc_line(c.first, c.name.c_str()).text, first, name)) << c.name;
        EXPECT_EQ(c.first, first);
        EXPECT_EQ(c.name, name.text);
    }
}

TEST(DiskLines, TableLinesThatDoNotParse) {
    const std::string refused[] = {
        padded("  036 const a"),   // a leading zero: not "%5d"
        padded("36    const a"),   // left-aligned
        padded("   36 konst a"),
        padded("   36 const "),    // no name
        padded("      const a"),   // no number
        padded("   3x const a"),
        padded("32768 const a"),   // a link beyond the signed 16 bits
        padded(std::string("   36 const a") + '\0' + "b"),
    };
    for (const std::string &line : refused) {
        word first = 0;
        DiskName name;
        std::string shown = line;
        EXPECT_FALSE(disk_read_toc_line(line.c_str(), first, name)) << shown;
        // Of these only the line of an empty name is the table's format.
        EXPECT_EQ(line == padded("   36 const "), disk_toc_line_unnamed(line.c_str())) << shown;
    }
    // A tab inside a name is part of it: the line reads back as written.
    word first = 0;
    DiskName name;
    EXPECT_TRUE(disk_read_toc_line(padded("   36 const a\tb").c_str(), first, name));
    EXPECT_STREQ("a\tb", name.text);
}

TEST(DiskLines, HeaderLinesReadBack) {
    long previous = 1, next = 1;
    DiskName found;
    bool other = true;
    EXPECT_TRUE(disk_read_header(disk_header_line(40, 42, "f.txt").text, "f.txt", previous, next, found, other));
    EXPECT_EQ(40, previous);
    EXPECT_EQ(42, next);
    EXPECT_FALSE(other);
    // A cut header line still belongs to its long name.
    std::string name60(60, 'b');
    EXPECT_TRUE(disk_read_header(disk_header_line(0, 0, name60.c_str()).text, name60.c_str(), previous, next,
                                 found, other));

    // Another name: the links and that name are read, an empty one too, and
    // a cut one whose last characters happen to be a ")".
    const std::string others[] = {"g.txt", "", std::string(47, 'c') + "x)"};
    for (const std::string &name : others) {
        previous = 0;
        EXPECT_FALSE(disk_read_header(disk_header_line(36, 0, name.c_str()).text, "f.txt", previous, next, found,
                                      other)) << name;
        EXPECT_TRUE(other) << name;
        EXPECT_EQ(name, found.text);
        EXPECT_EQ(36, previous);
    }

    const std::string refused[] = {
        padded("(l 0040 00042 f.txt )"), padded("(l 00040 00042 f.txt"), padded("(x 00040 00042 f.txt )"),
        padded("(l 00040  0042 f.txt )"), std::string(64, ' '),
    };
    for (const std::string &line : refused) {
        EXPECT_FALSE(disk_read_header(line.c_str(), "f.txt", previous, next, found, other)) << line;
        EXPECT_FALSE(other) << line;
    }
    // Any five digits are a link, past the disk and the 16-bit numbers too,
    // so that a reader can name the link as outside the disk.
    EXPECT_TRUE(disk_read_header(padded("(l 99999 32768 f.txt )").c_str(), "f.txt", previous, next, found, other));
    EXPECT_EQ(99999, previous);
    EXPECT_EQ(32768, next);
    EXPECT_FALSE(disk_read_header(padded("(l 00000 99999 g.txt )").c_str(), "f.txt", previous, next, found, other));
    EXPECT_TRUE(other);
    EXPECT_EQ(99999, next);
}

TEST(DiskBitmap, MarksBitNOfByteNDiv8) {
    std::uint8_t bitmap[BLOCK_SIZE] = {};
    disk_mark_block(bitmap, 35);
    disk_mark_block(bitmap, 8191);
    EXPECT_EQ(0x08, bitmap[4]);
    EXPECT_EQ(0x80, bitmap[1023]);
    EXPECT_TRUE(disk_block_marked(bitmap, 35));
    EXPECT_FALSE(disk_block_marked(bitmap, 34));
}

}  // namespace
