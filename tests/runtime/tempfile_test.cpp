// Temporaries beside their targets: made new, renamed into place, and
// removed when a signal ends the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/tempfile.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

bool put(sword handle, const std::string &text) {
    return sys_write(handle, text.data(), word(text.size())) == sword(text.size());
}

TEST(TempFile, MadeBesideItsTargetAndRenamedOverIt) {
    TempDir dir;
    std::string target = dir.write("out", "old");
    sword handle = -1;
    int slot = temp_create(TEMP_CWD, target.c_str(), &handle);
    ASSERT_GE(slot, 0);
    std::string name = temp_name(slot);
    EXPECT_EQ(0u, name.rfind(target + ".tmp-" + std::to_string(getpid()) + "-", 0)) << name;
    EXPECT_EQ("old", read_file(target));
    ASSERT_TRUE(put(handle, "new"));
    ASSERT_EQ(0, sys_close(handle));
    ASSERT_EQ(0, temp_commit(slot));
    EXPECT_EQ("new", read_file(target));
    EXPECT_EQ(std::vector<std::string>{"out"}, names_in(dir.path));
}

TEST(TempFile, InsideAFolderHandle) {
    TempDir dir;
    int folder = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    sword handle = -1;
    int slot = temp_create(sword(folder), "out", &handle);
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(fs::exists(dir.file(temp_name(slot))));
    ASSERT_TRUE(put(handle, "text"));
    ASSERT_EQ(0, sys_close(handle));
    ASSERT_EQ(0, temp_commit(slot));
    EXPECT_EQ("text", read_file(dir.file("out")));
    EXPECT_EQ(std::vector<std::string>{"out"}, names_in(dir.path));
    close(folder);
}

// Names that the next counts would give, planted beforehand, are passed
// over and left as they were; so are leftovers of other runs.
TEST(TempFile, LeftoversAreLeftAloneAndNeverStopARun) {
    TempDir dir;
    std::string target = dir.file("out");
    sword handle = -1;
    int slot = temp_create(TEMP_CWD, target.c_str(), &handle);
    ASSERT_GE(slot, 0);
    std::string first = temp_name(slot);
    sys_close(handle);
    temp_discard(slot);
    EXPECT_FALSE(fs::exists(first));
    std::string prefix = first.substr(0, first.rfind('-') + 1);
    unsigned long count = std::stoul(first.substr(prefix.size()));
    std::vector<std::string> planted;
    for (unsigned long k = count + 1; k <= count + 150; ++k) planted.push_back(prefix + std::to_string(k));
    for (int k = 0; k < 100; ++k) planted.push_back(target + ".tmp" + (k < 10 ? "0" : "") + std::to_string(k));
    for (const std::string &name : planted) dir.write(fs::path(name).filename(), "leftover");
    slot = temp_create(TEMP_CWD, target.c_str(), &handle);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(prefix + std::to_string(count + 151), temp_name(slot));
    ASSERT_TRUE(put(handle, "x"));
    sys_close(handle);
    ASSERT_EQ(0, temp_commit(slot));
    for (const std::string &name : planted) EXPECT_EQ("leftover", read_file(name)) << name;
}

// A target whose own name is as long as the host allows, or nearly: the
// temporary's name is cut so that it is a name the host takes too.
TEST(TempFile, ATargetNameAtTheHostsLimit) {
    for (std::size_t length : {std::size_t(NAME_MAX), std::size_t(NAME_MAX - 5), std::size_t(240)}) {
        TempDir dir;
        std::string name(length, 'n');
        std::string target = dir.write(name, "old");
        sword handle = -1;
        int slot = temp_create(TEMP_CWD, target.c_str(), &handle);
        ASSERT_GE(slot, 0) << length << ": " << std::strerror(errno);
        std::string temp = fs::path(temp_name(slot)).filename();
        EXPECT_LE(temp.size(), std::size_t(NAME_MAX)) << temp;
        EXPECT_NE(std::string::npos, temp.find(".tmp-" + std::to_string(getpid()) + "-")) << temp;
        ASSERT_TRUE(put(handle, "new"));
        ASSERT_EQ(0, sys_close(handle));
        ASSERT_EQ(0, temp_commit(slot)) << std::strerror(errno);
        EXPECT_EQ("new", read_file(target)) << length;
        EXPECT_EQ(std::vector<std::string>{name}, names_in(dir.path)) << length;
    }
}

