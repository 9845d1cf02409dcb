// tavdisk, the disk reader: lists, reads, extracts and checks a disk image
// that tavfs writes, without mounting it.
//
// The image is read whole into a fixed buffer of one disk's length; every
// read of it goes through the block and line accessors below, which stay
// inside the length read. Output lines end with LF; messages go to the
// error output as "tavdisk: ..." with CR LF. Names and lines taken from the
// image or the command line are shown with their control bytes escaped, so
// that none reaches a terminal raw; only cat and extract give text as it is.
#pragma once

#include <cstdint>

#include "disk/disk.h"
#include "lib/fmt.h"
#include "lib/init.h"
#include "lib/stream.h"

/// One parsed line of the table of contents.
struct TocEntry {
    word line;          // its table line: from 1, counted on through the table's blocks
    word first_block;
    DiskName name;
};

/// Why a chain ends.
enum ChainEnd : std::uint8_t {
    CHAIN_GOING,        // not ended yet
    CHAIN_DONE,         // a header with next 0: the whole chain is sound
    CHAIN_OUTSIDE,      // a block outside the text blocks of the disk
    CHAIN_PAST_IMAGE,   // a block past the image's length
    CHAIN_LOOP,         // a block that the chain holds already
    CHAIN_BAD_HEADER,   // a header line that does not parse
    CHAIN_OTHER_NAME,   // a header line of another file's name
    CHAIN_BAD_PREVIOUS, // a previous link that is not the block before
};

/// A walk along the links of one file's blocks.
struct Chain {
    const char *name;
    long block;         // the block that the next step reads, as a link gives it (up to 99999)
    word previous;      // the block before it in the chain, 0 at the start
    word count;         // sound blocks so far
    ChainEnd end;
    long found_previous;   // CHAIN_BAD_PREVIOUS: the link the header holds
    DiskName found_name;   // CHAIN_OTHER_NAME: the name the header holds
    std::uint8_t seen[BLOCK_SIZE];   // one bit per block, as the bitmap
};

/// The reader's state, one for the whole run.
struct Tavdisk {
    int argc;
    char **argv;
    std::uint8_t image[DISK_BYTES];
    long length;           // bytes read, at most DISK_BYTES
    bool longer;           // the file goes on past DISK_BYTES
    TocEntry entries[TOC_ENTRIES_MAX];   // in table order
    word entry_count;
    word bad_lines[TOC_ENTRIES_MAX];     // table lines that do not parse
    word bad_line_count;
    // The table's blocks in the order of their links, block 35 first, and
    // how the chain of their links ends (a table of one block: CHAIN_DONE).
    word toc_blocks[TOC_BLOCKS_MAX];
    word toc_block_count;
    Chain toc_chain;
    Stream out;            // handle 1, SF_WRITE alone
    std::uint8_t out_buffer[BLOCK_SIZE];
    int status;            // 0, or 1 once a failure was reported
};

/// A block number as a link gives it, up to 99999, in decimal.
struct BlockText {
    char text[8];
};
BlockText block_text(long block);

/// Starts a walk at the entry's first block.
void chain_start(Chain &c, const TocEntry &e);

/// Takes the next block of the chain: true when c.previous is now a sound
/// block of it, false (with c.end set) when the chain ends before one.
bool chain_step(const Tavdisk &t, Chain &c);

/// What the two system areas hold.
struct SystemAreas {
    bool agree;          // the second holds the image that the first holds after its boot file
    bool found;          // the boot file's length is known
    long boot_length;    // the first area's bytes before its image (a guess where not found)
    long image_length;   // the first area's image, its trailing zero bytes dropped
    long second_length;  // the second area, its trailing zero bytes dropped
    struct Range {
        word first, last;   // blocks of the second area
    } ranges[SECOND_SYSTEM_AREA / BLOCK_SIZE];   // where the areas differ, in order
    word range_count;
};

/// Finds the boot file and the image in the first system area and
/// compares the image with the second area (areas.cpp tells how). The
/// image must hold both areas.
SystemAreas find_system_areas(const Tavdisk &t);

/// Reads the table of contents into the entries: the lines after the
/// header line of each table block, block 35 and those that its links
/// lead to, up to the first line of blanks; those that do not parse go to
/// bad_lines. The links are followed as a file's are (toc_chain tells how
/// they end), from the next link of block 35's title line when that line
/// is a header line of DISK_TOC_NAME with previous link 0. The image must
/// hold block 35.
void read_toc(Tavdisk &t);

/// The 64 characters of table line n (from 1, as TocEntry counts), which
/// must be a line of the table's blocks, and the block that holds it.
const char *toc_line(const Tavdisk &t, word n);
word toc_line_block(const Tavdisk &t, word n);

/// The 64 characters of line n (0 to 15) of a block inside the image.
const char *block_line(const Tavdisk &t, word block, word n);

/// The blocks the image holds whole.
word image_blocks(const Tavdisk &t);

/// Writes the count bytes to s, each control byte (below 0x20, and 0x7F)
/// as "\x" and two upper-case hexadecimal digits.
void put_shown_bytes(Stream &s, const char *bytes, long count);

/// Expands format with args into s, whole however long, its control bytes
/// escaped as put_shown_bytes does.
void put_shown(Stream &s, const char *format, const FormatArgs &args = {});

/// Expands format into the output stream as put_shown does, then writes LF.
void put_line(Tavdisk &t, const char *format, const FormatArgs &args = {});

/// Writes "tavdisk: ", the message (expanded as put_shown does) and CR LF
/// on the error output, after flushing standard output, and sets the
/// status to 1.
void report(Tavdisk &t, const char *message, const FormatArgs &args = {});

/// Writes the text of the entry's sound blocks to s: each text line less
/// its trailing blanks and then LF, and nothing after the last line that
/// is not all blanks. Reports a chain that breaks off; true when the whole
/// chain was sound.
bool put_file_text(Tavdisk &t, const TocEntry &e, Stream &s);

/// The extract command: every entry into the folder, made where missing.
void extract_files(Tavdisk &t, const char *folder);

/// extract_files into the folder handle root, which stays open.
void extract_into(Tavdisk &t, sword root);

/// Fills a file on its way into a folder; false when what it writes is not
/// whole (reported), so that it is not put in place.
using FileFill = bool (*)(Tavdisk &t, Stream &s, const void *what);

/// Writes a file named file (one component) inside the folder handle as
/// extract writes one: fill writes it to a temporary beside the name,
/// which then replaces a regular file of that name (keeping its
/// permissions) or nothing. Anything else there is refused, and every
/// failure is reported as "cannot create: SHOWN: reason" or "write error:
/// SHOWN: reason".
void write_replacing(Tavdisk &t, sword folder, const char *file, const char *shown, FileFill fill,
                     const void *what);

/// True when a and b are names that extract writes, of one path once
/// their empty and "." components are dropped.
bool names_one_file(const char *a, const char *b);

/// The unpack command: what tavfs needs to build the floppy again, into
/// the folder (see unpack.cpp).
void unpack_disk(Tavdisk &t, const char *folder);

/// The check command: one line per problem and a summary on standard
/// output; the status is 1 when a problem was found.
void check_image(Tavdisk &t);

/// The library modules that tavdisk links, whose init steps its start-up
/// runs.
constexpr word TAVDISK_LIB_MODULES = LIB_CTYPE | LIB_STR | LIB_STREAM | LIB_PRINT;

/// The whole program: starts the kernel with the library modules' init
/// steps and runs the command. Returns the exit status.
int tavdisk_run(int argc, char **argv, char **envp);
