// Runs the built tavcmp on a source text, for end-to-end cases.
#pragma once

#include <string>

#include "tests/support/hex.h"
#include "tests/support/run_program.h"

/// tavcmp with source on standard input.
inline RunResult run_tavcmp(const std::string &source) {
    RunOptions options;
    options.input = source;
    return run_program(TAVCMP_PATH, options);
}

/// One end-to-end case: a source, the expected image (hex text for
/// bytes_of_hex), the exact error output and the exit status.
struct TavcmpCase {
    const char *name;
    std::string source;
    std::string image_hex;
    std::string err;
    int status;
};

/// Runs the case and checks standard output byte for byte, the error output
/// exactly and the exit status.
inline void expect_tavcmp_case(const TavcmpCase &c) {
    SCOPED_TRACE(c.name);
    RunResult r = run_tavcmp(c.source);
    EXPECT_TRUE(same_bytes(bytes_of_hex(c.image_hex), r.out));
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(c.status, r.status);
}

/// The error output of a successful compilation of an image of size bytes.
inline std::string size_line(unsigned size) { return "size = " + std::to_string(size) + "\r\n"; }
