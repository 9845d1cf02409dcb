// Character classes of 7-bit codes, through one constant table.
#pragma once

#include <cstdint>

#include "runtime/sys.h"

// Class bits of char_class.
constexpr std::uint8_t CC_LETTER = 0x01;
constexpr std::uint8_t CC_UPPER = 0x02;   // always together with CC_LETTER
constexpr std::uint8_t CC_DIGIT = 0x04;
constexpr std::uint8_t CC_HEX = 0x08;
constexpr std::uint8_t CC_SPACE = 0x10;
constexpr std::uint8_t CC_CONTROL = 0x20;

/// One entry of class bits for each code 0 to 127.
extern const std::uint8_t char_class[128];

/// Init step of the module: points its table reference at char_class.
void ctype_init();

// A value outside 0 to 127 (any bit of 0xFF80 set) has no class: the tests
// yield 0 for it and the converters return it unchanged.

/// -1 if ch is a decimal digit, else 0.
word is_digit(word ch);
/// -1 if ch is a lower-case letter, else 0.
word is_lower(word ch);
/// ch - 32 for a lower-case letter, else ch.
word to_upper(word ch);
/// ch + 32 for an upper-case letter, else ch.
word to_lower(word ch);
