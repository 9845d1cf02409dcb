// tavdisk extract: every file into a folder, folders made inside it, and
// names that would leave it or are no file names refused, with nothing
// written outside it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tests/tavdisk/tavdisk_fixture.h"

using namespace tavdisk_test;

namespace {

// Every path under root, folders with a trailing "/", relative to root.
void walk(const std::string &root, const std::string &inner, std::set<std::string> &found) {
    DIR *dir = opendir((root + "/" + inner).c_str());
    if (dir == nullptr) return;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = inner.empty() ? name : inner + "/" + name;
        struct stat st;
        if (lstat((root + "/" + path).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            found.insert(path + "/");
            walk(root, path, found);
        } else {
            found.insert(path);
        }
    }
    closedir(dir);
}

std::set<std::string> tree(const std::string &root) {
    std::set<std::string> found;
    walk(root, "", found);
    return found;
}

// Three files, with an empty line, trailing blanks and a CR LF: a.txt
// in blocks 36 to 38, b.txt in 39, c.txt in 40.
std::string mixed_disk(const Disks &d) {
    return d.build({{"a.txt", joined(numbered("a", 31))}, {"b.txt", "b 1\n\nb 3  \n"}, {"c.txt", "c\r\n"}});
}

TEST(TavdiskExtract, EveryFileIntoTheFolderMadeIfMissing) {
    Disks d;
    std::string image = mixed_disk(d);
    rename_file(image, 3, 40, 1, "./sub/./deeper/c.txt");
    expect_run(d.on(image, "extract", {"out/disk"}), "", "", 0);
    std::string out = d.path("out/disk");
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt", "sub/", "sub/deeper/", "sub/deeper/c.txt"}), tree(out));
    EXPECT_EQ(joined(numbered("a", 31)), read_file(out + "/a.txt"));
    EXPECT_EQ("b 1\n\nb 3\n", read_file(out + "/b.txt"));
    EXPECT_EQ("c\r\n", read_file(out + "/sub/deeper/c.txt"));

    // A second run replaces what the first wrote.
    d.fs.write("out/disk/b.txt", "an older text, longer than the new one\n");
    expect_run(d.on(image, "extract", {"out/disk"}), "", "", 0);
    EXPECT_EQ("b 1\n\nb 3\n", read_file(out + "/b.txt"));
}

TEST(TavdiskExtract, NamesThatLeaveTheFolderAreRefused) {
    Disks d;
    std::string image = mixed_disk(d);
    const std::string absolute = d.path("abs.txt");
    ASSERT_LE(absolute.size(), 47u);
    rename_file(image, 1, 36, 3, "sub/../../up.txt");
    rename_file(image, 3, 40, 1, absolute);
    expect_run(d.on(image, "extract", {"out"}), "",
               messages({"refused file name (a \"..\" component): sub/../../up.txt",
                         "refused file name (absolute): " + absolute}),
               1);
    // b.txt is still extracted, and nothing else is written anywhere.
    EXPECT_EQ((std::set<std::string>{"b.txt"}), tree(d.path("out")));
    EXPECT_EQ((std::set<std::string>{"b.txt", "c.txt", "a.txt", "disk.img", "init.txt", "out/", "out/b.txt",
                                     "tavimage", "tb1440"}),
              tree(d.fs.dir.path));
}

TEST(TavdiskExtract, NoFileNamesAreRefused) {
    struct Case {
        const char *name;
        const char *why;
    };
    const Case cases[] = {
        {"..", "a \"..\" component"}, {"x/..", "a \"..\" component"}, {".", "no file name"},
        {"sub/", "no file name"},     {"sub/.", "no file name"},
    };
    Disks d;
    const std::string image = mixed_disk(d);
    for (const Case &c : cases) {
        std::string planted = image;
        rename_file(planted, 3, 40, 1, c.name);
        expect_run(d.on(planted, "extract", {"out"}), "",
                   messages({std::string("refused file name (") + c.why + "): " + c.name}), 1);
    }
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), tree(d.path("out")));

    // A zero byte in a table line makes no entry, but is still refused.
    std::string planted = image;
    planted[35 * BLOCK + 3 * 64 + 13] = '\0';
    expect_run(d.on(planted, "extract", {"out2"}), "",
               messages({"refused file name (a zero byte) on table line 3"}), 1);
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), tree(d.path("out2")));

    // Nor does an empty name, the line that the table's format writes for
    // it; it is refused too.
    planted = image;
    rename_file(planted, 3, 40, 1, "");
    expect_run(d.on(planted, "extract", {"out3"}), "",
               messages({"refused file name (empty) on table line 3"}), 1);
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt"}), tree(d.path("out3")));
}

