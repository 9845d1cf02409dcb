// Code words: a header, then machine-code bytes written in hex, up to "next;".
#include "compiler/code.h"

#include "lib/ctype.h"
#include "lib/fmt.h"
#include "lib/str.h"

namespace {

void emit_next(Compiler &c) {
    for (std::uint8_t b : NEXT_SEQUENCE) emit_byte(c, b);
}

}  // namespace

sword parse_hex_byte(const char *text) {
    sword high = digit_value(char_code(text[0]), 16);
    if (high < 0) return -1;
    if (text[1] == '\0') return high;
    sword low = digit_value(char_code(text[1]), 16);
    if (low < 0 || text[2] != '\0') return -1;
    return sword(high * 16 + low);
}

void code_word(Compiler &c) {
    create_header(c, HK_CODE);
    for (;;) {
        c.list_line = c.line_number;
        // At the end of the input token keeps the last token, which would
        // be tested again for ever.
        if (c.end_of_input) report_error(c, "EOF in :H definition");
        if (token_is(c, "next;")) {
            emit_next(c);
            next_token(c, 0);
            return;
        }
        sword byte = parse_hex_byte(c.token);
        if (byte >= 0) {
            emit_byte(c, word(byte));
            next_token(c, 0);
        } else if (token_is(c, "next,")) {
            emit_next(c);
            next_token(c, 0);
        } else if (token_is(c, "\\")) {
            skip_to(c, '\n');
        } else {
            report_error(c, "syntax error in :H at %s", c.token);
        }
    }
}
