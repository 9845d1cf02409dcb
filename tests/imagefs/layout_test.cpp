// tavfs end to end: the command line, the system areas, the bitmap, the
// initialisation block, the table of contents, and what standard output
// holds after each failure of the fixed inputs.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/imagefs/tavfs_fixture.h"
#include "version.h"

using namespace tavfs_test;

namespace {

// What standard output holds when bytes have been put to the output buffer
// and the run then stops: the buffers that filled up and had to make room
// for a further byte. Of the 1024-byte buffers that the design writes, the
// builder's larger buffer keeps those that fill it whole.
std::string flushed(const std::string &put) {
    if (put.empty()) return "";
    return kept(put.substr(0, (put.size() - 1) / BLOCK * BLOCK));
}

TEST(TavfsCommandLine, NoWordIsNoInitBlock) {
    Tavfs t;
    expect_run(t.run({}), "", fatal("no init block"), 1);
}

TEST(TavfsCommandLine, WordLongerThanItsBufferIsRefused) {
    Tavfs t;
    // Cut to 255 characters, the word would name this other file.
    std::string dir(3, 'd');
    ASSERT_EQ(0, mkdir(t.dir.file(dir).c_str(), 0755));
    std::string long_name = dir + "/" + std::string(252, 'n');   // 256 characters
    t.write(long_name, "");
    t.write(long_name.substr(0, 255), "");
    t.write("init", "");
    t.write("a", "x\n");

    expect_run(t.run({long_name}), "", fatal("file name too long (word 1)"), 1);
    expect_run(t.run({"init", "a", long_name}), "", progress(1, "a") + fatal("file name too long (word 3)"), 1);
    // 255 characters fit an initialisation file's name.
    RunResult r = t.run({long_name.substr(0, 255)});
    EXPECT_EQ(0, r.status) << r.err;
}

TEST(TavfsCommandLine, CarriageReturnInAWordIsRefused) {
    // The command line ends at a CR, so the words after it would be lost.
    Tavfs t;
    t.write("init", "");
    t.write("a", "x\n");
    t.write("b", "y\n");
    expect_run(t.run({"init\rb"}), "", fatal("carriage return in word 1"), 1);
    expect_run(t.run({"init", "a", "a\rb"}), "", progress(1, "a") + fatal("carriage return in word 3"), 1);
    // Words as sys_arg counts them: a blank splits a host argument.
    expect_run(t.run({"init", "a b\r", "a"}), "", progress(1, "a") + fatal("carriage return in word 3"), 1);
    expect_run(t.run({"init", "\r", "b"}), "", fatal("carriage return in word 2"), 1);
}

// The target splits words at every byte up to the blank, so a text file's
// name with a control byte would not stand whole in the table: refused
// before anything is written. Blank and tab still separate words.
TEST(TavfsCommandLine, ControlByteInAFileNameIsRefused) {
    Tavfs t;
    t.write("init", "");
    t.write("a", "x\n");
    struct Case { std::vector<std::string> args; std::string err; };
    const Case cases[] = {
        {{"init", "nl\nx.txt"}, fatal("file name holds a control character (word 2)")},
        {{"init", "a", "esc\x1B.txt"}, progress(1, "a") + fatal("file name holds a control character (word 3)")},
        {{"init", "\x01"}, fatal("file name holds a control character (word 2)")},
        {{"init", "a", "del\x7F"}, progress(1, "a") + fatal("file name holds a control character (word 3)")},
    };
    for (const Case &c : cases) {
        for (const std::string &name : c.args) t.write(name, "x\n");
        expect_run(t.run(c.args), "", c.err, 1);
    }
    RunResult r = t.run({"init", "a\ta"});   // two words: a, then a again
    EXPECT_EQ(progress(1, "a") + progress(1, "a"), r.err);
    EXPECT_EQ(0, r.status);
}

// Standard output open on an input's file would overwrite it as it is
// read: refused before a byte is written, and the file stays as it was.
TEST(TavfsCommandLine, StandardOutputOnAnInputIsRefused) {
    Tavfs t;
    t.write("init", "decimal\n");
    t.write("a", "x\n");
    t.write("g2.txt", "y\n");
    ASSERT_EQ(0, symlink("g2.txt", t.dir.file("to-g2").c_str()));
    struct Case { std::string output, named; };
    const Case cases[] = {
        {"tb1440", "tb1440"}, {"tavimage", "tavimage"}, {"init", "init"}, {"g2.txt", "g2.txt"}, {"g2.txt", "to-g2"},
    };
    for (const Case &c : cases) {
        std::string before = read_file(t.dir.file(c.output));
        int fd = open(t.dir.file(c.output).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::vector<std::string> args{"init", "a", c.named == "to-g2" ? "to-g2" : "g2.txt"};
        RunOptions o;
        o.args = args;
        o.cwd = t.dir.path;
        o.output_fd = fd;
        RunResult r = run_program(tavfs_path(), o);
        close(fd);
        EXPECT_EQ(progress(1, "a") + progress(1, args[2]) + fatal("standard output is the input file " + c.named), r.err)
            << c.named;
        EXPECT_EQ(1, r.status) << c.named;
        EXPECT_EQ(before, read_file(t.dir.file(c.output))) << c.named;
    }
}

TEST(TavfsCommandLine, HelpAndVersion) {
    Tavfs t;
    t.write("init", "");
    const std::string usage =
        "usage: tavfs [--pad] INIT [TEXT...] > IMAGE\n"
        "       tavfs --help | --version\n"
        "  --pad      write the whole 1.44 MB disk: zero bytes after the text\n"
        "  --help     print this help and stop\n"
        "  --version  print the version and stop\n"
        "See tavfs(1).\n";
    expect_run(t.run({"--help"}), usage, "", 0);
    expect_run(t.run({"--help", "init"}), usage, "", 0);
    expect_run(t.run({"--version"}), std::string("tavfs ") + TAV_VERSION + "\n", "", 0);
    // Only the whole first word: elsewhere they are file names.
    expect_run(t.run({"init", "--help"}), "", fatal("no such file: --help"), 1);
    expect_run(t.run({"--helpx"}), kept(t.image({}, {}).substr(0, 34 * BLOCK)), fatal("no such file: --helpx"), 1);
    t.write("--version", "v\n");
    expect_run(t.run({"./--version"}), t.image({"v"}, {}), "", 0);
}

TEST(TavfsCommandLine, PadWritesTheWholeDisk) {
    Tavfs t;
    t.write("init", "i\n");
    t.write("a", "x\n");
    const std::vector<TextFile> files = {{"a", {"x"}}};
    std::string disk = t.image({"i"}, files);
    disk.resize(1440 * BLOCK, '\0');
    expect_run(t.run({"--pad", "init", "a"}), disk, progress(1, "a"), 0);
    // The words after it are numbered as without it.
    expect_run(t.run({"--pad", "init", "a", std::string(48, 'n')}), "", progress(1, "a") +
               fatal("file name too long (word 3)"), 1);
    expect_run(t.run({"--pad"}), "", fatal("no init block"), 1);
    expect_run(t.run({"init", "--pad"}), "", fatal("no such file: --pad"), 1);

    // A full disk has nothing to pad.
    const std::vector<TextFile> big = {{"big", std::vector<std::string>(1404 * 15, "x")}};
    t.write("big", joined(big[0].lines));
    expect_run(t.run({"--pad", "init", "big"}), t.image({"i"}, big), progress(1404, "big"), 0);
}

// Opens a pseudo-terminal and returns its master side, the name of its
// terminal side in name; -1 if there is none to be had.
int open_terminal(std::string &name) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return -1;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
        close(master);
        return -1;
    }
    name = ptsname(master);
    return master;
}

