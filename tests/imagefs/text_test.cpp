// tavfs end to end: text files, their blocks and header lines, the line
// rules, display names, the file table and the pool, a full disk, and
// files that change between the two passes.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/imagefs/tavfs_fixture.h"

using namespace tavfs_test;

namespace {

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Writes the files with their lines, each ended by LF.
void write_files(const Tavfs &t, const std::vector<TextFile> &files) {
    for (const TextFile &f : files) t.write(f.name, joined(f.lines));
}

std::vector<std::string> names_of(const std::string &init, const std::vector<TextFile> &files) {
    std::vector<std::string> args{init};
    for (const TextFile &f : files) args.push_back(f.name);
    return args;
}

std::string progress_of(const std::vector<TextFile> &files) {
    std::string err;
    for (const TextFile &f : files) err += progress(blocks_of(f), f.name);
    return err;
}

TEST(TavfsTextFiles, SeveralFilesFollowEachOther) {
    Tavfs t;
    t.write("init", "");
    const std::vector<TextFile> files = {
        {"two", numbered("two", 20)}, {"empty", {}}, {"three", numbered("three", 31)}, {"one", {"only"}}};
    write_files(t, files);
    RunResult r = t.run(names_of("init", files));
    expect_run(r, t.image({}, files), progress_of(files), 0);
    ASSERT_EQ(43 * BLOCK, r.out.size());

    // The empty file has a block of its own: a header line and blanks.
    EXPECT_EQ("   36 const two" + repeat(' ', 49), block_of(r.out, 35).substr(64, 64));
    EXPECT_EQ(toc_line(38, "empty") + toc_line(39, "three") + toc_line(42, "one"),
              block_of(r.out, 35).substr(128, 3 * 64));
    EXPECT_EQ("  1 empty\r\n", progress(blocks_of(files[1]), "empty"));
    EXPECT_EQ(line64("(l 00000 00000 empty )") + repeat(' ', 15 * 64), block_of(r.out, 38));

    EXPECT_EQ(line64("(l 00000 00040 three )"), block_of(r.out, 39).substr(0, 64));
    EXPECT_EQ(line64("(l 00039 00041 three )"), block_of(r.out, 40).substr(0, 64));
    EXPECT_EQ(line64("(l 00040 00000 three )") + line64("three 31") + repeat(' ', 14 * 64), block_of(r.out, 41));
    EXPECT_EQ(line64("(l 00000 00000 one )") + line64("only") + repeat(' ', 14 * 64), block_of(r.out, 42));
}

TEST(TavfsTextFiles, BlockBoundaries) {
    for (int lines : {1, 15, 16, 30, 31, 46}) {
        SCOPED_TRACE(lines);
        Tavfs t;
        t.write("init", "");
        const std::vector<TextFile> files = {{"f", numbered("f", lines)}};
        write_files(t, files);
        expect_run(t.run({"init", "f"}), t.image({}, files), progress_of(files), 0);
    }
}

struct LineCase {
    const char *name;
    std::string text;
    std::vector<std::string> lines;   // the text lines written
    const char *error;                // or the message that stops the run
};

const LineCase line_cases[] = {
    {"64 characters and LF", repeat('a', 64) + "\n", {repeat('a', 64)}, nullptr},
    {"63 characters and CR LF", repeat('b', 63) + "\r\n", {repeat('b', 63) + "\r"}, nullptr},
    {"tabs and CRs are characters", "\tx\ry\n", {"\tx\ry"}, nullptr},
    {"empty lines", "\n\n", {"", ""}, nullptr},
    {"64 characters and CR LF", repeat('c', 64) + "\r\n", {}, "f: line too long: 2"},
    {"65 characters and LF", repeat('d', 65) + "\n", {}, "f: line too long: 2"},
    {"a long first line", repeat('e', 200) + "\n", {}, "f: line too long: 2"},
    {"a zero byte", std::string("ab\0cd\n", 6), {}, "f: line too long: 2"},
    {"a zero byte after whole lines", joined(numbered("z", 20)) + std::string("x\0y\n", 4), {},
     "f: line too long: 23"},
    // Past the first buffer of text, whose bytes held no zero byte.
    {"a zero byte after 45100 bytes", joined(std::vector<std::string>(1100, repeat('p', 40))) + std::string("\0\n", 2),
     {}, "f: line too long: 1175"},
    {"15th line", joined(numbered("n", 14)) + repeat('g', 65) + "\n", {}, "f: line too long: 16"},
    {"16th line", joined(numbered("n", 15)) + repeat('h', 65) + "\n", {}, "f: line too long: 18"},
    // A last line without LF is kept under the same rules.
    {"unterminated 79 characters", "a\n" + repeat('i', 79), {}, "f: line too long: 3"},
    {"only an unterminated line", "abc", {"abc"}, nullptr},
    {"unterminated 10 characters", "a\nb\n" + repeat('j', 10), {"a", "b", repeat('j', 10)}, nullptr},
    {"unterminated 64 characters", "a\nb\n" + repeat('k', 64), {"a", "b", repeat('k', 64)}, nullptr},
    {"unterminated 63 characters and CR", "a\n" + repeat('p', 63) + "\r", {"a", repeat('p', 63) + "\r"}, nullptr},
    {"unterminated 64 characters and CR", "a\n" + repeat('q', 64) + "\r", {}, "f: line too long: 3"},
    {"unterminated 65 characters", "a\nb\n" + repeat('l', 65), {}, "f: line too long: 4"},
    {"unterminated 78 characters", "a\nb\n" + repeat('m', 78), {}, "f: line too long: 4"},
    {"unterminated after a full block", joined(numbered("o", 15)) + "o 16", numbered("o", 16), nullptr},
    {"unterminated 70 after a full block", joined(numbered("o", 15)) + repeat('o', 70), {}, "f: line too long: 18"},
    {"unterminated with a zero byte", std::string("a\nb\0c", 5), {}, "f: line too long: 3"},
    {"unterminated 1 character", "a\nb", {"a", "b"}, nullptr},
    {"only an unterminated character", "c", {"c"}, nullptr},
};

TEST(TavfsTextFiles, LineRules) {
    for (const LineCase &c : line_cases) {
        SCOPED_TRACE(c.name);
        Tavfs t;
        t.write("init", "");
        t.write("ok", "ok\n");
        t.write("f", c.text);
        RunResult r = t.run({"init", "ok", "f"});
        if (c.error != nullptr) {
            expect_run(r, "", progress(1, "ok") + fatal(c.error), 1);
        } else {
            const std::vector<TextFile> files = {{"ok", {"ok"}}, {"f", c.lines}};
            expect_run(r, t.image({}, files), progress_of(files), 0);
        }
    }
}

// Lines of up to 41 bytes, each ended by LF, that take exactly n bytes.
std::string lines_taking(std::size_t n) {
    std::string s;
    while (n - s.size() > 65) s += repeat('p', 40) + "\n";
    if (s.size() < n) s += repeat('q', n - s.size() - 1) + "\n";
    return s;
}

// The position that the line-length message gives the text line of index
// t (from 0): its block's header lines before it count too.
int position_of(std::size_t t) { return int(t + t / 15 + 2); }

struct PlacedCase {
    const char *name;
    std::string text;   // placed after the lines before it
    bool accepted;
};

const PlacedCase placed_cases[] = {
    {"64 characters", repeat('a', 64) + "\nend\n", true},
    {"65 characters", repeat('b', 65) + "\nend\n", false},
    {"63 and CR LF", repeat('c', 63) + "\r\nend\n", true},
    {"64 and CR LF", repeat('d', 64) + "\r\nend\n", false},
    {"200 characters", repeat('e', 200) + "\nend\n", false},
    {"a zero byte", std::string("ab\0cd\nend\n", 9), false},
    {"a zero byte as the 64th character", repeat('f', 63) + std::string("\0\nend\n", 6), false},
    {"unterminated 64", repeat('g', 64), true},
    {"unterminated 65", repeat('h', 65), false},
};

// Each line rule where a line meets the reader's edges: the start of the
// file, the 64-byte pieces its lines are looked for in, and the end of a
// read, with lines on both sides.
TEST(TavfsTextFiles, LineRulesAtTheReadersEdges) {
    const std::size_t read = TEXT_BUFFER_SIZE;
    for (std::size_t at : {std::size_t(0), std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(65),
                           std::size_t(129), read - 65, read - 64, read - 3, read - 1, read, read + 1, read + 64}) {
        for (const PlacedCase &c : placed_cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
            Tavfs t;
            t.write("init", "");
            const std::string before = lines_taking(at);
            t.write("f", before + c.text);
            RunResult r = t.run({"init", "f"});
            if (c.accepted) {
                const std::vector<TextFile> files = {{"f", lines_of(before + c.text)}};
                expect_run(r, t.image({}, files), progress_of(files), 0);
            } else {
                const std::size_t t_bad = lines_of(before).size();
                expect_run(r, "", fatal("f: line too long: " + std::to_string(position_of(t_bad))), 1);
            }
        }
    }
}

// The text buffer keeps the bytes of the file read before: a file one
// byte shorter than the one before it, whose last byte was a LF, must not
// see that LF.
TEST(TavfsTextFiles, AShorterFileAfterALongerOne) {
    const std::string first = repeat('a', 63) + "\n" + repeat('b', 63) + "\n";   // 128 bytes
    const std::string seconds[] = {
        repeat('c', 62) + "\n" + repeat('d', 64),              // an unterminated 64 at the end
        repeat('e', 63) + "\n" + repeat('f', 62) + "\n",
        joined(std::vector<std::string>(63, "g")) + "g",
    };
    for (const std::string &second : seconds) {
        ASSERT_EQ(127u, second.size());
        SCOPED_TRACE(second.substr(0, 1));
        Tavfs t;
        t.write("init", "");
        t.write("a", first);
        t.write("b", second);
        const std::vector<TextFile> files = {{"a", lines_of(first)}, {"b", lines_of(second)}};
        expect_run(t.run({"init", "a", "b"}), t.image({}, files), progress_of(files), 0);
    }
}

// Bytes 0x80 to 0xFF at every position of a 64-byte piece, between lines
// of 64 characters whose LFs fall at every position too: none is taken for
// a LF (0x8A differs from it only in the high bit).
TEST(TavfsTextFiles, HighBytesAreNoLineEnds) {
    std::string text = "s\n";   // the first line is taken alone; the pieces begin after it
    const std::size_t pieces = 256;
    for (std::size_t i = 0; i < pieces * 64; ++i) {
        std::size_t k = i / 64;
        // A second round, one value on, gives the values that a LF took
        // from a position in the first.
        unsigned value = unsigned(k + k / 128) % 128;
        text += i % 65 == 64 ? '\n' : char(0x80 + value);
    }
    text += "\n";
    Tavfs t;
    t.write("init", "");
    t.write("f", text);
    const std::vector<TextFile> files = {{"f", lines_of(text)}};
    expect_run(t.run({"init", "f"}), t.image({}, files), progress_of(files), 0);
}

TEST(TavfsTextFiles, LineMessageShowsTheNameLiterally) {
    Tavfs t;
    t.write("init", "");
    const std::string name = "a%d%s%%b%";
    t.write(name, repeat('x', 70) + "\n");
    expect_run(t.run({"init", name}), "", fatal(name + ": line too long: 2"), 1);
}

TEST(TavfsTextFiles, DisplayNames) {
    for (std::size_t length : {1, 30, 31, 47, 48, 52, 255}) {
        SCOPED_TRACE(length);
        Tavfs t;
        t.write("init", "");
        t.write("first", "a\n");
        // A "%" in a name is text like any other character.
        const std::string name = length < 4 ? repeat('N', length) : "N%s" + repeat('n', length - 4) + "E";
        const std::vector<TextFile> files = {{"first", {"a"}}, {name, {"text"}}, {"next", {"more"}}};
        write_files(t, files);
        RunResult r = t.run(names_of("init", files));
        if (length <= 47) {
            expect_run(r, t.image({}, files), progress_of(files), 0);
        } else {
            // Refused before it is opened, with nothing written.
            expect_run(r, "", progress(1, "first") + fatal("file name too long (word 3)"), 1);
        }
    }
}

TEST(TavfsTextFiles, LongestNameFillsItsLines) {
    Tavfs t;
    t.write("init", "");
    const std::string name47 = "h" + repeat('7', 45) + "Z";
    t.write(name47, "a\n");
    RunResult r = t.run({"init", name47});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("(l 00000 00000 " + name47 + " )", block_of(r.out, 36).substr(0, 64));
    EXPECT_EQ("   36 const " + name47 + repeat(' ', 5), block_of(r.out, 35).substr(64, 64));
    EXPECT_EQ(repeat(' ', 14 * 64), block_of(r.out, 35).substr(128));
}

TEST(TavfsFileTable, FifteenFilesAndNoMore) {
    Tavfs t;
    t.write("init", "");
    std::vector<TextFile> files;
    for (int k = 1; k <= 15; ++k) {
        const std::string number = std::to_string(k);
        files.push_back({"f" + number, {"line " + number}});
    }
    write_files(t, files);
    expect_run(t.run(names_of("init", files)), t.image({}, files), progress_of(files), 0);

    // The 16th is refused before it is opened: it does not exist.
    std::vector<std::string> args = names_of("init", files);
    args.push_back("f16");
    expect_run(t.run(args), "", progress_of(files) + fatal("too many files (f16)"), 1);
}

TEST(TavfsFileTable, FifteenLongestNamesFitThePool) {
    // Each file takes its entry and two copies of its name from the pool.
    Tavfs t;
    t.write("init", "");
    std::vector<TextFile> files;
    for (int k = 0; k < 15; ++k) {
        files.push_back({char('a' + k) + repeat('p', 46), {"line " + std::to_string(k)}});
    }
    write_files(t, files);
    expect_run(t.run(names_of("init", files)), t.image({}, files), progress_of(files), 0);
}

TEST(TavfsDisk, FullDisk) {
    Tavfs t;
    t.write("init", "");
    const std::vector<TextFile> files = {{"big", std::vector<std::string>(1404 * 15, "x")}};
    write_files(t, files);
    RunResult r = t.run({"init", "big"});
    expect_run(r, t.image({}, files), progress(1404, "big"), 0);
    ASSERT_EQ(1474560u, r.out.size());
    EXPECT_EQ(repeat('\xFF', BLOCK), block_of(r.out, 33));

    t.write("big", joined(std::vector<std::string>(1404 * 15 + 1, "x")));
    expect_run(t.run({"init", "big"}), "", fatal("disk full: big"), 1);

    // An empty file has no block to begin at after a full disk.
    t.write("big", joined(std::vector<std::string>(1404 * 15, "x")));
    t.write("empty", "");
    expect_run(t.run({"init", "big", "empty"}), "", progress(1404, "big") + fatal("disk full: empty"), 1);
}

// n text lines of one character but the last, which is as long as makes
// the bytes after the first line a whole number of 64-byte pieces: the
// first pass takes the first line alone (nothing is read before it), then
// counts all the others a piece at a time, and only its count of the lines
// that fit stops it at the disk's end.
std::vector<std::string> lines_in_whole_pieces(std::size_t n) {
    std::size_t rest = (2 * (n - 2)) % 64;
    std::size_t last = (64 - rest) % 64;   // bytes of the last line, its LF included
    if (last == 0) last = 64;
    std::vector<std::string> lines(n, "x");
    lines[n - 1] = repeat('z', last - 1);
    return lines;
}

// The disk filled at each boundary, by one file after a first of three
// blocks or by one alone: exactly full with 15 and 16 lines (header line
// included) in the last block, one line over, and one block over.
TEST(TavfsDisk, FullAtEveryBoundary) {
    struct Case { const char *name; long lines_past_full; bool fits; };
    const Case cases[] = {
        {"full, 15 lines in the last block", -1, true},
        {"full, 16 lines in the last block", 0, true},
        {"one line over", 1, false},
        {"one block over, 15 lines in its last", 14, false},
        {"one block over, 16 lines in its last", 15, false},
    };
    for (int first_blocks : {0, 3}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (first_blocks ? " after a first file" : ""));
            Tavfs t;
            t.write("init", "");
            std::vector<TextFile> files;
            if (first_blocks > 0) files.push_back({"a", numbered("a", first_blocks * 15)});
            std::size_t full = std::size_t(1404 - first_blocks) * 15;
            files.push_back({"big", lines_in_whole_pieces(std::size_t(long(full) + c.lines_past_full))});
            write_files(t, files);
            ASSERT_EQ(0u, (joined(files.back().lines).size() - 2) % 64);
            RunResult r = t.run(names_of("init", files));
            if (c.fits) {
                expect_run(r, t.image({}, files), progress_of(files), 0);
                EXPECT_EQ(1474560u, r.out.size());
            } else {
                std::string err = first_blocks > 0 ? progress(first_blocks, "a") : "";
                expect_run(r, "", err + fatal("disk full: big"), 1);
            }
        }
    }
}

