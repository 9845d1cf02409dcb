// The run-time kernel: the sixteen system services and the start-up.
//
// This is the only layer that talks to the host. Every value, count and
// target address is 16 bits wide; where the design passes an address, a
// pointer is passed here. A service that can fail returns -1 and keeps no
// error code; success is 0 unless the service returns a count, a handle or a
// value.
#pragma once

#include <cstddef>
#include <cstdint>

using word = std::uint16_t;   // a 16-bit value, unsigned view
using sword = std::int16_t;   // the same 16 bits, read as signed

// The one place where 16-bit wrap-around is meant: the low 16 bits of v.
constexpr word to_word(long v) { return static_cast<word>(v & 0xFFFF); }
// The 16 bits of v read as a signed number.
constexpr sword to_signed(word v) { return static_cast<sword>(v); }

constexpr sword SYS_FAIL = -1;
constexpr word SYS_TRUE = 0xFFFF;
constexpr word SYS_FALSE = 0;

// The sixteen services follow in the order of their indexes, the number
// that opens each comment: the programs know a service by that index.

/// 0: the number of bytes in a cell, 2.
word sys_cell_size();

/// 1: copies count bytes from source to destination; overlapping areas end up
/// holding the source bytes. Returns 0.
word sys_move(void *destination, const void *source, word count);

/// 2: 0 if the first count bytes of a and b are equal, else a[k] - b[k] at the
/// first unequal k, modulo 256, read as a signed 8-bit number. Same address
/// or count 0: 0 without reading.
sword sys_compare(const void *a, const void *b, word count);

/// 3: stores the low byte of value count times. Returns 0.
word sys_fill(void *destination, word value, word count);

/// 4: index of the first of count bytes equal to the low byte of value, or -1.
sword sys_find(const void *area, word value, word count);

/// 5: copies command-line word n (from 1) into buffer, at most size - 1
/// characters and a zero byte. Returns its length, size if it was cut, or -1
/// when there is no word n. Words are separated by spaces and tabs and end at
/// the carriage return. Size 0 stores nothing and counts as a cut (result 0).
sword sys_arg(sword n, char *buffer, word size);

/// 6: copies the value of the environment entry NAME=value into buffer, at
/// most size - 1 characters and a zero byte. Returns the number of characters
/// copied (a cut value is not marked), or -1 when no entry matches. Size 0
/// stores nothing (result 0).
sword sys_env(const char *name, char *buffer, word size);

// Open modes of sys_open.
enum SysOpenMode : word {
    SYS_OPEN_READ = 0,         // an existing file, for reading
    SYS_OPEN_CREATE = 1,       // created or emptied, for reading and writing
    SYS_OPEN_READ_WRITE = 2,   // an existing file, for reading and writing
    SYS_OPEN_APPEND = 3,       // as 2, then moved to its end
};

/// 7: opens a file and returns its handle (0 or more), or -1. A mode outside
/// 0 to 3 yields -1 without asking the host; a directory is never opened.
sword sys_open(const char *name, word mode);

/// 8: moves the file position. Whence 0: offset from the start; 1 and 3:
/// offset forward from the current position; 2: offset back from the end.
/// The offset is unsigned. Returns 0, or -1 (also for any other whence).
sword sys_seek(sword handle, word offset, word whence);

/// 9: closes a handle. 0 or -1.
sword sys_close(sword handle);

/// 10: reads up to count bytes. Returns the number read (0 at the end of the
/// file), or -1. At most 32767 bytes move in one call, so that the count fits
/// the signed result. A handle set not to block is waited on until it has
/// data, and a read interrupted by a signal is repeated.
sword sys_read(sword handle, void *buffer, word count);

/// 11: writes count bytes. Returns the number written, or -1. At most 32767
/// bytes move in one call; a write interrupted by a signal is repeated.
sword sys_write(sword handle, const void *buffer, word count);

/// 12: stores the host's line end, CR LF and a zero byte, in buffer (3 bytes
/// at least) and returns buffer.
char *sys_newline(char *buffer);

/// 13: deletes a file. 0 or -1.
sword sys_delete(const char *name);

/// 14: renames a file. 0 or -1.
sword sys_rename(const char *old_name, const char *new_name);

