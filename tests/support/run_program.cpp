/*
 * Starts a program with its three standard handles redirected, gathers what it writes and turns
 * its end into one number, and gives tests scratch folders to run it in. run_program forks; child
 * moves the chosen ends onto handles 0, 1 and 2 and becomes the program, while the parent serves
 * its own pipe ends in one poll loop and waits for the process only after that loop. TempDir owns
 * the folder in which its file and write name paths.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Never returns to the tests: _exit skips the exit handlers and stream buffers that the fork
// copied. Status 126 means that cwd could not be entered, 127 that the program could not be
// started.
void child(const std::string &program, const RunOptions &o, int in_fd, int out_fd, int err_fd) {
    // A relative program path is looked up from cwd, but input_path and output_path were opened by
    // the parent, from its own folder.
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    // The copies that dup2 makes are not close-on-exec, so they outlive execv while the pipe ends
    // close there.
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : o.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

}  // namespace

RunResult run_program(const std::string &program, const RunOptions &o) {
    // Status -1 is what the caller gets when a pipe or a file could not be opened and nothing was
    // run.
    RunResult r{"", "", -1};
    int in[2], out[2], err[2];
    // Close-on-exec, so the child keeps only the ends that it gets as its
    // standard handles: a write end of its own input left open in the child
    // would keep it from ever seeing the end of that input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;

    int in_fd = in[0];
    if (!o.input_path.empty()) in_fd = open(o.input_path.c_str(), O_RDONLY);
    if (o.input_fd >= 0) in_fd = o.input_fd;
    int out_fd = out[1];
    if (!o.output_path.empty()) out_fd = open(o.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o.output_fd >= 0) out_fd = o.output_fd;
    if (in_fd < 0 || out_fd < 0) return r;

    // Makes a write to a child that has closed its input fail instead of killing the tests. The
    // setting stays for the whole process, and the child inherits it through execv.
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid == 0) child(program, o, in_fd, out_fd, o.error_fd >= 0 ? o.error_fd : err[1]);
    // While the parent held its own copies of the write ends, its reads would never see the
    // outputs end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (in_fd != in[0] && in_fd != o.input_fd) close(in_fd);
    if (out_fd != out[1] && out_fd != o.output_fd) close(out_fd);

    // Feed standard input and drain both outputs together.
    std::size_t written = 0;
    int to_child = in[1];
    if (!o.input_path.empty() || o.input_fd >= 0 || o.input.empty()) {
        close(to_child);
        to_child = -1;
    }
    int from_out = out[0], from_err = err[0];
    char buffer[65536];
    while (from_out >= 0 || from_err >= 0 || to_child >= 0) {
        pollfd fds[3];
        int n = 0;
        if (to_child >= 0) fds[n++] = {to_child, POLLOUT, 0};
        if (from_out >= 0) fds[n++] = {from_out, POLLIN, 0};
        if (from_err >= 0) fds[n++] = {from_err, POLLIN, 0};
        if (poll(fds, nfds_t(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            // A hang-up counts as an event too: the read then returns 0 and closes that stream.
            if (fds[i].revents == 0) continue;
            int fd = fds[i].fd;
            if (fd == to_child) {
                ssize_t w = write(fd, o.input.data() + written, o.input.size() - written);
                if (w > 0) written += std::size_t(w);
                if (w < 0 || written == o.input.size()) {
                    close(to_child);
                    to_child = -1;
                }
                continue;
            }
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0) {
                (fd == from_out ? r.out : r.err).append(buffer, std::size_t(got));
            } else if (got == 0 || errno != EINTR) {
                close(fd);
                if (fd == from_out) from_out = -1; else from_err = -1;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // An end by SIGTERM, signal 15, gives 143.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tav-test-XXXXXX").string();
    char *made = mkdtemp(pattern.data());
    path = made ? made : "";
}

TempDir::~TempDir() {
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::string TempDir::file(const std::string &name) const { return path + "/" + name; }

std::string TempDir::write(const std::string &name, const std::string &bytes) const {
    std::string full = file(name);
    std::ofstream f(full, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return full;
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string with_number(const std::string &stem, long n) {
    std::string name = stem;
    return name.append(std::to_string(n));
}

std::vector<std::string> names_in(const std::string &path) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(path, error)) {
        names.push_back(entry.path().filename());
    }
    // Directory order is unspecified; sorted names can be compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}
