// Disks for tavdisk: built by the real tavfs from files a test writes, then
// changed in place to plant one fault, and tavdisk run on them.
#pragma once

#include <string>
#include <vector>

#include "tests/imagefs/tavfs_fixture.h"

namespace tavdisk_test {

using namespace tavfs_test;

/// A folder with tb1440 and tavimage where tavfs builds disks and tavdisk
/// reads them.
struct Disks {
    Tavfs fs;

    /// Writes the text files (name, bytes) and an initialisation file, runs
    /// tavfs on them (with --pad when pad) and returns the image (empty when
    /// tavfs failed).
    std::string build(const std::vector<std::pair<std::string, std::string>> &files, bool pad = false) const {
        fs.write("init.txt", "decimal\n");
        std::vector<std::string> args{"init.txt"};
        if (pad) args.insert(args.begin(), "--pad");
        for (const auto &[name, bytes] : files) {
            fs.write(name, bytes);
            args.push_back(name);
        }
        RunResult r = fs.run(args);
        EXPECT_EQ(0, r.status) << r.err;
        return r.status == 0 ? r.out : "";
    }

    /// Runs tavdisk with the args in this folder, its standard output into
    /// the file output_path where one is named.
    RunResult run(const std::vector<std::string> &args, const std::string &output_path = "") const {
        RunOptions o;
        o.args = args;
        o.cwd = fs.dir.path;
        o.output_path = output_path;
        return run_program(TAVDISK_PATH, o);
    }

    /// Writes image as disk.img and runs tavdisk with command, "disk.img"
    /// and the rest.
    RunResult on(const std::string &image, const std::string &command,
                 const std::vector<std::string> &rest = {}) const {
        fs.write("disk.img", image);
        std::vector<std::string> args{command, "disk.img"};
        args.insert(args.end(), rest.begin(), rest.end());
        return run(args);
    }

    std::string path(const std::string &name) const { return fs.dir.file(name); }
};

/// Three files of plain lines: a.txt in blocks 36 to 38, b.txt in 39,
/// c.txt in 40; 41 blocks.
inline std::string small_disk(const Disks &d) {
    return d.build({{"a.txt", joined(numbered("a", 31))}, {"b.txt", "b 1\nb 2\n"}, {"c.txt", "c\n"}});
}

/// Puts the 64 characters of text (cut or filled) as line n of block.
inline void set_line(std::string &image, std::size_t block, std::size_t n, const std::string &text) {
    image.replace(block * BLOCK + n * 64, 64, line64(text));
}

/// Clears or sets the bitmap bit of block.
inline void set_bit(std::string &image, std::size_t block, bool on) {
    char &byte = image[33 * BLOCK + block / 8];
    byte = char(on ? byte | (1 << (block % 8)) : byte & ~(1 << (block % 8)));
}

/// Gives the file that starts at first and takes blocks blocks, listed on
/// table line n, another name in its table line and header lines.
inline void rename_file(std::string &image, std::size_t n, int first, int blocks, const std::string &name) {
    set_line(image, 35, n, toc_line(first, name));
    for (int k = 0; k < blocks; ++k) {
        set_line(image, std::size_t(first + k), 0,
                 header_line(k == 0 ? 0 : first + k - 1, k == blocks - 1 ? 0 : first + k + 1, name));
    }
}

/// Runs check on image and expects lines (one per problem) and then the
/// summary of their count, status 1.
inline void expect_problems(const Disks &d, const std::string &image, const std::string &lines) {
    int count = 0;
    for (char ch : lines) count += ch == '\n';
    expect_run(d.on(image, "check"), lines + "problems: " + std::to_string(count) + "\n", "", 1);
}

/// The error output of tavdisk's messages.
inline std::string messages(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines) s += "tavdisk: " + l + "\r\n";
    return s;
}

}  // namespace tavdisk_test
