// The compiler's program-wide state, the source reader, the diagnostics,
// the compile stack, and the target image with its dictionary.
//
// One Compiler record is one compilation. Every operation takes it first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/fmt.h"
#include "lib/str.h"
#include "lib/stream.h"
#include "runtime/sys.h"

constexpr word IMAGE_BASE = 0x500;             // target address of image[0]
constexpr std::size_t IMAGE_SIZE = 16 * 1024;  // bytes of target memory
constexpr word IMAGE_LIMIT = 0x4500;           // first address past the image
constexpr std::size_t TOKEN_MAX = 65;          // characters of a token
constexpr std::size_t TOKEN_SIZE = TOKEN_MAX + 1;
constexpr std::size_t CSTACK_CELLS = 32;
constexpr std::size_t COMPILER_BUFFER_SIZE = 1024;   // the output stream's buffer
// The source comes in through the largest buffer a stream takes: reading is
// not seen from outside, and fewer reads start the compilation sooner.
constexpr std::size_t COMPILER_INPUT_SIZE = STREAM_LARGE_BUFFER;
// Slots of the name index: a power of two, more than twice the 16384 / 5
// headers that the image can hold, so that probes stay short and a free
// slot is always found.
constexpr std::size_t INDEX_SLOTS = 8192;

// A header's first length byte: the name's length in the low seven bits,
// the syntax flag in bit 7.
constexpr word HEADER_LENGTH_MASK = 0x7F;
constexpr word HEADER_SYNTAX_FLAG = 0x80;

// The machine code that the compiler lays itself.
constexpr word OP_CALL = 0xE8;   // near call, 16-bit displacement
constexpr word OP_JUMP = 0xE9;   // near jump, 16-bit displacement
// The NEXT sequence: lodsw; jmp ax.
constexpr std::uint8_t NEXT_SEQUENCE[3] = {0xAD, 0xFF, 0xE0};

struct Compiler {
    // Source reader (reader.cpp).
    Stream input;                  // handle 0, SF_READ only
    std::uint8_t input_buffer[COMPILER_INPUT_SIZE];
    char token[TOKEN_SIZE];        // the current token, 1 to 65 characters
    sword line_number;             // the source line being read, from 1
    bool end_of_input;             // no further token; never cleared
    word pushback;                 // a line feed to read again, or 0

    // Compile stack (reader.cpp).
    word cstack[CSTACK_CELLS];
    word depth;

    // Target image and dictionary (image.cpp).
    std::uint8_t image[IMAGE_SIZE];
    word here;                     // next free target address
    word latest;                   // link field of the newest header, or 0

    // Name index (image.cpp): for each name that create_header laid, the
    // newest header of that name. A look-up trusts it only while latest is
    // the header it recorded last and no store has changed a link, a first
    // length byte (its low seven bits) or a name byte of a recorded header;
    // otherwise it walks the chain.
    word index_slots[INDEX_SLOTS];          // header addresses, 0 for a free slot
    word index_latest = 0;                  // the header recorded last
    bool index_broken = false;              // a store changed a recorded header
    std::uint8_t name_bytes[IMAGE_SIZE / 8];    // a bit per link and name byte
    std::uint8_t length_bytes[IMAGE_SIZE / 8];  // a bit per first length byte

    // Image output (driver.cpp).
    Stream output;                 // handle 1, SF_WRITE only
    std::uint8_t output_buffer[COMPILER_BUFFER_SIZE];
};

// ---- Driver (driver.cpp) -------------------------------------------------

/// Sets up both streams (handles 0 and 1) and gives the state its initial
/// values: line 1, empty dictionary, here at 0x500, empty compile stack.
void compiler_init(Compiler &c);

/// The top level over the whole source, then the image to the output stream.
/// A failed write is "cannot write the image to standard output".
void interpret(Compiler &c);

/// The main body of tavcmp: init, interpret, size line, final flush (whose
/// failure is reported as the image write's).
void tavcmp_main();

/// The whole program: starts the kernel with the library modules' init
/// steps and runs tavcmp_main. Returns the exit status.
int tavcmp_run(int argc, char **argv, char **envp);

// ---- Source reader and diagnostics (reader.cpp) --------------------------

/// The next source byte 0 to 255 (the pushback first), or -1 at the end.
/// A failed read of the input is "cannot read standard input", not an end.
sword read_char(Compiler &c);

/// Reads the next token into c.token; delimiter 0 stands for the blank.
/// Returns c.token, or nullptr at the end of the input (end_of_input is then
/// set and token keeps its text).
const char *next_token(Compiler &c, char delimiter);

/// Skips the source up to and including the delimiter, counting line feeds,
/// then reads the following token. "EOF in comment" at the end of the input.
void skip_to(Compiler &c, char delimiter);

/// True when token and text are the same text. The first byte settles most
/// of the tests that every token goes through, without measuring both.
inline bool same_text(const char *token, const char *text) {
    return token[0] == text[0] && str_compare(token, text) == 0;
}

/// True when text is made of decimal digits only (the empty text included);
/// the value, modulo 65536, is stored at *value. False stores nothing.
bool parse_decimal(const char *text, word *value);

/// Writes "tavcmp: ", the line number, ": ", the message and CR LF on
/// handle 2 and ends the program with status 1. Nothing is flushed.
[[noreturn]] void report_error(Compiler &c, const char *format, FormatArg arg = 0);

/// Compile stack. "stack overflow" on the 33rd cell; "stack underflow" on a
/// pop from an empty stack or a swap with fewer than two cells.
void cpush(Compiler &c, word value);
word cpop(Compiler &c);
void cswap(Compiler &c);

// ---- Target image and dictionary (image.cpp) -----------------------------

/// Lays the low byte of value at here and advances here; a full image stops
/// the run with "image full at 4500".
void emit_byte(Compiler &c, word value);
/// Lays a cell: low byte first.
void emit_word(Compiler &c, word value);
/// Lays the bytes of text without its terminator.
void emit_string(Compiler &c, const char *text);
/// Lays a near call to target: 0xE8 and target minus the address after it.
void emit_call(Compiler &c, word target);

/// Image access by target address. An address outside 0x500 to 0x44FF (for
/// a cell, either of its bytes) stops the run with "address %uX outside the
/// image", naming the first byte outside. Bytes not yet laid read as 0.
word fetch_byte(Compiler &c, word address);
word fetch_word(Compiler &c, word address);
void store_byte(Compiler &c, word address, word value);
void store_word(Compiler &c, word address, word value);

/// Lays a header for the next token (link, length, name, length) and reads
/// the token after the name. The input ending before the name is "EOF: no
/// name after %s" with the defining word.
void create_header(Compiler &c);

/// Looks name up, newest first. Returns the header's link-field address
/// (want_code false) or the word's code address (true), or 0. A walk past
/// 16384 / 5 headers goes round a loop: "dictionary chain loops at %uX".
word find_word(Compiler &c, const char *name, bool want_code);

/// find_word, or the fatal "undefined: %s" with the name.
word require_word(Compiler &c, const char *name, bool want_code);
