// tavfs's line scans where a slip would go unseen: a last line of one
// byte, a file read after one that ended at a piece's edge, bytes with the
// high bit set in every column of a 64-byte piece, and a name under a file.
#include <string>
#include <vector>

#include "tests/imagefs/tavfs_fixture.h"

using namespace tavfs_test;

namespace {

// Runs tavfs on an empty init file and the files, and expects the image
// that the files' lines give.
void expect_files_laid(const Tavfs &t, const std::vector<std::pair<std::string, std::string>> &files) {
    t.write("init", "");
    std::vector<std::string> args{"init"};
    std::vector<TextFile> laid;
    std::string err;
    for (const auto &[name, bytes] : files) {
        t.write(name, bytes);
        args.push_back(name);
        laid.push_back({name, lines_of(bytes)});
        err += progress(blocks_of(laid.back()), name);
    }
    expect_run(t.run(args), t.image({}, laid), err, 0);
}

TEST(TavfsScan, ALastLineOfOneByteWithoutLF) {
    const std::string cases[] = {
        "b", "a\nb", "\nb", std::string(63, 'a') + "\nb", std::string(127, 'a').replace(63, 1, "\n") + "\nb",
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(text);
        expect_files_laid(Tavfs(), {{"f", text}});
    }
}

// Each file is read from its own start: nothing of the one before, which
// ended exactly where a 64-byte piece ends, is looked at again.
TEST(TavfsScan, AFileAfterOneOfWholePieces) {
    const std::string lines128 = std::string(63, 'a') + "\n" + std::string(63, 'a') + "\n";
    const std::string short127 = std::string(63, 'b') + "\n" + std::string(62, 'c') + "\n";
    expect_files_laid(Tavfs(), {{"first", lines128}, {"second", short127}});
    expect_files_laid(Tavfs(), {{"first", lines128}, {"second", "x"}});
    expect_files_laid(Tavfs(), {{"first", lines128}, {"second", ""}, {"third", short127}});
}

// 128 lines of 63 bytes and LF, line i holding byte 0x80 + (i + column) mod
// 128 in each column: every such byte in every column of a line, 0x8A (a LF
// with its high bit set) among them. After an empty first line the same
// lines stand one column later in the 64-byte pieces, so the bytes take
// each piece's column 63 too, and its LFs column 0.
std::string high_bytes(bool shifted) {
    std::string text = shifted ? "\n" : "";
    for (int i = 0; i < 128; ++i) {
        for (int column = 0; column < 63; ++column) text += char(0x80 + (i + column) % 128);
        text += '\n';
    }
    return text;
}

TEST(TavfsScan, BytesWithTheHighBitInEveryColumnOfAPiece) {
    expect_files_laid(Tavfs(), {{"high", high_bytes(false)}, {"shifted", high_bytes(true)}});
}

// A name under a regular file names nothing, as a missing one does.
TEST(TavfsScan, ANameUnderAFileIsMissing) {
    Tavfs t;
    t.write("init", "");
    t.write("plain", "x\n");
    expect_run(t.run({"init", "plain/f"}), "", fatal("no such file: plain/f"), 1);
}

}  // namespace
