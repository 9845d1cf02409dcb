// The defining and data words of the top level. The run-time words they
// need ("(var)", "(const)", "(:)", "exit") are the source's own: each is
// found by name every time it is needed.
#include "compiler/define.h"

namespace {

word runtime_word(Compiler &c, const char *name) { return require_word(c, name, true); }

// "var" and "const": a header, a call to the run-time word, the cell v.
void define_with_cell(Compiler &c, const char *runtime, HeaderKind kind) {
    create_header(c, kind);
    emit_call(c, runtime_word(c, runtime));
    emit_word(c, cpop(c));   // popped after the header and code field are laid
}

}  // namespace

void do_var(Compiler &c) { define_with_cell(c, "(var)", HK_VAR); }

void do_const(Compiler &c) { define_with_cell(c, "(const)", HK_CONST); }

void do_allot(Compiler &c) {
    sword n = to_signed(cpop(c));   // a count of 0x8000 or more lays nothing
    for (sword i = 0; i < n; ++i) emit_byte(c, 0);
    next_token(c, 0);
}

void tick(Compiler &c) {
    read_operand(c, 0, "EOF: no name after %s");
    word x = require_word(c, c.token, true);
    next_token(c, 0);
    cpush(c, x);
}

void do_comma(Compiler &c) {
    emit_word(c, cpop(c));
    next_token(c, 0);
}

void do_c_comma(Compiler &c) {
    emit_byte(c, cpop(c) & 0xFF);
    next_token(c, 0);
}

void do_store(Compiler &c) {
    word address = cpop(c);
    word value = cpop(c);
    store_word(c, address, value);
    // The image goes out up to here, and what is laid later lays over the
    // cell: a store at or past here lands nowhere.
    if (address >= c.here) report_warning(c, "store at %4:0uX beyond here", {address});
    next_token(c, 0);
}

void do_alias(Compiler &c) {
    create_header(c, HK_ALIAS);
    emit_byte(c, OP_JUMP);
    word target = cpop(c);
    // here is the displacement cell itself: the jump ends 2 bytes later.
    emit_word(c, to_word(long(target) - c.here - 2));
}

void do_syntax(Compiler &c) {
    // With no header yet latest is 0, and the address is outside the image.
    word length_byte = header_length_byte(c.latest);
    store_byte(c, length_byte, fetch_byte(c, length_byte) | HEADER_SYNTAX_FLAG);
    next_token(c, 0);
}

void do_defer(Compiler &c) {
    create_header(c, HK_DEFER);
    emit_call(c, runtime_word(c, "(:)"));
    emit_word(c, runtime_word(c, "exit"));   // the action slot
    emit_word(c, runtime_word(c, "exit"));
}

void do_is(Compiler &c) {
    tick(c);
    word slot = code_field_cell(cpop(c));
    word action = cpop(c);
    store_word(c, slot, action);   // whatever the word is: nothing checks it was deferred
}

void do_hex(Compiler &c) {
    cpush(c, read_hex_operand(c, "EOF: no number after %s"));
    next_token(c, 0);
}

void do_here(Compiler &c) {
    cpush(c, c.here);
    next_token(c, 0);
}

void do_h(Compiler &c) {
    // The code field of "h" is not examined.
    cpush(c, code_field_cell(runtime_word(c, "h")));
    next_token(c, 0);
}

void do_to_link(Compiler &c) {
    word x = cpop(c);
    word n = fetch_byte(c, code_second_length(x));   // no flag in it
    cpush(c, code_header(x, n));
    next_token(c, 0);
}

void name_word(Compiler &c) {
    word x = require_word(c, c.token, true);
    word callee = code_field_target(x, fetch_word(c, code_field_displacement(x)));   // the opcode is not examined
    // "(var)" first, so that naming a variable needs no "(const)".
    if (callee == runtime_word(c, "(var)")) {
        cpush(c, code_field_cell(x));
    } else if (callee == runtime_word(c, "(const)")) {
        cpush(c, fetch_word(c, code_field_cell(x)));
    } else {
        report_error(c, "syntax error at %s", c.token);
    }
    next_token(c, 0);
}
