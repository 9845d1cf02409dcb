// Buffered streams over real files, pipes and sockets.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/stream.h"
#include "tests/lib/records.h"
#include "tests/support/run_program.h"

namespace {

using Writes = std::vector<std::string>;

// The read end of a pipe that holds text and then ends.
struct PipeInput {
    int fd = -1;
    explicit PipeInput(const std::string &text) {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        EXPECT_EQ(write(p[1], text.data(), text.size()), ssize_t(text.size()));
        close(p[1]);
        fd = p[0];
    }
    ~PipeInput() { close(fd); }
};

std::string buffered(const Stream &s) {
    return std::string(reinterpret_cast<const char *>(s.buffer), std::size_t(s.position));
}

bool same_record(const Stream &a, const Stream &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---- Writing ---------------------------------------------------------------

TEST(StreamWrite, FullBufferWaitsForTheNextByte) {
    Records r;
    std::uint8_t buffer[8];
    Stream s;
    ASSERT_EQ(stream_init(s, r.out(), buffer, 8, SF_WRITE), 0);
    EXPECT_EQ(stream_write(s, "abcdefgh", 8), 8);
    EXPECT_EQ(r.take(), Writes{});
    EXPECT_EQ(buffered(s), "abcdefgh");

    EXPECT_EQ(stream_put(s, 'i'), 'i');
    EXPECT_EQ(r.take(), Writes{"abcdefgh"});
    EXPECT_EQ(buffered(s), "i");

    // put returns its argument unchanged and stores the low byte.
    EXPECT_EQ(stream_put(s, 0x17A), 0x17A);
    EXPECT_EQ(stream_flush(s), 0);
    EXPECT_EQ(r.take(), Writes{"iz"});
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(stream_flush(s), 0);   // nothing left: no empty write
    EXPECT_EQ(r.take(), Writes{});
}

TEST(StreamWrite, AddCrBeforeEveryLineFeed) {
    struct Case { const char *name; std::string before; bool by_put; Writes writes; std::string left; };
    const Case cases[] = {
        {"room for both", "", true, {}, "\r\n"},
        // One byte of room: the CR fills the buffer, which goes out before the LF.
        {"one byte of room by put", "abc", true, {"abc\r"}, "\n"},
        {"one byte of room by write", "abc", false, {"abc\r"}, "\n"},
        {"full buffer", "abcd", true, {"abcd"}, "\r\n"},
    };
    for (const Case &c : cases) {
        Records r;
        std::uint8_t buffer[4];
        Stream s;
        stream_init(s, r.out(), buffer, 4, SF_WRITE | SF_ADD_CR);
        ASSERT_EQ(stream_write(s, c.before.data(), sword(c.before.size())), sword(c.before.size()));
        if (c.by_put) {
            EXPECT_EQ(stream_put(s, '\n'), '\n') << c.name;
        } else {
            EXPECT_EQ(stream_write(s, "\n", 1), 1) << c.name;
        }
        EXPECT_EQ(r.take(), c.writes) << c.name;
        EXPECT_EQ(buffered(s), c.left) << c.name;
    }
}

TEST(StreamWrite, WriteOfNothingStillMarksTheStreamWritten) {
    for (sword n : {0, -1}) {
        std::uint8_t buffer[4];
        Stream s;
        stream_init(s, 1, buffer, 4, SF_WRITE);
        EXPECT_EQ(stream_write(s, "x", n), 0) << n;
        EXPECT_EQ(s.flags, SF_WRITE | SF_WRITTEN) << n;
        EXPECT_EQ(s.position, 0) << n;
    }
}

TEST(StreamWrite, ReadingClearsWrittenSoAFlushWritesNothing) {
    // After a put, each way of reading takes over the shared buffer with a
    // fill; a close must not write the bytes read back to the file.
    struct Case { const char *name; sword (*read)(Stream &); };
    const Case cases[] = {
        {"stream_get", [](Stream &s) { return stream_get(s); }},
        {"stream_read", [](Stream &s) {
             char out[4];
             return stream_read(s, out, 3, false);
         }},
        {"stream_read_line", [](Stream &s) {
             char out[8];
             return stream_read_line(s, out, 8);
         }},
    };
    for (const Case &c : cases) {
        TempDir dir;
        std::string path = dir.write("f", "ab\ncdef");
        std::uint8_t buffer[8];
        Stream s;
        ASSERT_EQ(stream_open(s, path.c_str(), buffer, 8, SF_READ | SF_WRITE), 0);
        EXPECT_EQ(stream_put(s, 'X'), 'X');
        EXPECT_GT(c.read(s), 0) << c.name;
        EXPECT_EQ(s.flags & SF_WRITTEN, 0) << c.name;
        EXPECT_EQ(stream_close(s), 0) << c.name;
        EXPECT_EQ(read_file(path), "ab\ncdef") << c.name;
    }
}

// A write that fails or is short sets SF_ERROR for good.
void expect_refuses_everything(Stream &s, const std::string &name) {
    EXPECT_NE(s.flags & SF_ERROR, 0) << name;
    std::uint8_t out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(stream_flush(s), -1) << name;
    EXPECT_EQ(stream_close(s), -1) << name;
    EXPECT_EQ(stream_put(s, 'x'), -1) << name;
    EXPECT_EQ(stream_write(s, "xy", 2), -1) << name;
    EXPECT_EQ(stream_get(s), -1) << name;
    EXPECT_EQ(stream_read(s, out, 4, false), -1) << name;
    EXPECT_EQ(stream_read_line(s, reinterpret_cast<char *>(out), 4), -1) << name;
    EXPECT_EQ(out[0], '#') << name;
    EXPECT_EQ(stream_fill(s), -1) << name;
    EXPECT_NE(s.flags & SF_ERROR, 0) << name;
    EXPECT_NE(s.flags, 0) << name;   // a refused close keeps the flags
}

TEST(StreamWrite, FailedWriteRefusesAllFurtherWork) {
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    close(p[1]);
    // p[1] is now a closed descriptor; writing to it fails with EBADF.
    struct Case { const char *name; int fd; };
    const Case cases[] = {{"/dev/full", full}, {"closed descriptor", p[1]}};
    for (const Case &c : cases) {
        std::uint8_t buffer[4];
        Stream s;
        stream_init(s, sword(c.fd), buffer, 4, SF_READ | SF_WRITE);
        EXPECT_EQ(stream_put(s, 'a'), 'a') << c.name;
        EXPECT_EQ(stream_flush(s), -1) << c.name;
        EXPECT_EQ(s.position, 1) << c.name;   // left as it was
        expect_refuses_everything(s, c.name);
    }
    // The refused close left the handle open.
    EXPECT_NE(fcntl(full, F_GETFD), -1);
    close(full);
}

TEST(StreamWrite, FlushFailingInsideAWriteKeepsTheBytesStored) {
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    std::uint8_t buffer[2];
    Stream s;
    stream_init(s, sword(full), buffer, 2, SF_WRITE);
    EXPECT_EQ(stream_write(s, "abc", 3), -1);
    EXPECT_EQ(buffered(s), "ab");
    expect_refuses_everything(s, "write");

    stream_init(s, sword(full), buffer, 2, SF_WRITE | SF_ADD_CR);
    EXPECT_EQ(stream_write(s, "a", 1), 1);
    EXPECT_EQ(stream_put(s, '\n'), -1);   // the CR fills the buffer; the flush before the LF fails
    EXPECT_EQ(buffered(s), "a\r");
    expect_refuses_everything(s, "put");
    close(full);
}

TEST(StreamWrite, ShortWriteIsAnError) {
    // A pipe with room for fewer bytes than a flush writes: the write end is
    // non-blocking, so the host takes what fits and then refuses the rest.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
    int room = fcntl(p[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(room, 0);
    std::vector<std::uint8_t> buffer(std::size_t(room) + 100);
    const std::string data(buffer.size(), 'x');
    Stream s;
    stream_init(s, sword(p[1]), buffer.data(), sword(buffer.size()), SF_WRITE);
    ASSERT_EQ(stream_write(s, data.data(), sword(data.size())), sword(data.size()));
    EXPECT_EQ(stream_flush(s), -1);
    expect_refuses_everything(s, "short write");
    close(p[0]);
    close(p[1]);
}

// ---- Opening and closing ----------------------------------------------------

TEST(StreamOpen, ModesByTheLowThreeBits) {
    TempDir dir;
    struct Case { word flags; std::string after; word stored_flags; };
    const Case cases[] = {
        {SF_READ | SF_SKIP_CR, "abc", SF_READ | SF_SKIP_CR},
        {SF_WRITE, "de", SF_WRITE},                          // create empties the file
        {SF_READ | SF_WRITE, "dec", SF_READ | SF_WRITE},     // read and write from the start
        {SF_APPEND, "abcde", SF_READ | SF_WRITE},
        {SF_APPEND | SF_SKIP_CR | SF_ADD_CR | 0x8000, "abcde", SF_READ | SF_WRITE},
    };
    for (const Case &c : cases) {
        std::string path = dir.write("f", "abc");
        std::uint8_t buffer[8];
        Stream s;
        ASSERT_EQ(stream_open(s, path.c_str(), buffer, 8, c.flags), 0) << c.flags;
        EXPECT_EQ(s.flags, c.stored_flags) << c.flags;
        EXPECT_EQ(s.buffer, buffer);
        EXPECT_EQ(s.size, 8);
        EXPECT_EQ(s.position, 0);
        EXPECT_EQ(s.count, 0);
        if ((c.flags & SF_WRITE) != 0 || (c.flags & SF_OPEN_MODE_MASK) == SF_APPEND) stream_write(s, "de", 2);
        sword handle = s.handle;
        EXPECT_EQ(stream_close(s), 0) << c.flags;
        EXPECT_EQ(s.flags, 0) << c.flags;
        EXPECT_EQ(fcntl(handle, F_GETFD), -1) << c.flags;   // closed
        EXPECT_EQ(read_file(path), c.after) << c.flags;
    }
}

TEST(StreamOpen, FailureLeavesTheRecordUntouched) {
    TempDir dir;
    std::string path = dir.write("f", "abc");
    std::string missing = dir.file("missing");
    struct Case { const char *name; word flags; };
    const Case cases[] = {
        {path.c_str(), 0}, {path.c_str(), 5}, {path.c_str(), 6}, {path.c_str(), 7},
        {path.c_str(), SF_SKIP_CR},                  // low bits 0
        {missing.c_str(), SF_READ}, {missing.c_str(), SF_READ | SF_WRITE},
        {missing.c_str(), SF_APPEND}, {dir.path.c_str(), SF_READ},
    };
    for (const Case &c : cases) {
        std::uint8_t buffer[8];
        Stream s, before;
        std::memset(&s, 0x5A, sizeof s);
        std::memcpy(&before, &s, sizeof s);
        EXPECT_EQ(stream_open(s, c.name, buffer, 8, c.flags), -1) << c.name << " " << c.flags;
        EXPECT_TRUE(same_record(s, before)) << c.name << " " << c.flags;
    }
    EXPECT_EQ(read_file(path), "abc");
    EXPECT_EQ(access(missing.c_str(), F_OK), -1);   // no failed open creates the file
}

TEST(StreamOpen, CloseOfAStreamThatWasOnlyReadWritesNothing) {
    TempDir dir;
    std::string path = dir.write("f", "abcdef");
    for (word flags : {SF_READ, word(SF_READ | SF_WRITE)}) {
        std::uint8_t buffer[4];
        Stream s;
        ASSERT_EQ(stream_open(s, path.c_str(), buffer, 4, flags), 0);
        EXPECT_EQ(stream_get(s), 'a');
        char line[8];
        EXPECT_EQ(stream_read_line(s, line, 3), 2);
        EXPECT_EQ(stream_close(s), 0) << flags;
        EXPECT_EQ(read_file(path), "abcdef") << flags;
    }
}

// ---- Reading ---------------------------------------------------------------

TEST(StreamRead, FillReadsOneBufferAtATime) {
    TempDir dir;
    std::string path = dir.write("f", "abcdefghij");
    std::uint8_t buffer[4];
    Stream s;
    ASSERT_EQ(stream_open(s, path.c_str(), buffer, 4, SF_READ), 0);
    EXPECT_EQ(stream_fill(s), 4);
    EXPECT_EQ(stream_fill(s), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 4), "efgh");
    EXPECT_EQ(stream_fill(s), 2);
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(stream_at_end(s), 0);
    EXPECT_EQ(stream_fill(s), 0);
    EXPECT_EQ(stream_at_end(s), -1);
    EXPECT_EQ(stream_read_failed(s), 0);
    EXPECT_EQ(stream_fill(s), -1);
    stream_close(s);

    // Without SF_READ a fill does nothing.
    stream_init(s, -1, buffer, 4, SF_WRITE);
    s.position = 3;
    s.count = 3;
    EXPECT_EQ(stream_fill(s), 0);
    EXPECT_EQ(s.flags, SF_WRITE);
    EXPECT_EQ(s.position, 3);
    EXPECT_EQ(stream_get(s), -1);
}

std::string get_all(Stream &s) {
    std::string got;
    for (sword c; (c = stream_get(s)) >= 0;) got += char(c);
    return got;
}

TEST(StreamRead, GetWithAndWithoutSkipCr) {
    struct Case { std::string input; word flags; std::string got; };
    const Case cases[] = {
        {"a\r\nb", SF_READ | SF_SKIP_CR, "a\nb"},
        {"a\r", SF_READ | SF_SKIP_CR, "a"},          // a CR at the very end yields -1
        {"\r\r\r\r\r", SF_READ | SF_SKIP_CR, ""},    // across fills
        {"a\r\nb\r", SF_READ, "a\r\nb\r"},
        {std::string("\0\xff", 2), SF_READ, std::string("\0\xff", 2)},
        {"", SF_READ, ""},
    };
    for (const Case &c : cases) {
        PipeInput in(c.input);
        std::uint8_t buffer[2];
        Stream s;
        stream_init(s, sword(in.fd), buffer, 2, c.flags);
        EXPECT_EQ(get_all(s), c.got) << c.input;
        EXPECT_EQ(stream_at_end(s), -1) << c.input;
        EXPECT_EQ(stream_get(s), -1) << c.input;
    }
}

struct LineRead { sword result; std::string text; bool at_end; };

TEST(StreamRead, ReadLine) {
    struct Case { std::string input; sword max; word flags; std::vector<LineRead> reads; };
    const Case cases[] = {
        {"abcdef\n", 5, SF_READ, {{4, "abcd", false}, {3, "ef\n", false}, {0, "", true}}},
        // The end is already known right after a last line without LF.
        {"ab\ncd", 8, SF_READ, {{3, "ab\n", false}, {2, "cd", true}, {0, "", true}}},
        {"", 8, SF_READ, {{0, "", true}}},
        {"\n\n", 8, SF_READ, {{1, "\n", false}, {1, "\n", false}, {0, "", true}}},
        {"ab\r\ncd\r\n", 8, SF_READ | SF_SKIP_CR, {{3, "ab\n", false}, {3, "cd\n", false}, {0, "", true}}},
        {"ab\r\n", 8, SF_READ, {{4, "ab\r\n", false}, {0, "", true}}},
        {"abc", 1, SF_READ, {{0, "", false}, {0, "", false}}},   // room for the terminator only
    };
    for (const Case &c : cases) {
        PipeInput in(c.input);
        std::uint8_t buffer[3];
        Stream s;
        stream_init(s, sword(in.fd), buffer, 3, c.flags);
        for (const LineRead &want : c.reads) {
            char line[16];
            std::memset(line, '#', sizeof line);
            EXPECT_EQ(stream_read_line(s, line, c.max), want.result) << c.input;
            EXPECT_EQ(std::string(line), want.text) << c.input;
            EXPECT_EQ(stream_at_end(s) != 0, want.at_end) << c.input << " after " << want.text;
        }
    }
}

// stream_take_line gives the lines of stream_read_line, with the same ends
// and the same state after each, whatever the buffer size: lines cut by the
// limit, lines that run past the buffered bytes, CRs kept or dropped.
TEST(StreamRead, TakeLineGivesTheLinesOfReadLine) {
    const std::string inputs[] = {
        "", "\n", "abcdef\n", "ab\ncd", "a\r\nbcdefghij\n\n\nk", std::string(40, 'x') + "\n" + "yz\n",
    };
    struct Shape { sword buffer_size; sword max; word flags; };
    const Shape shapes[] = {
        {1, 8, SF_READ}, {3, 8, SF_READ}, {7, 5, SF_READ}, {64, 8, SF_READ}, {64, 80, SF_READ},
        {5, 6, SF_READ | SF_SKIP_CR}, {4, 1, SF_READ},
    };
    for (const std::string &input : inputs) {
        for (const Shape &shape : shapes) {
            PipeInput by_read(input);
            PipeInput by_take(input);
            std::vector<std::uint8_t> read_buffer(std::size_t(shape.buffer_size));
            std::vector<std::uint8_t> take_buffer(std::size_t(shape.buffer_size));
            Stream r;
            Stream t;
            stream_init(r, sword(by_read.fd), read_buffer.data(), shape.buffer_size, shape.flags);
            stream_init(t, sword(by_take.fd), take_buffer.data(), shape.buffer_size, shape.flags);
            std::string where = "\"" + input + "\" buffer " + std::to_string(shape.buffer_size) + " max " +
                                std::to_string(shape.max);
            for (int i = 0; i < 64 && !stream_at_end(r); ++i) {
                char read_line[96];
                char copy[96];
                const char *taken = nullptr;
                sword n = stream_read_line(r, read_line, shape.max);
                ASSERT_EQ(stream_take_line(t, copy, shape.max, &taken), n) << where;
                EXPECT_EQ(std::string(taken, std::size_t(n)), std::string(read_line, std::size_t(n))) << where;
                EXPECT_EQ(stream_at_end(t), stream_at_end(r)) << where;
                EXPECT_EQ(t.position, r.position) << where;
                EXPECT_EQ(t.count, r.count) << where;
            }
            // With room for the terminator only, a read never moves on.
            if (shape.max > 1) {
                EXPECT_TRUE(stream_at_end(t)) << where;
            }
        }
    }
}

TEST(StreamRead, TakeLineLeavesABufferedLineInPlace) {
    PipeInput in("ab\ncd\nefghij\n");
    std::uint8_t buffer[8];
    Stream s;
    stream_init(s, sword(in.fd), buffer, 8, SF_READ);
    char copy[8];
    const char *line = nullptr;
    // The first line needs the fill, and is copied as stream_read_line
    // copies it; the fill buffers "ab\ncd\nef".
    EXPECT_EQ(stream_take_line(s, copy, 8, &line), 3);
    EXPECT_EQ(line, copy);
    EXPECT_EQ(std::string(line), "ab\n");
    // The second is buffered whole, and stays where it is.
    EXPECT_EQ(stream_take_line(s, copy, 8, &line), 3);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t *>(line), buffer + 3);
    // The third runs past the buffered bytes: copied, with a zero byte.
    EXPECT_EQ(stream_take_line(s, copy, 8, &line), 7);
    EXPECT_EQ(line, copy);
    EXPECT_EQ(std::string(line), "efghij\n");
    // Under SF_ERROR nothing is taken.
    s.flags |= SF_ERROR;
    EXPECT_EQ(stream_take_line(s, copy, 8, &line), -1);
}

TEST(StreamRead, ReadWithoutLineModeStoresNoTerminator) {
    PipeInput in("ab\ncdefgh");
    std::uint8_t buffer[4];
    Stream s;
    stream_init(s, sword(in.fd), buffer, 4, SF_READ);
    char out[8];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(stream_read(s, out, 6, false), 6);   // past the LF and across fills
    EXPECT_EQ(std::string(out, 8), "ab\ncde##");
    EXPECT_EQ(stream_read(s, out, 6, false), 3);
    EXPECT_EQ(std::string(out, 3), "fgh");
    EXPECT_EQ(stream_at_end(s), -1);

    // A max below 1 stores nothing at all, not even a terminator.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(stream_read(s, out, 0, true), 0);
    EXPECT_EQ(stream_read(s, out, -5, true), 0);
    EXPECT_EQ(out[0], '#');
}

TEST(StreamRead, FailedReadEndsTheInputAndLeavesItsMark) {
    TempDir dir;
    std::string path = dir.write("f", "abc");
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::uint8_t buffer[4];
    Stream s;
    stream_init(s, sword(fd), buffer, 4, SF_READ);
    EXPECT_EQ(stream_get(s), -1);
    EXPECT_EQ(stream_at_end(s), -1);
    EXPECT_EQ(stream_read_failed(s), -1);
    EXPECT_EQ(s.flags & SF_ERROR, 0);   // a failed read is not a write error

    stream_init(s, sword(fd), buffer, 4, SF_READ);
    char line[8] = "#######";
    EXPECT_EQ(stream_read_line(s, line, 8), 0);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(stream_read_failed(s), -1);
    EXPECT_EQ(stream_fill(s), -1);

    stream_init(s, sword(fd), buffer, 4, SF_READ);
    EXPECT_EQ(stream_fill(s), -1);
    EXPECT_EQ(stream_at_end(s), -1);
    EXPECT_EQ(stream_read_failed(s), -1);
    close(fd);

    // The plain end of the input leaves no mark.
    PipeInput empty("");
    stream_init(s, sword(empty.fd), buffer, 4, SF_READ);
    EXPECT_EQ(stream_get(s), -1);
    EXPECT_EQ(stream_at_end(s), -1);
    EXPECT_EQ(stream_read_failed(s), 0);
}

}  // namespace
