// The control structures of colon definitions: "if" "else" "then", the
// "begin" loops, "for" "next", "do" "loop" and "case" "=>" "else>" ";;" "end".
//
// Every branch is a reference to "(bf)" or "(br)" and a cell holding the
// target address itself. A forward branch lays a placeholder cell of 0 and
// pushes its address on the compile stack for a later word to patch; a loop
// word pushes the loop start for the closing word to lay as its target.
// "case" pushes the case sentinel 0, where "end" stops patching.
//
// Each handler is entered with token holding its word, lays its cells, works
// the compile stack and returns with the next token read. Words of different
// structures are not matched against each other: each one takes whatever the
// compile stack holds. A patch at an address outside the image stops the run
// (store_word checks it).
#pragma once

#include "compiler/compiler.h"

using ControlHandler = void (*)(Compiler &c);

/// The handler of the control word named text, or nullptr if text is none.
/// The comparison is exact: case matters.
///
/// The handlers, with the stack effect of each (the top on the right; p, q
/// placeholder addresses, s a loop start, 0 the case sentinel):
///   "if"     -> p      "(bf)" and a placeholder
///   "else"   p -> q    "(br)" and a placeholder; p gets here
///   "then"   p ->      p gets here
///   "begin"  -> s      nothing laid
///   "while"  s -> s p  "(bf)" and a placeholder
///   "repeat" s p ->    "(br)" s; p gets here
///   "until"  s ->      "(bf)" s
///   "again"  s ->      "(br)" s
///   "for"    -> s      ">r"
///   "next"   s ->      "(next)" "(bf)" s
///   "do"     -> s      "(do)"
///   "loop"   s ->      "(loop)" "(bf)" s
///   "case"   -> 0      nothing laid
///   "=>"     -> p      as "if"
///   "else>"            nothing laid, the stack untouched
///   ";;"     p -> q    "(br)" and a placeholder; p gets here
///   "end"    0 q1 .. qk ->  each qi gets here
/// With -W, a word that takes a cell which another family, the top level
/// or another definition pushed warns of it.
ControlHandler find_control_word(const char *text);

/// The control word that pushes cells of the kind, or, for a value of the
/// top level, a description of it: for the warnings.
const char *cell_kind_word(CellKind kind);
