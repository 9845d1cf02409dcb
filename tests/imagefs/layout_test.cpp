// tavfs end to end: the command line, the system areas, the bitmap, the
// initialisation block, the table of contents, and what standard output
// holds after each failure of the fixed inputs.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/imagefs/tavfs_fixture.h"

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
    // 255 characters fit.
    RunResult r = t.run({"init", long_name.substr(0, 255)});
    EXPECT_EQ(0, r.status) << r.err;
}

TEST(TavfsLayout, OnlyTheInitFile) {
    Tavfs t;
    t.write("init", "decimal\n\tload\n");
    RunResult r = t.run({"init"});
    expect_run(r, t.image({"decimal", "\tload"}, {}), "", 0);
    ASSERT_EQ(36 * BLOCK, r.out.size());

    std::string bitmap = block_of(r.out, 33);
    EXPECT_EQ(std::string(4, '\xFF'), bitmap.substr(0, 4));
    EXPECT_EQ('\x0F', bitmap[4]);
    EXPECT_EQ(std::string(175, '\0'), bitmap.substr(5, 175));
    EXPECT_EQ(std::string(844, '\xFF'), bitmap.substr(180));

    std::string toc = block_of(r.out, 35);
    EXPECT_EQ(line64("(l 00000 00000 table of contents )") + std::string(15 * 64, ' '), toc);
}

TEST(TavfsLayout, BitmapOfFiveTextBlocks) {
    Tavfs t;
    t.write("init", "");
    t.write("five", joined(numbered("five", 75)));
    RunResult r = t.run({"init", "five"});
    ASSERT_EQ(0, r.status) << r.err;
    std::string bitmap = block_of(r.out, 33);
    EXPECT_EQ(std::string(5, '\xFF'), bitmap.substr(0, 5));
    EXPECT_EQ('\x01', bitmap[5]);
    EXPECT_EQ(std::string(174, '\0'), bitmap.substr(6, 174));
    EXPECT_EQ(std::string(844, '\xFF'), bitmap.substr(180));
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
    auto saved_handler = signal(SIGXFSZ, SIG_IGN);   // so the write fails instead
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
    {"last line without LF", "kept\nlost", {"kept"}},
    {"a lone CR at the end", "kept\n\r", {"kept"}},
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

}  // namespace

namespace {

// An input that never ends is refused as soon as it passes its area, with
// the message that a file just too long gets; the output holds the buffers
// filled until then.
struct EndlessCase {
    const char *name;
    const char *endless_file;   // made a link to /dev/zero
    const char *init_name;
    std::size_t zero_bytes_put; // after tb1440 (after the bitmap for the init file)
    const char *message;
};

const EndlessCase endless_cases[] = {
    {"tb1440", "tb1440", "init", 18 * 1024, "limit check (lim=17408)"},
    {"tavimage", "tavimage", "init", 17 * 1024, "limit check (lim=17408)"},
    {"initialisation file", nullptr, "/dev/zero", 0, "limit check (lim=1024)"},
};

TEST(TavfsFailures, EndlessInputFilesAreRefused) {
    for (const EndlessCase &c : endless_cases) {
        SCOPED_TRACE(c.name);
        Tavfs t;
        t.write("init", "");
        std::string put;
        if (c.endless_file != nullptr) {
            std::string link = t.dir.file(c.endless_file);
            unlink(link.c_str());
            ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
            put = (std::string(c.endless_file) == "tb1440" ? "" : t.tb1440) + std::string(c.zero_bytes_put, '\0');
        } else {
            // The empty pieces of zero bytes are blank lines; the 16th does not fit.
            put = t.image({}, {}).substr(0, 34 * BLOCK) + line64("( initialization block )");
            for (int i = 0; i < 16; ++i) put += line64("");
        }
        expect_run(t.run({c.init_name}), flushed(put), fatal(c.message), 1);
    }
}

}  // namespace
