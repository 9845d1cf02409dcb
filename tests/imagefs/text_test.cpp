// tavfs end to end: text files, their blocks and header lines, the line
// rules, display names, the file table and the pool, a full disk, and
// files that change between the two passes.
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
    ASSERT_EQ(42 * BLOCK, r.out.size());

    // The empty file lists the first block of the file after it.
    EXPECT_EQ("   36 const two" + repeat(' ', 49), block_of(r.out, 35).substr(64, 64));
    EXPECT_EQ(toc_line(38, "empty") + toc_line(38, "three") + toc_line(41, "one"),
              block_of(r.out, 35).substr(128, 3 * 64));
    EXPECT_EQ("  0 empty\r\n", progress(0, "empty"));

    EXPECT_EQ(line64("(l 00000 00039 three )"), block_of(r.out, 38).substr(0, 64));
    EXPECT_EQ(line64("(l 00038 00040 three )"), block_of(r.out, 39).substr(0, 64));
    EXPECT_EQ(line64("(l 00039 00000 three )") + line64("three 31") + repeat(' ', 14 * 64), block_of(r.out, 40));
    EXPECT_EQ(line64("(l 00000 00000 one )") + line64("only") + repeat(' ', 14 * 64), block_of(r.out, 41));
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
    {"unterminated 79 characters", "a\n" + repeat('i', 79), {}, "f: line too long: 3"},
    {"only an unterminated line", "abc", {}, nullptr},
    {"unterminated 10 characters", "a\nb\n" + repeat('j', 10), {"a", "b"}, nullptr},
    {"unterminated 64 characters", "a\nb\n" + repeat('k', 64), {"a", "b"}, nullptr},
    {"unterminated 65 characters", "a\nb\n" + repeat('l', 65), {"a", "b"}, nullptr},
    {"unterminated 78 characters", "a\nb\n" + repeat('m', 78), {"a", "b"}, nullptr},
    // The left-out line would otherwise begin a second block.
    {"unterminated 70 after a full block", joined(numbered("o", 15)) + repeat('o', 70), numbered("o", 15),
     nullptr},
    {"unterminated with a zero byte", std::string("a\nb\0c", 5), {"a"}, nullptr},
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

TEST(TavfsTextFiles, LineMessageShowsTheNameLiterally) {
    Tavfs t;
    t.write("init", "");
    const std::string name = "a%d%s%%b%";
    t.write(name, repeat('x', 70) + "\n");
    expect_run(t.run({"init", name}), "", fatal(name + ": line too long: 2"), 1);
}

TEST(TavfsTextFiles, DisplayNames) {
    for (std::size_t length : {1, 30, 31, 47, 48, 52, 60, 255}) {
        SCOPED_TRACE(length);
        Tavfs t;
        t.write("init", "");
        // A "%" in a name is text like any other character.
        const std::string name = length < 4 ? repeat('N', length) : "N%s" + repeat('n', length - 4) + "E";
        const std::vector<TextFile> files = {{name, {"text"}}, {"next", {"more"}}};
        write_files(t, files);
        RunResult r = t.run(names_of("init", files));
        expect_run(r, t.image({}, files), progress_of(files), 0);
    }
}

TEST(TavfsTextFiles, LongNamesAreCutInTheirLines) {
    Tavfs t;
    t.write("init", "");
    const std::string name47 = "h" + repeat('7', 45) + "Z";
    const std::string name60 = "t" + repeat('6', 58) + "Z";
    t.write(name47, "a\n");
    t.write(name60, "b\n");
    RunResult r = t.run({"init", name47, name60});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("(l 00000 00000 " + name47 + " )", block_of(r.out, 36).substr(0, 64));
    EXPECT_EQ("(l 00000 00000 " + name60.substr(0, 49), block_of(r.out, 37).substr(0, 64));
    EXPECT_EQ("   36 const " + name47 + repeat(' ', 5), block_of(r.out, 35).substr(64, 64));
    EXPECT_EQ("   37 const " + name60.substr(0, 52), block_of(r.out, 35).substr(128, 64));
    EXPECT_EQ(repeat(' ', 13 * 64), block_of(r.out, 35).substr(192));
}

