// Runs the built tavfs in a temporary directory with fixture files, and
// builds the image it should write from the layout rules.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "imagefs/imagefs.h"
#include "tests/support/hex.h"
#include "tests/support/run_program.h"

/// The tavfs under test: the one built beside the tests, or the one that
/// TAVFS_UNDER_TEST names (the build of the portable line scans).
inline const char *tavfs_path() {
    const char *other = std::getenv("TAVFS_UNDER_TEST");
    return other != nullptr ? other : TAVFS_PATH;
}

namespace tavfs_test {

constexpr std::size_t BLOCK = 1024;
constexpr std::size_t AREA1 = 17408;
constexpr std::size_t AREA2 = 16384;

/// What standard output keeps after a failure, given the blocks that a
/// 1024-byte output buffer would have written by then: the builder's buffer
/// goes out only whole, so the whole buffers among those blocks.
inline std::string kept(const std::string &design_out) {
    return design_out.substr(0, design_out.size() / OUT_BUFFER_SIZE * OUT_BUFFER_SIZE);
}

/// n bytes that take every byte value, line ends and zeros included.
inline std::string pattern(std::size_t n, unsigned step, unsigned start) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((start + i * step) & 0xFF);
    return s;
}

/// The lines, each followed by eol.
inline std::string joined(const std::vector<std::string> &lines, const std::string &eol = "\n") {
    std::string s;
    for (const std::string &l : lines) s += l + eol;
    return s;
}

/// n lines "name k" (k from 1), for files whose lines only need to differ.
inline std::vector<std::string> numbered(const std::string &name, int n) {
    std::vector<std::string> lines;
    for (int k = 1; k <= n; ++k) lines.push_back(name + " " + std::to_string(k));
    return lines;
}

/// text cut after 64 characters or filled with blanks to 64.
inline std::string line64(const std::string &text) {
    std::string s = text.substr(0, 64);
    s.resize(64, ' ');
    return s;
}

inline std::string digits5(int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%05d", n);
    return b;
}

inline std::string header_line(int previous, int next, const std::string &name) {
    return line64("(l " + digits5(previous) + " " + digits5(next) + " " + name + " )");
}

inline std::string toc_line(int first, const std::string &name) {
    char number[16];
    std::snprintf(number, sizeof number, "%5d", first);
    std::string field = name;
    if (field.size() < 30) field.resize(30, ' ');
    return line64(number + std::string(" const ") + field + std::string(22, ' '));
}

/// The progress line of a text file on the error output.
inline std::string progress(int blocks, const std::string &name) {
    char number[16];
    std::snprintf(number, sizeof number, "%3d", blocks);
    return number + (" " + name) + "\r\n";
}

inline std::string fatal(const std::string &message) { return "TAVFS: " + message + "\r\n"; }

/// The bitmap with blocks 0 to 35 + text_blocks and 1440 to 8191 in use.
inline std::string bitmap_block(int text_blocks) {
    std::string b(BLOCK, '\0');
    for (int n = 0; n < 8192; ++n) {
        if (n < 36 + text_blocks || n >= 1440) b[std::size_t(n / 8)] = char(b[std::size_t(n / 8)] | (1 << (n % 8)));
    }
    return b;
}

/// A text file as the image shows it: its name and its text lines, each
/// without the LF that ended it.
struct TextFile {
    std::string name;
    std::vector<std::string> lines;
};

/// Fifteen text lines to a block; a file with none takes one.
inline int blocks_of(const TextFile &f) { return f.lines.empty() ? 1 : int((f.lines.size() + 14) / 15); }

/// The lines of a text file's bytes, each without its LF; a last line
/// without one counts too.
inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) {
        lines.push_back(text.substr(at, lf - at));
    }
    if (at < text.size()) lines.push_back(text.substr(at));
    return lines;
}

