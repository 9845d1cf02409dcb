#include "fuzz/harness.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int STD_HANDLES = 3;
constexpr int MAX_TRACKED_FD = 256;
constexpr int FREE_RUN_TO_STOP = 8;   // closed fds in a row that end the sweep

int g_memory_file[STD_HANDLES] = {-1, -1, -1};
int g_saved[STD_HANDLES] = {-1, -1, -1};
int g_report_fd = 2;
bool g_open_at_start[MAX_TRACKED_FD];

[[noreturn]] void harness_failure(const char *what) {
    dprintf(g_report_fd, "fuzz harness: %s\n", what);
    std::abort();
}

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

void rewind_file(int fd, std::string_view contents) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) harness_failure("cannot reset a file");
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) harness_failure("cannot fill the input file");
        done += std::size_t(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) harness_failure("cannot rewind the input file");
}

std::string contents_of(int fd) {
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0) harness_failure("cannot size an output file");
    std::string text(std::size_t(size), '\0');
    if (size > 0 && pread(fd, text.data(), text.size(), 0) != size) harness_failure("cannot read an output file");
    return text;
}

// Closes what the program opened and left open: the fds that were closed
// when the harness started. A program takes the lowest free fds, so the
// sweep stops after a run of closed ones.
void close_left_handles() {
    int free_run = 0;
    for (int fd = STD_HANDLES; fd < MAX_TRACKED_FD && free_run < FREE_RUN_TO_STOP; ++fd) {
        if (g_open_at_start[fd]) continue;
        if (is_open(fd)) {
            close(fd);
            free_run = 0;
        } else {
            ++free_run;
        }
    }
}

}  // namespace

void harness_init() {
    for (int h = 0; h < STD_HANDLES; ++h) {
        g_memory_file[h] = memfd_create("tav-std", MFD_CLOEXEC);
        g_saved[h] = fcntl(h, F_DUPFD_CLOEXEC, STD_HANDLES);
        if (g_memory_file[h] < 0 || g_saved[h] < 0) harness_failure("cannot set up the standard files");
    }
    // The program's error output is a file in memory during a run; a
    // sanitizer report must still reach the real one.
    g_report_fd = g_saved[2];
    __sanitizer_set_report_fd(reinterpret_cast<void *>(std::intptr_t(g_report_fd)));
    for (int fd = 0; fd < MAX_TRACKED_FD; ++fd) g_open_at_start[fd] = is_open(fd);
}

ProgramRun run_program(ProgramEntry program, const char *name, const std::vector<std::string> &args,
                       std::string_view input) {
    rewind_file(g_memory_file[0], input);
    rewind_file(g_memory_file[1], {});
    rewind_file(g_memory_file[2], {});
    for (int h = 0; h < STD_HANDLES; ++h) {
        if (dup2(g_memory_file[h], h) != h) harness_failure("cannot redirect a standard handle");
    }

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(name));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    char *envp[] = {nullptr};

    ProgramRun run;
    run.status = program(int(argv.size() - 1), argv.data(), envp);

    for (int h = 0; h < STD_HANDLES; ++h) {
        if (dup2(g_saved[h], h) != h) harness_failure("cannot restore a standard handle");
    }
    close_left_handles();
    run.out = contents_of(g_memory_file[1]);
    run.err = contents_of(g_memory_file[2]);
    return run;
}

void finding(const char *what, const ProgramRun &run) {
    dprintf(g_report_fd, "FINDING: %s\nstatus %d, %zu bytes of output, error output:\n%s\n", what,
            run.status, run.out.size(), run.err.c_str());
    std::abort();
}

void check_common(const ProgramRun &run) {
    if (run.status != 0 && run.status != 1) finding("exit status other than 0 or 1", run);
    const std::string &e = run.err;
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i] == '\n' && (i == 0 || e[i - 1] != '\r')) finding("a line end without CR", run);
    }
    if (!e.empty() && e.back() != '\n') finding("error output ends inside a line", run);
    if (run.status == 1 && last_line(e).empty()) finding("failure without a message", run);
}

std::string last_line(const std::string &err) {
    if (err.size() < 2) return {};
    std::size_t end = err.size() - 2;   // before the last CR LF
    std::size_t start = err.rfind('\n', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    if (start > end) return {};
    return err.substr(start, end - start);
}
