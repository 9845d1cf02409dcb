/*
 * Parses a map or a listing into data that a test can compare, and stops with a message at the
 * first line whose form is wrong. Both readers split the text into lines, then walk each line with
 * small helpers that share one position. A helper that succeeds leaves the position just after
 * what it read, so the order of calls in a condition is the order of the fields. Whatever was
 * stored before an error stays in the caller's vector.
 */
#include "tests/support/listing_reader.h"

#include <cstddef>

#include "compiler/layout.h"
#include "compiler/listing.h"

namespace {

// The lines of text, each without its LF; the text must end with one.
bool split_lines(const std::string &text, std::vector<std::string> &lines) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Text after the last line feed is an unfinished line and fails; empty text passes with no
        // lines.
        if (end == std::string::npos) return false;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

int hex_value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;   // lower case is not the format
}

// Reads digits upper-case hex digits at pos.
bool read_hex(const std::string &s, std::size_t &pos, int digits, unsigned &value) {
    value = 0;
    for (int i = 0; i < digits; ++i, ++pos) {
        if (pos >= s.size() || hex_value(s[pos]) < 0) return false;
        value = value * 16 + unsigned(hex_value(s[pos]));
    }
    return true;
}

// Reads a decimal number without padding (a lone 0 allowed) at pos.
bool read_decimal(const std::string &s, std::size_t &pos, unsigned long &value) {
    std::size_t start = pos;
    value = 0;
    // Takes at most 10 digits. An eleventh stays at pos, where both callers expect a blank, so the
    // line is refused.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 10) {
        value = value * 10 + unsigned(s[pos++] - '0');
    }
    if (pos == start) return false;
    // Refuses padding: 0 passes, 07 does not.
    return !(s[start] == '0' && pos - start > 1);
}

bool read_char(const std::string &s, std::size_t &pos, char ch) {
    if (pos >= s.size() || s[pos] != ch) return false;
    ++pos;
    return true;
}

// Reads the text up to the next blank.
std::string read_field(const std::string &s, std::size_t &pos) {
    std::size_t end = s.find(' ', pos);
    if (end == std::string::npos) end = s.size();
    std::string field = s.substr(pos, end - pos);
    pos = end;
    return field;
}

}  // namespace

std::string read_map(const std::string &text, std::vector<MapLine> &lines) {
    std::vector<std::string> all;
    if (!split_lines(text, all)) return "the map does not end with a line feed";
    if (all.empty() || all[0].rfind("# ", 0) != 0) return "the map does not begin with its comment line";
    for (std::size_t i = 1; i < all.size(); ++i) {
        const std::string &s = all[i];
        if (!s.empty() && s[0] == '#') continue;
        MapLine line;
        std::size_t pos = 0;
        unsigned long bytes = 0;
        bool ok = read_hex(s, pos, 4, line.header) && read_char(s, pos, ' ') &&
                  read_hex(s, pos, 4, line.code) && read_char(s, pos, ' ');
        if (ok) {
            line.kind = read_field(s, pos);
            ok = read_char(s, pos, ' ');
        }
        if (ok) {
            line.flags = read_field(s, pos);
            ok = read_char(s, pos, ' ') && read_decimal(s, pos, bytes) && read_char(s, pos, ' ');
        }
        line.bytes = unsigned(bytes);
        // The name is the rest of the line, so it may hold blanks.
        if (ok) line.name = s.substr(pos);
        ok = ok && !line.name.empty() &&
             (line.flags == MAP_FLAG_SYNTAX || line.flags == MAP_FLAG_NONE);
        if (!ok) return "malformed map line: " + s;
        lines.push_back(line);
    }
    return "";
}

std::string replay_listing(const std::string &text, std::vector<std::uint8_t> &image) {
    std::vector<std::string> rows;
    if (!split_lines(text, rows)) return "the listing does not end with a line feed";
    unsigned long last_line = 0;
    for (const std::string &s : rows) {
        std::size_t pos = 0;
        unsigned long line = 0;
        unsigned address = 0;
        if (!read_decimal(s, pos, line) || !read_char(s, pos, ' ') || !read_hex(s, pos, 4, address)) {
            return "malformed row: " + s;
        }
        std::vector<std::uint8_t> bytes;
        unsigned byte = 0;
        // Each byte is a blank and two digits; the loop ends at the row's end or where the text
        // mark begins.
        while (pos < s.size() && s.compare(pos, 3, LISTING_TEXT_MARK) != 0) {
            if (!read_char(s, pos, ' ') || !read_hex(s, pos, 2, byte)) return "malformed row: " + s;
            bytes.push_back(std::uint8_t(byte));
        }
        // The line's text stands on its first row only.
        bool has_text = pos < s.size();
        // A new line number must bring text and a repeated one must not. As last_line starts at 0,
        // a first row numbered 1 needs its text.
        if (has_text != (line != last_line)) return "line text misplaced: " + s;
        if (line < last_line) return "rows out of line order: " + s;
        last_line = line;
        if (bytes.empty() || bytes.size() > 8) return "a row of no or more than 8 bytes: " + s;
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            unsigned a = address + unsigned(k);
            // Checked for each byte, since a row can begin inside the image and run past its end.
            if (a < IMAGE_BASE || a >= IMAGE_LIMIT) return "a row outside the image: " + s;
            // A later row overwrites an earlier one at the same address. The caller must have
            // sized image to the whole range beforehand, as nothing here makes it grow.
            image[a - IMAGE_BASE] = bytes[k];
        }
    }
    return "";
}
