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

// A usage error: "tavcmp: " and the message naming what is wrong, then
// the usage, on the error output, each line ended by CR LF; status 2.
[[noreturn]] void usage_error(const char *format, const FormatArgs &args) {
    char line_end[3];
    sys_newline(line_end);
    print_formatted(2, "tavcmp: ");
    print_formatted(2, format, args);
    print_formatted(2, "%s", {line_end});
    print_usage(2, line_end);
    sys_exit(2);
}

// The file name of option -m or -l, which may be given once: the rest of
// its word (-mFILE), else the word after it.
const char *option_file(int argc, char **argv, int *i, const char *already) {
    const char *arg = argv[*i];
    char option[3] = {arg[0], arg[1], '\0'};
    if (already != nullptr) usage_error("option %s given twice", {option});
    if (arg[2] != '\0') return arg + 2;
    if (*i + 1 >= argc || argv[*i + 1][0] == '\0') usage_error("option %s needs a file name", {option});
    return argv[++*i];
}

bool is_answer(const char *arg) {
    return same_text(arg, "--help") || same_text(arg, "--version") || same_text(arg, "-h");
}

bool starts_with(const char *arg, const char *prefix) {
    return arg[0] == prefix[0] && arg[1] == prefix[1];
}

// The answers, as the only word: --help (or -h) and --version answer
// on standard output (a terminal, so the lines end with LF) and end the
// run, with an error when the answer cannot be written.
void answer(Compiler &c, const char *arg) {
    if (same_text(arg, "--version")) {
        if (print_formatted(1, "tavcmp %s\n", {TAV_VERSION}) < 0) {
            report_error(c, "cannot write to standard output");
        }
    } else if (!print_usage(1, "\n")) {
        report_error(c, "cannot write to standard output");
    }
    sys_exit(0);
}

// Reads the command line into options. A word that is no option, an
// option given twice or one without its file name is a usage error that
// names it; "--" ends the options, and every word after it is unexpected.
Options read_options(Compiler &c, int argc, char **argv) {
    Options options;
    if (argc == 2 && is_answer(argv[1])) answer(c, argv[1]);
    bool warnings_given = false;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (options_ended || arg[0] != '-' || arg[1] == '\0') usage_error("unexpected word %s", {arg});
        if (same_text(arg, "--")) {
            options_ended = true;
        } else if (is_answer(arg)) {
            // The answers stand alone: beside other words, wherever they come.
            usage_error("%s stands alone", {arg});
        } else if (same_text(arg, "-W")) {
            if (warnings_given) usage_error("option %s given twice", {arg});
            options.warnings = warnings_given = true;
        } else if (starts_with(arg, "-m")) {
            options.map_name = option_file(argc, argv, &i, options.map_name);
        } else if (starts_with(arg, "-l")) {
            options.listing_name = option_file(argc, argv, &i, options.listing_name);
        } else {
            usage_error("unknown option %s", {arg});
        }
    }
    return options;
}

// An output of -m or -l, as the command line named it.
struct Output {
    const char *name;      // nullptr: not asked for
    const char *option;    // "-m" or "-l"
    const char *message;   // the write message, with the name and the reason
    TempTarget *target;
    int error;             // why the name leads to no file, or 0
};

// Follows the names of the map and the listing to the files that they
// name, before any source is read. Standard output on standard input's
// file, the two naming one file, or either naming the file that standard
// output writes, standard input reads or the error output writes, is a
// usage error; then a name that leads nowhere, or to anything but a
// regular file, stops the run with its write message.
void check_outputs(Compiler &c) {
    // The image would overwrite the source as it is read.
    if (sys_handles_share_file(0, 1)) usage_error("standard output is standard input's file", {});
    Output outputs[2] = {
        {c.options.map_name, "-m", MAP_WRITE_MESSAGE, &c.map_target, 0},
        {c.options.listing_name, "-l", LISTING_WRITE_MESSAGE, &c.listing_target, 0},
    };
    for (Output &out : outputs) {
        if (out.name != nullptr && temp_target(out.name, out.target) != 0) out.error = sys_error();
    }
    bool found[2];
    for (int k = 0; k < 2; ++k) found[k] = outputs[k].name != nullptr && outputs[k].error == 0;
    if (found[0] && found[1] && temp_same_target(c.map_target, c.listing_target)) {
        usage_error("-m and -l name one file: %s", {outputs[0].name});
    }
    // Replacing standard output's file would lose the image, standard
    // input's the source, the error output's the messages.
    const struct { sword handle; const char *message; } streams[] = {
        {1, "%s names standard output's file: %s"},
        {0, "%s names standard input's file: %s"},
        {2, "%s names standard error's file: %s"},
    };
    for (const auto &stream : streams) {
        for (int k = 0; k < 2; ++k) {
            if (found[k] && temp_target_on_handle(*outputs[k].target, stream.handle)) {
                usage_error(stream.message, {outputs[k].option, outputs[k].name});
            }
        }
    }
    for (const Output &out : outputs) {
        if (out.name == nullptr) continue;
        if (out.error != 0) report_error(c, out.message, {out.name, sys_error_text(out.error)});
        if (out.target->exists && !out.target->regular) {
            report_error(c, out.message, {out.name, "not a regular file"});
        }
    }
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
// the same name. The target's compiler, examples/disk/tavc.txt, holds the
// same table (mc-top-words): a word changed here changes there too.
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
    c.map_slot = -1;
    c.listing_slot = -1;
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
    check_outputs(c);
    // An image is binary: it would garble a terminal.
    if (sys_is_terminal(1)) report_error(c, "standard output is a terminal: redirect it to a file or a pipe");
    interpret(c);
    print_formatted(2, "size = %ud%s", {word(c.here - IMAGE_BASE), sys_newline(line_end)});
    if (stream_flush(c.output) < 0) report_error(c, "cannot write the image to standard output");
    // Only now that the image went out whole: a run that fails leaves the
    // old map and listing as they were.
    commit_map_and_listing(c);
}

int tavcmp_run(int argc, char **argv, char **envp) {
    g_argc = argc;
    g_argv = argv;
    static constexpr LibInitSteps init = lib_init_steps(TAVCMP_LIB_MODULES);
    return sys_start(argc, argv, envp, init.steps, init.count, tavcmp_main);
}
