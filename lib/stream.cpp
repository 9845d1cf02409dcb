// Buffered streams: one sys_read per fill, one sys_write per flush, and a
// full buffer is written only when another byte must go in.
#include "lib/stream.h"

namespace {

constexpr sword STREAM_FAIL = -1;
constexpr std::uint8_t CR = 13;
constexpr std::uint8_t LF = 10;

bool has(const Stream &s, word flag) { return (s.flags & flag) != 0; }

// Stores one byte, flushing first when the buffer is full. 0, or -1 when
// that flush fails (nothing is stored then).
sword store(Stream &s, std::uint8_t byte) {
    if (s.position >= s.size && stream_flush(s) < 0) return STREAM_FAIL;
    s.buffer[s.position] = byte;
    ++s.position;
    return 0;
}

// Puts one byte, after a CR for a LF under SF_ADD_CR.
sword put_byte(Stream &s, std::uint8_t byte) {
    if (byte == LF && has(s, SF_ADD_CR) && store(s, CR) < 0) return STREAM_FAIL;
    return store(s, byte);
}

// Moves up to want bytes of the buffered input to out in one run, where no
// byte is dropped; in line mode the run ends with the first LF, and
// line_ended tells that it did. Returns the number moved.
sword take_run(Stream &s, std::uint8_t *out, sword want, bool line_mode, bool &line_ended) {
    sword run = sword(s.count - s.position);
    if (run > want) run = want;
    if (line_mode) {
        sword lf = sys_find(s.buffer + s.position, LF, word(run));
        if (lf >= 0) {
            run = sword(lf + 1);
            line_ended = true;
        }
    }
    sys_move(out, s.buffer + s.position, word(run));
    s.position = sword(s.position + run);
    return run;
}

}  // namespace

void stream_module_init() {}

sword stream_init(Stream &s, sword handle, std::uint8_t *buffer, sword size, word flags) {
    s.handle = handle;
    s.buffer = buffer;
    s.size = size;
    s.flags = flags;
    s.position = 0;
    s.count = 0;
    return 0;
}

sword stream_open(Stream &s, const char *name, std::uint8_t *buffer, sword size, word flags) {
    word mode;
    switch (flags & SF_OPEN_MODE_MASK) {
        case 1: mode = SYS_OPEN_READ; break;
        case 2: mode = SYS_OPEN_CREATE; break;
        case 3: mode = SYS_OPEN_READ_WRITE; break;
        case 4:
            mode = SYS_OPEN_APPEND;
            flags = SF_READ | SF_WRITE;
            break;
        default: return STREAM_FAIL;
    }
    sword handle = sys_open(name, mode);
    if (handle < 0) return STREAM_FAIL;
    return stream_init(s, handle, buffer, size, flags);
}

sword stream_flush(Stream &s) {
    if (has(s, SF_ERROR)) return STREAM_FAIL;
    if (has(s, SF_WRITE) && has(s, SF_WRITTEN) && s.position != 0) {
        // A short write is as bad as a failed one: the rest would be lost.
        if (sys_write(s.handle, s.buffer, word(s.position)) != s.position) {
            s.flags |= SF_ERROR;
            return STREAM_FAIL;
        }
    }
    s.position = 0;
    s.count = 0;
    return 0;
}

sword stream_close(Stream &s) {
    if (stream_flush(s) < 0) return STREAM_FAIL;
    sys_close(s.handle);
    s.flags = 0;
    return 0;
}

sword stream_put(Stream &s, sword byte) {
    if (has(s, SF_ERROR)) return STREAM_FAIL;
    s.flags |= SF_WRITTEN;
    if (put_byte(s, std::uint8_t(byte & 0xFF)) < 0) return STREAM_FAIL;
    return byte;
}