TEST(TavfsFileTable, FifteenFilesAndNoMore) {
    Tavfs t;
    t.write("init", "");
    std::vector<TextFile> files;
    for (int k = 1; k <= 15; ++k) files.push_back({"f" + std::to_string(k), {"line " + std::to_string(k)}});
    write_files(t, files);
    expect_run(t.run(names_of("init", files)), t.image({}, files), progress_of(files), 0);

    // The 16th is refused before it is opened: it does not exist.
    std::vector<std::string> args = names_of("init", files);
    args.push_back("f16");
    expect_run(t.run(args), "", progress_of(files) + fatal("too many files (f16)"), 1);
}

// The pool's rules: a request of n bytes takes its payload rounded up to
// 2-byte cells plus a header cell; a 4096-byte arena starts as one free
// block of 2047 cells, the last cell being the end mark.
int cells_for(int bytes) { return (bytes + 1) / 2 + 1; }
int file_cells(int name_length) { return cells_for(10) + 2 * cells_for(name_length + 1); }
constexpr int POOL_FREE_CELLS = 4096 / 2 - 1;

TEST(TavfsFileTable, LongNamesRunThePoolOut) {
    Tavfs t;
    t.write("init", "");
    std::vector<TextFile> files;
    int used = 0;
    for (int k = 0; k < 7; ++k) {
        files.push_back({std::to_string(k) + repeat('p', 254), {}});
        used += file_cells(255);
    }
    int last = 255;
    while (used + file_cells(last) > POOL_FREE_CELLS) --last;
    ASSERT_LT(last, 255);
    ASSERT_GT(used + file_cells(last + 1), POOL_FREE_CELLS);

    for (int length : {last, last + 1}) {
        SCOPED_TRACE(length);
        std::vector<TextFile> all = files;
        all.push_back({"L" + repeat('q', std::size_t(length - 1)), {}});
        write_files(t, all);
        RunResult r = t.run(names_of("init", all));
        if (length == last) {
            expect_run(r, t.image({}, all), progress_of(all), 0);
        } else {
            expect_run(r, "", progress_of(files) + fatal("out of memory"), 1);
        }
    }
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

enum Change { REWRITE, REMOVE, UNREADABLE };

struct ChangeCase {
    const char *name;
    std::string before;
    Change change;
    std::string after;
    const char *message;   // nullptr: no change that matters
    std::size_t blocks_out;   // the blocks on standard output after the message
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
    {"text after the unterminated line", "a\n" + repeat('u', 70), REWRITE, "a\n" + repeat('u', 70) + "\nb\n",
     "f: file changed since it was counted", 36},
};

TEST(TavfsSecondPass, FileChangedBetweenThePasses) {
    for (const ChangeCase &c : change_cases) {
        SCOPED_TRACE(c.name);
        Tavfs t;
        t.write("init", "");
        t.write("f", c.before);
        std::string file = t.dir.file("f");
        RunResult r = t.run_between_passes({"init", "f"}, [&] {
            unlink(file.c_str());
            if (c.change == REWRITE) t.write("f", c.after);
            if (c.change == UNREADABLE) {
                EXPECT_EQ(0, symlink("/proc/self/mem", file.c_str()));
            }
        });
        // The image that the first pass counted.
        std::vector<std::string> lines;
        for (std::size_t at = 0, lf; (lf = c.before.find('\n', at)) != std::string::npos; at = lf + 1) {
            lines.push_back(c.before.substr(at, lf - at));
        }
        const std::vector<TextFile> counted = {{"f", lines}};
        std::string err = progress(blocks_of(counted[0]), "f");
        if (c.message == nullptr) {
            std::vector<std::string> written;
            for (std::size_t at = 0, lf; (lf = c.after.find('\n', at)) != std::string::npos; at = lf + 1) {
                written.push_back(c.after.substr(at, lf - at));
            }
            expect_run(r, t.image({}, {{"f", written}}), err, 0);
        } else {
            expect_run(r, kept(t.image({}, counted).substr(0, c.blocks_out * BLOCK)), err + fatal(c.message), 1);
        }
    }
}

}  // namespace