/// 15: count >= 0 copies count words (2 bytes each) from a to b; count < 0
/// copies -count words from b to a. The copy runs from the first word to the
/// last and does not allow for overlap. x is not read. Returns 0.
word sys_move_words(sword count, word x, void *a, void *b);

// ---- Host queries beyond the sixteen services ---------------------------

/// True when the handle is open on a terminal, false otherwise (also for a
/// handle that is not open).
bool sys_is_terminal(sword handle);

// Kinds of sys_file_kind.
enum SysFileKind : word {
    SYS_KIND_NONE = 0,      // no file of that name
    SYS_KIND_REGULAR = 1,   // a regular file (a link is followed)
    SYS_KIND_OTHER = 2,     // a FIFO, a directory, a device or a socket
    SYS_KIND_UNKNOWN = 3,   // cannot be looked at: a folder on its way may not be searched
};

/// The kind of the named file, found without opening it, so that a FIFO
/// or a device is never waited on. A name that leads nowhere (no such file,
/// a link to nothing) is SYS_KIND_NONE.
SysFileKind sys_file_kind(const char *name);

/// True when the handle is open on a regular file and name (links
/// followed) is that same file: one device and inode. False for a handle
/// on anything else or not open, and for a name that leads nowhere.
bool sys_handle_is_file(sword handle, const char *name);

/// True when both handles are open on one regular file.
bool sys_handles_share_file(sword a, sword b);

/// The host's text for why the last failed call failed (its error number's
/// message, as "No such file or directory"). Valid until the next failure
/// or call of it; call it before anything else that may fail.
const char *sys_reason();

/// The host's number for why the last failed call failed (errno), to be
/// kept for a message given later.
int sys_error();

/// The host's text for the error number (strerror).
const char *sys_error_text(int error);

/// True when command-line word n (from 1) ends at a carriage return that
/// is not the one that ends the command-line text, or when there is no word
/// n because such a carriage return comes first: a host argument held a
/// CR, and the text that sys_arg sees ends there early. False otherwise.
bool sys_arg_stray_cr(sword n);

// ---- Memory that grows ------------------------------------------------

/// Resizes a block of host memory to size bytes, keeping its first bytes,
/// and returns it (block nullptr: a new one). nullptr when the host has no
/// more; the old block then stays as it was. Size 0 frees it.
void *sys_resize(void *block, std::size_t size);

// ---- Bulk transfers ---------------------------------------------------

/// The most bytes that one bulk transfer moves.
constexpr std::size_t SYS_BULK_MAX = 1024 * 1024;

/// sys_read for buffers larger than 16 bits can count, up to SYS_BULK_MAX
/// bytes in one host read: the number read (0 at the end of the file), or -1.
long sys_read_bulk(sword handle, void *buffer, std::size_t count);

/// sys_write for buffers larger than 16 bits can count, up to SYS_BULK_MAX
/// bytes: the number written, short only when the host stopped taking
/// bytes, or -1 when none could be written.
long sys_write_bulk(sword handle, const void *buffer, std::size_t count);

// ---- Start-up and the end of the program -------------------------------

/// A library module's init step, run once before the main body.
using SysInitStep = void (*)();

/// Runs a program: opens on /dev/null each of handles 0, 1 and 2 that is
/// closed (0 write-only, 1 and 2 read-only, so that their use fails as on
/// a closed handle and no file opened later takes their numbers); records
/// the command-line text (the arguments after the program's name, joined
/// by single blanks, ended by a carriage return) and the environment block
/// (NAME=value entries, each ended by a zero byte, and an empty entry at
/// the end); runs the init steps in the order given; runs main_body;
/// returns the exit status 0 for main() to return. On a start-up failure
/// it writes "memory allocation problem" CR LF on handle 2 and ends with
/// status 255.
int sys_start(int argc, char **argv, char **envp, const SysInitStep *steps,
              int step_count, void (*main_body)());

/// Ends the program at once with the status. Nothing is flushed: no stream,
/// no exit handler, no destructor. In a fuzzing build (TAV_FUZZ) the program
/// ends the same way but the process goes on: sys_start returns the status.
[[noreturn]] void sys_exit(int status);

/// Gives the kernel its two host locations directly: a command-line text
/// ended by a carriage return, and an environment block ended by an empty
/// entry. Both must outlive their use. sys_start calls it; tests call it to
/// see the services work on texts of their own.
void sys_set_host(const char *command_line, const char *environment);
