// The files that -m and -l write: what their names may lead to, the names
// that clash with each other or with standard output, and the reasons of
// the messages when one cannot be written.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/compiler/tavcmp_run.h"

namespace {

namespace fs = std::filesystem;

const std::string DUP = ":h dup next;";
const std::string DUP_MAP = "# 1 headers, 10 bytes, 16374 free\n0500 0507 code - 10 dup\n";

// tavcmp in folder with args and source; standard output into the file
// output_path where one is named.
RunResult run_in(const TempDir &dir, const std::vector<std::string> &args, const std::string &source = DUP,
                 const std::string &output_path = "") {
    RunOptions o;
    o.args = args;
    o.input = source;
    o.cwd = dir.path;
    o.output_path = output_path;
    return run_program(TAVCMP_PATH, o);
}

void make_socket(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address));
    close(fd);
}

// A device node to name as an output. As root, a null device of the test's
// own, so that a fault that renamed over it could never replace the
// system's /dev/null; others may use /dev/null itself, which they cannot
// replace.
std::string device_in(TempDir &dir) {
    if (geteuid() != 0) return "/dev/null";
    std::string path = dir.file("null-device");
    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return "";
    return path;
}

// A folder, a FIFO, a socket and a device are refused when the command
// line is read, before the source (which would be an error) is read, and
// stay as they were. A link to one of them is refused too.
TEST(Outputs, OnlyARegularFileIsWritten) {
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("folder").c_str(), 0777));
    ASSERT_EQ(0, mkfifo(dir.file("fifo").c_str(), 0666));
    make_socket(dir.file("socket"));
    ASSERT_EQ(0, symlink("fifo", dir.file("to-fifo").c_str()));
    const std::string device = device_in(dir);
    ASSERT_NE("", device);
    struct Case { std::string option, name, message; };
    const Case cases[] = {
        {"-m", "folder", "cannot write the map: folder: not a regular file"},
        {"-l", "fifo", "cannot write the listing: fifo: not a regular file"},
        {"-m", "socket", "cannot write the map: socket: not a regular file"},
        {"-l", device, "cannot write the listing: " + device + ": not a regular file"},
        {"-m", "to-fifo", "cannot write the map: to-fifo: not a regular file"},
        {"-l", "folder/", "cannot write the listing: folder/: not a regular file"},
    };
    for (const Case &c : cases) {
        RunResult r = run_in(dir, {"-W", c.option, c.name}, "undefined-word\n");
        EXPECT_EQ(tavcmp_error_line(1, c.message), r.err) << c.name;
        EXPECT_EQ("", r.out) << c.name;
        EXPECT_EQ(1, r.status) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(dir.file("folder")) && fs::is_empty(dir.file("folder")));
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
    EXPECT_TRUE(fs::is_socket(dir.file("socket")));
    EXPECT_TRUE(fs::is_character_file(device));
    std::vector<std::string> names{"fifo", "folder", "socket", "to-fifo"};
    if (device != "/dev/null") names.insert(names.begin() + 2, "null-device");
    EXPECT_EQ(names, names_in(dir.path));
}

// A link is followed to the file that it names, which is replaced, or
// created for a dangling link; the link stays, and the temporary was
// beside the file (no name is left in either folder).
TEST(Outputs, ALinkIsFollowedAndStays) {
    TempDir dir;
    fs::create_directories(dir.file("a/b"));
    dir.write("a/b/real", "old");
    ASSERT_EQ(0, symlink("a/b/real", dir.file("to-real").c_str()));
    ASSERT_EQ(0, symlink("b/new", dir.file("a/to-new").c_str()));   // dangling, read from a/
    ASSERT_EQ(0, symlink("to-real", dir.file("to-to-real").c_str()));
    struct Case { std::string name, file; };
    const Case cases[] = {
        {"to-real", "a/b/real"}, {"a/to-new", "a/b/new"}, {"to-to-real", "a/b/real"},
    };
    for (const Case &c : cases) {
        RunResult r = run_in(dir, {"-m", c.name});
        EXPECT_EQ(size_line(10), r.err) << c.name;
        EXPECT_EQ(0, r.status) << c.name;
        EXPECT_TRUE(fs::is_symlink(dir.file(c.name))) << c.name;
        EXPECT_EQ(DUP_MAP, read_file(dir.file(c.file))) << c.name;
    }
    EXPECT_EQ((std::vector<std::string>{"a", "to-real", "to-to-real"}), names_in(dir.path));
    EXPECT_EQ((std::vector<std::string>{"b", "to-new"}), names_in(dir.file("a")));
    EXPECT_EQ((std::vector<std::string>{"new", "real"}), names_in(dir.file("a/b")));
}

