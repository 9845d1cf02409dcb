// tavdisk: the disk reader. A command, the image and its arguments on the
// command line; see tavdisk(1).
#include "tavdisk/tavdisk.h"

int main(int argc, char **argv, char **envp) { return tavdisk_run(argc, argv, envp); }