TEST(TavfsCommandLine, NoImageOnATerminal) {
    std::string name;
    int master = open_terminal(name);
    if (master < 0) GTEST_SKIP() << "no pseudo-terminal";
    int terminal = open(name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    Tavfs t;
    t.write("init", "");
    auto on_terminal = [&](const std::vector<std::string> &args) {
        RunOptions o;
        o.args = args;
        o.cwd = t.dir.path;
        o.output_fd = terminal;
        return run_program(tavfs_path(), o);
    };
    // What reached the terminal, the line discipline's CR before each LF
    // taken out again.
    auto shown = [&] {
        std::string text;
        char chunk[4096];
        fcntl(master, F_SETFL, O_NONBLOCK);
        for (ssize_t got; (got = read(master, chunk, sizeof chunk)) > 0;) text.append(chunk, std::size_t(got));
        std::string plain;
        for (char c : text) if (c != '\r') plain += c;
        return plain;
    };

    // Refused before any input is read: the missing file is not reached.
    const std::string refusal = fatal("standard output is a terminal: redirect it to the image file");
    expect_run(on_terminal({"init", "missing"}), "", refusal, 1);
    expect_run(on_terminal({}), "", refusal, 1);
    expect_run(on_terminal({"--pad", "init"}), "", refusal, 1);
    EXPECT_EQ("", shown());

    RunResult r = on_terminal({"--version"});
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string("tavfs ") + TAV_VERSION + "\n", shown());
    close(terminal);
    close(master);
}

