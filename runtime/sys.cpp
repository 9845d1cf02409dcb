// The sixteen system services, mapped onto POSIX.
#include "runtime/sys.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The two host locations, set once at start-up (or by a test).
const char *g_command_line = "\r";
const char *g_environment = "";

// A single transfer never exceeds what the signed result can count.
constexpr word MAX_TRANSFER = 0x7FFF;

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }
bool ends_word(char ch) { return is_blank(ch) || ch == '\r'; }

// Where command-line word n (from 1) begins, or the carriage return met
// before it.
const char *find_word(sword n) {
    const char *p = g_command_line;
    for (sword k = 1;; ++k) {
        while (is_blank(*p)) ++p;
        if (*p == '\r' || k == n) return p;
        while (!ends_word(*p)) ++p;
    }
}

// Waits until handle has data or an event to report; false if it cannot.
bool wait_readable(int handle) {
    pollfd fd{handle, POLLIN, 0};
    int r;
    do {
        r = poll(&fd, 1, -1);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

// One read of up to count bytes: the number read (0 at the end of the
// file), or -1. A read interrupted by a signal is repeated, and a handle set
// not to block (standard input may come so) is waited on until it has data,
// as a blocking read would.
long read_some(int handle, void *buffer, std::size_t count) {
    for (;;) {
        ssize_t got = read(handle, buffer, count);
        if (got >= 0) return long(got);
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_readable(handle)) return -1;
    }
}

// Writes count bytes, going on after a partial write, so that the host's
// write moves everything or fails. Returns the number written (short only
// when the host stops taking bytes), or -1 when nothing could be written.
long write_all(int handle, const void *buffer, std::size_t count) {
    const auto *p = static_cast<const std::uint8_t *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = write(handle, p + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return done == 0 ? -1 : long(done);
        if (put == 0) break;
        done += std::size_t(put);
    }
    return long(done);
}

}  // namespace

void sys_set_host(const char *command_line, const char *environment) {
    g_command_line = command_line;
    g_environment = environment;
}

word sys_cell_size() { return 2; }

word sys_move(void *destination, const void *source, word count) {
    if (destination != source && count != 0) std::memmove(destination, source, count);
    return 0;
}

sword sys_compare(const void *a, const void *b, word count) {
    if (a == b) return 0;
    const auto *pa = static_cast<const std::uint8_t *>(a);
    const auto *pb = static_cast<const std::uint8_t *>(b);
    for (word k = 0; k < count; ++k) {
        if (pa[k] != pb[k]) return static_cast<std::int8_t>(static_cast<std::uint8_t>(pa[k] - pb[k]));
    }
    return 0;
}

word sys_fill(void *destination, word value, word count) {
    std::memset(destination, value & 0xFF, count);
    return 0;
}

sword sys_find(const void *area, word value, word count) {
    if (count == 0) return SYS_FAIL;
    const void *hit = std::memchr(area, value & 0xFF, count);
    if (hit == nullptr) return SYS_FAIL;
    return to_signed(to_word(static_cast<const char *>(hit) - static_cast<const char *>(area)));
}

sword sys_arg(sword n, char *buffer, word size) {
    if (n < 1) return SYS_FAIL;
    const char *p = find_word(n);
    if (*p == '\r') return SYS_FAIL;
    // A host argument may be longer than 16 bits can count.
    std::size_t length = 0;
    while (!ends_word(p[length])) ++length;
    // Size 0 leaves no room even for the zero byte: nothing is stored, and
    // the result (size) says the word was cut.
    if (size == 0) return 0;
    std::size_t copied = length < size ? length : std::size_t(size - 1);
    std::memcpy(buffer, p, copied);
    buffer[copied] = '\0';
    return to_signed(copied == length ? to_word(long(length)) : size);
}

sword sys_env(const char *name, char *buffer, word size) {
    std::size_t name_length = std::strlen(name);
    for (const char *entry = g_environment; *entry != '\0'; entry += std::strlen(entry) + 1) {
        if (std::strncmp(entry, name, name_length) != 0 || entry[name_length] != '=') continue;
        if (size == 0) return 0;   // no room even for the zero byte
        const char *value = entry + name_length + 1;
        std::size_t length = std::strlen(value);
        std::size_t copied = length < size ? length : std::size_t(size - 1);
        std::memcpy(buffer, value, copied);
        buffer[copied] = '\0';
        return to_signed(to_word(long(copied)));
    }
    return SYS_FAIL;
}

