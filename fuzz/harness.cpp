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
constexpr int TRACKED_FDS = 32;   // more than a run ever holds open at once

int g_memory_file[STD_HANDLES] = {-1, -1, -1};
int g_saved[STD_HANDLES] = {-1, -1, -1};
int g_report_fd = 2;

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

// The fds above the lowest free one that are open now: a program opens the
// lowest free fds, so those it leaves open are among them afterwards.
struct FdSnapshot {
    int lowest_free = STD_HANDLES;
    bool open[TRACKED_FDS] = {};
};

FdSnapshot take_snapshot() {
    FdSnapshot s;
    s.lowest_free = fcntl(0, F_DUPFD, STD_HANDLES);
    if (s.lowest_free < 0) harness_failure("no fd left");
    close(s.lowest_free);
    for (int i = 0; i < TRACKED_FDS; ++i) s.open[i] = is_open(s.lowest_free + i);
    return s;
}

// Closes what the program opened and left open, and nothing of the fuzzer's.
void close_left_handles(const FdSnapshot &before) {
    for (int i = 0; i < TRACKED_FDS; ++i) {
        int fd = before.lowest_free + i;
        if (!before.open[i] && is_open(fd)) close(fd);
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
}

ProgramRun run_program(ProgramEntry program, const char *name, const std::vector<std::string> &args,
                       std::string_view input) {
    FdSnapshot before = take_snapshot();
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
    close_left_handles(before);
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