TEST(TavdiskExtract, NoSymbolicLinkIsFollowed) {
    Disks d;
    std::string image = mixed_disk(d);
    rename_file(image, 2, 39, 1, "link/b.txt");
    rename_file(image, 3, 40, 1, "file");
    ASSERT_EQ(0, mkdir(d.path("out").c_str(), 0755));
    ASSERT_EQ(0, mkdir(d.path("elsewhere").c_str(), 0755));
    ASSERT_EQ(0, symlink(d.path("elsewhere").c_str(), d.path("out/link").c_str()));
    ASSERT_EQ(0, symlink(d.path("elsewhere/file").c_str(), d.path("out/file").c_str()));
    expect_run(d.on(image, "extract", {"out"}), "",
               messages({"cannot make folder link for link/b.txt: a symbolic link", "cannot create: file: a symbolic link"}),
               1);
    EXPECT_EQ((std::set<std::string>{}), tree(d.path("elsewhere")));
    EXPECT_EQ(joined(numbered("a", 31)), read_file(d.path("out/a.txt")));
}

// A FIFO, a folder or a device of a file's name is refused, never waited on
// or replaced.
TEST(TavdiskExtract, NamesOfNoRegularFileAreRefused) {
    Disks d;
    std::string image = mixed_disk(d);
    rename_file(image, 1, 36, 3, "null");
    ASSERT_EQ(0, mkdir(d.path("out").c_str(), 0755));
    ASSERT_EQ(0, mkfifo(d.path("out/b.txt").c_str(), 0644));
    ASSERT_EQ(0, mkdir(d.path("out/c.txt").c_str(), 0755));
    // The link names a file of the test's own, never a system file that a
    // fault could replace.
    d.fs.write("outside", "keep\n");
    ASSERT_EQ(0, symlink(d.path("outside").c_str(), d.path("out/null").c_str()));
    expect_run(d.on(image, "extract", {"out"}), "",
               messages({"cannot create: null: a symbolic link", "cannot create: b.txt: not a regular file",
                         "cannot create: c.txt: not a regular file"}),
               1);
    EXPECT_EQ((std::set<std::string>{"b.txt", "c.txt/", "null"}), tree(d.path("out")));
    EXPECT_EQ("keep\n", read_file(d.path("outside")));
}

TEST(TavdiskExtract, AFolderThatCannotBeMade) {
    Disks d;
    std::string image = mixed_disk(d);
    d.fs.write("plain", "x");
    expect_run(d.on(image, "extract", {"plain/out"}), "", messages({"cannot make folder: plain/out: Not a directory"}),
               1);
    rename_file(image, 3, 40, 1, "a.txt/c.txt");
    expect_run(d.on(image, "extract", {"out"}), "",
               messages({"cannot make folder a.txt for a.txt/c.txt: Not a directory"}), 1);
}

