#include "lib/ctype.h"

namespace {

constexpr std::uint8_t CC_NONE = 0;   // punctuation

struct ClassRange {
    std::uint8_t first, last;   // codes, both included
    std::uint8_t classes;
};

// ORDER: the ranges cover the codes 0 to 127 in rising order, each code
// once (checked below).
constexpr ClassRange CLASS_RANGES[] = {
    {0, 8, CC_CONTROL},
    {'\t', '\r', CC_CONTROL | CC_SPACE},   // tab, line feed, vertical tab, form feed, CR
    {14, 31, CC_CONTROL},
    {' ', ' ', CC_SPACE},
    {'!', '/', CC_NONE},
    {'0', '9', CC_DIGIT | CC_HEX},
    {':', '@', CC_NONE},
    {'A', 'F', CC_LETTER | CC_UPPER | CC_HEX},
    {'G', 'Z', CC_LETTER | CC_UPPER},
    {'[', '`', CC_NONE},
    {'a', 'f', CC_LETTER | CC_HEX},
    {'g', 'z', CC_LETTER},
    {'{', '~', CC_NONE},
    {127, 127, CC_CONTROL},   // delete
};

constexpr bool ranges_cover_every_code() {
    std::size_t next = 0;
    for (const ClassRange &r : CLASS_RANGES) {
        if (r.first != next || r.last < r.first) return false;
        next = std::size_t(r.last) + 1;
    }
    return next == CHAR_CLASS_CODES;
}
static_assert(ranges_cover_every_code(), "CLASS_RANGES must cover 0 to 127 in order");

constexpr std::array<std::uint8_t, CHAR_CLASS_CODES> class_table() {
    std::array<std::uint8_t, CHAR_CLASS_CODES> table{};
    for (const ClassRange &r : CLASS_RANGES) {
        for (std::size_t ch = r.first; ch <= r.last; ++ch) table[ch] = r.classes;
    }
    return table;
}

}  // namespace

constexpr std::array<std::uint8_t, CHAR_CLASS_CODES> char_class = class_table();

namespace {

// A code outside 0 to 127 has no class.
std::uint8_t classes(word ch) { return (ch & 0xFF80) != 0 ? 0 : char_class[ch]; }

}  // namespace

void ctype_init() {}

word is_digit(word ch) { return (classes(ch) & CC_DIGIT) ? SYS_TRUE : SYS_FALSE; }

word is_lower(word ch) {
    return (classes(ch) & (CC_LETTER | CC_UPPER)) == CC_LETTER ? SYS_TRUE : SYS_FALSE;
}

word to_upper(word ch) { return is_lower(ch) ? word(ch - 32) : ch; }

word to_lower(word ch) { return (classes(ch) & CC_UPPER) ? word(ch + 32) : ch; }