TEST(TavfsLayout, OnlyTheInitFile) {
    Tavfs t;
    t.write("init", "decimal\n\tload\n");
    RunResult r = t.run({"init"});
    expect_run(r, t.image({"decimal", "\tload"}, {}), "", 0);
    ASSERT_EQ(36 * BLOCK, r.out.size());

    std::string toc = block_of(r.out, 35);
    EXPECT_EQ(line64("(l 00000 00000 table of contents )") + std::string(15 * 64, ' '), toc);
}

// Block k is bit k % 8 of byte k / 8: the blocks written (0 to 35 and the
// text blocks) and those past the disk (1440 on, from byte 180) are marked.
TEST(TavfsLayout, BitmapMarksTheBlocksWritten) {
    struct Case { const char *what; int lines; std::string marked; };   // the bytes before the zeros
    const Case cases[] = {
        {"only the init file", 0, "\xFF\xFF\xFF\xFF\x0F"},
        {"one text block", 1, "\xFF\xFF\xFF\xFF\x1F"},
        {"four text blocks, a whole byte", 60, std::string(5, '\xFF')},
        {"five text blocks", 75, "\xFF\xFF\xFF\xFF\xFF\x01"},
    };
    for (const Case &c : cases) {
        Tavfs t;
        t.write("init", "");
        std::vector<std::string> words = {"init"};
        if (c.lines > 0) {
            t.write("text", joined(numbered("text", c.lines)));
            words.push_back("text");
        }
        RunResult r = t.run(words);
        ASSERT_EQ(0, r.status) << c.what << ": " << r.err;
        std::string expected = c.marked + std::string(180 - c.marked.size(), '\0') + std::string(844, '\xFF');
        EXPECT_EQ(expected, block_of(r.out, 33)) << c.what;
    }
}

struct AreaCase {
    const char *name;
    std::size_t tb1440, tavimage;
    const char *message;   // nullptr for a complete image
};

const AreaCase area_cases[] = {
    {"first area exactly full", 1024, 16384, nullptr},
    {"first area one byte over", 1025, 16384, "limit check (lim=17408)"},
    {"second area one byte over", 1023, 16385, "limit check (lim=16384)"},
    {"empty tavimage", 700, 0, nullptr},
    {"empty tb1440", 0, 300, nullptr},
    {"both empty", 0, 0, nullptr},
};

TEST(TavfsLayout, SystemAreas) {
    for (const AreaCase &c : area_cases) {
        SCOPED_TRACE(c.name);
        Tavfs t;
        t.tb1440 = pattern(c.tb1440, 5, 9);
        t.tavimage = pattern(c.tavimage, 11, 200);
        t.write_system_files();
        t.write("init", "");
        RunResult r = t.run({"init"});
        if (c.message == nullptr) {
            expect_run(r, t.image({}, {}), "", 0);
            continue;
        }
        std::string put = t.tb1440 + t.tavimage;
        if (put.size() <= AREA1) put = t.tb1440 + t.tavimage + std::string(AREA1 - put.size(), '\0') + t.tavimage;
        expect_run(r, flushed(put), fatal(c.message), 1);
    }
}

TEST(TavfsFailures, MissingFileAtEachStage) {
    // tb1440 and tavimage come after the first pass, the init file after
    // the bitmap.
    Tavfs t;
    t.tb1440 = pattern(3000, 3, 1);
    t.write_system_files();
    t.write("init", "x\n");
    t.write("a", "a\n");
    std::string whole = t.image({"x"}, {{"a", {"a"}}});

    expect_run(t.run({"init", "a", "gone"}), "", progress(1, "a") + fatal("no such file: gone"), 1);
    expect_run(t.run({"missing", "a"}), kept(whole.substr(0, 34 * BLOCK)),
               progress(1, "a") + fatal("no such file: missing"), 1);

    unlink(t.dir.file("tavimage").c_str());
    expect_run(t.run({"init", "a"}), kept(t.tb1440.substr(0, 2048)), progress(1, "a") + fatal("no such file: tavimage"),
               1);
    unlink(t.dir.file("tb1440").c_str());
    expect_run(t.run({"init", "a"}), "", progress(1, "a") + fatal("no such file: tb1440"), 1);
}

