// Buffered streams over host handles. The caller owns the record and the
// buffer; every operation works on the record that it is given.
#pragma once

#include "runtime/sys.h"

// Flag bits. The low three bits also choose how stream_open opens a file.
constexpr word SF_READ = 0x0001;      // the stream may be filled from its handle
constexpr word SF_WRITE = 0x0002;     // buffered output may be written to its handle
constexpr word SF_APPEND = 0x0004;    // low bits 4 for stream_open: append
constexpr word SF_SKIP_CR = 0x0008;   // carriage returns are dropped on input
constexpr word SF_ADD_CR = 0x0010;    // a CR is written before every LF on output
constexpr word SF_END = 0x0100;       // a fill found the end of input, or the read failed
constexpr word SF_ERROR = 0x0200;     // a write failed; all further work is refused
constexpr word SF_WRITTEN = 0x0400;   // bytes were put since the last read
constexpr word SF_READ_FAILED = 0x0800;   // the fill that set SF_END was a failed read

constexpr word SF_OPEN_MODE_MASK = 0x0007;

// The block in which the programs' output leaves, and the largest buffer of
// whole blocks that a stream's signed 16-bit size can hold. Filled and
// flushed whole, such a buffer moves 31 blocks with each system call, and a
// run that stops without its final flush has written whole blocks only.
constexpr word STREAM_BLOCK = 1024;
constexpr word STREAM_LARGE_BUFFER = 31 * STREAM_BLOCK;
static_assert(STREAM_LARGE_BUFFER <= 0x7FFF && STREAM_LARGE_BUFFER + STREAM_BLOCK > 0x7FFF);

/// Fields in the designed order, each a 16-bit value but the buffer address.
struct Stream {
    sword handle;
    std::uint8_t *buffer;
    sword size;       // capacity in bytes, greater than 0
    word flags;
    sword position;   // index of the next byte to read or write
    sword count;      // valid bytes after the last fill
};

/// Init step of the stream module (does nothing).
void stream_module_init();

/// Sets up s on an open handle. Returns 0.
sword stream_init(Stream &s, sword handle, std::uint8_t *buffer, sword size, word flags);

/// Opens the file by the low three flag bits (1 read, 2 create, 3 read and
/// write, 4 append, whose flags become exactly SF_READ | SF_WRITE) and sets
/// up s on it. Returns 0, or -1 (s untouched) for another mode or a file that
/// cannot be opened.
sword stream_open(Stream &s, const char *name, std::uint8_t *buffer, sword size, word flags);

/// Writes what is buffered (only with SF_WRITE and SF_WRITTEN) in one
/// sys_write and empties the buffer. -1 under SF_ERROR, or when the write
/// fails or is short (SF_ERROR is then set for good).
sword stream_flush(Stream &s);

/// Flushes, then closes the handle and clears the flags. -1 if the flush
/// fails (the handle stays open).
sword stream_close(Stream &s);

/// Puts one byte (after a CR for a LF under SF_ADD_CR). Returns the argument
/// unchanged, or -1.
sword stream_put(Stream &s, sword byte);

/// Puts n bytes. Returns n (0 for n <= 0), or -1.
sword stream_write(Stream &s, const void *data, sword n);

/// Refills the buffer with one sys_read. Returns the bytes now buffered, 0
/// if there are none or the stream cannot read, or -1 (after the end, after
/// an error, or on a failed read).
sword stream_fill(Stream &s);

/// The next byte (0 to 255), or -1 at the end of the input or after an error.
sword stream_get(Stream &s);

/// Reads up to max bytes into buffer; in line mode at most max - 1, stopping
/// after a LF, and a zero byte follows them. Returns the number stored, or -1
/// under SF_ERROR.
sword stream_read(Stream &s, void *buffer, sword max, bool line_mode);

/// stream_read in line mode.
sword stream_read_line(Stream &s, char *buffer, sword max);

/// The line that stream_read_line would store, left where it lies when the
/// stream's buffer holds all of it: *line then points into that buffer,
/// valid until the next read, with no zero byte after the line. Otherwise
/// the bytes go to buffer (max bytes) as stream_read_line stores them, and
/// *line points there. Returns the number of bytes in the line, or -1 under
/// SF_ERROR.
sword stream_take_line(Stream &s, char *buffer, sword max, const char **line);

/// -1 if SF_END is set, else 0.
sword stream_at_end(const Stream &s);

/// -1 if the input ended on a failed read (SF_READ_FAILED), else 0.
sword stream_read_failed(const Stream &s);
