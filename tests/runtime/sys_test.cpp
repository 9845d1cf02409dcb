// The kernel's sixteen services, its start-up and the end of the program.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/sys.h"
#include "tests/support/run_program.h"

namespace {

// ---- Memory services ---------------------------------------------------

TEST(SysMemory, CellSizeIsTwo) { EXPECT_EQ(sys_cell_size(), 2); }

// An overlapping copy is right only if it runs in the proper direction. With the destination one
// byte above the source, copying from the first byte would spread the 'a' and give "aaaaaagh".
TEST(SysMemory, MoveHandlesOverlapBothWays) {
    char up[] = "abcdefgh";
    EXPECT_EQ(sys_move(up + 1, up, 5), 0);
    EXPECT_STREQ(up, "aabcdegh");

    // Here the destination lies below the source, so the danger is reversed: copying from the last
    // byte would spread the 'f' and give "ffffffgh".
    char down[] = "abcdefgh";
    EXPECT_EQ(sys_move(down, down + 1, 5), 0);
    EXPECT_STREQ(down, "bcdeffgh");

    char same[] = "abcdefgh";
    EXPECT_EQ(sys_move(same, same, 8), 0);
    EXPECT_STREQ(same, "abcdefgh");

    char apart[] = "abcdefgh";
    EXPECT_EQ(sys_move(apart + 4, apart, 0), 0);
    EXPECT_STREQ(apart, "abcdefgh");
}

// The result is the first differing pair's difference, kept to eight bits and read as signed. 0x90
// - 0x10 and 0x10 - 0x90 both leave 0x80, so both give -128, and 0xFF against 0x00 gives -1. The
// sign therefore does not tell which byte is larger.
TEST(SysMemory, CompareYieldsTheSignedByteDifference) {
    struct Case { std::vector<std::uint8_t> a, b; word count; sword result; };
    const Case cases[] = {
        {{'A'}, {'a'}, 1, -32},
        {{'a'}, {'A'}, 1, 32},
        {{0x90}, {0x10}, 1, -128},   // 0x80 read as signed
        {{0x10}, {0x90}, 1, -128},
        {{0xFF}, {0x00}, 1, -1},
        {{0x00}, {0xFF}, 1, 1},
        {{1, 2, 3}, {1, 2, 3}, 3, 0},
        {{1, 2, 3}, {1, 2, 9}, 2, 0},      // the difference lies past count
        {{1, 5, 3}, {1, 2, 9}, 3, 3},      // stops at the first difference
        {{7}, {9}, 0, 0},
    };
    for (const Case &c : cases) {
        // The failure text reads the first byte of both areas, so even a case with count 0 must
        // hold one byte in each.
        EXPECT_EQ(sys_compare(c.a.data(), c.b.data(), c.count), c.result)
            << int(c.a[0]) << " vs " << int(c.b[0]) << " count " << c.count;
    }
}

// The page is mapped without any access rights, so the result 0 can come only from comparing the
// two addresses.
TEST(SysMemory, CompareOfAnAreaWithItselfReadsNothing) {
    long page = sysconf(_SC_PAGESIZE);
    void *area = mmap(nullptr, std::size_t(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    EXPECT_EQ(sys_compare(area, area, word(page)), 0);   // a read would fault
    munmap(area, std::size_t(page));
}

// Of 0x1241 only 0x41, the letter 'A', is stored. The fill starts at the second byte, so a stray
// store on either side would replace a '#'.
TEST(SysMemory, FillStoresTheLowByte) {
    char area[] = "########";
    EXPECT_EQ(sys_fill(area + 1, 0x1241, 3), 0);
    EXPECT_STREQ(area, "#AAA####");
    EXPECT_EQ(sys_fill(area, 'z', 0), 0);
    EXPECT_STREQ(area, "#AAA####");
}

// The result is an index from 0, or -1 when the byte is not among the first count bytes. 'y'
// stands at index 2, so a count of 2 misses it and a count of 3 finds it. 0x141 is cut to 0x41 and
// matches the 'A' at index 1.
TEST(SysMemory, FindMatchesTheLowByteWithinCount) {
    const char area[] = "xAyA";
    EXPECT_EQ(sys_find(area, 0x141, 4), 1);
    EXPECT_EQ(sys_find(area, 'A', 0), -1);
    EXPECT_EQ(sys_find(area, 'y', 2), -1);
    EXPECT_EQ(sys_find(area, 'y', 3), 2);
    EXPECT_EQ(sys_find(area, 'z', 4), -1);
    // A count of 5 takes in the zero byte that ends the literal, at index 4.
    EXPECT_EQ(sys_find(area, 0, 5), 4);
}

// The sign of count picks the direction: 2 copies two words, four bytes, from A to B, and -3
// copies three words from B to A. The bytes past the last word, and the whole source, must come
// out unchanged. No expected result depends on the second argument.
TEST(SysMemory, MoveWordsRunsFirstToLastInTheDirectionOfCount) {
    struct Case { sword count; std::vector<std::uint8_t> a, b, a_after, b_after; };
    const Case cases[] = {
        {2, {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 0, 0}},
        {-3, {0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 0},
         {1, 2, 3, 4, 5, 6, 7}},
        {0, {1, 1}, {2, 2}, {1, 1}, {2, 2}},
    };
    for (const Case &c : cases) {
        std::vector<std::uint8_t> a = c.a, b = c.b;
        EXPECT_EQ(sys_move_words(c.count, 0xBEEF, a.data(), b.data()), 0);
        EXPECT_EQ(a, c.a_after) << "count " << c.count;
        EXPECT_EQ(b, c.b_after) << "count " << c.count;
    }
}

// The exact result of an overlapping copy is fixed here, unlike sys_move, which keeps the source's
// old content. Making this copy overlap-safe would change both results below.
TEST(SysMemory, MoveWordsDoesNotAllowForOverlap) {
    // B two bytes above A: each word copied lands where the next is read.
    std::uint8_t even[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Bytes 1, 2 go to offset 2, are read again from there for offset 4, and again for offset 6,
    // so the first word repeats through the array.
    sys_move_words(3, 0, even, even + 2);
    EXPECT_EQ(std::vector<std::uint8_t>(even, even + 8),
              (std::vector<std::uint8_t>{1, 2, 1, 2, 1, 2, 1, 2}));

    // B one byte above A: every word is read whole before it is stored.
    std::uint8_t odd[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The first word puts 1, 2 at offsets 1 and 2, so the second word is read as 2, 4 and lands at
    // offsets 3 and 4. A copy byte by byte would instead give 1, 1, 1, 1, 1, 6, 7, 8.
    sys_move_words(2, 0, odd, odd + 1);
    EXPECT_EQ(std::vector<std::uint8_t>(odd, odd + 8),
              (std::vector<std::uint8_t>{1, 1, 2, 2, 4, 6, 7, 8}));
}

// The call returns its own buffer, so it can be used directly as a string. The comparison takes
// all five bytes because the stored zero would end a string comparison early, and the two '#' show
// that only three bytes were written.
TEST(SysMemory, NewlineStoresCrLfAndAZeroByte) {
    char buffer[] = "#####";
    EXPECT_EQ(sys_newline(buffer), buffer);
    EXPECT_EQ(std::string(buffer, 5), std::string("\r\n\0##", 5));
}

// ---- Command-line words and environment values -------------------------

TEST(SysArg, FindsWordsAndMarksACut) {
    // Words are numbered from 1, and a result below size means that the word was stored whole.
    // "abcdef" needs size 7 for its six letters and the zero byte; with size 6 only "abcde" fits,
    // and the result 6 equals size, which marks the cut.
    struct Case { const char *text; sword n; word size; sword result; const char *stored; };
    const Case cases[] = {
        {"  abc\tdef\r", 1, 16, 3, "abc"},
        {"  abc\tdef\r", 2, 16, 3, "def"},
        {"  abc\tdef\r", 3, 16, -1, nullptr},
        {"  abc\tdef\r", 0, 16, -1, nullptr},
        {"  abc\tdef\r", -1, 16, -1, nullptr},
        {"abcdef\r", 1, 7, 6, "abcdef"},
        {"abcdef\r", 1, 6, 6, "abcde"},   // cut: the result is size
        {"abcdef\r", 1, 4, 4, "abc"},
        {"abcdef\r", 1, 1, 1, ""},
        {"\r", 1, 16, -1, nullptr},
        {"\r", 0, 16, -1, nullptr},
        {"\r", 2, 16, -1, nullptr},
        {" \t \r", 1, 16, -1, nullptr},
        {"a\x01" "b\nc\r", 1, 16, 5, "a\x01" "b\nc"},   // only space and tab separate
        {"ab\rcd\r", 2, 16, -1, nullptr},              // the carriage return ends the text
        {"x  yy\r", 2, 16, 2, "yy"},
    };
    for (const Case &c : cases) {
        char buffer[24];
        // The '#' filling makes each stored byte visible, so the loop below can check the bytes
        // that should not have been written.
        std::memset(buffer, '#', sizeof buffer);
        sys_set_host(c.text, "");
        EXPECT_EQ(sys_arg(c.n, buffer, c.size), c.result) << c.text << " word " << c.n;
        if (c.stored != nullptr) {
            EXPECT_STREQ(buffer, c.stored) << c.text << " word " << c.n;
        }
        // A stored word accounts for its letters and the zero byte. A call that finds no word may
        // touch nothing, so then the check starts at byte 0.
        std::size_t touched = c.stored != nullptr ? std::strlen(c.stored) + 1 : 0;
        for (std::size_t i = touched; i < sizeof buffer; ++i) {
            EXPECT_EQ(buffer[i], '#') << c.text << " word " << c.n << " byte " << i;
        }
    }
}

// The result 0 equals size, so it still reads as a cut word, while a missing word stays -1. Not
// even the zero byte is stored, as there is no room for it.
TEST(SysArg, SizeZeroStoresNothing) {
    sys_set_host("abc\r", "");
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(sys_arg(1, buffer, 0), 0);
    EXPECT_EQ(sys_arg(2, buffer, 0), -1);
    EXPECT_EQ(std::string(buffer, 4), "####");
}

// 70000 letters are more than a 16-bit count can hold. The first word must still be reported as
// cut, with the result 8, and the search must pass over all of it to reach "last".
TEST(SysArg, CountsAWordLongerThanSixteenBits) {
    std::string text = std::string(70000, 'w') + " last\r";
    sys_set_host(text.c_str(), "");
    char buffer[8];
    EXPECT_EQ(sys_arg(1, buffer, sizeof buffer), 8);
    EXPECT_STREQ(buffer, "wwwwwww");
    EXPECT_EQ(sys_arg(2, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "last");
}

// The name is compared up to the '=' sign: "PAT" does not match the entry PATH=x, and "P" has to
// pass over that entry before it finds P=1.
TEST(SysEnv, MatchesTheWholeNameFollowedByEquals) {
    // Entries, an empty entry that ends the block, and one past it.
    static const char block[] = "PATH=x\0P=1\0path=low\0E=\0NOVALUE\0N=abcdef\0\0B=2\0";
    // The result is the number of value bytes stored, without the zero byte. Of "abcdef", size 4
    // leaves room for three and gives 3, so unlike with sys_arg the caller cannot tell a cut value
    // from a whole one.
    struct Case { const char *name; word size; sword result; const char *stored; };
    const Case cases[] = {
        {"P", 8, 1, "1"},
        {"PATH", 8, 1, "x"},
        {"PAT", 8, -1, nullptr},
        {"path", 8, 3, "low"},      // upper and lower case differ
        {"Path", 8, -1, nullptr},
        {"E", 8, 0, ""},
        {"NOVALUE", 8, -1, nullptr},
        {"N", 4, 3, "abc"},         // cut, and not marked
        {"N", 7, 6, "abcdef"},
        {"N", 1, 0, ""},
        {"B", 8, -1, nullptr},      // past the end of the block
        {"", 8, -1, nullptr},
    };
    sys_set_host("\r", block);
    for (const Case &c : cases) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(sys_env(c.name, buffer, c.size), c.result) << c.name;
        if (c.stored != nullptr) {
            EXPECT_STREQ(buffer, c.stored) << c.name;
        }
        std::size_t touched = c.stored != nullptr ? std::strlen(c.stored) + 1 : 0;
        for (std::size_t i = touched; i < sizeof buffer; ++i) {
            EXPECT_EQ(buffer[i], '#') << c.name << " byte " << i;
        }
    }
}

// An empty name needs '=' as the entry's very first byte. A=1 has it one byte later and is passed
// over; =v matches and yields "v".
TEST(SysEnv, EmptyNameMatchesAnEntryBeginningWithEquals) {
    static const char block[] = "A=1\0=v\0\0";
    sys_set_host("\r", block);
    char buffer[8];
    EXPECT_EQ(sys_env("", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "v");
}

// A name that is found gives 0 with size 0, and nothing is stored; a name that is not found gives
// -1.
TEST(SysEnv, EmptyBlockAndSizeZero) {
    char buffer[4] = {'#', '#', '#', '#'};
    sys_set_host("\r", "");
    EXPECT_EQ(sys_env("P", buffer, sizeof buffer), -1);
    static const char block[] = "P=1\0\0";
    sys_set_host("\r", block);
    EXPECT_EQ(sys_env("P", buffer, 0), 0);
    EXPECT_EQ(std::string(buffer, 4), "####");
}

// ---- File services -----------------------------------------------------

// The lowest handle the host would give next; a leaked handle raises it.
int next_free_handle() {
    // dup takes the lowest free number, and closing it at once leaves the table as it was. Equal
    // results before and after a call thus show that the call left no lower handle open. Handle 0
    // must be open for this, or dup fails and the result is -1.
    int fd = dup(0);
    if (fd >= 0) close(fd);
    return fd;
}

// Googletest builds a new fixture object for each test, so each one works in its own temporary
// folder and may reuse names such as "f".
class SysFile : public ::testing::Test {
protected:
    TempDir dir;

    // Reads from the handle's present position, so callers that have just written must seek back
    // first. The loop ends on 0 and on -1 alike, so a failed read looks like the end of the file.
    std::string read_all(sword handle) {
        std::string all;
        char buffer[64];
        sword got;
        while ((got = sys_read(handle, buffer, sizeof buffer)) > 0) all.append(buffer, std::size_t(got));
        return all;
    }
    bool exists(const std::string &path) { return std::filesystem::exists(path); }
};

TEST_F(SysFile, ModeOneCreatesWithOrdinaryPermissions) {
    std::string name = dir.file("new");
    // The mask can only be read by setting it, so it is replaced for a moment and put back. With a
    // mask of 022 the file is expected to have mode 0644.
    mode_t mask = umask(022);
    umask(mask);
    sword h = sys_open(name.c_str(), 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(sys_write(h, "abc", 3), 3);
    EXPECT_EQ(sys_seek(h, 0, 0), 0);
    EXPECT_EQ(read_all(h), "abc");   // opened for reading too
    EXPECT_EQ(sys_close(h), 0);
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(SysFile, ModeOneEmptiesAnExistingFile) {
    std::string name = dir.write("old", "hello");
    sword h = sys_open(name.c_str(), 1);
    ASSERT_GE(h, 0);
    // The file is read while the handle is still open and before any write, so it is the open
    // itself that emptied it.
    EXPECT_EQ(read_file(name), "");
    EXPECT_EQ(sys_close(h), 0);
}

TEST_F(SysFile, ModesZeroAndTwoOpenAnExistingFileOnly) {
    std::string name = dir.write("f", "hello");
    sword r = sys_open(name.c_str(), 0);
    ASSERT_GE(r, 0);
    EXPECT_EQ(read_all(r), "hello");
    EXPECT_EQ(sys_write(r, "x", 1), -1);   // read only
    EXPECT_EQ(sys_close(r), 0);

    sword rw = sys_open(name.c_str(), 2);
    ASSERT_GE(rw, 0);
    EXPECT_EQ(sys_write(rw, "J", 1), 1);   // at the start, nothing emptied
    EXPECT_EQ(sys_close(rw), 0);
    EXPECT_EQ(read_file(name), "Jello");

    // Of the valid modes 0 to 3, only mode 1 creates a file that is missing.
    for (word mode : {0, 2, 3}) {
        EXPECT_EQ(sys_open(dir.file("missing").c_str(), mode), -1) << "mode " << mode;
    }
    EXPECT_FALSE(exists(dir.file("missing")));
}

TEST_F(SysFile, ModeThreeAppends) {
    std::string name = dir.write("log", "abc");
    sword h = sys_open(name.c_str(), 3);
    ASSERT_GE(h, 0);
    EXPECT_EQ(sys_write(h, "de", 2), 2);
    // The write left the position at the end, so reading the whole file back needs this move to
    // the start.
    EXPECT_EQ(sys_seek(h, 0, 0), 0);   // an ordinary handle: it can move back
    EXPECT_EQ(read_all(h), "abcde");
    EXPECT_EQ(sys_close(h), 0);
    EXPECT_EQ(read_file(name), "abcde");
}

// The open succeeds and only the seek after it fails, so a handle already exists at the moment of
// failure and has to be given back.
TEST_F(SysFile, ModeThreeFailsWhenTheMoveToTheEndFails) {
    std::string name = dir.file("fifo");
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);   // opens read-write, cannot seek
    int before = next_free_handle();
    EXPECT_EQ(sys_open(name.c_str(), 3), -1);
    EXPECT_EQ(next_free_handle(), before);     // the handle was closed again
}

TEST_F(SysFile, OtherModesFailWithoutTouchingTheFileSystem) {
    std::string kept = dir.write("kept", "data");
    // The whole mode value must be checked. If only its two low bits counted, these would pass as
    // modes 0, 1, 0 and 3, and 5 would then create the missing file and empty the kept one.
    for (word mode : {4, 5, 0x8000, 0xFFFF}) {
        EXPECT_EQ(sys_open(dir.file("new").c_str(), mode), -1) << "mode " << mode;
        EXPECT_EQ(sys_open(kept.c_str(), mode), -1) << "mode " << mode;
    }
    EXPECT_FALSE(exists(dir.file("new")));
    EXPECT_EQ(read_file(kept), "data");
}

TEST_F(SysFile, ADirectoryNeverOpens) {
    std::string sub = dir.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    // The host itself lets a directory be opened for reading, so mode 0 needs a check of its own.
    // The two handle numbers show that the refusal leaves nothing open.
    int before = next_free_handle();
    for (word mode : {0, 1, 2, 3}) EXPECT_EQ(sys_open(sub.c_str(), mode), -1) << "mode " << mode;
    EXPECT_EQ(sys_open(dir.path.c_str(), 0), -1);
    EXPECT_EQ(next_free_handle(), before);
    EXPECT_TRUE(std::filesystem::is_directory(sub));
}

TEST_F(SysFile, SeekMovesByWhence) {
    std::string name = dir.write("digits", "0123456789");
    sword h = sys_open(name.c_str(), 0);
    ASSERT_GE(h, 0);
    // The fields stand in the order start, whence, offset, but sys_seek takes the offset before
    // whence. next is the byte read after the move: "" means at or past the end, and null means
    // that the seek failed and no read is tried.
    struct Case { word start, whence, offset; sword result; const char *next; };
    const Case cases[] = {
        {0, 0, 4, 0, "4"},
        {2, 1, 3, 0, "5"},
        {2, 3, 3, 0, "5"},        // as 1
        {7, 2, 0, 0, ""},         // the end itself
        {0, 2, 3, 0, "7"},        // back from the end
        {0, 2, 10, 0, "0"},
        {0, 2, 11, -1, nullptr},  // before the start
        {0, 0, 0xFFFF, 0, ""},    // the offset is unsigned
        {0, 1, 0x8000, 0, ""},
        {0, 4, 0, -1, nullptr},
        {0, 0xFFFF, 0, -1, nullptr},
    };
    for (const Case &c : cases) {
        // Each case begins from a known absolute position, since the one before it has moved the
        // handle. With whence 2 the offset counts back from the end: of ten bytes, 3 leads to
        // position 7 and 10 to the start, while 11 would lie before it.
        ASSERT_EQ(sys_seek(h, c.start, 0), 0);
        EXPECT_EQ(sys_seek(h, c.offset, c.whence), c.result) << "whence " << c.whence << " offset " << c.offset;
        if (c.next == nullptr) continue;
        char byte = 0;
        sword got = sys_read(h, &byte, 1);
        EXPECT_EQ(std::string(&byte, std::size_t(got > 0 ? got : 0)), c.next)
            << "whence " << c.whence << " offset " << c.offset;
    }
    EXPECT_EQ(sys_close(h), 0);
    EXPECT_EQ(sys_seek(h, 0, 0), -1);
}

TEST_F(SysFile, SeekToTheEndThenWriteExtends) {
    std::string name = dir.write("f", "abc");
    sword h = sys_open(name.c_str(), 2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(sys_seek(h, 0, 2), 0);
    EXPECT_EQ(sys_write(h, "Z", 1), 1);
    // One byte back from the end of "abcZ" is position 3, so the 'Y' replaces the 'Z' instead of
    // extending the file.
    EXPECT_EQ(sys_seek(h, 1, 2), 0);
    EXPECT_EQ(sys_write(h, "Y", 1), 1);
    EXPECT_EQ(sys_close(h), 0);
    EXPECT_EQ(read_file(name), "abcY");
}

TEST_F(SysFile, ReadWriteAndClose) {
    std::string name = dir.file("rw");
    sword h = sys_open(name.c_str(), 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(sys_write(h, "hello", 5), 5);
    EXPECT_EQ(sys_write(h, "", 0), 0);
    EXPECT_EQ(sys_seek(h, 0, 0), 0);
    char buffer[8];
    EXPECT_EQ(sys_read(h, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "hel");
    // Eight bytes are asked for and only two are left. A short count is no error; the end shows
    // itself only as the 0 of the next read.
    EXPECT_EQ(sys_read(h, buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "lo");
    EXPECT_EQ(sys_read(h, buffer, sizeof buffer), 0);   // end of file
    EXPECT_EQ(sys_close(h), 0);

    // No file is opened between the close and these calls, so the number in h still belongs to
    // nothing. Opening one here could give the number out again, and the calls would then reach
    // that file.
    EXPECT_EQ(sys_close(h), -1);
    EXPECT_EQ(sys_read(h, buffer, 1), -1);
    EXPECT_EQ(sys_write(h, "x", 1), -1);
    EXPECT_EQ(sys_read(-1, buffer, 1), -1);
    EXPECT_EQ(sys_write(-1, "x", 1), -1);
    EXPECT_EQ(read_file(name), "hello");
}

// A count of 40000 fits the unsigned 16-bit argument but not the signed result, whose largest
// value is 32767. Longer requests are cut to that, so the caller must go on with the rest, here
// 7233 bytes.
TEST_F(SysFile, OneTransferMovesAtMost32767Bytes) {
    std::string name = dir.file("big");
    std::vector<char> bytes(40000, 'b');
    sword h = sys_open(name.c_str(), 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(sys_write(h, bytes.data(), 40000), 32767);
    EXPECT_EQ(sys_write(h, bytes.data(), 40000 - 32767), 40000 - 32767);
    EXPECT_EQ(sys_seek(h, 0, 0), 0);
    EXPECT_EQ(sys_read(h, bytes.data(), 40000), 32767);
    EXPECT_EQ(sys_close(h), 0);
    EXPECT_EQ(read_file(name).size(), 40000u);
}

TEST_F(SysFile, BulkTransfersMoveMoreThanSixteenBitsCount) {
    std::string name = dir.file("bulk");
    std::vector<char> bytes(200000);
    // i * 7 alone repeats every 256 bytes; adding i / 251 breaks the repetition, so that byte 0 is
    // 0 and byte 256 is 1. A block copied to the wrong place then shows up in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
    sword h = sys_open(name.c_str(), 1);
    ASSERT_GE(h, 0);
    EXPECT_EQ(sys_write_bulk(h, bytes.data(), bytes.size()), 200000);
    EXPECT_EQ(sys_seek(h, 0, 0), 0);
    // The ten spare bytes make the request larger than the file, so the result has to be the count
    // really read. They are cut off again before the vectors are compared.
    std::vector<char> back(bytes.size() + 10);
    EXPECT_EQ(sys_read_bulk(h, back.data(), back.size()), 200000);
    EXPECT_EQ(sys_read_bulk(h, back.data(), back.size()), 0);   // the end
    back.resize(bytes.size());
    EXPECT_TRUE(back == bytes);
    EXPECT_EQ(sys_close(h), 0);
    EXPECT_EQ(sys_read_bulk(h, back.data(), 1), -1);   // closed
    EXPECT_EQ(sys_write_bulk(h, back.data(), 1), -1);
}

// A signal handler is passed only the signal number, so the pipe's write end reaches it through
// this global, which must be set before the timer starts.
int g_alarm_pipe = -1;
void put_byte_on_alarm(int) {
    if (write(g_alarm_pipe, "x", 1) != 1) return;
}

// Runs handler once, 20 ms from now, for a signal without SA_RESTART, so
// that a call blocked until then comes back with EINTR. old receives the
// action to put back.
bool alarm_soon(void (*handler)(int), struct sigaction &old) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // The repeat interval stays zero, so the timer goes off only once.
    itimerval timer{};
    timer.it_value.tv_usec = 20000;
    // The handler is installed before the timer is started, because SIGALRM's default action would
    // end the test program. If installing it fails, no timer is started.
    return sigaction(SIGALRM, &action, &old) == 0 && setitimer(ITIMER_REAL, &timer, nullptr) == 0;
}

TEST(SysRead, RepeatsAReadInterruptedByASignal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    g_alarm_pipe = fds[1];
    // The byte that the handler writes is there only for a repeated read.
    struct sigaction old {};
    ASSERT_TRUE(alarm_soon(put_byte_on_alarm, old));
    char byte = 0;
    // The write end stays open during the call, so the empty pipe blocks the read instead of
    // reporting the end of the input.
    sword got = sys_read(sword(fds[0]), &byte, 1);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(byte, 'x');
    close(fds[0]);
    close(fds[1]);
}

TEST(SysRead, WaitsOnAHandleSetNotToBlock) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // On this handle a plain read of the empty pipe fails at once with EAGAIN, so sys_read has to
    // wait for data by itself to return the byte.
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    // The byte comes only after the read has found the pipe empty.
    std::thread writer([&] {
        usleep(20000);
        EXPECT_EQ(write(fds[1], "z", 1), 1);
    });
    char byte = 0;
    EXPECT_EQ(sys_read(sword(fds[0]), &byte, 1), 1);
    EXPECT_EQ(byte, 'z');
    // The thread uses fds by reference, so it must have finished before the write end is closed.
    writer.join();
    // The end of the input is still the end.
    close(fds[1]);
    EXPECT_EQ(sys_read(sword(fds[0]), &byte, 1), 0);
    close(fds[0]);
}

int g_drain_pipe = -1;
void drain_on_alarm(int) {
    char chunk[4096];
    // Room is freed for the blocked write. A Linux pipe releases its buffers page by page, so with
    // 4096-byte pages taking a single byte might not be enough.
    if (read(g_drain_pipe, chunk, sizeof chunk) < 0) return;
}

TEST(SysWrite, RepeatsAWriteInterruptedByASignal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A full pipe: the write blocks until the handler makes room, and comes
    // back with EINTR, having written nothing.
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    const std::string page(4096, 'f');
    // Whole pages fill the pipe quickly until one no longer fits, then single bytes take up what
    // is left. The handle must not block here, or the first write to the full pipe would hang the
    // test.
    while (write(fds[1], page.data(), page.size()) > 0) {}
    while (write(fds[1], "f", 1) == 1) {}
    // The handle blocks again from here on, so that sys_write waits in the full pipe until the
    // signal comes.
    ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);
    g_drain_pipe = fds[0];
    struct sigaction old {};
    ASSERT_TRUE(alarm_soon(drain_on_alarm, old));
    sword put = sys_write(sword(fds[1]), "w", 1);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(put, 1);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(SysFile, DeleteAndRename) {
    std::string a = dir.write("a", "one");
    EXPECT_EQ(sys_rename(a.c_str(), dir.file("b").c_str()), 0);
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(read_file(dir.file("b")), "one");
    EXPECT_EQ(sys_rename(a.c_str(), dir.file("c").c_str()), -1);
    EXPECT_FALSE(exists(dir.file("c")));

    EXPECT_EQ(sys_delete(dir.file("b").c_str()), 0);
    EXPECT_FALSE(exists(dir.file("b")));
    EXPECT_EQ(sys_delete(dir.file("b").c_str()), -1);

    std::string sub = dir.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    // The directory is empty, so a call that also removes directories, such as the C library's
    // remove, would succeed here; sys_delete must refuse.
    EXPECT_EQ(sys_delete(sub.c_str()), -1);
    EXPECT_TRUE(std::filesystem::is_directory(sub));
}

// ---- Start-up and the end of the program -------------------------------

std::vector<std::string> g_trace;

// "-" stands for a missing word and ends the loop that collects words in a later test, so no test
// argument may itself be "-". Words longer than 31 bytes come back cut.
std::string arg_text(sword n) {
    char buffer[32];
    return sys_arg(n, buffer, sizeof buffer) < 0 ? "-" : buffer;
}

// The step reads a command-line word itself, so the trace records what sys_arg could see at that
// moment.
void first_step() { g_trace.push_back("first " + arg_text(1)); }
void second_step() { g_trace.push_back("second"); }
void main_body() { g_trace.push_back("main"); }

TEST(SysStart, RunsTheInitStepsInOrderThenTheMainBody) {
    char program[] = "prog", word1[] = "w1";
    char *argv[] = {program, word1, nullptr};
    char *envp[] = {nullptr};
    const SysInitStep steps[] = {first_step, second_step};
    // The trace is global and would keep its entries when the tests are repeated within one
    // process.
    g_trace.clear();
    EXPECT_EQ(sys_start(2, argv, envp, steps, 2, main_body), 0);
    // The host locations are in place before the first step runs.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"first w1", "second", "main"}));
}

TEST(SysStart, BuildsTheCommandLineTextFromTheArguments) {
    // The arguments are joined into one text that sys_arg splits again, so the boundaries between
    // them are lost: "a b", "" and "c" come back as the three words a, b and c.
    struct Case { std::vector<std::string> args; std::vector<std::string> words; };
    const Case cases[] = {
        {{}, {}},
        {{"one"}, {"one"}},
        {{"a b", "", "c"}, {"a", "b", "c"}},   // a blank splits, an empty one vanishes
        {{"x\ty", "z"}, {"x", "y", "z"}},
        {{"", ""}, {}},
    };
    for (const Case &c : cases) {
        // argv needs writable characters, so the strings are copied. The pointers stay valid
        // because the vector is not changed after they are taken.
        std::vector<std::string> args = c.args;
        std::vector<char *> argv;
        std::string program = "prog";
        argv.push_back(program.data());
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        char *envp[] = {nullptr};
        // The closing null pointer is not part of the argument count, but the program name is.
        ASSERT_EQ(sys_start(int(argv.size() - 1), argv.data(), envp, nullptr, 0, [] {}), 0);
        std::vector<std::string> words;
        // The words are read after sys_start has returned, so the text it built must outlive the
        // call.
        for (sword n = 1; arg_text(n) != "-"; ++n) words.push_back(arg_text(n));
        EXPECT_EQ(words, c.words) << c.args.size() << " arguments";
    }
}

TEST(SysStart, BuildsTheEnvironmentBlockFromTheProcessEnvironment) {
    char e1[] = "PATH=/bin", e2[] = "", e3[] = "P=1", e4[] = "E=", e5[] = "X=a=b";
    char *envp[] = {e1, e2, e3, e4, e5, nullptr};   // an empty entry must not end the block
    char program[] = "prog";
    char *argv[] = {program, nullptr};
    ASSERT_EQ(sys_start(1, argv, envp, nullptr, 0, [] {}), 0);
    struct Case { const char *name; sword result; const char *value; };
    const Case cases[] = {
        {"PATH", 4, "/bin"}, {"P", 1, "1"}, {"E", 0, ""}, {"X", 3, "a=b"}, {"Q", -1, ""},
    };
    for (const Case &c : cases) {
        // The buffer starts out empty, so the missing name Q can be compared with "" although
        // nothing is stored for it.
        char buffer[16] = "";
        EXPECT_EQ(sys_env(c.name, buffer, sizeof buffer), c.result) << c.name;
        EXPECT_STREQ(buffer, c.value) << c.name;
    }
}

// The exit status carries the result: 0 when the write gave -1, 2 when there was no pipe, 3 for
// any other write result. Being a plain function, it can run as a main body or be called directly.
void write_to_a_closed_pipe() {
    int fds[2];
    if (pipe(fds) != 0) sys_exit(2);
    close(fds[0]);
    sys_exit(sys_write(sword(fds[1]), "x", 1) == -1 ? 0 : 3);
}

TEST(SysStartDeathTest, AWriteToAClosedPipeFailsWithMinusOne) {
    char program[] = "prog";
    char *argv[] = {program, nullptr};
    char *envp[] = {nullptr};
    // The statement runs in a child process, so the changed SIGPIPE action never reaches the other
    // tests. Status 4 would mean that sys_start came back, which it should not do here, as the
    // main body ends the process.
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);   // as a fresh process has it
            sys_start(1, argv, envp, nullptr, 0, write_to_a_closed_pipe);
            sys_exit(4);
        },
        ::testing::ExitedWithCode(0), "");
    // Without the start-up the same write ends the process.
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);
            write_to_a_closed_pipe();
        },
        ::testing::KilledBySignal(SIGPIPE), "");
}

TEST(SysExitDeathTest, EndsWithTheStatus) {
    // An exit status holds eight bits, so 255 is the largest that arrives unchanged.
    for (int status : {0, 1, 255}) EXPECT_EXIT(sys_exit(status), ::testing::ExitedWithCode(status), "");
}

// The C library's exit would write out open streams; sys_exit must end the process without doing
// so, and text still held in a stream's buffer is lost.
TEST(SysExitDeathTest, FlushesNothing) {
    TempDir dir;
    std::string name = dir.file("pending");
    EXPECT_EXIT(
        {
            std::FILE *f = std::fopen(name.c_str(), "w");
            if (f == nullptr) sys_exit(2);
            std::fputs("pending", f);   // held in the stream's buffer
            sys_exit(1);
        },
        ::testing::ExitedWithCode(1), "");
    // The child's fopen created the file, so its presence shows that the stream was open, and its
    // emptiness that the seven buffered bytes were never written.
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(read_file(name), "");
}

}  // namespace
