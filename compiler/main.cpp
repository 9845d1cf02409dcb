// tavcmp: the metacompiler. Source text on standard input, the target image
// on standard output, the size line and diagnostics on the error output.
#include "compiler/compiler.h"

int main(int argc, char **argv, char **envp) { return tavcmp_run(argc, argv, envp); }
