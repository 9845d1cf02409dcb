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

/// Runs source and checks standard output byte for byte against image, the
/// error output exactly and the exit status.
inline void expect_tavcmp_bytes(const std::string &name, const std::string &source,
                                const std::string &image, const std::string &err, int status) {
    SCOPED_TRACE(name);
    RunResult r = run_tavcmp(source);
    EXPECT_TRUE(same_bytes(image, r.out));
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(status, r.status);
}

/// Runs the case and checks standard output byte for byte, the error output
/// exactly and the exit status.
inline void expect_tavcmp_case(const TavcmpCase &c) {
    expect_tavcmp_bytes(c.name, c.source, bytes_of_hex(c.image_hex), c.err, c.status);
}

/// The error output of a successful compilation of an image of size bytes.
inline std::string size_line(unsigned size) { return "size = " + std::to_string(size) + "\r\n"; }

/// The one line of a fatal error: "tavcmp: ", the line, ": ", the message.
inline std::string tavcmp_error_line(int line, const std::string &message) {
    return "tavcmp: " + std::to_string(line) + ": " + message + "\r\n";
}
