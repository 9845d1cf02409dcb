// tavdisk unpack: the folder from which tavfs builds the same floppy again,
// for the example floppy and for random floppies that tavfs made and the
// target then edited; the areas that differ; and the floppies that tavfs
// could not build again, refused before a file is written.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tavdisk/tavdisk_fixture.h"

using namespace tavdisk_test;

namespace {

// The words of a line, split at blanks as the shell splits $(cat ...).
std::vector<std::string> words_of(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Unpacks image into dir/out, then runs tavfs there on tavfs.args, and
// returns what tavfs wrote; the unpack's result in *unpacked.
std::string unpack_and_build(const Disks &d, const std::string &image, RunResult *unpacked) {
    *unpacked = d.on(image, "unpack", {"out"});
    std::string args = read_file(d.path("out/tavfs.args"));
    EXPECT_EQ('\n', args.empty() ? ' ' : args.back());
    RunOptions o;
    o.args = words_of(args);
    o.cwd = d.path("out");
    RunResult r = run_program(tavfs_path(), o);
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
}

#ifdef EXAMPLE_FLOPPY
TEST(TavdiskUnpack, TheExampleFloppyComesBackByteForByte) {
    Disks d;
    const std::string floppy = read_file(EXAMPLE_FLOPPY);
    ASSERT_EQ(std::size_t(1440) * BLOCK, floppy.size());
    RunResult unpacked;
    EXPECT_TRUE(same_bytes(floppy, unpack_and_build(d, floppy, &unpacked)));
    expect_run(unpacked, "", "", 0);
    EXPECT_EQ(0u, read_file(d.path("out/tavfs.args")).find("--pad init.txt "));
}
#endif

// A random line of up to 64 characters of printable bytes and tabs, with
// trailing blanks now and then.
std::string random_line(std::mt19937 &rng, std::size_t most) {
    std::size_t length = rng() % (most + 1);
    std::string line;
    for (std::size_t k = 0; k < length; ++k) line += rng() % 17 == 0 ? '\t' : char(' ' + rng() % 95);
    return line;
}

// Floppies that tavfs made of random system files, initialisation lines
// and text files, padded or not, then edited as the target's p edits a
// line: unpack, then tavfs on tavfs.args, gives each back byte for byte.
TEST(TavdiskUnpack, RandomFloppiesComeBackByteForByte) {
    std::mt19937 rng(2027);
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Disks d;
        // A boot file of up to two sectors, ending in a byte that is not
        // zero now and then; an image of up to 16 KiB with trailing zeros
        // now and then.
        std::string boot = pattern(1 + rng() % 1024, 1 + rng() % 250, rng() % 256);
        std::string image = pattern(rng() % 16385, 1 + rng() % 250, rng() % 256);
        if (!image.empty() && rng() % 3 == 0) image.replace(image.size() / 2, std::string::npos, image.size() - image.size() / 2, '\0');
        d.fs.write("tb1440", boot);
        d.fs.write("tavimage", image);
        std::string init;
        for (std::size_t n = rng() % 16; n > 0; --n) {
            init += rng() % 4 == 0 ? std::string(64, char('a' + rng() % 26)) : random_line(rng, 63);
            if (n > 1 || rng() % 2 == 0) init += "\n";
        }
        d.fs.write("init.txt", init);
        std::vector<std::string> args;
        if (rng() % 2 == 0) args.push_back("--pad");
        args.push_back("init.txt");
        std::vector<int> lines;
        for (std::size_t files = rng() % 16; files > 0; --files) {
            std::string name = with_number("f", long(files)) + (rng() % 2 == 0 ? ".txt" : "");
            std::string text;
            int count = int(rng() % 40);
            for (int k = 0; k < count; ++k) text += random_line(rng, 64) + (rng() % 9 == 0 ? "\r\n" : "\n");
            if (text.size() >= 2 && text[text.size() - 2] == '\r' && text.size() > 65) text.pop_back();
            d.fs.write(name, text);
            args.push_back(name);
        }
        RunResult made = d.fs.run(args);
        if (made.status != 0) continue;   // a line tavfs refuses: no floppy to unpack
        std::string floppy = made.out;
        // The target's edits: text lines of the files' blocks.
        for (std::size_t block = 36; block < floppy.size() / BLOCK && floppy.compare(block * BLOCK, 3, "(l ") == 0;
             ++block) {
            if (rng() % 3 == 0) set_line(floppy, block, 1 + rng() % 15, "edited " + random_line(rng, 50) + "x");
        }
        RunResult unpacked;
        EXPECT_TRUE(same_bytes(floppy, unpack_and_build(d, floppy, &unpacked)));
        expect_run(unpacked, "", "", 0);
    }
}

// A text file named as the initialisation file takes that name; the
// initialisation file takes the next free one.
TEST(TavdiskUnpack, TheInitialisationFileGivesATextFileItsName) {
    Disks d;
    d.fs.write("init.txt", "x\n");
    d.fs.write("init1.txt", "y\n");
    d.fs.write("boot.txt", "35 load\n");
    RunResult made = d.fs.run({"boot.txt", "init.txt", "init1.txt"});
    ASSERT_EQ(0, made.status);
    RunResult unpacked;
    EXPECT_TRUE(same_bytes(made.out, unpack_and_build(d, made.out, &unpacked)));
    EXPECT_EQ("init2.txt init.txt init1.txt\n", read_file(d.path("out/tavfs.args")));
    EXPECT_EQ("35 load\n", read_file(d.path("out/init2.txt")));
    EXPECT_EQ("x\n", read_file(d.path("out/init.txt")));
}

// Areas that differ (a rebuild not committed): the first area's boot file
// and image are found from the image's first header, written, and said.
TEST(TavdiskUnpack, AreasThatDifferGiveTheFirstAreasImage) {
    Disks d;
    // An image that begins with a first header, as tavcmp lays one.
    const std::string image = std::string("\0\0\x04" "boot\x04", 9) + pattern(3000, 7, 5);
    d.fs.write("tavimage", image);
    std::string floppy = d.build({{"a.txt", "a\n"}});
    ASSERT_FALSE(floppy.empty());
    std::string rebuilt = floppy;
    rebuilt[17408 + 2000] = char(rebuilt[17408 + 2000] ^ 0x55);
    rebuilt[17408 + 2001] = char(rebuilt[17408 + 2001] ^ 0x55);
    rebuilt[17408 + 200] = '\0';   // the second area's header too
    RunResult unpacked;
    std::string back = unpack_and_build(d, rebuilt, &unpacked);
    expect_run(unpacked, "the system areas differ: tavimage holds the first area's image\n", "", 0);
    EXPECT_TRUE(same_bytes(floppy, back));
    EXPECT_EQ(d.fs.tb1440, read_file(d.path("out/tb1440")));
    EXPECT_EQ(image, read_file(d.path("out/tavimage")));
    // With the second area's first bytes torn too, the header's shape in
    // the first area still tells where the image begins.
    rebuilt.replace(17408, 64, 64, '\0');
    EXPECT_TRUE(same_bytes(floppy, unpack_and_build(d, rebuilt, &unpacked)));
    EXPECT_EQ(0, unpacked.status);
}

// Files of unpack's names in the folder are replaced as extract replaces
// them: not written through.
TEST(TavdiskUnpack, FilesAlreadyThereAreReplaced) {
    Disks d;
    std::string floppy = small_disk(d);
    ASSERT_EQ(0, mkdir(d.path("out").c_str(), 0777));
    d.fs.write("out/tb1440", "old");
    ASSERT_EQ(0, link(d.path("out/tb1440").c_str(), d.path("kept").c_str()));
    d.fs.write("out/a.txt", "old");
    RunResult unpacked;
    EXPECT_TRUE(same_bytes(floppy, unpack_and_build(d, floppy, &unpacked)));
    EXPECT_EQ(0, unpacked.status);
    EXPECT_EQ("old", read_file(d.path("kept")));
    EXPECT_EQ(d.fs.tb1440, read_file(d.path("out/tb1440")));
}

// What tavfs could not build again is refused before a file is written.
TEST(TavdiskUnpack, FloppiesThatTavfsCouldNotBuildAgainAreRefused) {
    struct Case { const char *what; void (*plant)(std::string &image); std::string message; };
    const Case cases[] = {
        {"a text file named tb1440", [](std::string &i) { rename_file(i, 2, 39, 1, "tb1440"); },
         "a text file is named tb1440, a file that unpack writes: not unpacked"},
        {"a text file named ./tavfs.args", [](std::string &i) { rename_file(i, 3, 40, 1, "./tavfs.args"); },
         "a text file is named ./tavfs.args, a file that unpack writes: not unpacked"},
        {"a text file named tavimage", [](std::string &i) { rename_file(i, 3, 40, 1, "tavimage"); },
         "a text file is named tavimage, a file that unpack writes: not unpacked"},
        {"a name with a blank", [](std::string &i) { rename_file(i, 2, 39, 1, "b c"); },
         "tavfs cannot take the name b c again: not unpacked"},
        {"a name with a control byte", [](std::string &i) { rename_file(i, 2, 39, 1, "b\x1B"); },
         "tavfs cannot take the name b\\x1B again: not unpacked"},
        {"a name that leaves the folder", [](std::string &i) { rename_file(i, 2, 39, 1, "../b"); },
         "tavfs cannot take the name ../b again: not unpacked"},
        {"a table line that is no entry", [](std::string &i) { set_line(i, 35, 2, "   39 konst b.txt"); },
         "table line 2 is no \"FIRST const NAME\" entry: not unpacked"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Disks d;
        std::string image = small_disk(d);
        c.plant(image);
        expect_run(d.on(image, "unpack", {"out"}), "", messages({c.message}), 1);
        EXPECT_FALSE(std::filesystem::exists(d.path("out")));
    }
    Disks d;
    RunResult r = d.run({"unpack", "disk.img"});
    EXPECT_EQ(0u, r.err.find("tavdisk: unpack takes an image and a folder\r\nusage: tavdisk list IMAGE\r\n"));
    EXPECT_EQ(2, r.status);
}

}  // namespace
