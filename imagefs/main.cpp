// tavfs: the image builder. Word 1 of the command line names the
// initialisation file, words 2 and on up to 15 text files; the image goes
// to standard output.
#include "imagefs/imagefs.h"
#include "lib/ctype.h"
#include "lib/str.h"

namespace {

Builder g_builder;

void main_body() { build_image(g_builder); }

// ORDER: the library modules' init steps in link order.
const SysInitStep init_steps[] = {ctype_init, str_init, pool_module_init, stream_module_init,
                                  print_init};

}  // namespace

int main(int argc, char **argv, char **envp) {
    return sys_start(argc, argv, envp, init_steps, int(sizeof init_steps / sizeof init_steps[0]),
                     main_body);
}
