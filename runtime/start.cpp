// Start-up and the end of the program.
#include <signal.h>
#include <unistd.h>

#ifdef TAV_FUZZ
#include <csetjmp>
#endif

#include <string>

#include "runtime/sys.h"

namespace {

// The host locations' texts, built once from what the process was given.
std::string g_command_text;
std::string g_environment_block;

// The command-line text as the original host kept it: the arguments after
// the program's name joined by single blanks, ended by a carriage return.
// An argument holding a blank therefore reads as two words, an empty one
// as none.
void build_command_text(int argc, char **argv) {
    g_command_text.clear();
    for (int i = 1; i < argc; ++i) {
        if (i > 1) g_command_text += ' ';
        g_command_text += argv[i];
    }
    g_command_text += '\r';
}

// NAME=value entries, each ended by a zero byte, and an empty entry.
void build_environment_block(char **envp) {
    g_environment_block.clear();
    for (char **entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
        if (**entry == '\0') continue;   // an empty entry would end the block early
        g_environment_block += *entry;
        g_environment_block += '\0';
    }
    g_environment_block += '\0';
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
    build_command_text(argc, argv);
    build_environment_block(envp);
    sys_set_host(g_command_text.c_str(), g_environment_block.data());

    // This host sizes a process's memory itself, so there is no resize step
    // that could fail with "memory allocation problem".

    // A write to a closed pipe fails with -1 like any other failed write.
    signal(SIGPIPE, SIG_IGN);

#ifdef TAV_FUZZ
    if (setjmp(g_program_end) != 0) return g_exit_status;
#endif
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
