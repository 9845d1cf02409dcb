// The number parser and the format-driven scanner.
//
// A scan directive is "%", an optional width (decimal digits), an optional
// ":" and delimiter character, and the conversion character. The scan walks
// the format and the text together and stops at the first mismatch, at the
// end of either, or at a directive that the format cuts off.
#include "lib/ctype.h"
#include "lib/directive.h"
#include "lib/fmt.h"
#include "lib/str.h"

namespace {

// A count of 0 for parse_number's limit means none: the longest string.
constexpr word NO_LIMIT = 32767;

bool is_blank_or_tab(char ch) { return ch == ' ' || ch == '\t'; }

bool is_scan_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\f'; }

// The next target if it is of the kind wanted and can take a value; null
// otherwise, which ends the scan.
const ScanTarget *next_target(const ScanTargets &targets, std::size_t &next,
                              ScanTarget::Kind kind) {
    if (next >= targets.count) return nullptr;
    const ScanTarget &t = targets.items[next++];
    if (t.kind != kind) return nullptr;
    if (kind == ScanTarget::ST_WORD) return t.value != nullptr ? &t : nullptr;
    return t.buffer != nullptr && t.size > 0 ? &t : nullptr;
}

// The length of the string field that starts at text (rest bytes before the
// terminator, at least 1). A width takes that many characters; otherwise
// the field runs up to the delimiter, or over the whole rest when the
// delimiter is missing or stands first.
word string_field(const char *text, word rest, word width, char delimiter) {
    if (width > 0) return width < rest ? width : rest;
    sword at = sys_find(text, char_code(delimiter), rest);
    return at <= 0 ? rest : word(at);
}

// Stores the field in the buffer target, cut to its size.
void store_field(const ScanTarget &t, const char *field, word length) {
    word keep = t.size - 1 < length ? word(t.size - 1) : length;
    sys_move(t.buffer, field, keep);
    t.buffer[keep] = '\0';
}

struct ScanDirective {
    word width;
    bool has_delimiter;
    char delimiter;
    char conversion;
};

// Reads the parts of a directive after its "%", moving f past them. False
// when the format ends inside it.
bool read_scan_directive(const char *&f, ScanDirective &d) {
    d = ScanDirective{0, false, 0, 0};
    if (!read_width_and_mark(f, d.width, d.has_delimiter, d.delimiter)) return false;
    if (*f == '\0') return false;
    d.conversion = *f++;
    return true;
}

}  // namespace

sword digit_value(word ch, sword base) {
    // A code above 127 is no digit, whatever its low byte. Only the first
    // base characters of the table are searched, never its terminator.
    if ((ch & 0xFF80) != 0) return -1;
    word digits = base < 0 ? 0 : base > 16 ? 16 : word(base);
    return sys_find(digit_chars, to_upper(ch), digits);
}

word parse_number(const char *text, sword base, word *limit) {
    const char *p = text;
    word consumed = 0;
    while (is_blank_or_tab(*p)) {
        ++p;
        ++consumed;
    }
    bool negative = false;
    if (*p == '+' || *p == '-' || *p == '%') {
        negative = *p != '+';
        ++p;
        ++consumed;
    }
    word most = limit != nullptr && *limit != 0 ? *limit : NO_LIMIT;
    word value = 0;
    while (consumed < most) {
        sword digit = digit_value(char_code(*p), base);
        if (digit < 0) break;
        value = to_word(long(value) * base + digit);
        ++p;
        ++consumed;
    }
    if (limit != nullptr) *limit = consumed;
    return negative ? to_word(-long(value)) : value;
}

sword scan_text(const char *text, const char *format, const ScanTargets &targets) {
    if (text == nullptr || format == nullptr) return 0;
    sword n = str_length(text);
    word length = n < 0 ? 0 : word(n);
    word pos = 0;
    sword stored = 0;
    std::size_t next = 0;
    const char *f = format;
    while (*f != '\0' && pos < length) {
        char fc = *f++;
        if (fc != '%') {
            if (text[pos] != fc) break;
            ++pos;
            continue;
        }
        ScanDirective d;
        if (!read_scan_directive(f, d)) break;
        word conversion = to_upper(char_code(d.conversion));
        if (word base = conversion_base(conversion); base != 0) {
            const ScanTarget *t = next_target(targets, next, ScanTarget::ST_WORD);
            if (t == nullptr) break;
            word consumed = d.width;
            *t->value = parse_number(text + pos, sword(base), &consumed);
            pos = word(pos + consumed);
            ++stored;
        } else if (conversion == 'C') {
            const ScanTarget *t = next_target(targets, next, ScanTarget::ST_WORD);
            if (t == nullptr) break;
            *t->value = char_code(text[pos++]);
            ++stored;
        } else if (conversion == 'S') {
            const ScanTarget *t = next_target(targets, next, ScanTarget::ST_BUFFER);
            if (t == nullptr) break;
            // Without ":", the delimiter is the format character after the
            // "s"; the terminator when the "s" ends the format.
            char delimiter = d.has_delimiter ? d.delimiter : *f;
            word field = string_field(text + pos, word(length - pos), d.width, delimiter);
            store_field(*t, text + pos, field);
            pos = word(pos + field);
            ++stored;
        } else if (conversion == 'W') {
            while (pos < length && is_scan_space(text[pos])) ++pos;
        } else if (d.conversion == '[') {
            // The set runs to "]" or to the end of the format.
            const char *set = f;
            while (*f != '\0' && *f != ']') ++f;
            word set_size = word(f - set);
            if (*f == ']') ++f;
            while (pos < length && sys_find(set, char_code(text[pos]), set_size) >= 0) ++pos;
        } else {
            if (text[pos] != d.conversion) break;
            ++pos;
        }
    }
    return stored;
}
