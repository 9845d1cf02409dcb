// The compiler's program-wide state, the source reader, the diagnostics,
// the compile stack, and the target image with its dictionary.
//
// One Compiler record is one compilation. Every operation takes it first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compiler/layout.h"
#include "lib/fmt.h"
#include "lib/init.h"
#include "lib/str.h"
#include "lib/stream.h"
#include "runtime/sys.h"
#include "runtime/tempfile.h"

constexpr std::size_t TOKEN_MAX = 65;          // characters of a token
constexpr std::size_t TOKEN_SIZE = TOKEN_MAX + 1;
constexpr std::size_t CSTACK_CELLS = 32;
constexpr std::size_t COMPILER_BUFFER_SIZE = 1024;   // the output stream's buffer
// The source comes in through the largest buffer a stream takes: reading is
// not seen from outside, and fewer reads start the compilation sooner.
constexpr std::size_t COMPILER_INPUT_SIZE = STREAM_LARGE_BUFFER;
// Slots of the name index: a power of two, so that a slot is a hash's low
// bits, and more than twice as many as the headers that the image can hold,
// so that probes stay short and a free slot is always found.
constexpr std::size_t INDEX_SLOTS = 8192;
static_assert((INDEX_SLOTS & (INDEX_SLOTS - 1)) == 0, "index slots: a power of two");
static_assert(INDEX_SLOTS > 2 * std::size_t(HEADERS_MAX), "index slots: more than twice the headers");

// What pushed a cell of the compile stack, for the warnings of -W.
// ORDER: CELL_KIND_WORDS in control.cpp names them in this order.
enum CellKind : std::uint8_t {
    CK_VALUE,    // a value of the top level: a number, an address
    CK_IF,       // "if": a placeholder
    CK_ELSE,     // "else": a placeholder
    CK_BEGIN,    // "begin": a loop start
    CK_WHILE,    // "while": a placeholder
    CK_FOR,      // "for": a loop start
    CK_DO,       // "do": a loop start
    CK_CASE,     // "case": the case sentinel
    CK_ARM,      // "=>": a placeholder
    CK_EXIT,     // ";;": a placeholder
};

// A compile-stack cell's tag: its kind and the colon definition that was
// being compiled when it was pushed (a header record's number + 1, 0 at the
// top level).
struct CellTag {
    CellKind kind;
    word owner;
};

// The word that laid a header, for the map.
// ORDER: KIND_WORDS in listing.cpp names them in this order.
enum HeaderKind : std::uint8_t { HK_CODE, HK_COLON, HK_VAR, HK_CONST, HK_ALIAS, HK_DEFER };

// One header as it was laid: its address, the word that laid it and where
// its name (as laid, with a terminator) stands in header_names.
struct HeaderRecord {
    word header;
    HeaderKind kind;
    std::uint8_t length;
    word name;   // index into header_names
};

// One listing row: 1 to LISTING_ROW_BYTES bytes laid or stored from
// address, for a source line.
constexpr std::size_t LISTING_ROW_BYTES = 8;
struct ListingRow {
    std::uint32_t line;
    word address;
    std::uint8_t count;
    bool store;   // a store: a row of its own, which later bytes do not join
    std::uint8_t bytes[LISTING_ROW_BYTES];
};

// A block of host memory that grows with what is appended to it.
struct Growing {
    std::uint8_t *data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
};

// The command-line options.
struct Options {
    bool warnings = false;                // -W
    const char *map_name = nullptr;       // -m MAP
    const char *listing_name = nullptr;   // -l LISTING
};

// The NEXT sequence: lodsw; jmp ax.
constexpr std::uint8_t NEXT_SEQUENCE[3] = {0xAD, 0xFF, 0xE0};

struct Compiler {
    // Source reader (reader.cpp).
    Stream input;                  // handle 0, SF_READ only
    std::uint8_t input_buffer[COMPILER_INPUT_SIZE];
    char token[TOKEN_SIZE];        // the current token, 1 to 65 characters
    std::uint32_t line_number;     // the source line being read, from 1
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

    Options options;
    // Where the map and the listing are written: their names with the
    // links at the end followed, found when the command line is read.
    TempTarget map_target;
    TempTarget listing_target;
    // Their temporaries, written whole, until they are renamed into place
    // after the image went out; -1: none.
    int map_slot = -1;
    int listing_slot = -1;

    // What the reader saw around the last token (reader.cpp).
    sword token_end = -1;           // the character that ended it, -1 at the end
    bool token_after_delimiter = false;   // a delimiter was skipped before it

    // Tags of the compile stack's cells, in step with cstack (reader.cpp).
    CellTag ctags[CSTACK_CELLS];
    word definition = 0;            // the colon definition being compiled (owner), or 0

    // The headers in the order laid (image.cpp), for the map and the
    // warnings. Each takes at least HEADER_BYTES + 1 bytes of the image and
    // its name n + 1 bytes here, so neither table can fill.
    HeaderRecord headers[HEADERS_MAX];
    word header_count = 0;
    char header_names[IMAGE_SIZE];
    word header_names_used = 0;

