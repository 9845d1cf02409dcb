// Byte strings written as hex, for expected images, and comparisons that
// name the first differing offset.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

/// Bytes from hex text: pairs of hex digits, blanks, line ends and
/// "\ comment" to the end of a line are ignored. "AD FF E0" is 3 bytes.
std::string bytes_of_hex(const std::string &hex);

/// Hex text of bytes, 16 to a line, each line prefixed with its offset.
std::string hex_dump(const std::string &bytes);

/// A cell (two bytes, low first) as a 2-byte string, to build images.
std::string cell_bytes(std::uint16_t value);

/// Success when the strings are equal; otherwise a failure that names the
/// first differing offset, both lengths, and hex around the difference.
::testing::AssertionResult same_bytes(const std::string &expected, const std::string &actual);
