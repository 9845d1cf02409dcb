/*
 * Runs a program's entry function inside this process with fds 0 to 2 pointed at files in memory,
 * then puts the real ones back and hands over the exit status and both outputs as strings.
 * harness_init has to come before run_program, because it makes the memory files and the saved
 * copies that each run switches between. Failures of the harness and findings about a program both
 * go to g_report_fd and abort. The folder helpers work relative to open handles, and the work
 * folders are kept in a table that an exit handler empties.
 */
#include "fuzz/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int STD_HANDLES = 3;
constexpr int TRACKED_FDS = 32;   // more than a run ever holds open at once
constexpr int WORK_FOLDERS = 4;   // more than a target ever makes

int g_memory_file[STD_HANDLES] = {-1, -1, -1};
int g_saved[STD_HANDLES] = {-1, -1, -1};
// Stays 2 until harness_init has saved the real error output, so that a failure during the setup
// is still printed.
int g_report_fd = 2;

struct WorkFolder {
    char path[64];
    int fd;
};
WorkFolder g_folders[WORK_FOLDERS];
int g_folder_count = 0;

[[noreturn]] void harness_failure(const char *what) {
    dprintf(g_report_fd, "fuzz harness: %s\n", what);
    std::abort();
}

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

void rewind_file(int fd, std::string_view contents) {
    // ftruncate leaves the file position where it was, so without the lseek the next write would
    // begin at the old position, after a gap of zero bytes.
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) harness_failure("cannot reset a file");
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) harness_failure("cannot fill the input file");
        done += std::size_t(n);
    }
    // The handle that dup2 makes shares this position; left at the end, the program would read end
    // of file at once.
    if (lseek(fd, 0, SEEK_SET) != 0) harness_failure("cannot rewind the input file");
}

std::string contents_of(int fd) {
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0) harness_failure("cannot size an output file");
    std::string text(std::size_t(size), '\0');
    // pread starts at byte 0 whatever the shared position is, which the program's writes and the
    // lseek above have moved.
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
    // The duplicate only probes for the number and is closed at once, so that the program can get
    // it. With 3, 4, 5 and 7 open, lowest_free is 6 and open[1] is true; after the run 6 and 8 are
    // closed if open, and 7 is kept.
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
        // The minimum of STD_HANDLES keeps the copy off fds 0 to 2, which run_program overwrites.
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
    // Taken before the program starts, so that the harness's own handles count as open and survive
    // close_left_handles.
    FdSnapshot before = take_snapshot();
    rewind_file(g_memory_file[0], input);
    rewind_file(g_memory_file[1], {});
    rewind_file(g_memory_file[2], {});
    for (int h = 0; h < STD_HANDLES; ++h) {
        if (dup2(g_memory_file[h], h) != h) harness_failure("cannot redirect a standard handle");
    }

    // The pointers lead into name and args, which outlive the call. The closing null is not
    // counted: two args make four entries and an argc of 3.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(name));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    char *envp[] = {nullptr};

    ProgramRun run;
    run.status = program(int(argv.size() - 1), argv.data(), envp);

    // dup2 restores a handle even if the program closed or replaced it. The outputs can still be
    // read afterwards, through the memory files' own fds.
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
    // The checks above leave e either empty or ending in CR LF, the form last_line relies on when
    // it cuts two bytes.
    if (run.status == 1 && last_line(e).empty()) finding("failure without a message", run);
}

std::string last_line(const std::string &err) {
    if (err.size() < 2) return {};
    std::size_t end = err.size() - 2;   // before the last CR LF
    // For "a\r\nbc\r\n" end is 5, the search back from 4 finds the LF at 2, and start 3 gives
    // "bc". A lone "\r\n" has end 0 and gives "".
    std::size_t start = err.rfind('\n', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    if (start > end) return {};
    return err.substr(start, end - start);
}

std::string work_folder(const char *prefix, int &fd) {
    if (g_folder_count == WORK_FOLDERS) harness_failure("too many work folders");
    WorkFolder &w = g_folders[g_folder_count];
    // snprintf returns the length it needed, so 64 or more means a cut path, which would lose the
    // X's that mkdtemp replaces.
    if (snprintf(w.path, sizeof w.path, "/tmp/%s-XXXXXX", prefix) >= int(sizeof w.path) ||
        mkdtemp(w.path) == nullptr) {
        harness_failure("cannot make a work folder");
    }
    w.fd = open(w.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (w.fd < 0) harness_failure("cannot open a work folder");
    // Counted only once both path and handle are valid. The handler is registered once, and covers
    // later folders because it reads the count at exit.
    if (g_folder_count++ == 0) {
        std::atexit([] {
            for (int i = 0; i < g_folder_count; ++i) {
                clear_folder(g_folders[i].fd);
                rmdir(g_folders[i].path);
            }
        });
    }
    fd = w.fd;
    return w.path;
}

std::vector<std::string> folder_names(int folder) {
    // closedir also closes the fd given to fdopendir, so a duplicate is used and the caller's
    // handle stays open.
    int fd = fcntl(folder, F_DUPFD_CLOEXEC, STD_HANDLES);
    DIR *dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) harness_failure("cannot read a work folder");
    rewinddir(dir);   // the copy shares its position with the folder's handle
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

void clear_folder(int folder) {
    // The names are collected in full first, so that no entry is removed while the directory is
    // being read.
    for (const std::string &name : folder_names(folder)) {
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // The status is that of a link itself, so a link to a folder takes the other branch and
        // only the link is removed.
        if (S_ISDIR(st.st_mode)) {
            int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) harness_failure("cannot open a folder to clear");
            // The inner folder must be emptied first, since AT_REMOVEDIR fails on one that still
            // has entries.
            clear_folder(inner);
            close(inner);
            if (unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) harness_failure("cannot remove a folder");
        } else if (unlinkat(folder, name.c_str(), 0) != 0) {
            harness_failure("cannot remove a file");
        }
    }
}

void write_file(const std::string &path, std::string_view bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) harness_failure("cannot create a file");
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from done; with no bytes it is
    // skipped and the file stays empty.
    while (done < bytes.size()) {
        ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) harness_failure("cannot write a file");
        done += std::size_t(put);
    }
    close(fd);
}