TEST(TempFile, FailuresKeepTheHostsReason) {
    TempDir dir;
    struct Case { std::string target; int error; };
    const Case cases[] = {
        {dir.file("none/out"), ENOENT},
        {dir.write("file", "") + "/out", ENOTDIR},
        {dir.path + "/" + std::string(TEMP_TARGET_MAX, 'a'), ENAMETOOLONG},
    };
    for (const Case &c : cases) {
        sword handle = -1;
        errno = 0;
        EXPECT_EQ(-1, temp_create(TEMP_CWD, c.target.c_str(), &handle)) << c.target;
        EXPECT_EQ(c.error, errno) << c.target;
        EXPECT_STREQ(std::strerror(c.error), sys_reason()) << c.target;
    }
    EXPECT_EQ(std::vector<std::string>{"file"}, names_in(dir.path));
}

// What stands at the target's name when the rename comes is what counts:
// anything but a regular file or nothing stays as it is, and the
// temporary is kept for the caller to discard.
TEST(TempFile, ARenameReplacesOnlyARegularFileOrNothing) {
    struct Case {
        const char *what;
        int (*plant)(const std::string &path);
        int result;
    };
    const Case cases[] = {
        {"a folder", [](const std::string &p) { return mkdir(p.c_str(), 0777); }, TEMP_COMMIT_NOT_REGULAR},
        {"a FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0666); }, TEMP_COMMIT_NOT_REGULAR},
        {"a link", [](const std::string &p) { return symlink("elsewhere", p.c_str()); }, TEMP_COMMIT_LINK},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::string target = dir.file("out");
        sword handle = -1;
        int slot = temp_create(TEMP_CWD, target.c_str(), &handle);
        ASSERT_GE(slot, 0) << c.what;
        EXPECT_TRUE(put(handle, "new"));
        sys_close(handle);
        ASSERT_EQ(0, c.plant(target)) << c.what;
        fs::file_status before = fs::symlink_status(target);
        EXPECT_EQ(c.result, temp_commit(slot)) << c.what;
        EXPECT_EQ(before.type(), fs::symlink_status(target).type()) << c.what;
        EXPECT_EQ("new", read_file(temp_name(slot))) << c.what;
        temp_discard_all();
        EXPECT_EQ(std::vector<std::string>{"out"}, names_in(dir.path)) << c.what;
    }
    EXPECT_STREQ("not a regular file", temp_commit_reason(TEMP_COMMIT_NOT_REGULAR));
    EXPECT_STREQ("a symbolic link", temp_commit_reason(TEMP_COMMIT_LINK));
    // A regular file is replaced, never written through: a hard link to it
    // keeps the old text.
    TempDir dir;
    std::string target = dir.write("out", "old");
    ASSERT_EQ(0, link(target.c_str(), dir.file("hard").c_str()));
    sword handle = -1;
    int slot = temp_create(TEMP_CWD, target.c_str(), &handle);
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(put(handle, "new"));
    sys_close(handle);
    EXPECT_EQ(TEMP_COMMITTED, temp_commit(slot));
    EXPECT_EQ("new", read_file(target));
    EXPECT_EQ("old", read_file(dir.file("hard")));
    EXPECT_EQ((std::vector<std::string>{"hard", "out"}), names_in(dir.path));
}

TEST(TempFile, AFailedRenameKeepsTheHostsReason) {
    TempDir dir;
    std::string target = dir.file("out");
    sword handle = -1;
    int slot = temp_create(TEMP_CWD, target.c_str(), &handle);
    ASSERT_GE(slot, 0);
    sys_close(handle);
    // The temporary gone from under it: nothing to rename.
    ASSERT_EQ(0, unlink(temp_name(slot)));
    EXPECT_EQ(TEMP_COMMIT_FAILED, temp_commit(slot));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_STREQ(std::strerror(ENOENT), temp_commit_reason(TEMP_COMMIT_FAILED));
    temp_discard_all();
    EXPECT_TRUE(names_in(dir.path).empty());
}

TEST(TempFile, EverySlotTaken) {
    TempDir dir;
    std::vector<int> slots;
    sword handle = -1;
    for (int k = 0; k < TEMP_SLOTS; ++k) {
        int slot = temp_create(TEMP_CWD, dir.file(with_number("f", k)).c_str(), &handle);
        ASSERT_GE(slot, 0);
        sys_close(handle);
        slots.push_back(slot);
    }
    EXPECT_EQ(-1, temp_create(TEMP_CWD, dir.file("more").c_str(), &handle));
    EXPECT_EQ(EMFILE, errno);
    temp_discard_all();
    EXPECT_TRUE(names_in(dir.path).empty());
}

// ---- Signals ----------------------------------------------------------

// Runs child in a forked process and returns its wait status.
template <typename Body>
int in_child(Body child) {
    pid_t pid = fork();
    if (pid == 0) {
        child();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Makes temporaries for a map and a listing in dir and writes into them.
void make_two(const TempDir &dir) {
    for (const char *name : {"map", "listing"}) {
        sword handle = -1;
        if (temp_create(TEMP_CWD, dir.file(name).c_str(), &handle) < 0) _exit(3);
        if (!put(handle, name)) _exit(4);
    }
}

TEST(TempFile, ASignalRemovesTheTemporariesAndEndsTheProgramByItself) {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir dir;
        dir.write("map", "old map");
        int status = in_child([&] {
            make_two(dir);
            raise(s);
            _exit(5);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << s << " status " << status;
        EXPECT_EQ(s, WTERMSIG(status));
        EXPECT_EQ(std::vector<std::string>{"map"}, names_in(dir.path)) << s;
        EXPECT_EQ("old map", read_file(dir.file("map"))) << s;
    }
}

// A signal that comes while they are held waits until both renames are
// done: both files are in place and no temporary is left.
TEST(TempFile, ASignalWaitsForTheRenamesItIsHeldAcross) {
    TempDir dir;
    int status = in_child([&] {
        sword handle = -1;
        int slots[2];
        const char *names[] = {"map", "listing"};
        for (int k = 0; k < 2; ++k) {
            slots[k] = temp_create(TEMP_CWD, dir.file(names[k]).c_str(), &handle);
            if (slots[k] < 0 || !put(handle, names[k])) _exit(3);
            sys_close(handle);
        }
        temp_hold_signals();
        raise(SIGTERM);
        for (int slot : slots) {
            if (temp_commit(slot) != 0) _exit(4);
        }
        temp_release_signals();
        _exit(5);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(SIGTERM, WTERMSIG(status));
    EXPECT_EQ((std::vector<std::string>{"listing", "map"}), names_in(dir.path));
    EXPECT_EQ("map", read_file(dir.file("map")));
    EXPECT_EQ("listing", read_file(dir.file("listing")));
}

// In a process of its own (the death test runs the test again there), so
// that the handler is set for the first time after the signal is ignored.
TEST(TempFileDeathTest, AnIgnoredSignalStaysIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    EXPECT_EXIT(
        {
            signal(SIGHUP, SIG_IGN);
            make_two(dir);
            raise(SIGHUP);
            temp_discard_all();
            _exit(names_in(dir.path).empty() ? 6 : 7);
        },
        ::testing::ExitedWithCode(6), "");
}

}  // namespace