/// The whole image for these inputs (the system areas as given, which must
/// fit), built from the layout rules.
inline std::string expected_image(const std::string &tb1440, const std::string &tavimage,
                                  const std::vector<std::string> &init_lines,
                                  const std::vector<TextFile> &files) {
    int text_blocks = 0;
    for (const TextFile &f : files) text_blocks += blocks_of(f);

    std::string image = tb1440 + tavimage;
    image.resize(AREA1, '\0');
    std::string second = tavimage;
    second.resize(AREA2, '\0');
    image += second;
    image += bitmap_block(text_blocks);

    std::string init = line64("( initialization block )");
    for (const std::string &l : init_lines) init += line64(l);
    init.resize(BLOCK, ' ');
    image += init;

    std::string toc = line64("(l 00000 00000 table of contents )");
    int first = 36;
    for (const TextFile &f : files) {
        toc += toc_line(first, f.name);
        first += blocks_of(f);
    }
    toc.resize(BLOCK, ' ');
    image += toc;

    first = 36;
    for (const TextFile &f : files) {
        int n = blocks_of(f);
        for (int k = 0; k < n; ++k) {
            std::string block = header_line(k == 0 ? 0 : first + k - 1, k == n - 1 ? 0 : first + k + 1, f.name);
            for (std::size_t i = std::size_t(k) * 15; i < f.lines.size() && i < std::size_t(k + 1) * 15; ++i) {
                block += line64(f.lines[i]);
            }
            block.resize(BLOCK, ' ');
            image += block;
        }
        first += n;
    }
    return image;
}

/// Block n of an image.
inline std::string block_of(const std::string &image, std::size_t n) { return image.substr(n * BLOCK, BLOCK); }

/// A temporary directory holding tb1440 and tavimage, where tavfs runs.
struct Tavfs {
    TempDir dir;
    std::string tb1440 = pattern(700, 7, 3);
    std::string tavimage = pattern(2500, 13, 1);

    Tavfs() { write_system_files(); }

    void write_system_files() const {
        dir.write("tb1440", tb1440);
        dir.write("tavimage", tavimage);
    }

    void write(const std::string &name, const std::string &bytes) const { dir.write(name, bytes); }

    RunResult run(const std::vector<std::string> &args, const std::string &output_path = "") const {
        RunOptions o;
        o.args = args;
        o.cwd = dir.path;
        o.output_path = output_path;
        return run_program(tavfs_path(), o);
    }

    /// Runs tavfs with standard output a pipe that holds one page, which
    /// the first pass leaves empty: between() runs as soon as output
    /// appears, while tavfs waits for the pipe to take the rest of its
    /// first buffer, so it can change the text files whose second pass
    /// comes after that buffer's blocks.
    RunResult run_between_passes(const std::vector<std::string> &args,
                                 const std::function<void()> &between) const {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return {"", "pipe failed", -1};
        if (fcntl(out[0], F_SETPIPE_SZ, 4096) < 0) return {"", "F_SETPIPE_SZ failed", -1};
        std::string image;
        std::thread reader([&] {
            char chunk[4096];
            bool first = true;
            ssize_t got;
            while ((got = read(out[0], chunk, sizeof chunk)) != 0) {
                if (got < 0) {
                    if (errno == EINTR) continue;
                    break;
                }
                if (first) between();
                first = false;
                image.append(chunk, std::size_t(got));
            }
        });
        RunOptions o;
        o.args = args;
        o.cwd = dir.path;
        o.output_fd = out[1];
        RunResult r = run_program(tavfs_path(), o);
        close(out[1]);
        reader.join();
        close(out[0]);
        r.out = image;
        return r;
    }

    /// The image for these init lines and text files with this fixture's
    /// system files.
    std::string image(const std::vector<std::string> &init_lines, const std::vector<TextFile> &files) const {
        return expected_image(tb1440, tavimage, init_lines, files);
    }
};

/// Checks standard output byte for byte, the error output exactly and the
/// exit status.
inline void expect_run(const RunResult &r, const std::string &out, const std::string &err, int status) {
    EXPECT_TRUE(same_bytes(out, r.out));
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(status, r.status);
}

}  // namespace tavfs_test
