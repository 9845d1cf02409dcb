// tavfs: the image builder. Placeholder until the builder lands.
#include "runtime/sys.h"

int main(int argc, char **argv, char **envp) {
    return sys_start(argc, argv, envp, nullptr, 0, [] {});
}