TEST(TavfsDisk, RefusedAtTheFileThatPassesTheDisk) {
    Tavfs t;
    t.write("init", "");
    t.write("a", joined(std::vector<std::string>(1400 * 15, "a")));
    t.write("b", joined(std::vector<std::string>(4 * 15, "b")));
    t.write("c", joined(std::vector<std::string>(1, "c")));
    expect_run(t.run({"init", "a", "b", "c"}), "", progress(1400, "a") + progress(4, "b") + fatal("disk full: c"),
               1);
}

enum Change { REWRITE, REMOVE, UNREADABLE, FIFO };

struct ChangeCase {
    const char *name;
    std::string before;
    Change change;
    std::string after;
    const char *message;   // nullptr: no change that matters
    std::size_t blocks_out;   // the blocks on standard output after the message, but for lead's
};

const ChangeCase change_cases[] = {
    {"unchanged", "a\nb\n", REWRITE, "a\nb\n", nullptr, 0},
    {"same block count", joined(numbered("s", 20)), REWRITE, joined(numbered("t", 25)), nullptr, 0},
    {"vanished", "a\n", REMOVE, "", "f: OOPS - file vanished?", 35},
    {"unreadable", "a\n", UNREADABLE, "", "read error: f", 35},
    {"a block more", joined(numbered("m", 15)), REWRITE, joined(numbered("m", 16)),
     "f: file changed since it was counted", 36},
    {"a block less", joined(numbered("l", 16)), REWRITE, joined(numbered("l", 3)),
     "f: file changed since it was counted", 36},
    {"a long line", "a\nb\n", REWRITE, "a\n" + repeat('z', 70) + "\n", "f: file changed since it was counted", 36},
    {"a zero byte", "a\nb\n", REWRITE, std::string("a\nb\0\n", 5), "f: file changed since it was counted", 36},
    {"text after the unterminated line", joined(numbered("u", 14)) + "u 15", REWRITE,
     joined(numbered("u", 14)) + "u 15\nb\n", "f: file changed since it was counted", 36},
    {"a FIFO", "a\n", FIFO, "", "not a regular file: f", 35},
    // Past the first read of the file, and so past the first buffers of
    // the image: the blocks before the changed line's are written.
    {"a long line past the first read", lines_taking(TEXT_BUFFER_SIZE + 10) + "a\n", REWRITE,
     lines_taking(TEXT_BUFFER_SIZE + 10) + repeat('z', 70) + "\n", "f: file changed since it was counted",
     36 + lines_of(lines_taking(TEXT_BUFFER_SIZE + 10)).size() / 15},
    {"a zero byte past the first read", lines_taking(TEXT_BUFFER_SIZE - 2) + "abc\n", REWRITE,
     lines_taking(TEXT_BUFFER_SIZE - 2) + std::string("ab\0\n", 4), "f: file changed since it was counted",
     36 + lines_of(lines_taking(TEXT_BUFFER_SIZE - 2)).size() / 15},
};