sword sys_open(const char *name, word mode) {
    int flags;
    switch (mode) {
        case SYS_OPEN_READ: flags = O_RDONLY; break;
        case SYS_OPEN_CREATE: flags = O_RDWR | O_CREAT | O_TRUNC; break;
        case SYS_OPEN_READ_WRITE:
        case SYS_OPEN_APPEND: flags = O_RDWR; break;
        default: return SYS_FAIL;
    }
    int fd;
    do {
        fd = open(name, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return SYS_FAIL;
    // A directory is never a file here, as on the original host.
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || fd > 0x7FFF) {
        close(fd);
        return SYS_FAIL;
    }
    if (mode == SYS_OPEN_APPEND && lseek(fd, 0, SEEK_END) < 0) {
        close(fd);
        return SYS_FAIL;
    }
    return sword(fd);
}

sword sys_seek(sword handle, word offset, word whence) {
    off_t result;
    switch (whence) {
        case 0: result = lseek(handle, off_t(offset), SEEK_SET); break;
        case 1:
        case 3: result = lseek(handle, off_t(offset), SEEK_CUR); break;
        case 2: result = lseek(handle, -off_t(offset), SEEK_END); break;
        default: return SYS_FAIL;
    }
    return result < 0 ? SYS_FAIL : 0;
}

// Not repeated after EINTR: this host has released the handle by then, and a
// second close could hit a handle opened meanwhile.
sword sys_close(sword handle) { return close(handle) == 0 ? 0 : SYS_FAIL; }

sword sys_read(sword handle, void *buffer, word count) {
    long got = read_some(handle, buffer, count > MAX_TRANSFER ? MAX_TRANSFER : count);
    return got < 0 ? SYS_FAIL : sword(got);
}

sword sys_write(sword handle, const void *buffer, word count) {
    long put = write_all(handle, buffer, count > MAX_TRANSFER ? MAX_TRANSFER : count);
    return put < 0 ? SYS_FAIL : sword(put);
}

char *sys_newline(char *buffer) {
    buffer[0] = '\r';
    buffer[1] = '\n';
    buffer[2] = '\0';
    return buffer;
}

sword sys_delete(const char *name) {
    int r;
    do {
        r = unlink(name);
    } while (r < 0 && errno == EINTR);
    return r == 0 ? 0 : SYS_FAIL;
}

sword sys_rename(const char *old_name, const char *new_name) {
    int r;
    do {
        r = std::rename(old_name, new_name);
    } while (r < 0 && errno == EINTR);
    return r == 0 ? 0 : SYS_FAIL;
}

word sys_move_words(sword count, word, void *a, void *b) {
    const auto *from = static_cast<const std::uint8_t *>(count >= 0 ? a : b);
    auto *to = static_cast<std::uint8_t *>(count >= 0 ? b : a);
    long words = count >= 0 ? long(count) : -long(count);
    // A word at a time, first to last: each word is read whole before it is
    // stored, and overlap is not allowed for.
    for (long i = 0; i < 2 * words; i += 2) {
        std::uint8_t low = from[i];
        std::uint8_t high = from[i + 1];
        to[i] = low;
        to[i + 1] = high;
    }
    return 0;
}

bool sys_is_terminal(sword handle) { return isatty(handle) == 1; }

SysFileKind sys_file_kind(const char *name) {
    struct stat st;
    if (stat(name, &st) != 0) {
        // Only a name that leads nowhere is missing; one that may not be
        // looked at (a folder on its way that may not be searched) is there
        // for all that can be told.
        return errno == ENOENT || errno == ENOTDIR ? SYS_KIND_NONE : SYS_KIND_UNKNOWN;
    }
    return S_ISREG(st.st_mode) ? SYS_KIND_REGULAR : SYS_KIND_OTHER;
}

namespace {

// The regular file open on handle into *st; false for anything else.
bool regular_on_handle(sword handle, struct stat *st) {
    return fstat(handle, st) == 0 && S_ISREG(st->st_mode);
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool sys_handle_is_file(sword handle, const char *name) {
    struct stat open_file, named;
    return regular_on_handle(handle, &open_file) && stat(name, &named) == 0 && same_file(open_file, named);
}

bool sys_handles_share_file(sword a, sword b) {
    struct stat first, second;
    return regular_on_handle(a, &first) && regular_on_handle(b, &second) && same_file(first, second);
}

const char *sys_reason() { return std::strerror(errno); }

int sys_error() { return errno; }

const char *sys_error_text(int error) { return std::strerror(error); }

bool sys_arg_stray_cr(sword n) {
    if (n < 1) return false;
    const char *p = find_word(n);
    while (!ends_word(*p)) ++p;
    // The text ends with its own carriage return and a zero byte.
    return *p == '\r' && p[1] != '\0';
}

void *sys_resize(void *block, std::size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

long sys_read_bulk(sword handle, void *buffer, std::size_t count) {
    return read_some(handle, buffer, count > SYS_BULK_MAX ? SYS_BULK_MAX : count);
}

long sys_write_bulk(sword handle, const void *buffer, std::size_t count) {
    return write_all(handle, buffer, count > SYS_BULK_MAX ? SYS_BULK_MAX : count);
}
