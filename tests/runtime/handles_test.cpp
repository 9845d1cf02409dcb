// The standard handles that a program is started without: each of the
// three programs fails on a closed one with its usual message, and no file
// that it opens takes a closed one's number.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tavdisk/tavdisk_fixture.h"

namespace {

using namespace tavdisk_test;

// Runs program with args in folder, the handles in closing ("0", "1",
// "12") closed, through the shell.
RunResult run_closed(const std::string &program, const std::vector<std::string> &args,
                     const std::string &closing, const std::string &input = "",
                     const std::string &folder = "") {
    std::string redirections;
    for (char h : closing) redirections += std::string(" ") + h + ">&-";
    RunOptions o;
    o.args = {"-c", "exec \"$0\" \"$@\"" + redirections, program};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.input = input;
    o.cwd = folder;
    return run_program("/bin/sh", o);
}

TEST(StandardHandles, AClosedOneFailsAsUsual) {
    Disks d;
    std::string image = d.build({{"a.txt", "one\ntwo\n"}});
    d.fs.write("disk.img", image);
    const std::string folder = d.fs.dir.path;
    const std::string dup_image = bytes_of_hex("00 00 03 64 75 70 03 AD FF E0");
    struct Case {
        const char *name;
        std::string program;
        std::vector<std::string> args;
        std::string closing, input, out, err;
        int status;
    };
    const Case cases[] = {
        {"tavcmp in", TAVCMP_PATH, {}, "0", "", "", "tavcmp: 1: cannot read standard input\r\n", 1},
        {"tavcmp out", TAVCMP_PATH, {}, "1", ":h dup next;", "",
         "size = 10\r\ntavcmp: 1: cannot write the image to standard output\r\n", 1},
        {"tavcmp err", TAVCMP_PATH, {}, "2", ":h dup next;", dup_image, "", 0},
        {"tavfs out", TAVFS_PATH, {"init.txt", "a.txt"}, "1", "", "",
         "  1 a.txt\r\nTAVFS: write error on standard output\r\n", 1},
        {"tavfs err", TAVFS_PATH, {"init.txt", "a.txt"}, "2", "", image, "", 0},
        {"tavdisk out", TAVDISK_PATH, {"cat", "disk.img", "a.txt"}, "1", "", "",
         "tavdisk: write error on standard output: Bad file descriptor\r\n", 1},
        {"tavdisk err", TAVDISK_PATH, {"cat", "disk.img", "a.txt"}, "2", "", "one\ntwo\n", "", 0},
    };
    for (const Case &c : cases) {
        RunResult r = run_closed(c.program, c.args, c.closing, c.input, folder);
        EXPECT_TRUE(same_bytes(c.out, r.out)) << c.name;
        EXPECT_EQ(c.err, r.err) << c.name;
        EXPECT_EQ(c.status, r.status) << c.name;
    }
}

// With standard output and the error output closed, the folder and the
// first extracted file would take handles 1 and 2, and the message about
// its broken chain would be written into it.
TEST(StandardHandles, NoMessageLandsInAnExtractedFile) {
    Disks d;
    std::string image = d.build({{"a.txt", std::string(20, 'a') + "\n"}, {"b.txt", "b\n"}});
    set_line(image, 36, 0, header_line(0, 1500, "a.txt"));
    d.fs.write("disk.img", image);
    RunResult r = run_closed(TAVDISK_PATH, {"extract", "disk.img", "out"}, "12", "", d.fs.dir.path);
    EXPECT_EQ(1, r.status);
    for (const auto &entry : std::filesystem::directory_iterator(d.path("out"))) {
        EXPECT_EQ(std::string::npos, read_file(entry.path()).find("tavdisk")) << entry.path();
    }
    EXPECT_EQ("b\n", read_file(d.path("out/b.txt")));
}

// Standard output and the error output on one pipe: tavcmp's size line
// comes after the image's full buffers and before the rest, which the
// final flush writes; tavfs's progress lines come before the image.
TEST(StandardHandles, OnePipeForBothKeepsTheOrder) {
    Disks d;
    std::string image = d.build({{"a.txt", "one\n"}});
    RunOptions o;
    o.args = {"-c", "exec \"$0\" \"$@\" 2>&1", TAVCMP_PATH};
    o.input = "1500 allot\n";
    RunResult r = run_program("/bin/sh", o);
    EXPECT_TRUE(same_bytes(std::string(1024, '\0') + "size = 1500\r\n" + std::string(476, '\0'), r.out));
    EXPECT_EQ(0, r.status);
    o.args = {"-c", "exec \"$0\" \"$@\" 2>&1", TAVFS_PATH, "init.txt", "a.txt"};
    o.input = "";
    o.cwd = d.fs.dir.path;
    r = run_program("/bin/sh", o);
    EXPECT_TRUE(same_bytes("  1 a.txt\r\n" + image, r.out));
    EXPECT_EQ(0, r.status);
}

// The handles that a program is started without are open on /dev/null
// when its main body runs: standard input write-only, the others
// read-only.
void report_handles() {
    struct stat null_file, st;
    if (stat("/dev/null", &null_file) != 0) sys_exit(2);
    const int modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int h = 0; h <= 2; ++h) {
        int flags = fcntl(h, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) != modes[h]) sys_exit(10 + h);
        if (fstat(h, &st) != 0 || st.st_rdev != null_file.st_rdev) sys_exit(20 + h);
    }
    sys_exit(0);
}

TEST(StandardHandlesDeathTest, ClosedOnesAreOpenedOnDevNull) {
    char program[] = "prog";
    char *argv[] = {program, nullptr};
    char *envp[] = {nullptr};
    EXPECT_EXIT(
        {
            close(0);
            close(1);
            close(2);
            sys_start(1, argv, envp, nullptr, 0, report_handles);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