// A name that leads nowhere is the write message with the host's reason,
// given when the command line is read.
TEST(Outputs, ANameThatLeadsNowhereSaysWhy) {
    TempDir dir;
    dir.write("file", "");
    ASSERT_EQ(0, symlink("loop-b", dir.file("loop-a").c_str()));
    ASSERT_EQ(0, symlink("loop-a", dir.file("loop-b").c_str()));
    ASSERT_EQ(0, symlink("none/x", dir.file("to-none").c_str()));
    struct Case { std::string option, name, message; };
    const Case cases[] = {
        {"-m", "none/map", "cannot write the map: none/map: No such file or directory"},
        {"-l", "file/listing", "cannot write the listing: file/listing: Not a directory"},
        {"-m", "loop-a", "cannot write the map: loop-a: Too many levels of symbolic links"},
        {"-l", "to-none", "cannot write the listing: to-none: No such file or directory"},
    };
    for (const Case &c : cases) {
        RunResult r = run_in(dir, {c.option, c.name}, "undefined-word\n");
        EXPECT_EQ(tavcmp_error_line(1, c.message), r.err) << c.name;
        EXPECT_EQ(1, r.status) << c.name;
    }
    EXPECT_EQ((std::vector<std::string>{"file", "loop-a", "loop-b", "to-none"}), names_in(dir.path));
}