TEST(TavfsFailures, FailedReadStopsTheRun) {
    // Reading this file fails at once: its offset 0 is no mapped address.
    const std::string unreadable = "/proc/self/mem";
    Tavfs t;
    t.write("init", "x\n");
    std::string whole = t.image({"x"}, {});

    expect_run(t.run({"init", unreadable}), "", fatal("read error: " + unreadable), 1);
    expect_run(t.run({unreadable}), kept(whole.substr(0, 34 * BLOCK)), fatal("read error: " + unreadable), 1);

    unlink(t.dir.file("tavimage").c_str());
    ASSERT_EQ(0, symlink(unreadable.c_str(), t.dir.file("tavimage").c_str()));
    expect_run(t.run({"init"}), "", fatal("read error: tavimage"), 1);
    unlink(t.dir.file("tb1440").c_str());
    ASSERT_EQ(0, symlink(unreadable.c_str(), t.dir.file("tb1440").c_str()));
    expect_run(t.run({"init"}), "", fatal("read error: tb1440"), 1);
}

TEST(TavfsFailures, FailedWriteToStandardOutput) {
    Tavfs t;
    t.write("init", "");
    RunResult r = t.run({"init"}, "/dev/full");
    EXPECT_EQ(fatal("write error on standard output"), r.err);
    EXPECT_EQ(1, r.status);
}

TEST(TavfsFailures, FailedWriteOfHelpOrVersion) {
    Tavfs t;
    for (const char *option : {"--help", "--version"}) {
        RunResult r = t.run({option}, "/dev/full");
        EXPECT_EQ(fatal("write error on standard output"), r.err) << option;
        EXPECT_EQ(1, r.status) << option;
    }
}

TEST(TavfsFailures, FailedLastWrite) {
    // Standard output is a file that may not grow past 35 blocks: every
    // full buffer goes out, and the final flush of block 35 fails.
    Tavfs t;
    t.write("init", "");
    std::string image_path = t.dir.file("disk.img");
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    rlimit limited = saved;
    limited.rlim_cur = 35 * BLOCK;
    // With the default action the signal would end the run: tavfs ignores it
    // itself, so that the write fails and is reported.
    auto saved_handler = signal(SIGXFSZ, SIG_DFL);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limited));
    RunResult r = t.run({"init"}, image_path);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);

    EXPECT_EQ(fatal("write error on standard output"), r.err);
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(same_bytes(t.image({}, {}).substr(0, 35 * BLOCK), read_file(image_path)));
}

struct InitCase {
    const char *name;
    std::string text;
    std::vector<std::string> lines;   // the text lines of block 34
};

const InitCase init_cases[] = {
    {"empty file", "", {}},
    {"LF and CR LF ends", "one\r\ntwo\nthree\r\n", {"one", "two", "three"}},
    {"CR, tab and case kept", "a\rb\tC\n", {"a\rb\tC"}},
    {"70 characters", std::string(70, 'w') + "\n", {std::string(64, 'w'), std::string(6, 'w')}},
    {"64 characters", std::string(64, 's') + "\n", {std::string(64, 's'), ""}},
    {"CR without its LF stays", std::string(63, 'c') + "\r\n", {std::string(63, 'c') + "\r", ""}},
    {"last line without LF", "kept\nlast", {"kept", "last"}},
    {"a lone CR at the end", "kept\n\r", {"kept", "\r"}},
    {"last 64 characters without LF", std::string(64, 'e'), {std::string(64, 'e')}},
    {"last 65 characters without LF", std::string(65, 'h'), {std::string(64, 'h'), "h"}},
    {"last 127 characters without LF", "x\n" + std::string(127, 'k'), {"x", std::string(64, 'k'), std::string(63, 'k')}},
    {"15 lines fill the block", joined(std::vector<std::string>(15, std::string(63, 'f'))),
     std::vector<std::string>(15, std::string(63, 'f'))},
    {"15 lines with CR LF", joined(std::vector<std::string>(15, std::string(62, 'g')), "\r\n"),
     std::vector<std::string>(15, std::string(62, 'g'))},
};

