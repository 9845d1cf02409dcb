// The target image's geometry and the layout of a dictionary header.
//
// A header laid at link-field address L for a name of n bytes (1 to 65):
//
//   L          link cell: the previous header's L, 0 for the first
//   L + 2      first length byte: n in bits 0 to 6, the syntax flag in bit 7
//   L + 3      the name, n bytes, without terminator
//   L + 3 + n  second length byte: n, never a flag
//   L + 4 + n  the word's code address
//
// Every reader and writer of a header (the image, the colon compiler, the
// defining words, the map, the tests, the fuzz target and tavdisk's search
// for the image in a system area) goes through the names below, so the
// layout stands here once.
#pragma once

#include <cstddef>

#include "runtime/sys.h"

constexpr word IMAGE_BASE = 0x500;                   // target address of image[0]
constexpr std::size_t IMAGE_SIZE = 16 * 1024;        // bytes of target memory
constexpr word IMAGE_LIMIT = word(IMAGE_BASE + IMAGE_SIZE);   // first address past the image
static_assert(IMAGE_BASE + IMAGE_SIZE <= 0x10000, "the image lies in the 16-bit address space");

constexpr word HEADER_LENGTH_MASK = 0x7F;   // the name's length in a first length byte
constexpr word HEADER_SYNTAX_FLAG = 0x80;   // the syntax flag in a first length byte
constexpr word HEADER_NAME_OFFSET = 3;      // the link cell and the first length byte
constexpr word HEADER_BYTES = HEADER_NAME_OFFSET + 1;   // all of a header but its name

// A header takes at least HEADER_BYTES + 1 bytes (a name of one character),
// so the image holds at most this many, and a walk that passes more goes
// round a loop.
constexpr word HEADERS_MAX = word(IMAGE_SIZE / (HEADER_BYTES + 1));

constexpr word header_link(word header) { return header; }
constexpr word header_length_byte(word header) { return to_word(long(header) + 2); }
constexpr word header_name(word header) { return to_word(long(header) + HEADER_NAME_OFFSET); }
constexpr word header_second_length(word header, word n) {
    return to_word(long(header) + HEADER_NAME_OFFSET + n);
}
constexpr word header_code(word header, word n) { return to_word(long(header) + HEADER_BYTES + n); }

// From a code address x back: the second length byte lies at x - 1, and a
// name of n bytes puts the link field at x - n - 4.
constexpr word code_second_length(word code) { return to_word(long(code) - 1); }
constexpr word code_header(word code, word n) { return to_word(long(code) - n - HEADER_BYTES); }

// A code field is a near call (or, for an alias, a near jump): the opcode and
// a 16-bit displacement. The cell after it is a variable's cell, a
// constant's value or a deferred word's action slot.
constexpr word OP_CALL = 0xE8;   // near call, 16-bit displacement
constexpr word OP_JUMP = 0xE9;   // near jump, 16-bit displacement
constexpr word CODE_FIELD_BYTES = 3;
constexpr word code_field_displacement(word code) { return to_word(long(code) + 1); }
constexpr word code_field_cell(word code) { return to_word(long(code) + CODE_FIELD_BYTES); }
// The target of the call or jump whose displacement cell holds displacement.
constexpr word code_field_target(word code, word displacement) {
    return to_word(long(code) + CODE_FIELD_BYTES + displacement);
}

// A walk over the header chain, newest first: begin at latest and, after
// each header, step to the address in its link field. A step past
// HEADERS_MAX headers fails: a chain that long goes round a loop ("!" and
// "is" can point a link back into it).
struct ChainWalk {
    word header;    // the header to visit, 0 at the end of the chain
    word visited;   // headers visited so far
};

constexpr ChainWalk chain_walk(word latest) { return ChainWalk{latest, 0}; }

/// Counts the header in hand as visited; false when that makes more than
/// HEADERS_MAX, the header then being the one where the loop shows.
inline bool chain_visit(ChainWalk &walk) { return ++walk.visited <= HEADERS_MAX; }

// The layout at work: a code word named dup as the image's first header has
// its name at 0x503 and its code at 0x507; naming its code address gives
// back the header.
static_assert(header_name(IMAGE_BASE) == 0x503 && header_code(IMAGE_BASE, 3) == 0x507);
static_assert(code_header(header_code(0x700, 5), 5) == 0x700 && code_second_length(0x709) == 0x708);