TEST(TavfsSecondPass, FileChangedBetweenThePasses) {
    // A file before f whose blocks fill the image's first buffer, so that
    // f changes once that buffer leaves and before f's second pass.
    const TextFile lead = {"lead", numbered("lead", int(OUT_BUFFER_SIZE / BLOCK) * 15)};
    const std::size_t lead_blocks = std::size_t(blocks_of(lead));
    for (const ChangeCase &c : change_cases) {
        SCOPED_TRACE(c.name);
        Tavfs t;
        t.write("init", "");
        write_files(t, {lead});
        t.write("f", c.before);
        std::string file = t.dir.file("f");
        RunResult r = t.run_between_passes({"init", "lead", "f"}, [&] {
            unlink(file.c_str());
            if (c.change == REWRITE) t.write("f", c.after);
            if (c.change == UNREADABLE) {
                EXPECT_EQ(0, symlink("/proc/self/mem", file.c_str()));
            }
            if (c.change == FIFO) {
                EXPECT_EQ(0, mkfifo(file.c_str(), 0644));
            }
        });
        // The image that the first pass counted.
        const std::vector<TextFile> counted = {lead, {"f", lines_of(c.before)}};
        std::string err = progress_of(counted);
        if (c.message == nullptr) {
            expect_run(r, t.image({}, {lead, {"f", lines_of(c.after)}}), err, 0);
        } else {
            std::size_t blocks = lead_blocks + c.blocks_out;
            expect_run(r, kept(t.image({}, counted).substr(0, blocks * BLOCK)), err + fatal(c.message), 1);
        }
    }
}

}  // namespace
