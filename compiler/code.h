// Code words: a header, then machine-code bytes written in hex, up to "next;".
#pragma once

#include "compiler/compiler.h"

/// Called when token is ":h". Lays the header for the next token and the
/// bytes up to "next;"; returns with token holding the token after it.
/// Another token is "syntax error in :H at %s"; the input ending first is
/// "EOF in :H definition".
void code_word(Compiler &c);

/// The value 0 to 255 of a byte token (one or two hex digits of either
/// case), or -1 when text is not one.
sword parse_hex_byte(const char *text);
