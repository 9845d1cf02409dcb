#include "compiler/colon.h"

// Placeholder until the colon compiler lands.
void colon_definition(Compiler &c) { report_error(c, "colon definitions are not built yet"); }

void compile_literal(Compiler &c, word) { report_error(c, "literals are not built yet"); }