// The map and the listing naming one file, or either naming the file of
// standard output, is a usage error, found before any other check.
TEST(Outputs, NamesOfOneFileAreAUsageError) {
    TempDir dir;
    dir.write("x", "x");
    dir.write("img", "");
    ASSERT_EQ(0, link(dir.file("x").c_str(), dir.file("hard").c_str()));
    ASSERT_EQ(0, symlink("x", dir.file("soft").c_str()));
    ASSERT_EQ(0, symlink("img", dir.file("to-img").c_str()));
    ASSERT_EQ(0, mkdir(dir.file("sub").c_str(), 0777));
    struct Case { std::vector<std::string> args; std::string output, first; };
    const Case cases[] = {
        {{"-m", "x", "-l", "x"}, "", "-m and -l name one file: x"},
        {{"-m", "x", "-l", "./x"}, "", "-m and -l name one file: x"},
        {{"-mhard", "-l", "x"}, "", "-m and -l name one file: hard"},
        {{"-m", "soft", "-l", "x"}, "", "-m and -l name one file: soft"},
        {{"-m", "new", "-l", "sub/../new"}, "", "-m and -l name one file: new"},
        {{"-m", "sub", "-l", "sub"}, "", "-m and -l name one file: sub"},
        {{"-m", "img"}, "img", "-m names standard output's file: img"},
        {{"-m", "map", "-l", "to-img"}, "img", "-l names standard output's file: to-img"},
    };
    for (const Case &c : cases) {
        std::string shown = c.args[1] + " " + c.first;
        RunResult r = run_in(dir, c.args, DUP, c.output.empty() ? "" : dir.file(c.output));
        EXPECT_EQ(0u, r.err.find("tavcmp: " + c.first + "\r\nusage: tavcmp ")) << shown << "\n" << r.err;
        EXPECT_EQ(2, r.status) << shown;
        EXPECT_EQ("x", read_file(dir.file("x"))) << shown;
    }
    EXPECT_EQ((std::vector<std::string>{"hard", "img", "soft", "sub", "to-img", "x"}), names_in(dir.path));
    EXPECT_EQ("", read_file(dir.file("img")));
    // The source's own file, read on standard input, is never replaced.
    const std::string source = dir.write("src.tav", DUP);
    ASSERT_EQ(0, symlink("src.tav", dir.file("to-src").c_str()));
    struct InputCase { std::vector<std::string> args; std::string first; };
    const InputCase input_cases[] = {
        {{"-m", "src.tav"}, "-m names standard input's file: src.tav"},
        {{"-m", "map", "-lto-src"}, "-l names standard input's file: to-src"},
    };
    for (const InputCase &c : input_cases) {
        RunOptions o;
        o.args = c.args;
        o.input_path = source;
        o.cwd = dir.path;
        RunResult r = run_program(TAVCMP_PATH, o);
        EXPECT_EQ(0u, r.err.find("tavcmp: " + c.first + "\r\nusage: tavcmp ")) << c.first << "\n" << r.err;
        EXPECT_EQ(2, r.status) << c.first;
        EXPECT_EQ(DUP, read_file(source)) << c.first;
    }
    EXPECT_FALSE(fs::exists(dir.file("map")));
    // The image would overwrite the source on standard input's file.
    {
        int fd = open(source.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        RunOptions o;
        o.input_path = source;
        o.output_fd = fd;
        o.cwd = dir.path;
        RunResult r = run_program(TAVCMP_PATH, o);
        close(fd);
        EXPECT_EQ(0u, r.err.find("tavcmp: standard output is standard input's file\r\nusage: tavcmp ")) << r.err;
        EXPECT_EQ(2, r.status);
        EXPECT_EQ(DUP, read_file(source));
    }
    // The map on the error output's file would take the place of the
    // messages written there.
    {
        const std::string log = dir.write("wlog", "");
        int fd = open(log.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        RunOptions o;
        o.args = {"-W", "-m", "wlog"};
        o.input = DUP;
        o.error_fd = fd;
        o.cwd = dir.path;
        RunResult r = run_program(TAVCMP_PATH, o);
        close(fd);
        EXPECT_EQ(0u, read_file(log).find("tavcmp: -m names standard error's file: wlog\r\nusage: tavcmp "));
        EXPECT_EQ(2, r.status);
        EXPECT_EQ("", r.out);
    }
    // Names of different files are no clash: a new name beside an existing
    // file, and one of the same last component in another folder.
    RunResult r = run_in(dir, {"-m", "x", "-l", "y"});
    EXPECT_EQ(0, r.status) << r.err;
    r = run_in(dir, {"-m", "y", "-l", "sub/y"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(DUP_MAP, read_file(dir.file("y")));
    EXPECT_TRUE(fs::exists(dir.file("sub/y")));
    // Standard output that is no regular file is no file to compare.
    const std::string device = device_in(dir);
    ASSERT_NE("", device);
    r = run_in(dir, {"-m", device}, DUP, "/dev/null");
    EXPECT_EQ(tavcmp_error_line(1, "cannot write the map: " + device + ": not a regular file"), r.err);
    EXPECT_EQ(1, r.status);
}

// tavcmp with -m map -l listing in dir, its source on a slow pipe: once
// it has checked the names and waits for the source, plant makes
// something at the name blocked.
RunResult run_planting(const TempDir &dir, const std::string &blocked, int (*plant)(const std::string &path)) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return RunResult{};
    std::thread source([&] {
        // tavcmp reads its source only once the names are checked: a
        // blank taken from the pipe says that they are.
        EXPECT_EQ(write(fds[1], " ", 1), 1);
        int waiting = 1;
        for (int tries = 0; waiting > 0 && tries < 10000; ++tries) {
            usleep(1000);
            if (ioctl(fds[0], FIONREAD, &waiting) != 0) waiting = 0;
        }
        EXPECT_EQ(0, waiting);
        EXPECT_EQ(0, plant(dir.file(blocked)));
        EXPECT_EQ(write(fds[1], DUP.data(), DUP.size()), ssize_t(DUP.size()));
        close(fds[1]);
    });
    RunOptions o;
    o.args = {"-m", "map", "-l", "listing"};
    o.cwd = dir.path;
    o.input_fd = fds[0];
    RunResult r = run_program(TAVCMP_PATH, o);
    source.join();
    close(fds[0]);
    return r;
}

// The image of DUP.
const std::string DUP_IMAGE = bytes_of_hex("00 00 03 64 75 70 03 AD FF E0");

// What is put at a name while the source is read is looked at when the
// file is renamed into place, after the image went out: anything but a
// regular file stays as it is, no temporary is left, and the run fails.
// The map's refusal leaves neither file in place; the listing's, after the
// map's rename, leaves the map.
TEST(Outputs, WhatIsPutAtANameMeanwhileIsNeverReplaced) {
    struct Case { std::string blocked, message; int (*plant)(const std::string &path); std::vector<std::string> left; };
    const Case cases[] = {
        {"map", "cannot write the map: map: not a regular file",
         [](const std::string &p) { return mkfifo(p.c_str(), 0666); }, {"map"}},
        {"map", "cannot write the map: map: not a regular file",
         [](const std::string &p) { return mkdir(p.c_str(), 0777); }, {"map"}},
        {"listing", "cannot write the listing: listing: not a regular file",
         [](const std::string &p) { return mkfifo(p.c_str(), 0666); }, {"listing", "map"}},
    };
    for (const Case &c : cases) {
        TempDir dir;
        RunResult r = run_planting(dir, c.blocked, c.plant);
        EXPECT_EQ(size_line(10) + tavcmp_error_line(1, c.message), r.err) << c.blocked;
        EXPECT_TRUE(same_bytes(DUP_IMAGE, r.out)) << c.blocked;
        EXPECT_EQ(1, r.status) << c.blocked;
        EXPECT_EQ(c.left, names_in(dir.path)) << c.blocked;
        EXPECT_FALSE(fs::is_regular_file(dir.file(c.blocked))) << c.blocked;
        if (c.blocked == "listing") {
            EXPECT_EQ(DUP_MAP, read_file(dir.file("map")));
        }
    }
}

// A device node of the test's own (a null device) put at the map's name;
// only root may make one.
TEST(Outputs, ADeviceNodePutAtANameMeanwhileIsNeverReplaced) {
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root; skipped";
    TempDir dir;
    RunResult r = run_planting(dir, "map", [](const std::string &p) {
        return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3));
    });
    EXPECT_EQ(size_line(10) + tavcmp_error_line(1, "cannot write the map: map: not a regular file"), r.err);
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(fs::is_character_file(dir.file("map")));
    EXPECT_EQ(std::vector<std::string>{"map"}, names_in(dir.path));
}

// The map and the listing replace their old files only once the image
// went out whole: a run whose image cannot be written leaves them as they
// were, and no temporary.
TEST(Outputs, AFailedRunKeepsTheOldFiles) {
    TempDir dir;
    dir.write("map", "old map");
    dir.write("listing", "old listing");
    RunResult r = run_in(dir, {"-m", "map", "-l", "listing"}, DUP, "/dev/full");
    EXPECT_EQ(size_line(10) + tavcmp_error_line(1, "cannot write the image to standard output"), r.err);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("old map", read_file(dir.file("map")));
    EXPECT_EQ("old listing", read_file(dir.file("listing")));
    EXPECT_EQ((std::vector<std::string>{"listing", "map"}), names_in(dir.path));
}

// Leftovers of earlier runs, under this version's names or the names that
// earlier versions used, never stop a run and stay as they were.
TEST(Outputs, LeftoverTemporariesNeverStopARun) {
    TempDir dir;
    for (int k = 0; k < 100; ++k) dir.write("map.tmp" + std::string(k < 10 ? "0" : "") + std::to_string(k), "old");
    dir.write("map.tmp-1-0", "old");
    RunResult r = run_in(dir, {"-m", "map"});
    EXPECT_EQ(size_line(10), r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(DUP_MAP, read_file(dir.file("map")));
    EXPECT_EQ(102u, names_in(dir.path).size());
    EXPECT_EQ("old", read_file(dir.file("map.tmp99")));
}

}  // namespace
