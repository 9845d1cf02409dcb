// The main body of tavcmp and the outer interpreter.
#include "compiler/code.h"
#include "compiler/colon.h"
#include "compiler/compiler.h"
#include "compiler/define.h"
#include "version.h"

namespace {

Compiler g_compiler;   // some 80 KB with the name index and header records: too big for a frame

// The command line as main received it, for tavcmp_main.
int g_argc = 0;
char **g_argv = nullptr;

// The usage: the synopsis, one line per option, the manual page.
constexpr const char *USAGE[] = {
    "usage: tavcmp [-W] [-m MAP] [-l LISTING] < source > tavimage",
    "  -W          warn of suspect source on the error output",
    "  -m MAP      write a map of the headers to the file MAP",
    "  -l LISTING  write a listing of every byte laid to the file LISTING",
    "  --help      show this help and exit",
    "  --version   show the version and exit",
    "See tavcmp(1) for the source language and the messages.",
};

// The usage on the handle, each line ended by line_end. False when a write
// failed.
bool print_usage(sword handle, const char *line_end) {
    for (const char *line : USAGE) {
        if (print_formatted(handle, "%s%s", {line, line_end}) < 0) return false;
    }
    return true;
}

[[noreturn]] void usage_error() {
    char line_end[3];
    print_usage(2, sys_newline(line_end));
    sys_exit(2);
}

// Takes the file name after an option, which may be given once.
const char *option_file(int argc, char **argv, int *i, const char *already) {
    if (already != nullptr || *i + 1 >= argc) usage_error();
    return argv[++*i];
}

// Reads the command line into options. --help and --version answer on
// standard output (a terminal, so the lines end with LF) and end the run,
// with an error when the answer cannot be written; an unknown word, an
// option given twice or one without its file name is a usage error: the
// usage on the error output, status 2.
Options read_options(Compiler &c, int argc, char **argv) {
    Options options;
    bool warnings_given = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // The two answers stand alone: beside other words they are a usage
        // error, wherever they come.
        if (same_text(arg, "--help") && argc == 2) {
            if (!print_usage(1, "\n")) report_error(c, "cannot write to standard output");
            sys_exit(0);
        }
        if (same_text(arg, "--version") && argc == 2) {
            if (print_formatted(1, "tavcmp %s\n", {TAV_VERSION}) < 0) {
                report_error(c, "cannot write to standard output");
            }
            sys_exit(0);
        }
        if (same_text(arg, "-W") && !warnings_given) {
            options.warnings = warnings_given = true;
        } else if (same_text(arg, "-m")) {
            options.map_name = option_file(argc, argv, &i, options.map_name);
        } else if (same_text(arg, "-l")) {
            options.listing_name = option_file(argc, argv, &i, options.listing_name);
        } else {
            usage_error();
        }
    }
    return options;
}

void comment_line(Compiler &c) { skip_to(c, '\n'); }

void comment_paren(Compiler &c) { skip_to(c, ')'); }

// A number token: parse_decimal has already accepted it.
void push_number(Compiler &c) {
    word value = 0;
    parse_decimal(c.token, &value);
    check_decimal_token(c);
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
    c.options = Options{};
    c.token_end = -1;
    c.token_after_delimiter = false;
    c.definition = 0;
    c.header_count = 0;
    c.header_names_used = 0;
    c.list_line = 1;
    c.source.size = 0;
    c.rows.size = 0;
    // Bytes above here can be read ("h", naming a word) before they are
    // laid: they read as 0.
    sys_fill(c.image, 0, word(IMAGE_SIZE));
}

void interpret(Compiler &c) {
    next_token(c, 0);
    while (!c.end_of_input) {
        c.list_line = c.line_number;
        top_handler(c.token)(c);
    }
    if (c.depth == 1) report_warning(c, "1 value left on the compile stack");
    if (c.depth > 1) report_warning(c, "%ud values left on the compile stack", {c.depth});
    write_map_and_listing(c);
    sword size = sword(c.here - IMAGE_BASE);
    if (stream_write(c.output, c.image, size) < 0) {
        report_error(c, "cannot write the image to standard output");
    }
}

void tavcmp_main() {
    Compiler &c = g_compiler;
    char line_end[3];
    compiler_init(c);
    c.options = read_options(c, g_argc, g_argv);
    // An image is binary: it would garble a terminal.
    if (sys_is_terminal(1)) report_error(c, "standard output is a terminal: redirect it to a file or a pipe");
    interpret(c);
    print_formatted(2, "size = %ud%s", {word(c.here - IMAGE_BASE), sys_newline(line_end)});
    if (stream_flush(c.output) < 0) report_error(c, "cannot write the image to standard output");
}

int tavcmp_run(int argc, char **argv, char **envp) {
    g_argc = argc;
    g_argv = argv;
    static constexpr LibInitSteps init = lib_init_steps(TAVCMP_LIB_MODULES);
    return sys_start(argc, argv, envp, init.steps, init.count, tavcmp_main);
}