TEST(TavfsInitBlock, Lines) {
    for (const InitCase &c : init_cases) {
        SCOPED_TRACE(c.name);
        Tavfs t;
        t.write("init", c.text);
        expect_run(t.run({"init"}), t.image(c.lines, {}), "", 0);
    }
}

TEST(TavfsInitBlock, SixteenLinesDoNotFit) {
    Tavfs t;
    std::string before = t.image({}, {}).substr(0, 34 * BLOCK);
    // 1024 lines are 65536 bytes, which a 16-bit count would take for 0.
    for (int extra : {1, 2, 40, 1009}) {
        SCOPED_TRACE(extra);
        std::vector<std::string> lines = numbered("line", 15 + extra);
        t.write("init", joined(lines));
        // Lines go to the output buffer up to the first that does not
        // fit, and the buffers that they fill are on standard output.
        std::string put = before + line64("( initialization block )");
        for (int i = 0; i < 16; ++i) put += line64(lines[std::size_t(i)]);
        expect_run(t.run({"init"}), flushed(put), fatal("limit check (lim=1024)"), 1);
    }
}

struct ZeroByteCase {
    const char *name;
    std::string text;
    std::vector<std::string> written;   // the text lines put before it
    const char *message;
};

const ZeroByteCase zero_byte_cases[] = {
    {"first line", std::string("a\0b\n", 4), {}, "init: NUL byte in line 1"},
    {"second piece of a long line", "ok\n" + std::string(66, 'p') + std::string(1, '\0') + "q\n",
     {"ok", std::string(64, 'p')}, "init: NUL byte in line 2"},
    {"last line without LF", std::string("x\ny\nz\0", 7), {"x", "y"}, "init: NUL byte in line 3"},
    {"a line of only a zero byte", std::string("\0\n", 2), {}, "init: NUL byte in line 1"},
};

TEST(TavfsInitBlock, ZeroByteIsRefused) {
    // A zero byte would end its text line early and lose the rest of it.
    for (const ZeroByteCase &c : zero_byte_cases) {
        SCOPED_TRACE(c.name);
        Tavfs t;
        t.write("init", c.text);
        std::string put = t.image({}, {}).substr(0, 34 * BLOCK) + line64("( initialization block )");
        for (const std::string &line : c.written) put += line64(line);
        expect_run(t.run({"init"}), flushed(put), fatal(c.message), 1);
    }
}

}  // namespace

