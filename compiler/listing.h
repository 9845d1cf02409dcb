// The formats of the map (-m) and the listing (-l): files for people and for
// scripts, with LF line ends. The compiler writes them with these and every
// reader of them (the tests, the fuzz target) takes them from here.
//
// Map: a comment line, then one line per header in the order laid:
//   "# N headers, S bytes, F free"
//   "HEADER CODE KIND FLAGS BYTES NAME"
// HEADER and CODE in four upper-case hex digits, KIND the defining word
// (code, colon, var, const, alias, defer), FLAGS "s" for the syntax flag or
// "-", BYTES in decimal up to the next header (the last: up to here), and
// the name's bytes as laid after the fifth blank.
//
// Listing: rows "LINE ADDRESS BB BB ..." of 1 to 8 bytes, the line in
// decimal, the address in four upper-case hex digits, each byte as a blank
// and two upper-case hex digits; the first row of a line ends with " | "
// and the line's text. Writing each row's bytes at its address, in order,
// into zero bytes gives the image.
#pragma once

#include <cstddef>

constexpr const char *MAP_SUMMARY_FORMAT = "# %ud headers, %ud bytes, %ud free\n";
constexpr const char *MAP_LINE_FORMAT = "%4:0uX %4:0uX %s %s %ud ";   // the name follows
constexpr const char *MAP_FLAG_SYNTAX = "s";
constexpr const char *MAP_FLAG_NONE = "-";
constexpr std::size_t MAP_LINE_SIZE = 64;   // a map line before its name, with room
constexpr const char *LISTING_TEXT_MARK = " | ";
