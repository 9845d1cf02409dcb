// Code words: a header, then machine-code bytes written in hex, up to "next;".
#include "compiler/code.h"

#include "lib/str.h"

namespace {

// The value 0 to 15 of a hexadecimal digit of either case, or -1.
sword hex_digit(char ch) {
    if (ch >= '0' && ch <= '9') return sword(ch - '0');
    if (ch >= 'A' && ch <= 'F') return sword(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f') return sword(ch - 'a' + 10);
    return -1;
}

bool is(const Compiler &c, const char *text) { return same_text(c.token, text); }

void emit_next(Compiler &c) {
    for (std::uint8_t b : NEXT_SEQUENCE) emit_byte(c, b);
}

}  // namespace

sword parse_hex_byte(const char *text) {
    sword high = hex_digit(text[0]);
    if (high < 0) return -1;
    if (text[1] == '\0') return high;
    sword low = hex_digit(text[1]);
    if (low < 0 || text[2] != '\0') return -1;
    return sword(high * 16 + low);
}

void code_word(Compiler &c) {
    create_header(c);
    for (;;) {
        // At the end of the input token keeps the last token, which would
        // be tested again for ever.
        if (c.end_of_input) report_error(c, "EOF in :H definition");
        if (is(c, "next;")) {
            emit_next(c);
            next_token(c, 0);
            return;
        }
        sword byte = parse_hex_byte(c.token);
        if (byte >= 0) {
            emit_byte(c, word(byte));
            next_token(c, 0);
        } else if (is(c, "next,")) {
            emit_next(c);
            next_token(c, 0);
        } else if (is(c, "\\")) {
            skip_to(c, '\n');
        } else {
            report_error(c, "syntax error in :H at %s", c.token);
        }
    }
}
