// bench-clock: runs a command and appends its wall time to a file.
//
//   bench-clock FILE COMMAND [ARG...]
//
// The command inherits the standard handles, so the caller's shell does the
// redirections before the clock starts. The time, from just before the fork
// to the end of the wait, goes to FILE as whole microseconds on a line of
// its own. The exit status is the command's (127 when it cannot be run,
// 128 + n when signal n ended it). Shell timing through date(1) would add a
// fork of its own to every figure; this adds only the fork of the command.
#include <errno.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

long long now_us() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench-clock FILE COMMAND [ARG...]\n");
        return 2;
    }
    long long start = now_us();
    pid_t child = fork();
    if (child < 0) {
        std::perror("bench-clock: fork");
        return 127;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("bench-clock: wait");
            return 127;
        }
    }
    long long elapsed = now_us() - start;

    FILE *out = std::fopen(argv[1], "a");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 127;
    }
    std::fprintf(out, "%lld\n", elapsed);
    std::fclose(out);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
