// The print module: formatting straight to a handle.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/fmt.h"
#include "lib/init.h"
#include "tests/lib/records.h"
#include "tests/support/run_program.h"

namespace {

// The modules are initialised before each test, so a test can also run alone.
class Print : public ::testing::Test {
protected:
    void SetUp() override { lib_init(lib_init_steps(LIB_CTYPE | LIB_STR | LIB_PRINT)); }
};

std::string joined(const std::vector<std::string> &pieces) {
    std::string all;
    for (const std::string &p : pieces) all += p;
    return all;
}

// The longest texts here are 127 bytes. The last case reaches that by padding: "a" to 120 columns,
// then 5 to 7 columns with dashes.
TEST_F(Print, MessageThatFitsIsOneWrite) {
    const std::string longest(127, 'm');
    struct Case { const char *format; FormatArgs args; std::string text; };
    const Case cases[] = {
        {"x", {}, "x"},
        {"TAVFS: %s%s", {"cannot open tb1440", "\r\n"}, "TAVFS: cannot open tb1440\r\n"},
        {"tavcmp: %d: %s", {12, "stack underflow"}, "tavcmp: 12: stack underflow"},
        {"%s", {longest.c_str()}, longest},
        {"%120s%7:-d", {"a", 5}, std::string("a").append(119, ' ').append("------5")},
    };
    for (const Case &c : cases) {
        Records pipe;
        EXPECT_EQ(print_formatted(pipe.out(), c.format, c.args), sword(c.text.size())) << c.format;
        std::vector<std::string> writes = pipe.take();
        ASSERT_EQ(writes.size(), 1u) << c.format;
        EXPECT_EQ(writes[0], c.text) << c.format;
    }
}

// At 128 bytes the first case is one byte longer than the longest single write above. The second
// comes to 255 + 17 + 28 = 300 bytes, the third to 255 + 1 + 255 + 1 = 512.
TEST_F(Print, LongMessageIsWrittenWholeInPieces) {
    const std::string name(255, 'n');
    const std::string just_over(128, 'a');
    struct Case { const char *format; FormatArgs args; std::string text; };
    const Case cases[] = {
        {"%s", {just_over.c_str()}, just_over},
        {"%s: line too long: %28d", {name.c_str(), 70}, name + ": line too long: " + std::string(26, ' ') + "70"},
        {"%255:*d|%255s|", {1, "b"}, std::string(254, '*') + "1|b" + std::string(254, ' ') + "|"},
    };
    for (const Case &c : cases) {
        Records pipe;
        EXPECT_EQ(print_formatted(pipe.out(), c.format, c.args), sword(c.text.size())) << c.format;
        std::vector<std::string> writes = pipe.take();
        EXPECT_GT(writes.size(), 1u) << c.format;
        // Pieces may be cut anywhere, so only their upper limit and the joined text are checked,
        // not the place of each cut.
        for (const std::string &w : writes) EXPECT_LE(w.size(), PRINT_BUFFER_SIZE - 1) << c.format;
        EXPECT_EQ(joined(writes), c.text) << c.format;
    }
}

TEST_F(Print, WritesToAFileAndAPipe) {
    TempDir dir;
    std::string path = dir.file("out.txt");
    sword handle = sys_open(path.c_str(), SYS_OPEN_CREATE);
    ASSERT_GE(handle, 0);
    std::string long_text(300, 'z');
    // 40000 does not fit a signed 16-bit word, where it would read as -25536; the u keeps it
    // unsigned. The result counts bytes: 12 and the CR LF.
    EXPECT_EQ(print_formatted(handle, "size = %ud%s", {40000, "\r\n"}), 14);
    EXPECT_EQ(print_formatted(handle, "%s", {long_text.c_str()}), 300);
    EXPECT_EQ(print_formatted(handle, "", {}), 0);   // an empty message writes nothing
    EXPECT_EQ(sys_close(handle), 0);
    EXPECT_EQ(read_file(path), "size = 40000\r\n" + long_text);

    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    // The fill goes before the sign: -42 in 5 columns of zeros is "00-42", not "-0042".
    EXPECT_EQ(print_formatted(sword(fd[1]), "%5:0d %s", {-42, "ok"}), 8);
    // With the write end closed, the read below meets the end of the input instead of blocking if
    // nothing was written.
    close(fd[1]);
    char buffer[64];
    ssize_t n = read(fd[0], buffer, sizeof buffer);
    close(fd[0]);
    EXPECT_EQ(std::string(buffer, n < 0 ? 0 : std::size_t(n)), "00-42 ok");
}

TEST_F(Print, ShortWriteStopsTheMessage) {
    // A file that may grow to 100 bytes only: the first piece is cut short
    // and nothing is tried after it.
    TempDir dir;
    std::string path = dir.file("short.txt");
    sword handle = sys_open(path.c_str(), SYS_OPEN_CREATE);
    ASSERT_GE(handle, 0);
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    limit.rlim_cur = 100;
    // By default SIGXFSZ ends the process. Ignored, it lets a write at the limit fail with an
    // error that the test can see.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string long_text(300, 'z');
    // The result is kept and checked later: the limit and the handler hold for the whole process,
    // so both are put back before anything else writes to a file.
    sword result = print_formatted(handle, "%s", {long_text.c_str()});
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    // A short write yields the bytes that did go out, not -1.
    EXPECT_EQ(result, 100);
    EXPECT_EQ(sys_close(handle), 0);
    EXPECT_EQ(read_file(path), std::string(100, 'z'));
}

// The short text fails in its single write, the 300-byte one at its first piece; neither reports a
// partial count.
TEST_F(Print, FailedWriteYieldsMinusOne) {
    TempDir dir;
    std::string path = dir.write("in.txt", "data");
    sword read_only = sys_open(path.c_str(), SYS_OPEN_READ);
    ASSERT_GE(read_only, 0);
    std::string long_text(300, 'z');
    EXPECT_EQ(print_formatted(read_only, "%s", {"short"}), -1);
    EXPECT_EQ(print_formatted(read_only, "%s", {long_text.c_str()}), -1);
    EXPECT_EQ(sys_close(read_only), 0);
    EXPECT_EQ(read_file(path), "data");
}

// A device that refuses every write, so that a text of several pieces fails
// at its first.
TEST_F(Print, WriteToAFullDeviceYieldsMinusOne) {
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    // The device is not present on every host, so its absence skips the test rather than failing
    // it.
    if (full < 0) GTEST_SKIP() << "/dev/full cannot be opened for writing here";
    std::string long_text(300, 'z');
    EXPECT_EQ(print_formatted(sword(full), "%s", {"short"}), -1);
    EXPECT_EQ(print_formatted(sword(full), "%s", {long_text.c_str()}), -1);
    close(full);
}

}  // namespace