namespace {

// An input that is not a regular file is refused where it is opened,
// without being waited on or read: the output holds the buffers filled
// until then.
enum Kind { DEVICE, FIFO, FOLDER };

struct IrregularCase {
    const char *name;
    const char *file;
    Kind kind;
    std::vector<std::string> args;
    std::size_t blocks_out;
    bool after_progress;   // the text file "a" was counted first
};

const IrregularCase irregular_cases[] = {
    {"tb1440 a device", "tb1440", DEVICE, {"init"}, 0, false},
    {"tavimage a FIFO", "tavimage", FIFO, {"init", "a"}, 0, true},
    {"tavimage a folder", "tavimage", FOLDER, {"init"}, 0, false},
    {"initialisation file a FIFO", "fifo", FIFO, {"fifo"}, 34, false},
    {"initialisation file a device", "zero", DEVICE, {"zero", "a"}, 34, true},
    {"text file a FIFO", "fifo", FIFO, {"init", "a", "fifo"}, 0, true},
    {"text file a folder", "dir", FOLDER, {"init", "dir"}, 0, false},
};

TEST(TavfsFailures, InputsThatAreNotRegularFiles) {
    for (const IrregularCase &c : irregular_cases) {
        SCOPED_TRACE(c.name);
        Tavfs t;
        t.write("init", "");
        t.write("a", "x\n");
        std::string path = t.dir.file(c.file);
        unlink(path.c_str());
        if (c.kind == DEVICE) {
            ASSERT_EQ(0, symlink("/dev/zero", path.c_str()));
        }
        if (c.kind == FIFO) {
            ASSERT_EQ(0, mkfifo(path.c_str(), 0644));
        }
        if (c.kind == FOLDER) {
            ASSERT_EQ(0, mkdir(path.c_str(), 0755));
        }
        std::vector<TextFile> files;
        if (c.after_progress) files.push_back({"a", {"x"}});
        std::string err = (c.after_progress ? progress(1, "a") : "") + fatal(std::string("not a regular file: ") + c.file);
        expect_run(t.run(c.args), kept(t.image({}, files).substr(0, c.blocks_out * BLOCK)), err, 1);
    }
}

struct UnreadableCase {
    const char *name;
    std::vector<std::string> args;
    std::size_t blocks_out;
    std::string err;
    int status;
};

const UnreadableCase unreadable_cases[] = {
    {"text file", {"init", "a", "secret"}, 0, progress(1, "a") + fatal("cannot open: secret: Permission denied"), 1},
    {"in a folder that may not be searched", {"init", "a", "locked/b"}, 0,
     progress(1, "a") + fatal("cannot open: locked/b: Permission denied"), 1},
    {"initialisation file", {"secret", "a"}, 34,
     progress(1, "a") + fatal("cannot open: secret: Permission denied"), 1},
    {"readable again", {"init", "a"}, 37, progress(1, "a"), 0},
};

TEST(TavfsFailures, FilesThatCannotBeOpened) {
    // As root every file can be opened: there the runs are made as the
    // user nobody, through setpriv; any other user runs tavfs itself.
    const char *setpriv = "/usr/bin/setpriv";
    const bool as_root = geteuid() == 0;
    passwd *nobody = getpwnam("nobody");
    if (as_root && (nobody == nullptr || nobody->pw_uid == 0 || access(setpriv, X_OK) != 0)) {
        GTEST_SKIP() << "run as root, with no user nobody or no setpriv to run tavfs as another user";
    }
    Tavfs t;
    ASSERT_EQ(0, chmod(t.dir.path.c_str(), 0755));
    // The program is copied where the user nobody may run it.
    t.write("tavfs", read_file(tavfs_path()));
    std::string program = t.dir.file("tavfs");
    ASSERT_EQ(0, chmod(program.c_str(), 0755));
    t.write("init", "");
    t.write("a", "x\n");
    t.write("secret", "y\n");
    ASSERT_EQ(0, chmod(t.dir.file("secret").c_str(), 0));
    ASSERT_EQ(0, mkdir(t.dir.file("locked").c_str(), 0700));
    t.write("locked/b", "z\n");
    // Not even its owner may search it; searchable again at the end, so
    // that the folder can be removed.
    ASSERT_EQ(0, chmod(t.dir.file("locked").c_str(), 0600));
    for (const UnreadableCase &c : unreadable_cases) {
        SCOPED_TRACE(c.name);
        RunOptions o;
        o.cwd = t.dir.path;
        if (as_root) {
            o.args = {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
                      "--clear-groups", program};
        }
        o.args.insert(o.args.end(), c.args.begin(), c.args.end());
        std::string out = t.image({}, {{"a", {"x"}}}).substr(0, c.blocks_out * BLOCK);
        expect_run(run_program(as_root ? setpriv : program.c_str(), o), c.status == 0 ? out : kept(out), c.err,
                   c.status);
    }
    EXPECT_EQ(0, chmod(t.dir.file("locked").c_str(), 0700));
}

TEST(TavfsFailures, FewHandles) {
    // Standard input, output and error and one file at a time: a handle
    // left open by the first pass or a system area fails the run.
    Tavfs t;
    t.write("init", "i\n");
    const std::vector<TextFile> files = {{"a", {"1"}}, {"b", {"2"}}, {"c", {"3"}}};
    for (const TextFile &f : files) t.write(f.name, joined(f.lines));
    // The handles that the test runner passed on stay open in tavfs too:
    // the limit leaves room for one more.
    int first_free = 3;
    while (fcntl(first_free, F_GETFD) >= 0 && (fcntl(first_free, F_GETFD) & FD_CLOEXEC) == 0) ++first_free;
    RunOptions o;
    o.cwd = t.dir.path;
    o.args = {"-c", "ulimit -n " + std::to_string(first_free + 1) + " && exec \"$0\" init a b c", tavfs_path()};
    RunResult r = run_program("/bin/sh", o);
    expect_run(r, t.image({"i"}, files), progress(1, "a") + progress(1, "b") + progress(1, "c"), 0);
}

}  // namespace
