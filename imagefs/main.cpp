// tavfs: the image builder. Word 1 of the command line names the
// initialisation file, words 2 and on up to 15 text files; the image goes
// to standard output.
#include "imagefs/imagefs.h"

int main(int argc, char **argv, char **envp) { return tavfs_run(argc, argv, envp); }
