// The source reader, the one fatal reporter and the compile stack.
#include "compiler/compiler.h"
#include "lib/ctype.h"

namespace {

constexpr sword LINE_FEED = 0x0A;
constexpr sword CARRIAGE_RETURN = 0x0D;
constexpr char BLANK = ' ';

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
    // A failed read would otherwise end the source early and compile a cut
    // program as if it were whole.
    if (ch < 0 && stream_read_failed(c.input)) report_error(c, "cannot read standard input");
    // A NUL would end a token's text early, or be a token of its own that
    // reads as the number 0: refused wherever it stands, comments included.
    if (ch == 0) report_error(c, "NUL byte in the source");
    return ch;
}

const char *next_token(Compiler &c, char delimiter) {
    sword delim = sword(std::uint8_t(delimiter == 0 ? BLANK : delimiter));
    sword ch = read_char(c);
    while (is_separator(ch, delim)) {
        if (ch == LINE_FEED) ++c.line_number;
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

void report_error(Compiler &c, const char *format, FormatArg arg) {
    char line_end[3];
    char line[LINE_TEXT_SIZE];
    print_formatted(2, "tavcmp: %s: ", {line_text(line, c.line_number)});
    print_formatted(2, format, {arg});
    print_formatted(2, "%s", {sys_newline(line_end)});
    sys_exit(1);
}

void cpush(Compiler &c, word value) {
    if (c.depth >= CSTACK_CELLS) report_error(c, "stack overflow");
    c.cstack[c.depth++] = value;
}

word cpop(Compiler &c) {
    if (c.depth < 1) report_error(c, "stack underflow");
    return c.cstack[--c.depth];
}

void cswap(Compiler &c) {
    if (c.depth < 2) report_error(c, "stack underflow");
    word top = c.cstack[c.depth - 1];
    c.cstack[c.depth - 1] = c.cstack[c.depth - 2];
    c.cstack[c.depth - 2] = top;
}
