#include "compiler/colon.h"

#include "compiler/control.h"
#include "lib/fmt.h"
#include "lib/str.h"

namespace {

constexpr char QUOTE = '"';        // ends the text of a string word

// The compile loop's state between two tokens: "escape" makes the next token
// a plain reference (or literal), whatever it is.
enum ColonMode { CM_NORMAL, CM_ESCAPE };

struct StringWord {
    const char *name;
    const char *runtime;
};

// ORDER: tested after "[hex]", as the last compiler words.
constexpr StringWord STRING_WORDS[] = {
    {"abort\"", "(abort\")"},
    {".\"", "(.\")"},
    {"s\"", "(s\")"},
};

constexpr const char *EOF_IN_DEFINITION = "EOF in : definition";

// "(lit)" and a cell holding value, then the next token.
void compile_literal(Compiler &c, word value) {
    compile_runtime(c, "(lit)");
    emit_word(c, value);
    next_token(c, 0);
}

// "[']" and "compile": "(lit)" and the code address of the next name, found
// in the dictionary only, syntax flag or not.
void compile_tick(Compiler &c) {
    read_operand(c, 0, EOF_IN_DEFINITION);
    compile_runtime(c, "(lit)");
    emit_word(c, require_word(c, c.token, true));
    next_token(c, 0);
}

// "[char]": a cell of the next token's first two bytes, the low one first;
// for a one-character token the high byte is its terminator.
void compile_char(Compiler &c) {
    compile_runtime(c, "(lit)");
    read_operand(c, 0, EOF_IN_DEFINITION);
    emit_word(c, to_word(std::uint8_t(c.token[0]) | std::uint8_t(c.token[1]) << 8));
    next_token(c, 0);
}

// "[hex]": the next token read as "hex" reads it at the top level.
void compile_hex(Compiler &c) {
    compile_runtime(c, "(lit)");
    emit_word(c, read_hex_operand(c, EOF_IN_DEFINITION));
    next_token(c, 0);
}

// A string word: its run-time word, a count byte and the text, which runs
// from the character after the blank that ended the word to the next double
// quote on the same line. Nothing aligns the cells that follow.
void compile_string(Compiler &c, const char *word_name, const char *runtime) {
    read_operand(c, QUOTE, EOF_IN_DEFINITION);
    if (c.token_after_delimiter) {
        report_warning(c, "%s followed by a double quote: its text runs to the next one", {word_name});
    }
    if (c.token_end != QUOTE) {
        report_warning(c, "text of %s runs to the end of its line without a closing double quote", {word_name});
    }
    compile_runtime(c, runtime);
    emit_byte(c, word(str_length(c.token)));
    emit_string(c, c.token);
    next_token(c, 0);
}

// The compiler words of normal mode, in the order in which they are tested,
// with control.cpp's CONTROL_WORDS; examples/disk/tavc.txt's mc-colon-words
// holds the same words in the same order: a word changed here changes there
// too. Returns false, having done nothing, when token is none of them.
bool run_compiler_word(Compiler &c, ColonMode *mode) {
    if (token_is(c, "\\")) {
        skip_to(c, '\n');
    } else if (token_is(c, "(")) {
        skip_to(c, ')');
    } else if (token_is(c, "escape")) {
        *mode = CM_ESCAPE;
        next_token(c, 0);
    } else if (token_is(c, "[']")) {
        compile_tick(c);
    } else if (token_is(c, "compile")) {
        compile_tick(c);
        compile_runtime(c, ",");
    } else if (ControlHandler handler = find_control_word(c.token)) {
        handler(c);
    } else if (token_is(c, "[char]")) {
        compile_char(c);
    } else if (token_is(c, "[hex]")) {
        compile_hex(c);
    } else {
        for (const StringWord &s : STRING_WORDS) {
            if (token_is(c, s.name)) {
                compile_string(c, s.name, s.runtime);
                return true;
            }
        }
        return false;
    }
    return true;
}

// A token that is no compiler word: a word of the dictionary, else a decimal
// number, so a word named like a number wins over the number.
void compile_reference(Compiler &c, ColonMode mode) {
    word header = find_word(c, c.token, false);
    if (header != 0) {
        word length = fetch_byte(c, header_length_byte(header));
        if (mode == CM_NORMAL && (length & HEADER_SYNTAX_FLAG) != 0) {
            report_error(c, "unknown syntax word: %s", c.token);
        }
        emit_word(c, header_code(header, length & HEADER_LENGTH_MASK));
        next_token(c, 0);
        return;
    }
    word value = 0;
    if (!parse_decimal(c.token, &value)) report_error(c, "undefined: %s", c.token);
    check_decimal_token(c);
    compile_literal(c, value);
}

// With -W, at ";": a cell that this definition pushed and no word resolved
// is a structure still open.
void check_closed(Compiler &c) {
    for (word i = c.depth; i > 0; --i) {
        const CellTag &tag = c.ctags[i - 1];
        if (tag.owner == c.definition) {
            report_warning(c, "%s ends with %s still open",
                           {owner_name(c, c.definition), cell_kind_word(tag.kind)});
            return;
        }
    }
}

}  // namespace

void compile_runtime(Compiler &c, const char *name) { emit_word(c, require_word(c, name, true)); }

void colon_definition(Compiler &c) {
    ColonMode mode = CM_NORMAL;
    create_header(c, HK_COLON);   // linked at once: the body can name its own word
    c.definition = c.header_count;
    emit_call(c, require_word(c, "(:)", true));
    for (;;) {
        c.list_line = c.line_number;
        // At the end of the input token still holds the last token read, which
        // may be a ";" that was already compiled (after "escape", say).
        if (mode == CM_NORMAL && !c.end_of_input && token_is(c, ";")) break;
        if (c.end_of_input) report_error(c, EOF_IN_DEFINITION);
        if (mode == CM_NORMAL && run_compiler_word(c, &mode)) continue;
        compile_reference(c, mode);
        mode = CM_NORMAL;
    }
    compile_runtime(c, "exit");
    if (c.options.warnings) check_closed(c);
    c.definition = 0;
    next_token(c, 0);
}
