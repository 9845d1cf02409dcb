// tavfs, the image builder: the disk image of the target system, block by
// block, on standard output.
//
// The layout of the image and the format of its lines are in disk/disk.h.
//
// Every text file is read twice: add_file checks and counts its lines, then
// write_file_blocks writes its blocks. Every error is fatal and goes through
// report_fatal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disk/disk.h"
#include "lib/fmt.h"
#include "lib/init.h"
#include "lib/pool.h"
#include "lib/stream.h"
#include "runtime/sys.h"

constexpr word NAME_SIZE = 256;            // a command-line word and its zero byte
constexpr word POOL_BYTES = 4096;
constexpr word ENTRY_CELLS = 5;            // a FileEntry is a five-cell record
// Reading is not seen from outside, so each input comes in as few reads as
// its buffer allows: a text file through TEXT_BUFFER_SIZE bytes at a time.
constexpr std::size_t TEXT_BUFFER_SIZE = 128 * BLOCK_SIZE;
constexpr word INIT_BUFFER_SIZE = STREAM_LARGE_BUFFER;   // stream buffer of the initialisation file
// image_out's buffer: whole blocks, so that a run stopped without the final
// flush leaves whole blocks on standard output, and never more of them than
// a buffer of one block would have written. Whole and aligned runs of
// pages too, which the host takes fastest.
constexpr std::size_t OUT_BUFFER_SIZE = 128 * BLOCK_SIZE;
static_assert(BLOCK_SIZE == STREAM_BLOCK && OUT_BUFFER_SIZE % BLOCK_SIZE == 0);
static_assert(OUT_BUFFER_SIZE <= SYS_BULK_MAX && TEXT_BUFFER_SIZE <= SYS_BULK_MAX);
// A text line as the passes take it: up to 64 characters and its LF. A
// line without a LF in that many bytes is too long.
constexpr word TEXT_LINE_MAX = LINE_CHARS + 1;

/// Standard output, handle 1, through a buffer of whole blocks: bytes go
/// out unchanged, one write for each full buffer and the final flush.
struct ImageOut {
    std::size_t used;   // bytes buffered, not yet written
    std::uint8_t bytes[OUT_BUFFER_SIZE];
};

/// One text file, laid in the pool as five cells. The names are byte
/// offsets into the pool's arena, so the record stays five cells wide.
struct FileEntry {
    word display_name;   // listed in the table of contents, header and progress lines
    word file_name;      // the command-line word as typed; both passes open it
    word first_block;
    word block_count;
    word spare;          // the fifth cell, not used
};
static_assert(sizeof(FileEntry) == ENTRY_CELLS * sizeof(word));

/// The builder's state, one for the whole run.
struct Builder {
    word first_word;               // the command-line word counted as word 1: 2 after --pad
    bool pad_disk;                 // --pad: zero bytes after the text up to the whole disk
    char init_name[NAME_SIZE];
    FileEntry *files[MAX_FILES];   // in command-line order
    word file_count;
    word next_block;               // where the next text file begins; 36 + T at the end
    std::uint8_t bitmap[BLOCK_SIZE];
    ImageOut image_out;
    // Both passes over a text file read it here, each read after the start
    // of a line that the read before left unfinished; the 64 bytes from the
    // start of any buffered line may be read whole.
    std::uint8_t text_buffer[TEXT_BUFFER_SIZE + 2 * LINE_CHARS];
    Pool pool;                     // FileEntry records and their name copies
    word arena[POOL_BYTES / sizeof(word)];
};

// ---- The driver and the disk layout (imagefs.cpp) ----------------------

/// Writes "TAVFS: ", the message (a format of fmt.h, expanded with args)
/// and CR LF on handle 2, and ends the program with status 1. image_out is
/// not flushed.
[[noreturn]] void report_fatal(const char *message, const FormatArgs &args = {});

/// The whole run: reads the command line, counts the text files, writes the
/// image to standard output and flushes it. Word 1 "--help" or "--version"
/// is answered on standard output instead, and "--pad" makes the image the
/// whole disk. Standard output on a terminal stops the run before any input
/// is read. Returns only after a complete image or an answer; every failure
/// ends the program through report_fatal.
void build_image(Builder &b);

/// The library modules that tavfs links, whose init steps its start-up runs.
constexpr word TAVFS_LIB_MODULES = LIB_CTYPE | LIB_STR | LIB_POOL | LIB_STREAM | LIB_PRINT;

/// The whole program: starts the kernel with the library modules' init
/// steps and builds the image. Returns the exit status.
int tavfs_run(int argc, char **argv, char **envp);

/// Sets up an empty image_out, the pool over its arena, an empty file
/// table, next_block 36 and no options.
void builder_init(Builder &b);

/// Opens the named input file for reading and returns its handle. The file
/// is looked at first, so that one that is not a regular file is never
/// waited on. Stops the run with missing (a format that takes the name) when
/// there is no such file, "not a regular file: %s" for a FIFO, a directory
/// or a device, and "cannot open: %s: %s" with the host's reason when it
/// cannot be opened for reading.
sword open_input_file(const char *name, const char *missing);

/// Copies every byte of the named file to image_out and returns position
/// plus how many there were, counted in an area of limit bytes. A file that
/// cannot be opened or read stops the run, and so does one that takes the
/// count past the limit: "limit check (lim=%d)" as soon as it does, so that
/// an endless file ends the run too.
long copy_raw(Builder &b, const char *name, long position, word limit);

/// Puts fill until position reaches limit, the size of the area counted
/// from its first byte. Content already past the limit stops the run with
/// "limit check (lim=%d)".
void pad_to(Builder &b, long position, word limit, word fill);

/// Puts bytes, or count copies of the low byte of fill, to image_out; a
/// failed write stops the run.
void put_bytes(Builder &b, const void *data, word n);
void put_fill(Builder &b, word fill, long count);

/// The next BLOCK_SIZE bytes of image_out, to be laid in place before
/// anything else is put; a failed write stops the run.
std::uint8_t *put_block(Builder &b);

/// Writes what image_out holds; a failed or short write stops the run with
/// "write error on standard output".
void flush_image(Builder &b);

// ---- Text files and text blocks (text.cpp) -----------------------------

/// The first pass over a text file: checks its lines, counts its blocks,
/// records its FileEntry (first block next_block) and prints its progress
/// line. Returns the block count.
word add_file(Builder &b, const char *name);

/// The second pass: writes the entry's text blocks with their header lines.
/// A file that no longer gives the blocks of the first pass stops the run.
/// Returns 0.
word write_file_blocks(Builder &b, const FileEntry &e);

/// Writes the lines of the initialisation file as text lines and returns
/// 64 times their number, a count that the caller's pad_to checks. Reading
/// stops after the first line that cannot fit the block, so that the check
/// refuses an endless file too. A zero byte stops the run with
/// "%s: NUL byte in line %d", the name and the file's line.
long write_init_block(Builder &b, const char *name);

/// Puts text (up to its zero byte), then blanks up to 64 characters. Longer
/// text goes out whole. Returns 0.
word put_line64(Builder &b, const char *text);

/// Puts the first length bytes of text, then blanks up to 64 characters.
/// Longer text goes out whole.
void put_text64(Builder &b, const char *text, word length);

/// Puts the table-of-contents line of e: first block, "const", display name.
void put_toc_line(Builder &b, const FileEntry &e);

/// The names of an entry, in the pool's arena.
const char *entry_display_name(const Builder &b, const FileEntry &e);
const char *entry_file_name(const Builder &b, const FileEntry &e);
