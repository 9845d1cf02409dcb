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
ControlHandler find_control_word(const char *text);

/// Pops a placeholder address, stores here in it and reads the next token:
/// the handler of "then" and the last step of "else".
void patch_forward(Compiler &c);

void control_if(Compiler &c);       // -> p      "(bf)" and a placeholder
void control_else(Compiler &c);     // p -> q    "(br)" and a placeholder; p gets here
void control_begin(Compiler &c);    // -> s      nothing laid
void control_while(Compiler &c);    // s -> s p  "(bf)" and a placeholder
void control_repeat(Compiler &c);   // s p ->    "(br)" s; p gets here
void control_until(Compiler &c);    // s ->      "(bf)" s
void control_again(Compiler &c);    // s ->      "(br)" s
void control_for(Compiler &c);      // -> s      ">r"
void control_next(Compiler &c);     // s ->      "(next)" "(bf)" s
void control_do(Compiler &c);       // -> s      "(do)"
void control_loop(Compiler &c);     // s ->      "(loop)" "(bf)" s
void control_case(Compiler &c);     // -> 0      the case sentinel
void control_arm(Compiler &c);      // -> p      "=>": as "if"
void control_default(Compiler &c);  // "else>": nothing laid, the stack untouched
void control_exit(Compiler &c);     // p -> q    ";;": "(br)" and a placeholder; p gets here
void control_end(Compiler &c);      // 0 q1 .. qk ->  each qi gets here
