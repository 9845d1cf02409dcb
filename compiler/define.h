// The defining and data words of the top level. Each handler is entered
// with token holding its word and returns with token holding the next
// unprocessed token. A word whose name (or, for "hex", number) would come
// after the end of the input stops the run: "EOF: no name after %s",
// "EOF: no number after hex".
#pragma once

#include "compiler/compiler.h"

void do_var(Compiler &c);       // "var": v -> ; a variable whose cell is v
void do_const(Compiler &c);     // "const": v -> ; a constant of value v
void do_allot(Compiler &c);     // "allot": n -> ; n zero bytes (signed n)
void tick(Compiler &c);         // "'": -> x ; the code address of the next name
void do_comma(Compiler &c);     // ",": v -> ; a cell
void do_c_comma(Compiler &c);   // "c,": v -> ; a byte
void do_store(Compiler &c);     // "!": v a -> ; cell v stored at a
void do_alias(Compiler &c);     // "alias": a -> ; a name that jumps to a
void do_syntax(Compiler &c);    // "syntax": flags the newest header
void do_defer(Compiler &c);     // "defer": a deferred word
void do_is(Compiler &c);        // "is": a -> ; a into the named word's action slot
void do_hex(Compiler &c);       // "hex": -> v ; the next token read as hexadecimal
void do_here(Compiler &c);      // "here": -> here
void do_h(Compiler &c);         // "h": -> x + 3 of the word named "h"
void do_to_link(Compiler &c);   // ">link": x -> link field of the word at x
void name_word(Compiler &c);    // any other name: a variable's address or a constant's value
