// Character classes of 7-bit codes, through one constant table.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/sys.h"

// Class bits of char_class. The operations read CC_LETTER, CC_UPPER and
// CC_DIGIT; CC_HEX, CC_SPACE and CC_CONTROL are stored in the table and
// nothing reads them: a digit's value comes from digit_value (fmt.h).
constexpr std::uint8_t CC_LETTER = 0x01;
constexpr std::uint8_t CC_UPPER = 0x02;   // always together with CC_LETTER
constexpr std::uint8_t CC_DIGIT = 0x04;
constexpr std::uint8_t CC_HEX = 0x08;
constexpr std::uint8_t CC_SPACE = 0x10;
constexpr std::uint8_t CC_CONTROL = 0x20;

/// The number of codes that have a class: 0 to 127.
constexpr std::size_t CHAR_CLASS_CODES = 128;

/// One entry of class bits for each code 0 to 127. A constant, laid out at
/// compile time: it is valid before any init step has run.
extern const std::array<std::uint8_t, CHAR_CLASS_CODES> char_class;

/// Init step of the module (does nothing: the table needs no set-up).
void ctype_init();

/// The code of ch, 0 to 255, whatever the signedness of char.
constexpr word char_code(char ch) { return word(std::uint8_t(ch)); }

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
