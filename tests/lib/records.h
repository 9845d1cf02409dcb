// A socket pair that keeps the boundaries of writes: every sys_write made
// on out() arrives as one record on the far end, so a test can count them.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/sys.h"

struct Records {
    int fd[2] = {-1, -1};
    Records() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fd), 0); }
    ~Records() {
        for (int f : fd) if (f >= 0) close(f);
    }
    Records(const Records &) = delete;
    Records &operator=(const Records &) = delete;
    sword out() const { return sword(fd[0]); }
    /// Every record written so far, in order; none are waited for.
    std::vector<std::string> take() const {
        std::vector<std::string> got;
        char buffer[4096];
        for (;;) {
            ssize_t n = recv(fd[1], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            got.emplace_back(buffer, std::size_t(n));
        }
        return got;
    }
};
