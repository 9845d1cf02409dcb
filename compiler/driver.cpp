// The main body of tavcmp and the outer interpreter.
#include "compiler/code.h"
#include "compiler/colon.h"
#include "compiler/compiler.h"
#include "compiler/define.h"
#include "lib/ctype.h"
#include "lib/str.h"

namespace {

Compiler g_compiler;   // about 40 KB with the name index: too big for a frame

void comment_line(Compiler &c) { skip_to(c, '\n'); }

void comment_paren(Compiler &c) { skip_to(c, ')'); }

// A number token: parse_decimal has already accepted it.
void push_number(Compiler &c) {
    word value = 0;
    parse_decimal(c.token, &value);
    cpush(c, value);
    next_token(c, 0);
}

using TopHandler = void (*)(Compiler &c);

struct TopWord {
    const char *name;   // nullptr: a number token
    TopHandler handler;
};

// ORDER: the entries are tested in this order and the first match wins, so
// a number token is a number and these words win over dictionary words of
// the same name.
constexpr TopWord TOP_WORDS[] = {
    {"\\d", comment_line},
    {"\\", comment_line},
    {"(", comment_paren},
    {":h", code_word},
    {nullptr, push_number},
    {"var", do_var},
    {"const", do_const},
    {"allot", do_allot},
    {"'", tick},
    {",", do_comma},
    {"c,", do_c_comma},
    {"!", do_store},
    {":", colon_definition},
    {"alias", do_alias},
    {"syntax", do_syntax},
    {"defer", do_defer},
    {"is", do_is},
    {"hex", do_hex},
    {"here", do_here},
    {"h", do_h},
    {">link", do_to_link},
};

bool matches(const TopWord &w, const char *token) {
    if (w.name == nullptr) {
        word ignored = 0;
        return parse_decimal(token, &ignored);
    }
    return same_text(token, w.name);
}

// The handler for the token: a fixed word, else the naming of a word.
TopHandler top_handler(const char *token) {
    for (const TopWord &w : TOP_WORDS) {
        if (matches(w, token)) return w.handler;
    }
    return name_word;
}

}  // namespace

void compiler_init(Compiler &c) {
    stream_init(c.input, 0, c.input_buffer, sword(COMPILER_INPUT_SIZE), SF_READ);
    stream_init(c.output, 1, c.output_buffer, sword(COMPILER_BUFFER_SIZE), SF_WRITE);
    c.line_number = 1;
    c.latest = 0;
    c.here = IMAGE_BASE;
    c.end_of_input = false;
    c.depth = 0;
    c.pushback = 0;
    c.token[0] = '\0';
    // Bytes above here can be read ("h", naming a word) before they are
    // laid: they read as 0.
    sys_fill(c.image, 0, word(IMAGE_SIZE));
}

void interpret(Compiler &c) {
    next_token(c, 0);
    while (!c.end_of_input) top_handler(c.token)(c);
    sword size = sword(c.here - IMAGE_BASE);
    if (stream_write(c.output, c.image, size) < 0) {
        report_error(c, "cannot write the image to standard output");
    }
}

void tavcmp_main() {
    Compiler &c = g_compiler;
    char line_end[3];
    compiler_init(c);
    interpret(c);
    print_formatted(2, "size = %ud%s", {word(c.here - IMAGE_BASE), sys_newline(line_end)});
    if (stream_flush(c.output) < 0) report_error(c, "cannot write the image to standard output");
}

int tavcmp_run(int argc, char **argv, char **envp) {
    // ORDER: the init steps run in link order: character classes, strings and
    // formatting, streams, the print module (the kernel's own step is none).
    static const SysInitStep steps[] = {ctype_init, str_init, stream_module_init, print_init};
    return sys_start(argc, argv, envp, steps, int(sizeof steps / sizeof steps[0]), tavcmp_main);
}
