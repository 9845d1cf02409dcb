// Start-up and the end of the program.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>

#ifdef TAV_FUZZ
#include <csetjmp>
#endif

#include "runtime/sys.h"

namespace {

// The host locations' texts, built from what the process was given. They
// are built again on each start, over the same memory, for programs that
// are started more than once in one process.
char *g_command_text = nullptr;
char *g_environment_block = nullptr;

// Takes size bytes for *text, reusing what it held. False when the host
// has no memory left.
bool take_memory(char *&text, std::size_t size) {
    void *memory = std::realloc(text, size);
    if (memory == nullptr) return false;
    text = static_cast<char *>(memory);
    return true;
}

// The command-line text as the original host kept it: the arguments after
// the program's name joined by single blanks, ended by a carriage return.
// An argument holding a blank therefore reads as two words, an empty one
// as none. A zero byte follows the carriage return.
bool build_command_text(int argc, char **argv) {
    std::size_t size = 2;   // the carriage return and the zero byte
    for (int i = 1; i < argc; ++i) size += std::strlen(argv[i]) + 1;
    if (!take_memory(g_command_text, size)) return false;
    char *at = g_command_text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) *at++ = ' ';
        std::size_t length = std::strlen(argv[i]);
        std::memcpy(at, argv[i], length);
        at += length;
    }
    *at++ = '\r';
    *at = '\0';
    return true;
}

// NAME=value entries, each ended by a zero byte, and an empty entry.
bool build_environment_block(char **envp) {
    std::size_t size = 1;
    for (char **entry = envp; entry != nullptr && *entry != nullptr; ++entry) size += std::strlen(*entry) + 1;
    if (!take_memory(g_environment_block, size)) return false;
    char *at = g_environment_block;
    for (char **entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
        if (**entry == '\0') continue;   // an empty entry would end the block early
        std::size_t length = std::strlen(*entry) + 1;
        std::memcpy(at, *entry, length);
        at += length;
    }
    *at = '\0';
    return true;
}

// Opens each of handles 0, 1 and 2 that is closed on /dev/null, in the
// direction that keeps its use failing: standard input write-only,
// standard output and the error output read-only. Reading a closed
// standard input or writing a closed standard output then fails as
// before, and no file that the program opens takes one of their numbers,
// where a message or an image would land in it.
void open_standard_handles() {
    for (int handle = 0; handle <= 2; ++handle) {
        if (fcntl(handle, F_GETFD) >= 0 || errno != EBADF) continue;
        int fd;
        do {
            fd = open("/dev/null", (handle == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        } while (fd < 0 && errno == EINTR);
        // The lowest free number is the closed handle, the ones below it
        // being open; should it not be, it is moved there.
        if (fd > handle) {
            dup2(fd, handle);
            close(fd);
        }
    }
}

#ifdef TAV_FUZZ
// A fuzzing build runs the program many times in one process, so the end
// of the program returns to sys_start, which returns the status, instead of
// ending the process. Nothing is flushed either way.
std::jmp_buf g_program_end;
int g_exit_status;
#endif

}  // namespace

int sys_start(int argc, char **argv, char **envp, const SysInitStep *steps,
              int step_count, void (*main_body)()) {
#ifdef TAV_FUZZ
    if (setjmp(g_program_end) != 0) return g_exit_status;
#endif
    open_standard_handles();
    // The host sizes a process's memory itself; what can still fail is the
    // memory for the two host texts.
    if (!build_command_text(argc, argv) || !build_environment_block(envp)) {
        static const char message[] = "memory allocation problem\r\n";
        sys_write(2, message, word(sizeof message - 1));
        sys_exit(255);
    }
    sys_set_host(g_command_text, g_environment_block);

    // A write to a closed pipe, or one past the host's file-size limit,
    // fails with -1 like any other failed write.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);

    for (int i = 0; i < step_count; ++i) steps[i]();
    main_body();
    return 0;
}

void sys_exit(int status) {
#ifdef TAV_FUZZ
    g_exit_status = status;
    std::longjmp(g_program_end, 1);
#else
    _exit(status);
#endif
}
