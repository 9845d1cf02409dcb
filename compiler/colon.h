// The colon compiler: colon definitions and the literals they lay.
#pragma once

#include "compiler/compiler.h"

/// Called when token is ":". Lays the header, the code field calling "(:)",
/// the body up to ";" and the final reference to "exit"; returns with token
/// holding the token after ";".
void colon_definition(Compiler &c);

/// Lays the code address of "(lit)" and a cell holding value, then reads the
/// next token.
void compile_literal(Compiler &c, word value);
