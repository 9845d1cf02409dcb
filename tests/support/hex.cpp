/*
 * Turns bytes into hex text and back, so that a test can write an expected image by hand and see
 * where the actual one departs from it. The comparison finds the first difference and prints both
 * strings around it through the same dump.
 */
#include "tests/support/hex.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

std::string bytes_of_hex(const std::string &hex) {
    std::string bytes;
    int high = -1;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        char ch = hex[i];
        if (ch == '\\') {   // a comment runs to the end of the line
            while (i < hex.size() && hex[i] != '\n') ++i;
            // Leaves i on the line feed, which the loop's own step then passes.
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(ch))) continue;
        int digit = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : (std::tolower(ch) - 'a' + 10);
        // "AD" keeps 10 in high, then gives 10 * 16 + 13 = 173. Ignored characters may stand
        // between the two digits.
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    return bytes;
}

std::string hex_dump(const std::string &bytes) {
    std::string text;
    char piece[32];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) {
            if (i) text += '\n';
            std::snprintf(piece, sizeof piece, "%06zx:", i);
            text += piece;
        }
        // The cast keeps a negative char from being widened with its sign: 0xFF prints as ff, not
        // ffffffff.
        std::snprintf(piece, sizeof piece, " %02x", static_cast<unsigned char>(bytes[i]));
        text += piece;
    }
    return text;
}

std::string cell_bytes(std::uint16_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

::testing::AssertionResult same_bytes(const std::string &expected, const std::string &actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    // Starts one full dump line before the difference where there is one: at 40 gives 16, so the
    // 48 bytes shown are 16 to 63.
    std::size_t from = at < 16 ? 0 : (at - 16) / 16 * 16;
    auto window = [&](const std::string &s) {
        return s.size() > from ? hex_dump(s.substr(from, 48)) : std::string("(ends before)");
    };
    return ::testing::AssertionFailure()
           << "bytes differ at offset " << at << " (0x" << std::hex << at << std::dec
           << "); expected " << expected.size() << " bytes, got " << actual.size()
           << "\nexpected from offset " << from << ":\n" << window(expected)
           << "\nactual from offset " << from << ":\n" << window(actual);
}