sword stream_write(Stream &s, const void *data, sword n) {
    if (has(s, SF_ERROR)) return STREAM_FAIL;
    s.flags |= SF_WRITTEN;
    if (n <= 0) return 0;
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    if (has(s, SF_ADD_CR)) {
        for (sword i = 0; i < n; ++i) {
            if (put_byte(s, bytes[i]) < 0) return STREAM_FAIL;
        }
        return n;
    }
    // Without line ends to add, the bytes go in as runs that fill the
    // buffer; a full buffer is still written only when another byte must go
    // in, so the writes are those of putting one byte at a time.
    sword done = 0;
    while (done < n) {
        if (s.position >= s.size && stream_flush(s) < 0) return STREAM_FAIL;
        sword run = sword(s.size - s.position);
        if (run > n - done) run = sword(n - done);
        sys_move(s.buffer + s.position, bytes + done, word(run));
        s.position = sword(s.position + run);
        done = sword(done + run);
    }
    return n;
}

sword stream_fill(Stream &s) {
    if (has(s, SF_END) || has(s, SF_ERROR)) return STREAM_FAIL;
    if (!has(s, SF_READ)) return 0;
    sword r = sys_read(s.handle, s.buffer, word(s.size));
    if (r <= 0) s.flags |= SF_END;
    if (r < 0) {
        // The input ends as at the end of the file; the mark tells the two apart.
        s.flags |= SF_READ_FAILED;
        return STREAM_FAIL;
    }
    s.position = 0;
    s.count = r;
    return r;
}

sword stream_get(Stream &s) {
    if (has(s, SF_ERROR)) return STREAM_FAIL;
    s.flags &= word(~SF_WRITTEN);
    for (;;) {
        if (has(s, SF_END)) return STREAM_FAIL;
        if (s.position >= s.count && stream_fill(s) < 1) return STREAM_FAIL;
        std::uint8_t byte = s.buffer[s.position];
        ++s.position;
        if (!(byte == CR && has(s, SF_SKIP_CR))) return byte;
    }
}

sword stream_read(Stream &s, void *buffer, sword max, bool line_mode) {
    if (has(s, SF_ERROR)) return STREAM_FAIL;
    s.flags &= word(~SF_WRITTEN);
    auto *out = static_cast<std::uint8_t *>(buffer);
    sword limit = max;
    if (line_mode) limit = max >= 1 ? sword(max - 1) : 0;
    sword stored = 0;
    while (stored < limit) {
        if (s.position >= s.count && stream_fill(s) < 1) break;
        if (!has(s, SF_SKIP_CR)) {
            bool line_ended = false;
            stored = sword(stored + take_run(s, out + stored, sword(limit - stored), line_mode, line_ended));
            if (line_ended) break;
            continue;
        }
        std::uint8_t byte = s.buffer[s.position];
        ++s.position;
        if (byte == CR) continue;
        out[stored] = byte;
        ++stored;
        if (line_mode && byte == LF) break;
    }
    // A max below 1 leaves no room for the terminator, so none is stored.
    if (line_mode && max >= 1) out[stored] = 0;
    return stored;
}

sword stream_read_line(Stream &s, char *buffer, sword max) { return stream_read(s, buffer, max, true); }

namespace {

// The copying way of stream_take_line, out of line so that the common case
// pays for none of the registers that stream_read needs.
[[gnu::noinline]] sword take_line_by_copy(Stream &s, char *buffer, sword max, const char **line) {
    *line = buffer;
    return stream_read(s, buffer, max, true);
}

}  // namespace

sword stream_take_line(Stream &s, char *buffer, sword max, const char **line) {
    // Without CRs to drop, a line that ends inside the buffered bytes needs
    // no fill and no copy; every other line takes the copying way.
    if (has(s, SF_ERROR) || has(s, SF_SKIP_CR) || max < 1 || s.position >= s.count) {
        return take_line_by_copy(s, buffer, max, line);
    }
    sword limit = sword(max - 1);
    sword run = sword(s.count - s.position);
    const std::uint8_t *at = s.buffer + s.position;
    sword lf = sys_find(at, LF, word(run < limit ? run : limit));
    if (lf < 0 && run < limit) return take_line_by_copy(s, buffer, max, line);
    sword n = lf >= 0 ? sword(lf + 1) : limit;
    s.flags &= word(~SF_WRITTEN);
    s.position = sword(s.position + n);
    *line = reinterpret_cast<const char *>(at);
    return n;
}

sword stream_at_end(const Stream &s) { return has(s, SF_END) ? -1 : 0; }

sword stream_read_failed(const Stream &s) { return has(s, SF_READ_FAILED) ? -1 : 0; }
