// Runs a built program as a child process and captures what it does.
#pragma once

#include <string>
#include <vector>

struct RunOptions {
    std::vector<std::string> args;   // command-line words after the program
    std::string input;               // bytes on standard input (a pipe)
    std::string input_path;          // if set, standard input is this file instead
    std::string output_path;         // if set, standard output goes to this file
    std::string cwd;                 // if set, the child's working directory
    int input_fd = -1;               // if set, standard input is this handle (kept open)
    int output_fd = -1;              // if set, standard output is this handle (kept open)
    int error_fd = -1;               // if set, the error output is this handle (kept open)
};

struct RunResult {
    std::string out;   // standard output (empty when output_path is set)
    std::string err;   // error output
    int status;        // exit status, or 128 + signal number
};

/// Runs program with the options and waits for it. Standard output and the
/// error output are read concurrently, so large outputs cannot block.
RunResult run_program(const std::string &program, const RunOptions &options);

/// A fresh, empty directory under the system's temporary directory, removed
/// with its contents when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    /// path + "/" + name
    std::string file(const std::string &name) const;
    /// Writes bytes to path/name and returns the full name.
    std::string write(const std::string &name, const std::string &bytes) const;
};

/// The whole content of a file ("" if it cannot be read).
std::string read_file(const std::string &path);

/// The names in a directory, sorted, without "." and ".." (none if it
/// cannot be read).
std::vector<std::string> names_in(const std::string &path);

/// stem and n in decimal ("f" and 12 give "f12"). Written as "f" +
/// std::to_string(n), g++ 12 in Release takes the copy inside that
/// operator+ for an overlapping one (-Wrestrict), and the build stops.
std::string with_number(const std::string &stem, long n);
