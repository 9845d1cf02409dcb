// The kernel's handling of the host, seen through the built tavcmp: a
// file-size limit on standard output and a standard input set not to block.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/hex.h"
#include "tests/support/run_program.h"

namespace {

TEST(Programs, FileSizeLimitIsAFailedWrite) {
    // Standard output may not grow past 1024 bytes (ulimit counts 512-byte
    // blocks): the first buffer fits, the final flush of the 1025th byte
    // fails and is reported instead of ending tavcmp by a signal.
    TempDir dir;
    std::string image_path = dir.file("image");
    RunOptions o;
    o.args = {"-c", "ulimit -f 2 && exec \"$0\"", TAVCMP_PATH};
    o.input = "1025 allot\n";
    o.output_path = image_path;
    RunResult r = run_program("/bin/sh", o);
    EXPECT_EQ("size = 1025\r\ntavcmp: 2: cannot write the image to standard output\r\n", r.err);
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(same_bytes(std::string(1024, '\0'), read_file(image_path)));
}

TEST(Programs, StandardInputSetNotToBlockIsWaitedOn) {
    // The source comes only after tavcmp has found its input empty.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    std::thread writer([&] {
        usleep(50000);
        const std::string source = ":h dup next;\n";
        EXPECT_EQ(write(fds[1], source.data(), source.size()), ssize_t(source.size()));
        close(fds[1]);
    });
    RunOptions o;
    o.input_fd = fds[0];
    RunResult r = run_program(TAVCMP_PATH, o);
    writer.join();
    close(fds[0]);
    EXPECT_TRUE(same_bytes(bytes_of_hex("00 00 03 64 75 70 03  AD FF E0"), r.out));
    EXPECT_EQ("size = 10\r\n", r.err);
    EXPECT_EQ(0, r.status);
}

}  // namespace
