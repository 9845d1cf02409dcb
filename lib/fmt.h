// Number text, the format language, the number parser and the format-driven
// scanner. They share one library module with the strings (str.h).
#pragma once

#include <cstddef>
#include <initializer_list>

#include "runtime/sys.h"

/// The only digit table: digit values are positions in it.
extern const char digit_chars[17];   // "0123456789ABCDEF"

/// The value of ch as a digit of base (2 to 16; a base above 16 counts as
/// 16): its position among the first base characters of digit_chars, a
/// letter of either case; -1 when it is none of them.
sword digit_value(word ch, sword base);

/// The base that a numeric conversion character of the format and scan
/// languages names, in either case: 2 for "b", 10 for "d", 16 for "x"; 0
/// for any other character.
word conversion_base(word conversion);

/// Number text is at most 18 bytes: a minus sign, 16 base-2 digits, a zero.
constexpr std::size_t NUMBER_TEXT_SIZE = 18;

/// Writes value in base |base| (2 to 16) into buffer (NUMBER_TEXT_SIZE bytes)
/// and returns buffer. A negative base reads value as signed and writes a
/// minus sign before the magnitude of a negative value; a positive base reads
/// it as unsigned. A base outside that range gives the empty text.
char *number_to_text(char *buffer, word value, sword base);

// ---- Format arguments --------------------------------------------------

/// One argument of a format: a number (also a character code in its low
/// byte) or the address of a zero-terminated string.
struct FormatArg {
    enum Kind : std::uint8_t { FA_NUMBER, FA_STRING };
    Kind kind;
    word number;
    const char *string;

    FormatArg() : kind(FA_NUMBER), number(0), string(nullptr) {}
    FormatArg(int v) : kind(FA_NUMBER), number(to_word(v)), string(nullptr) {}
    FormatArg(unsigned v) : kind(FA_NUMBER), number(to_word(long(v))), string(nullptr) {}
    FormatArg(long v) : kind(FA_NUMBER), number(to_word(v)), string(nullptr) {}
    FormatArg(unsigned long v) : kind(FA_NUMBER), number(to_word(long(v & 0xFFFF))), string(nullptr) {}
    FormatArg(const char *s) : kind(FA_STRING), number(0), string(s) {}
};

/// The most arguments that one format takes.
constexpr std::size_t FORMAT_ARGS_MAX = 8;

/// The arguments of one format string, in order, held by value, so a call
/// reads `format_text(out, size, "%d %s", {n, name})`. Arguments past
/// FORMAT_ARGS_MAX are dropped.
struct FormatArgs {
    FormatArg items[FORMAT_ARGS_MAX];
    std::size_t count;

    FormatArgs() : count(0) {}
    FormatArgs(std::initializer_list<FormatArg> list) : count(0) {
        for (const FormatArg &a : list) {
            if (count < FORMAT_ARGS_MAX) items[count++] = a;
        }
    }
};

/// Expands format into out, which holds out_size bytes, and ends the text
/// with a zero byte. Text that does not fit is cut: nothing is ever written
/// past out + out_size - 1 (an out_size of 0 writes nothing). A directive
/// whose argument is missing expands to nothing, like one that takes none;
/// one whose argument is of the wrong kind (a number for "%s", a string for
/// "%d" or "%c", a null string) takes it and expands to an empty text,
/// filled to its width. A directive that the
/// format cuts off ("%", a width, ":", "u" or "l" and then the terminator)
/// ends the output there. Returns out.
char *format_text(char *out, std::size_t out_size, const char *format,
                  const FormatArgs &args);

/// The length that format_text would give the expansion with unlimited room.
std::size_t format_length(const char *format, const FormatArgs &args);

// ---- The print module --------------------------------------------------

/// The print module's buffer: 128 bytes, so a message of up to 127
/// characters goes out in one sys_write.
constexpr std::size_t PRINT_BUFFER_SIZE = 128;

/// Init step of the print module (does nothing).
void print_init();

/// Expands format through the print module's buffer and writes the text to
/// handle. A text of up to 127 characters is one sys_write, whose result is
/// returned. A longer one is written whole, in pieces of 127 bytes and a
/// last one; the result is the number of bytes written, -1 if a write
/// failed, and writing stops after a failed or short write.
sword print_formatted(sword handle, const char *format, const FormatArgs &args = {});

// ---- Reading numbers ---------------------------------------------------

/// Reads a number in base (2 to 16) from text: blanks and tabs, then "+",
/// or "-" or "%" for a negative value, then digits of either case, kept to
/// 16 bits. Digits are read while fewer characters than the limit (blanks
/// and sign included) have been consumed: the word at limit if limit is not
/// null and the word is not 0 (an unsigned count), otherwise 32767. A
/// non-null limit then receives the number consumed. Text with no digits
/// yields 0.
word parse_number(const char *text, sword base, word *limit);

// ---- The scanner -------------------------------------------------------

/// One destination of a scan: a word (for a number or a character) or a
/// string buffer of a given size (for a string field, which is cut to
/// size - 1 characters and a zero byte).
struct ScanTarget {
    enum Kind : std::uint8_t { ST_WORD, ST_BUFFER };
    Kind kind;
    word *value;
    char *buffer;
    std::size_t size;

    ScanTarget() : kind(ST_WORD), value(nullptr), buffer(nullptr), size(0) {}
    ScanTarget(word *w) : kind(ST_WORD), value(w), buffer(nullptr), size(0) {}
    ScanTarget(char *b, std::size_t n) : kind(ST_BUFFER), value(nullptr), buffer(b), size(n) {}
};

/// The most destinations that one scan takes.
constexpr std::size_t SCAN_TARGETS_MAX = 8;

/// The destinations of one scan, in order, held by value.
struct ScanTargets {
    ScanTarget items[SCAN_TARGETS_MAX];
    std::size_t count;

    ScanTargets() : count(0) {}
    ScanTargets(std::initializer_list<ScanTarget> list) : count(0) {
        for (const ScanTarget &t : list) {
            if (count < SCAN_TARGETS_MAX) items[count++] = t;
        }
    }
};

/// Walks format and text together and returns the number of values stored.
/// A conversion whose target is missing or of the wrong kind (or a null
/// word, a null buffer or one of size 0) ends the scan, as does a directive
/// that the format cuts off ("%", a width or ":" and then the terminator).
/// A "[" set without "]" runs to the end of the format.
sword scan_text(const char *text, const char *format, const ScanTargets &targets);
