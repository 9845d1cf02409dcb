// The source reader, the one fatal reporter and the compile stack.
#include "compiler/compiler.h"
#include "lib/ctype.h"
#include "lib/fmt.h"

namespace {

constexpr sword LINE_FEED = 0x0A;
constexpr sword CARRIAGE_RETURN = 0x0D;
constexpr char BLANK = ' ';
constexpr word HEX_BASE = 16;

// A character that ends a token or is skipped before one.
bool is_separator(sword ch, sword delimiter) {
    return ch == delimiter || ch == LINE_FEED || ch == CARRIAGE_RETURN;
}

}  // namespace

sword read_char(Compiler &c) {
    if (c.pushback != 0) {
        sword ch = to_signed(c.pushback);
        c.pushback = 0;
        return ch;
    }
    sword ch = stream_get(c.input);
    if (ch > 0 && !listing_on(c)) [[likely]] return ch;
    // A failed read would otherwise end the source early and compile a cut
    // program as if it were whole.
    if (ch < 0 && stream_read_failed(c.input)) report_error(c, "cannot read standard input");
    // A NUL would end a token's text early, or be a token of its own that
    // reads as the number 0: refused wherever it stands, comments included.
    if (ch == 0) report_error(c, "NUL byte in the source");
    if (ch > 0) list_source(c, std::uint8_t(ch));
    return ch;
}

const char *next_token(Compiler &c, char delimiter) {
    sword delim = sword(std::uint8_t(delimiter == 0 ? BLANK : delimiter));
    sword ch = read_char(c);
    c.token_after_delimiter = false;
    while (is_separator(ch, delim)) {
        if (ch == LINE_FEED) ++c.line_number;
        if (ch == delim) c.token_after_delimiter = true;
        ch = read_char(c);
    }
    if (ch < 0) {   // only the end of the input gives -1
        c.end_of_input = true;
        return nullptr;
    }
    std::size_t length = 0;
    while (ch >= 0 && !is_separator(ch, delim)) {
        if (length == TOKEN_MAX) {
            c.token[TOKEN_MAX - 1] = '\0';   // the message shows the first 64
            report_error(c, "token too long: %s", c.token);
        }
        c.token[length++] = char(ch);
        ch = read_char(c);
    }
    // The line feed is counted when the next token is read, so an error
    // about this token names the line that it stands on.
    if (ch == LINE_FEED) c.pushback = word(LINE_FEED);
    c.token_end = ch;
    c.token[length] = '\0';
    return c.token;
}

void skip_to(Compiler &c, char delimiter) {
    sword delim = sword(std::uint8_t(delimiter));
    sword ch = read_char(c);
    while (ch != delim) {
        if (ch < 0) report_error(c, "EOF in comment");
        if (ch == LINE_FEED) ++c.line_number;
        ch = read_char(c);
    }
    if (delim == LINE_FEED) ++c.line_number;
    next_token(c, 0);
}

void read_operand(Compiler &c, char delimiter, const char *message) {
    if (next_token(c, delimiter) == nullptr) report_error(c, message, c.token);
}

bool parse_decimal(const char *text, word *value) {
    word v = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        word ch = std::uint8_t(*p);
        if (!is_digit(ch)) return false;
        v = to_word(long(v) * 10 + (ch - '0'));
    }
    *value = v;
    return true;
}

char *line_text(char *buffer, std::uint32_t line) {
    char digits[LINE_TEXT_SIZE];
    std::size_t n = 0;
    do {
        digits[n++] = char('0' + line % 10);
        line /= 10;
    } while (line != 0);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
    buffer[n] = '\0';
    return buffer;
}

void check_decimal_token(Compiler &c) {
    if (!c.options.warnings) return;
    std::uint32_t value = 0;
    for (const char *p = c.token; *p != '\0'; ++p) {
        value = value * 10 + std::uint32_t(*p - '0');
        if (value > 0xFFFF) {
            report_warning(c, "number %s beyond 65535, taken modulo 65536", {c.token});
            return;
        }
    }
}

word read_hex_operand(Compiler &c, const char *message) {
    read_operand(c, 0, message);
    if (c.options.warnings) {
        // The scan takes a sign and digits as far as they go and ignores the
        // rest, so "zz" is 0 and "%10" is -10.
        const char *digits = c.token[0] == '-' ? c.token + 1 : c.token;
        bool only_digits = *digits != '\0';
        bool beyond = false;
        std::uint32_t value = 0;
        for (const char *p = digits; *p != '\0'; ++p) {
            sword digit = digit_value(char_code(*p), HEX_BASE);
            if (digit < 0) {
                only_digits = false;
                break;
            }
            value = value * HEX_BASE + std::uint32_t(digit);
            if (value > 0xFFFF) beyond = true;
            value &= 0xFFFF;
        }
        if (!only_digits) {
            report_warning(c, "hex %s is not an optional - and hex digits", {c.token});
        } else if (beyond) {
            report_warning(c, "hex %s beyond FFFF, taken modulo 10000", {c.token});
        }
    }
    word value = 0;   // stays 0 when no digit follows
    scan_text(c.token, "%X", {&value});
    return value;
}

namespace {

// The start of every diagnostic: "tavcmp: ", the line, ": ".
void print_diagnostic_start(const Compiler &c) {
    char line[LINE_TEXT_SIZE];
    print_formatted(2, "tavcmp: %s: ", {line_text(line, c.line_number)});
}

}  // namespace

void report_error(Compiler &c, const char *format, FormatArg arg) { report_error(c, format, FormatArgs{arg}); }

void report_error(Compiler &c, const char *format, const FormatArgs &args) {
    char line_end[3];
    // The map's and the listing's temporaries, when written, never outlive
    // a failed run.
    temp_discard_all();
    print_diagnostic_start(c);
    print_formatted(2, format, args);
    print_formatted(2, "%s", {sys_newline(line_end)});
    sys_exit(1);
}

void report_warning(Compiler &c, const char *format, const FormatArgs &args) {
    if (!c.options.warnings) return;
    char line_end[3];
    print_diagnostic_start(c);
    print_formatted(2, "warning: ");
    print_formatted(2, format, args);
    print_formatted(2, "%s", {sys_newline(line_end)});
}

void cpush(Compiler &c, word value, CellKind kind) {
    if (c.depth >= CSTACK_CELLS) report_error(c, "stack overflow");
    c.ctags[c.depth] = CellTag{kind, c.definition};
    c.cstack[c.depth++] = value;
}

CellTag ctop_tag(const Compiler &c) { return c.ctags[c.depth - 1]; }

word cpop(Compiler &c) {
    if (c.depth < 1) report_error(c, "stack underflow");
    return c.cstack[--c.depth];
}

void cswap(Compiler &c) {
    if (c.depth < 2) report_error(c, "stack underflow");
    word top = c.cstack[c.depth - 1];
    c.cstack[c.depth - 1] = c.cstack[c.depth - 2];
    c.cstack[c.depth - 2] = top;
    CellTag top_tag = c.ctags[c.depth - 1];
    c.ctags[c.depth - 1] = c.ctags[c.depth - 2];
    c.ctags[c.depth - 2] = top_tag;
}