// Each file is written beside its name and renamed over it once whole: a
// hard link to the old file keeps the old text, the old file's permissions
// stay, and no temporary is left.
TEST(TavdiskExtract, AFileIsReplacedNeverWrittenThrough) {
    Disks d;
    std::string image = mixed_disk(d);
    ASSERT_EQ(0, mkdir(d.path("out").c_str(), 0755));
    d.fs.write("out/b.txt", "old text\n");
    ASSERT_EQ(0, link(d.path("out/b.txt").c_str(), d.path("kept").c_str()));
    ASSERT_EQ(0, chmod(d.path("out/b.txt").c_str(), 0640));
    expect_run(d.on(image, "extract", {"out"}), "", "", 0);
    EXPECT_EQ("b 1\n\nb 3\n", read_file(d.path("out/b.txt")));
    EXPECT_EQ("old text\n", read_file(d.path("kept")));
    struct stat st;
    ASSERT_EQ(0, stat(d.path("out/b.txt").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt", "c.txt"}), tree(d.path("out")));
}

// A file whose chain breaks is reported and not put in place: the copy of
// an earlier extract stays whole.
TEST(TavdiskExtract, ABrokenChainKeepsTheEarlierCopy) {
    Disks d;
    std::string image = mixed_disk(d);
    expect_run(d.on(image, "extract", {"out"}), "", "", 0);
    set_line(image, 37, 0, header_line(36, 1500, "a.txt"));
    expect_run(d.on(image, "extract", {"out"}), "", messages({"a.txt: broken chain at block 1500"}), 1);
    EXPECT_EQ(joined(numbered("a", 31)), read_file(d.path("out/a.txt")));
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt", "c.txt"}), tree(d.path("out")));
}

// A file that cannot be written whole (a file-size limit stops it) is
// reported with the system's reason and leaves the earlier copy whole.
TEST(TavdiskExtract, AFailedWriteKeepsTheEarlierCopy) {
    Disks d;
    std::string image = mixed_disk(d);
    expect_run(d.on(image, "extract", {"out"}), "", "", 0);
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    rlimit limited = saved;
    limited.rlim_cur = 100;   // a.txt is 146 bytes, the others less than 100
    auto saved_handler = signal(SIGXFSZ, SIG_DFL);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    RunResult r = d.run({"extract", "disk.img", "out"});
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);
    expect_run(r, "", messages({"write error: a.txt: File too large"}), 1);
    EXPECT_EQ(joined(numbered("a", 31)), read_file(d.path("out/a.txt")));
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt", "c.txt"}), tree(d.path("out")));
}

// Two entries of one path, once empty and "." components are dropped: the
// later is written, as cat and the target take it, and the earlier named.
TEST(TavdiskExtract, OnePathNamedTwice) {
    Disks d;
    std::string image = mixed_disk(d);
    rename_file(image, 1, 36, 3, "sub/x");
    rename_file(image, 2, 39, 1, "./sub//x");
    rename_file(image, 3, 40, 1, "sub/./x/");   // no file name: refused, so it names nothing
    expect_run(d.on(image, "extract", {"out"}), "",
               messages({"table line 1: sub/x is named again on line 2, not written",
                         "refused file name (no file name): sub/./x/"}),
               1);
    EXPECT_EQ((std::set<std::string>{"sub/", "sub/x"}), tree(d.path("out")));
    EXPECT_EQ("b 1\n\nb 3\n", read_file(d.path("out/sub/x")));

    // Names that only begin with dots are file names, and differ.
    rename_file(image, 1, 36, 3, "..a");
    rename_file(image, 2, 39, 1, "sub/..b");
    rename_file(image, 3, 40, 1, "sub/.b");
    expect_run(d.on(image, "extract", {"out2"}), "", "", 0);
    EXPECT_EQ((std::set<std::string>{"..a", "sub/", "sub/..b", "sub/.b"}), tree(d.path("out2")));
}

// A signal that ends an extract removes the temporary it was writing. The
// run is held inside a file: the message of its broken chain goes to an
// error output whose pipe is full.
TEST(TavdiskExtract, ASignalLeavesNoTemporary) {
    Disks d;
    std::string image = mixed_disk(d);
    set_line(image, 37, 0, header_line(36, 1500, "a.txt"));
    d.fs.write("disk.img", image);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const std::string out = d.path("out" + std::to_string(signal_number));
        int err[2];
        ASSERT_EQ(0, pipe2(err, O_CLOEXEC));
        ASSERT_GT(fcntl(err[1], F_SETPIPE_SZ, 4096), 0);
        ASSERT_EQ(0, fcntl(err[1], F_SETFL, O_NONBLOCK));
        while (write(err[1], "x", 1) == 1) {}
        ASSERT_EQ(0, fcntl(err[1], F_SETFL, 0));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Whatever the test runner ignores, the program starts with the
            // signals at their defaults.
            for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
            dup2(err[1], 2);
            if (chdir(d.fs.dir.path.c_str()) != 0) _exit(127);
            execl(TAVDISK_PATH, TAVDISK_PATH, "extract", "disk.img", out.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(err[1]);
        bool held = false;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             !held && std::chrono::steady_clock::now() < until; usleep(2000)) {
            for (const std::string &name : tree(out)) held = held || name.find(".tmp-") != std::string::npos;
        }
        EXPECT_TRUE(held);
        kill(pid, signal_number);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        close(err[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_EQ((std::set<std::string>{}), tree(out));
    }
}

}  // namespace
