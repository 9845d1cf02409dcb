// The colon compiler: colon definitions and the literals they lay.
#pragma once

#include "compiler/compiler.h"

/// Called when token is ":". Lays the header, the code field calling "(:)",
/// the body up to ";" and the final reference to "exit"; returns with token
/// holding the token after ";". The input ending before ";" is the fatal
/// "EOF in : definition"; a token that is no compiler word, no word of the
/// dictionary and no number is "undefined: %s"; a syntax word outside
/// "escape" is "unknown syntax word: %s".
void colon_definition(Compiler &c);

/// Lays a reference to the run-time word named name: its code address, found
/// anew on every call ("undefined: %s" when the source has not defined it).
void compile_runtime(Compiler &c, const char *name);
