// A fresh Compiler whose input stream reads a given source text, for unit
// tests of the reader, the compile stack and the image.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "compiler/compiler.h"

/// The compiler state of one run over text. The text goes through a pipe,
/// so the reader sees it exactly as it would see standard input.
struct SourceFixture {
    std::unique_ptr<Compiler> owned = std::make_unique<Compiler>();
    Compiler &c = *owned;
    int fd = -1;

    explicit SourceFixture(const std::string &text = "") {
        lib_init(lib_init_steps(TAVCMP_LIB_MODULES));
        compiler_init(c);
        int ends[2];
        EXPECT_EQ(0, pipe(ends));
        EXPECT_EQ(ssize_t(text.size()), write(ends[1], text.data(), text.size()));
        close(ends[1]);
        fd = ends[0];
        stream_init(c.input, sword(fd), c.input_buffer, sword(COMPILER_INPUT_SIZE), SF_READ);
    }
    ~SourceFixture() { close(fd); }
    SourceFixture(const SourceFixture &) = delete;
    SourceFixture &operator=(const SourceFixture &) = delete;
};

/// The error output that a fatal report on line ends with, as a regular
/// expression for EXPECT_EXIT (the message must hold no special characters).
inline std::string fatal_line(int line, const std::string &message) {
    return "^tavcmp: " + std::to_string(line) + ": " + message + "\r\n$";
}
