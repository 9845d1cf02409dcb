// Number text and the format language.
//
// A format is copied to the output with each directive replaced by its
// expansion. A directive is "%", then optional parts in this order: a width
// (decimal digits), a fill (":" and one character), "u" for unsigned, one of
// "l" or "r" for the justification, and the conversion character. The format
// is read once from left to right; the ordinary text between directives goes
// out as one move, each directive as one conversion, at most one fill and
// one move.
#include "lib/fmt.h"

#include "lib/ctype.h"
#include "lib/directive.h"
#include "lib/fmt_out.h"
#include "lib/str.h"

const char digit_chars[17] = "0123456789ABCDEF";

namespace {

constexpr word WIDTH_MODULUS = 256;

// The length of s, or 0 for no string or one without a terminator in reach.
std::size_t text_length(const char *s) {
    if (s == nullptr) return 0;
    sword n = str_length(s);
    return n < 0 ? 0 : std::size_t(n);
}

// Hands the output n bytes, from source or (when source is null) n copies
// of fill. The buffer is never overrun: a full buffer is spilled, or the
// rest is only counted.
void out_put(FormatOut &out, const char *source, char fill, std::size_t n) {
    out.total += n;
    while (n > 0) {
        if (out.held == out.room) {
            if (out.spill == nullptr) return;
            out.spill(out);
            if (out.held == out.room) return;   // the spill could not empty it: drop the rest
        }
        std::size_t k = out.room - out.held;
        if (k > n) k = n;
        if (source != nullptr) {
            sys_move(out.buffer + out.held, source, word(k));
            source += k;
        } else {
            sys_fill(out.buffer + out.held, char_code(fill), word(k));
        }
        out.held += k;
        n -= k;
    }
}

void out_text(FormatOut &out, const char *text, std::size_t n) {
    if (n > 0) out_put(out, text, 0, n);
}

void out_fill(FormatOut &out, char fill, std::size_t n) {
    if (n > 0) out_put(out, nullptr, fill, n);
}

struct Directive {
    word width;        // as read, 16 bits
    char fill;
    bool is_unsigned;
    char justify;      // 'l', 'r' or 0 for the conversion's own
    char conversion;
};

// Reads the parts of a directive after its "%", moving p past them. False
// when the format ends inside the directive: the output ends there.
bool read_directive(const char *&p, Directive &d) {
    d = Directive{0, ' ', false, 0, 0};
    bool has_fill = false;
    if (!read_width_and_mark(p, d.width, has_fill, d.fill)) return false;
    if (*p == 'u' || *p == 'U') {
        d.is_unsigned = true;
        ++p;
    }
    if (*p == 'l' || *p == 'L' || *p == 'r' || *p == 'R') {
        d.justify = char(to_lower(char_code(*p)));
        ++p;
    }
    if (*p == '\0') return false;
    d.conversion = *p++;
    return true;
}

// The next argument, or null when the arguments have run out.
const FormatArg *next_arg(const FormatArgs &args, std::size_t &next) {
    return next < args.count ? &args.items[next++] : nullptr;
}

// The text of a directive that took an argument. One of the wrong kind
// gives the empty text; a string argument is the only address ever read.
const char *directive_text(const Directive &d, word conversion, const FormatArg *arg,
                           char (&number)[NUMBER_TEXT_SIZE]) {
    number[0] = '\0';
    if (conversion == 'S') {
        return arg->kind == FormatArg::FA_STRING && arg->string != nullptr ? arg->string : number;
    }
    if (arg->kind != FormatArg::FA_NUMBER) return number;
    if (conversion == 'C') {
        number[0] = char(arg->number & 0xFF);   // a code of 0 leaves the text empty
        number[1] = '\0';
        return number;
    }
    auto base = sword(conversion_base(conversion));
    return number_to_text(number, arg->number, d.is_unsigned ? base : sword(-base));
}

void expand_directive(FormatOut &out, const Directive &d, const FormatArgs &args,
                      std::size_t &next) {
    word conversion = to_upper(char_code(d.conversion));
    if (conversion_base(conversion) == 0 && conversion != 'S' && conversion != 'C') {
        out_text(out, &d.conversion, 1);   // itself, as written, no argument, no fill
        return;
    }
    const FormatArg *arg = next_arg(args, next);
    if (arg == nullptr) return;   // took no argument: no text and no fill
    char number[NUMBER_TEXT_SIZE];
    const char *text = directive_text(d, conversion, arg, number);
    std::size_t length = text_length(text);

    // The width is a signed 16-bit number; one above 0 counts modulo 256.
    sword width = to_signed(d.width);
    std::size_t field = width > 0 ? std::size_t(width % WIDTH_MODULUS) : 0;
    if (length >= field) {
        out_text(out, text, length);
        return;
    }
    bool left = d.justify != 0 ? d.justify == 'l' : conversion == 'S';
    if (left) {
        out_text(out, text, length);
        out_fill(out, d.fill, field - length);
    } else {
        out_fill(out, d.fill, field - length);   // before any sign: 00-42
        out_text(out, text, length);
    }
}

}  // namespace

bool read_width_and_mark(const char *&p, word &width, bool &has_mark, char &mark) {
    width = 0;
    while (is_digit(char_code(*p))) {
        width = to_word(long(width) * 10 + (*p - '0'));
        ++p;
    }
    if (*p == ':') {
        ++p;
        if (*p == '\0') return false;
        has_mark = true;
        mark = *p++;
    }
    return true;
}

word conversion_base(word conversion) {
    switch (to_upper(conversion)) {
        case 'B': return 2;
        case 'D': return 10;
        case 'X': return 16;
        default: return 0;
    }
}

char *number_to_text(char *buffer, word value, sword base) {
    word radix = word(base < 0 ? -long(base) : long(base));
    char *p = buffer;
    if (radix < 2 || radix > 16) {
        *p = '\0';
        return buffer;
    }
    if (base < 0 && to_signed(value) < 0) {
        *p++ = '-';
        value = to_word(-long(to_signed(value)));
    }
    char digits[16];   // lowest first
    int count = 0;
    do {
        digits[count++] = digit_chars[value % radix];
        value = word(value / radix);
    } while (value != 0);
    while (count > 0) *p++ = digits[--count];
    *p = '\0';
    return buffer;
}

FormatOut format_out(char *buffer, std::size_t room) {
    return FormatOut{buffer, buffer == nullptr ? 0 : room, 0, 0, nullptr, -1, 0, false};
}

void format_expand(FormatOut &out, const char *format, const FormatArgs &args) {
    if (format == nullptr) return;
    const char *p = format;
    const char *end = format + text_length(format);
    std::size_t next = 0;
    while (p < end) {
        sword at = sys_find(p, '%', word(end - p));
        std::size_t run = at < 0 ? std::size_t(end - p) : std::size_t(at);
        out_text(out, p, run);
        p += run;
        if (p == end) break;
        ++p;   // the "%"
        Directive d;
        if (!read_directive(p, d)) break;
        expand_directive(out, d, args, next);
    }
}

char *format_text(char *out, std::size_t out_size, const char *format, const FormatArgs &args) {
    if (out == nullptr || out_size == 0) return out;
    FormatOut o = format_out(out, out_size - 1);
    format_expand(o, format, args);
    out[o.held] = '\0';
    return out;
}

std::size_t format_length(const char *format, const FormatArgs &args) {
    FormatOut o = format_out(nullptr, 0);
    format_expand(o, format, args);
    return o.total;
}
