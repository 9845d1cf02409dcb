#include "compiler/control.h"

#include "compiler/colon.h"
#include "lib/str.h"

namespace {

// A set of cell kinds, for the cells that a closing word expects.
using KindSet = unsigned;
constexpr KindSet kinds(CellKind kind) { return 1u << kind; }

// Stores here in the placeholder cell that a forward branch left.
void patch_here(Compiler &c, word placeholder) { store_word(c, placeholder, c.here); }

// True when the top cell of the compile stack is one that this definition
// pushed with a kind in expected.
bool top_fits(const Compiler &c, KindSet expected) {
    CellTag tag = ctop_tag(c);
    return tag.kind != CK_VALUE && tag.owner == c.definition && (kinds(tag.kind) & expected) != 0;
}

// With -W, warns when the top cell is not one that fits. The pop that
// follows reports an empty stack.
void check_top(Compiler &c, KindSet expected) {
    if (!c.options.warnings || c.depth == 0 || top_fits(c, expected)) return;
    CellTag tag = ctop_tag(c);
    const char *definition = owner_name(c, c.definition);
    if (tag.kind != CK_VALUE && tag.owner != c.definition) {
        report_warning(c, "%s in %s resolves %s of %s",
                       {c.token, definition, cell_kind_word(tag.kind), owner_name(c, tag.owner)});
    } else {
        report_warning(c, "%s in %s resolves %s", {c.token, definition, cell_kind_word(tag.kind)});
    }
}

word pop_expected(Compiler &c, KindSet expected) {
    check_top(c, expected);
    return cpop(c);
}

// Lays a branch through the run-time word named branch with a placeholder
// cell of 0, and pushes the placeholder's address.
void lay_forward(Compiler &c, const char *branch, CellKind kind) {
    compile_runtime(c, branch);
    cpush(c, c.here, kind);
    emit_word(c, 0);
}

// Lays a branch through the run-time word named branch back to the loop
// start on top of the compile stack.
void lay_backward(Compiler &c, const char *branch, CellKind opener) {
    compile_runtime(c, branch);
    emit_word(c, pop_expected(c, kinds(opener)));
}

void control_if(Compiler &c) {
    lay_forward(c, "(bf)", CK_IF);
    next_token(c, 0);
}

void control_else(Compiler &c) {
    check_top(c, kinds(CK_IF));
    lay_forward(c, "(br)", CK_ELSE);
    cswap(c);   // the placeholder of "if" to the top: the else part starts here
    patch_here(c, cpop(c));
    next_token(c, 0);
}

void control_then(Compiler &c) {
    patch_here(c, pop_expected(c, kinds(CK_IF) | kinds(CK_ELSE)));
    next_token(c, 0);
}

void push_loop_start(Compiler &c, CellKind kind) {
    cpush(c, c.here, kind);
    next_token(c, 0);
}

void control_begin(Compiler &c) { push_loop_start(c, CK_BEGIN); }

void control_while(Compiler &c) {
    lay_forward(c, "(bf)", CK_WHILE);
    next_token(c, 0);
}

void control_repeat(Compiler &c) {
    compile_runtime(c, "(br)");
    word placeholder = pop_expected(c, kinds(CK_WHILE));
    word start = pop_expected(c, kinds(CK_BEGIN));
    emit_word(c, start);
    patch_here(c, placeholder);   // a false test in "while" leaves the loop here
    next_token(c, 0);
}

void control_until(Compiler &c) {
    lay_backward(c, "(bf)", CK_BEGIN);
    next_token(c, 0);
}

void control_again(Compiler &c) {
    lay_backward(c, "(br)", CK_BEGIN);
    next_token(c, 0);
}

// "for" "next" and "do" "loop": a run-time word before the loop start, and
// one before the "(bf)" branch back, which repeats while it yields false.
void open_counted_loop(Compiler &c, const char *runtime, CellKind kind) {
    compile_runtime(c, runtime);
    push_loop_start(c, kind);
}

void close_counted_loop(Compiler &c, const char *runtime, CellKind opener) {
    compile_runtime(c, runtime);
    lay_backward(c, "(bf)", opener);
    next_token(c, 0);
}

void control_for(Compiler &c) { open_counted_loop(c, ">r", CK_FOR); }

void control_next(Compiler &c) { close_counted_loop(c, "(next)", CK_FOR); }

void control_do(Compiler &c) { open_counted_loop(c, "(do)", CK_DO); }

void control_loop(Compiler &c) { close_counted_loop(c, "(loop)", CK_DO); }

void control_case(Compiler &c) {
    cpush(c, 0, CK_CASE);
    next_token(c, 0);
}

void control_arm(Compiler &c) {
    lay_forward(c, "(bf)", CK_ARM);
    next_token(c, 0);
}

void control_default(Compiler &c) { next_token(c, 0); }

void control_exit(Compiler &c) {
    word test = pop_expected(c, kinds(CK_ARM));
    lay_forward(c, "(br)", CK_EXIT);   // the arm's exit, patched by "end"
    patch_here(c, test);               // a false test goes on with the next test
    next_token(c, 0);
}

void control_end(Compiler &c) {
    // No placeholder is 0, since target addresses start at 0x500. Only the
    // first cell that does not belong warns.
    KindSet expected = kinds(CK_EXIT) | kinds(CK_ARM) | kinds(CK_CASE);
    bool warned = false;
    for (;;) {
        if (!warned && c.depth > 0 && !top_fits(c, expected)) {
            check_top(c, expected);
            warned = true;
        }
        word entry = cpop(c);
        if (entry == 0) break;
        patch_here(c, entry);
    }
    next_token(c, 0);
}

struct ControlWord {
    const char *name;
    ControlHandler handler;
};

// In step with examples/disk/tavc.txt's mc-colon-words (see colon.cpp).
constexpr ControlWord CONTROL_WORDS[] = {
    {"if", control_if},         {"else", control_else},     {"then", control_then},
    {"begin", control_begin},   {"while", control_while},   {"repeat", control_repeat},
    {"until", control_until},   {"again", control_again},   {"for", control_for},
    {"next", control_next},     {"do", control_do},         {"loop", control_loop},
    {"case", control_case},     {"=>", control_arm},        {"else>", control_default},
    {";;", control_exit},       {"end", control_end},
};

// ORDER: indexed by CellKind.
constexpr const char *CELL_KIND_WORDS[] = {
    "a value of the top level", "if", "else", "begin", "while", "for", "do", "case", "=>", ";;",
};

}  // namespace

ControlHandler find_control_word(const char *text) {
    for (const ControlWord &w : CONTROL_WORDS) {
        if (same_text(text, w.name)) return w.handler;
    }
    return nullptr;
}

const char *cell_kind_word(CellKind kind) { return CELL_KIND_WORDS[kind]; }