    // The listing (listing.cpp): the source as read and the rows, kept
    // only with -l. Memory of earlier runs is used again.
    std::uint32_t list_line = 1;    // the line that bytes laid now take
    Growing source;                 // every byte read
    Growing rows;                   // ListingRow records
    Growing map_out;                // the map's text, when it is written
    Growing listing_out;            // the listing's text, likewise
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

/// The library modules that tavcmp links, whose init steps its start-up runs.
constexpr word TAVCMP_LIB_MODULES = LIB_CTYPE | LIB_STR | LIB_STREAM | LIB_PRINT;

/// The whole program: starts the kernel with the library modules' init
/// steps and runs tavcmp_main. Returns the exit status.
int tavcmp_run(int argc, char **argv, char **envp);

// ---- Source reader and diagnostics (reader.cpp) --------------------------

/// The next source byte 1 to 255 (the pushback first), or -1 at the end.
/// A failed read of the input is "cannot read standard input", not an end;
/// a NUL byte is "NUL byte in the source", at the line it stands on.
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

/// True when c.token is the text.
inline bool token_is(const Compiler &c, const char *text) { return same_text(c.token, text); }

/// True when text is made of decimal digits only (the empty text included);
/// the value, modulo 65536, is stored at *value. False stores nothing.
bool parse_decimal(const char *text, word *value);

/// Writes "tavcmp: ", the line number, ": ", the message and CR LF on
/// handle 2 and ends the program with status 1. Nothing is flushed.
[[noreturn]] void report_error(Compiler &c, const char *format, FormatArg arg = 0);
/// report_error with a message of several arguments.
[[noreturn]] void report_error(Compiler &c, const char *format, const FormatArgs &args);

/// Room for the decimal text of any line number and its terminator.
constexpr std::size_t LINE_TEXT_SIZE = 11;

/// The decimal text of a line number, without padding, in buffer.
char *line_text(char *buffer, std::uint32_t line);

/// With -W, warns of a decimal number token in c.token beyond 65535.
void check_decimal_token(Compiler &c);

/// Reads the token that the word in c.token takes as its operand, with the
/// delimiter of next_token. At the end of the input there is none: the
/// fatal message, with the word as its argument.
void read_operand(Compiler &c, char delimiter, const char *message);

/// Reads the operand of "hex" or "[hex]" (read_operand with the blank and
/// message) and returns its value as the "%X" scan gives it: an optional
/// sign and hex digits as far as they go, 0 with none, modulo 65536. With
/// -W an operand that is not an optional "-" and hex digits, or whose value
/// passes FFFF, is a warning.
word read_hex_operand(Compiler &c, const char *message);

/// With -W: writes "tavcmp: ", the line number, ": warning: ", the message
/// and CR LF on handle 2 and goes on. Without -W: nothing.
void report_warning(Compiler &c, const char *format, const FormatArgs &args = {});

/// Compile stack. "stack overflow" on the 33rd cell; "stack underflow" on a
/// pop from an empty stack or a swap with fewer than two cells. A pushed cell
/// is tagged with its kind and c.definition; the tags move with the cells.
void cpush(Compiler &c, word value, CellKind kind = CK_VALUE);
word cpop(Compiler &c);
void cswap(Compiler &c);
/// The tag of the top cell; call only with a cell on the stack.
CellTag ctop_tag(const Compiler &c);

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

/// Lays a header for the next token (link, length, name, length), records it
/// with its kind for the map, and reads the token after the name. The input
/// ending before the name is "EOF: no name after %s" with the defining word.
/// With -W a name that an earlier header has is "NAME defined again".
void create_header(Compiler &c, HeaderKind kind = HK_CODE);

/// The name of header record k (0 for the first laid), as laid.
inline const char *record_name(const Compiler &c, word k) { return &c.header_names[c.headers[k].name]; }

/// The name of the colon definition that a cell tag's owner names (not 0).
inline const char *owner_name(const Compiler &c, word owner) { return record_name(c, word(owner - 1)); }

/// Looks name up, newest first. Returns the header's link-field address
/// (want_code false) or the word's code address (true), or 0. A walk past
/// 16384 / 5 headers goes round a loop: "dictionary chain loops at %uX".
word find_word(Compiler &c, const char *name, bool want_code);

/// find_word, or the fatal "undefined: %s" with the name.
word require_word(Compiler &c, const char *name, bool want_code);

// ---- Map and listing (listing.cpp) ---------------------------------------

/// True when the run keeps a listing (-l).
inline bool listing_on(const Compiler &c) { return c.options.listing_name != nullptr; }

/// Appends n bytes to a growing block; "out of memory" when the host has
/// no more.
void grow_append(Compiler &c, Growing &g, const void *bytes, std::size_t n);

/// Records a byte read from the source, for the listing's line texts.
void list_source(Compiler &c, std::uint8_t byte);

/// Records n bytes laid (store false) or stored at address, at c.list_line.
void list_bytes(Compiler &c, word address, const std::uint8_t *bytes, word n, bool store);

/// The map of the headers laid so far, as text (LF line ends), in out.
void map_text(Compiler &c, Growing &out);

/// The listing of the rows recorded so far, as text (LF line ends), in out.
void listing_text(Compiler &c, Growing &out);

/// The messages of a map or a listing that cannot be written: the name as
/// given and why.
constexpr const char *MAP_WRITE_MESSAGE = "cannot write the map: %s: %s";
constexpr const char *LISTING_WRITE_MESSAGE = "cannot write the listing: %s: %s";

/// Writes the map and the listing that the options ask for, each whole to a
/// temporary beside the file that its name leads to (map_target,
/// listing_target), recorded in map_slot and listing_slot. A file that
/// cannot be written is MAP_WRITE_MESSAGE or LISTING_WRITE_MESSAGE with its
/// name and the host's reason, and no temporary is left.
void write_map_and_listing(Compiler &c);

/// Renames the temporaries of write_map_and_listing into place, with the
/// interrupting signals held; called once the image went out whole. Each
/// replaces only a regular file or nothing (temp_commit): otherwise the
/// file's message gives the reason ("not a regular file"), no temporary is
/// left and what stands there stays; when it is not the rename of the
/// listing that failed, neither is put in place.
void commit_map_and_listing(Compiler &c);
