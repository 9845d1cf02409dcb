// tavcmp: the metacompiler. Source text on standard input, the target image
// on standard output, the size line and diagnostics on the error output.
#include "compiler/compiler.h"
#include "lib/ctype.h"
#include "lib/fmt.h"
#include "lib/str.h"
#include "lib/stream.h"
#include "runtime/sys.h"

int main(int argc, char **argv, char **envp) {
    // ORDER: the init steps run in link order: character classes, strings and
    // formatting, streams, the print module (the kernel's own step is none).
    static const SysInitStep steps[] = {ctype_init, str_init, stream_module_init, print_init};
    return sys_start(argc, argv, envp, steps, sizeof steps / sizeof steps[0], tavcmp_main);
}
