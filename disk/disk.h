// The disk format that tavfs writes and tavdisk reads: the block geometry,
// the system areas, the bitmap and the text lines that tie the blocks
// together. Every format here is written and read from the same constant.
//
// Layout of the disk (block n is bytes n * 1024 to n * 1024 + 1023):
//   0 to 16    the first system area: tb1440, tavimage, zero bytes
//   17 to 32   the second system area: tavimage, zero bytes
//   33         the allocation bitmap: bit (n mod 8) of byte (n div 8) marks block n
//   34         the initialisation block: its title line, then text lines
//   35         the table of contents: its title line, then one line per file;
//              the title line's next link, where it is not 0, names the
//              table's next block, which a header line of its own begins
//   36 and on  the text files: blocks of 16 lines of 64 characters, line 0 a
//              header line that links the file's blocks
#pragma once

#include <cstdint>

#include "runtime/sys.h"

constexpr word BLOCK_SIZE = 1024;
constexpr word LINE_CHARS = 64;            // a text line, with no terminator
constexpr word LINES_PER_BLOCK = 16;       // line 0 is the header line
constexpr word TEXT_LINES_PER_BLOCK = LINES_PER_BLOCK - 1;
constexpr word DISK_BLOCKS = 1440;         // a 1.44 MB floppy
constexpr word FIRST_SYSTEM_AREA_BLOCK = 0;
constexpr word SECOND_SYSTEM_AREA_BLOCK = 17;
constexpr word BITMAP_BLOCK = 33;
constexpr word INIT_BLOCK = 34;
constexpr word TOC_BLOCK = 35;
constexpr word FIRST_TEXT_BLOCK = 36;
constexpr word FIRST_SYSTEM_AREA = (SECOND_SYSTEM_AREA_BLOCK - FIRST_SYSTEM_AREA_BLOCK) * BLOCK_SIZE;
constexpr word SECOND_SYSTEM_AREA = (BITMAP_BLOCK - SECOND_SYSTEM_AREA_BLOCK) * BLOCK_SIZE;
constexpr word BITMAP_BLOCKS = 8 * BLOCK_SIZE;   // one bit for each, in one block
constexpr long DISK_BYTES = long(DISK_BLOCKS) * BLOCK_SIZE;   // the whole floppy: 1,474,560
// The table of contents: block 35's title line, then one line per file.
// It may go on in further blocks, each with a header line of its own, as
// a text file's blocks are linked; a reader takes at most one table block
// for each block of the disk from 35 on.
constexpr word TOC_BLOCK_ENTRIES = TEXT_LINES_PER_BLOCK;
constexpr word TOC_BLOCKS_MAX = DISK_BLOCKS - TOC_BLOCK;
constexpr word TOC_ENTRIES_MAX = word(TOC_BLOCKS_MAX * TOC_BLOCK_ENTRIES);
// The text files that tavfs writes: the entries of block 35 alone.
constexpr word MAX_FILES = TOC_BLOCK_ENTRIES;
static_assert(LINE_CHARS * LINES_PER_BLOCK == BLOCK_SIZE);
static_assert(FIRST_SYSTEM_AREA == 17408 && SECOND_SYSTEM_AREA == 16384 && DISK_BYTES == 1474560);
static_assert(DISK_BLOCKS <= BITMAP_BLOCKS);

/// Title lines (line 0) of the initialisation block and the table of
/// contents, each followed by blanks up to 64 characters. The table's is
/// the header line of the name DISK_TOC_NAME with both links 0: a table
/// that goes on names its next block there, and each further table block
/// begins with that name's header line, its previous and next table block.
extern const char DISK_INIT_TITLE[];
extern const char DISK_TOC_TITLE[];
extern const char DISK_TOC_NAME[];

/// The header line of a text block, of the previous block, the next block
/// (0 at either end of the chain) and the file's name; cut after 64
/// characters or followed by blanks up to 64.
extern const char DISK_HEADER_FORMAT[];

/// The table-of-contents line of a file, of its first block, its name and
/// an empty string: the first block right-aligned in five columns with
/// blanks before it, " const ", the name, blanks; cut after 64 characters.
extern const char DISK_TOC_FORMAT[];

/// A line of the disk: 64 characters and a zero byte.
struct DiskLine {
    char text[LINE_CHARS + 1];
};

/// The 64 characters of text: cut after 64, or followed by blanks.
DiskLine disk_line(const char *text);

/// The header line of a text block.
DiskLine disk_header_line(word previous, word next, const char *name);

/// Writes the links of a header line in place: the 64 characters at line,
/// a header line of the same file, become the one of previous and next.
void disk_set_header_links(char *line, word previous, word next);

/// The table-of-contents line of a file.
DiskLine disk_toc_line(word first_block, const char *name);

/// The longest name that a table-of-contents line holds whole.
constexpr word DISK_TOC_NAME_MAX = 52;

/// The longest name whose header line, "(l 00000 00000 " before it and
/// " )" after it, stands whole in its 64 columns: the longest name tavfs
/// takes.
constexpr word DISK_NAME_MAX = 47;

/// A name read from a line, at most 64 characters and a zero byte.
struct DiskName {
    char text[LINE_CHARS + 1];
};

/// Reads the 64 characters at line as a header line of a block of a file
/// named name: true, with the links stored, when it is exactly the line
/// that disk_header_line writes for them (a link is any five digits, so
/// that one past the disk, up to 99999, reads as the number it shows). A line that has the header's
/// shape but another name stores the links and the name found (up to its
/// " )", or the rest of the line less trailing blanks when that is cut) and
/// gives false with *other_name set; any other line gives false with
/// *other_name clear.
bool disk_read_header(const char *line, const char *name, long &previous, long &next,
                      DiskName &found, bool &other_name);

/// Reads the 64 characters at line as a table-of-contents line: true, with
/// the first block and the name (the rest of the line less its trailing
/// blanks) stored, when it is exactly the line that disk_toc_line writes
/// for them. A name with a zero byte in it does not parse.
bool disk_read_toc_line(const char *line, word &first_block, DiskName &name);

/// Reads the first block of a table-of-contents line, or of a line that
/// begins as one (its first five columns a number, blanks before it),
/// whatever follows: true with the block stored.
bool disk_toc_line_block(const char *line, word &first_block);

/// True when the 64 characters at line are the table-of-contents line that
/// disk_toc_line writes for an empty name: no entry, as no file has that
/// name, yet a line that names one.
bool disk_toc_line_unnamed(const char *line);

/// True when name holds a control byte (0x01 to 0x1F, or 0x7F): the
/// target splits its words at every byte up to the blank, so such a name
/// would not stand whole in a table line.
bool disk_name_holds_control(const char *name);

/// True when the 64 characters at line are all blanks.
bool disk_line_blank(const char *line);

/// True when bit block of the bitmap is set.
bool disk_block_marked(const std::uint8_t *bitmap, word block);

/// Sets bit block of the bitmap.
void disk_mark_block(std::uint8_t *bitmap, word block);
