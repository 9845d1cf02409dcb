// Running a whole program many times in one fuzzing process.
//
// Each run gets files in memory as its standard input, output and error
// output; the handles it leaves open are closed after it. The program's end
// returns to sys_start in a fuzzing build, so a run is a function call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// What one run left behind.
struct ProgramRun {
    int status = 0;
    std::string out;   // standard output
    std::string err;   // the error output
};

/// A program's whole run, as its main calls it.
using ProgramEntry = int (*)(int argc, char **argv, char **envp);

/// Sets up the files in memory and moves sanitizer reports to a copy of
/// the real error output. Call once, from LLVMFuzzerInitialize.
void harness_init();

/// Runs program with args (argv[0] is added) and input as its standard
/// input, in the current directory.
ProgramRun run_program(ProgramEntry program, const char *name, const std::vector<std::string> &args,
                       std::string_view input);

/// Reports a broken rule of the programs' behaviour, with the run's error
/// output, and aborts, so that the fuzzer keeps the input.
[[noreturn]] void finding(const char *what, const ProgramRun &run);

/// The rules every run keeps: status 0 or 1, and an error output made of
/// whole lines, each ended by CR LF. A failure ends with a message.
void check_common(const ProgramRun &run);

/// The last line of the error output, without its CR LF ("" if none).
std::string last_line(const std::string &err);

/// A fresh folder under /tmp whose name begins with prefix, removed with
/// everything in it when the process ends. Returns its path; its handle
/// (for fchdir) is stored in fd.
std::string work_folder(const char *prefix, int &fd);

/// The names in the folder of the handle, "." and ".." left out.
std::vector<std::string> folder_names(int folder);

/// Removes everything inside the folder of the handle, folders included;
/// no symbolic link is followed.
void clear_folder(int folder);

/// Writes bytes to the file at path, created or emptied.
void write_file(const std::string &path, std::string_view bytes);
