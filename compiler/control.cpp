#include "compiler/control.h"

#include "compiler/colon.h"
#include "lib/str.h"

namespace {

// Lays a branch through the run-time word named branch with a placeholder
// cell of 0, and pushes the placeholder's address.
void lay_forward(Compiler &c, const char *branch) {
    compile_runtime(c, branch);
    cpush(c, c.here);
    emit_word(c, 0);
}

// Lays a branch through the run-time word named branch back to the loop
// start on top of the compile stack.
void lay_backward(Compiler &c, const char *branch) {
    compile_runtime(c, branch);
    emit_word(c, cpop(c));
}

struct ControlWord {
    const char *name;
    ControlHandler handler;
};

constexpr ControlWord CONTROL_WORDS[] = {
    {"if", control_if},         {"else", control_else},     {"then", patch_forward},
    {"begin", control_begin},   {"while", control_while},   {"repeat", control_repeat},
    {"until", control_until},   {"again", control_again},   {"for", control_for},
    {"next", control_next},     {"do", control_do},         {"loop", control_loop},
    {"case", control_case},     {"=>", control_arm},        {"else>", control_default},
    {";;", control_exit},       {"end", control_end},
};

}  // namespace

ControlHandler find_control_word(const char *text) {
    for (const ControlWord &w : CONTROL_WORDS) {
        if (same_text(text, w.name)) return w.handler;
    }
    return nullptr;
}

void patch_forward(Compiler &c) {
    word placeholder = cpop(c);
    store_word(c, placeholder, c.here);
    next_token(c, 0);
}

void control_if(Compiler &c) {
    lay_forward(c, "(bf)");
    next_token(c, 0);
}

void control_else(Compiler &c) {
    lay_forward(c, "(br)");
    cswap(c);   // the placeholder of "if" to the top: the else part starts here
    patch_forward(c);
}

void control_begin(Compiler &c) {
    cpush(c, c.here);
    next_token(c, 0);
}

void control_while(Compiler &c) { control_if(c); }

void control_repeat(Compiler &c) {
    compile_runtime(c, "(br)");
    word placeholder = cpop(c);
    word start = cpop(c);
    emit_word(c, start);
    store_word(c, placeholder, c.here);   // a false test in "while" leaves the loop here
    next_token(c, 0);
}

void control_until(Compiler &c) {
    lay_backward(c, "(bf)");
    next_token(c, 0);
}

void control_again(Compiler &c) {
    lay_backward(c, "(br)");
    next_token(c, 0);
}

void control_for(Compiler &c) {
    compile_runtime(c, ">r");
    control_begin(c);
}

void control_next(Compiler &c) {
    compile_runtime(c, "(next)");
    control_until(c);   // the loop repeats while "(next)" yields false
}

void control_do(Compiler &c) {
    compile_runtime(c, "(do)");
    control_begin(c);
}

void control_loop(Compiler &c) {
    compile_runtime(c, "(loop)");
    control_until(c);
}

void control_case(Compiler &c) {
    cpush(c, 0);
    next_token(c, 0);
}

void control_arm(Compiler &c) { control_if(c); }

void control_default(Compiler &c) { next_token(c, 0); }

void control_exit(Compiler &c) {
    word test = cpop(c);
    lay_forward(c, "(br)");             // the arm's exit, patched by "end"
    store_word(c, test, c.here);        // a false test goes on with the next test
    next_token(c, 0);
}

void control_end(Compiler &c) {
    // No placeholder is 0, since target addresses start at 0x500.
    for (word entry = cpop(c); entry != 0; entry = cpop(c)) store_word(c, entry, c.here);
    next_token(c, 0);
}
