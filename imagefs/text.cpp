// Text files and text blocks: the two passes over each text file, the
// initialisation block, the table of contents and the line format.
#include <bit>
#include <cstring>
#include <new>

// The line scans use the host's 16-byte vector compares where it has them;
// TAV_PORTABLE_SCAN builds the plain-word path on any host, so that the
// tests can run it too.
#if defined(__SSE2__) && !defined(TAV_PORTABLE_SCAN)
#define TAV_VECTOR_SCAN 1
#include <emmintrin.h>
#endif

#include "imagefs/imagefs.h"
#include "lib/str.h"

namespace {

constexpr sword INIT_LINE_READ = 65;   // pieces of up to 64 bytes

// Opens name for reading through buffer, as open_input_file does; missing
// is the message for a file that is not there.
void open_input(Stream &s, const char *name, std::uint8_t *buffer, word size, const char *missing) {
    stream_init(s, open_input_file(name, missing), buffer, sword(size), SF_READ);
}

// The lines of one text file, read by both passes alike, so the second pass
// writes exactly the lines that the first pass counted. A line is taken
// where it lies in the buffer: one that the buffered bytes end before its
// LF is moved to the buffer's start, and the next read goes after it.
struct TextReader {
    sword handle;
    const char *name;
    std::uint8_t *buffer;   // the builder's text_buffer
    std::size_t position;   // where the next line begins
    std::size_t count;      // bytes buffered
    // The first zero byte buffered at or after position, or count. A line
    // with one is refused, and text rarely holds one, so the bytes of each
    // read are searched for it once and not line by line.
    std::size_t zero_at;
    bool at_end;            // a read found the end of the file
};

// Opens the text file name for reading into the builder's text buffer; a
// file that cannot be opened stops the run with message.
void open_text(TextReader &r, Builder &b, const char *name, const char *message) {
    r.handle = open_input_file(name, message);
    r.name = name;
    r.buffer = b.text_buffer;
    r.position = 0;
    r.count = 0;
    r.zero_at = 0;
    r.at_end = false;
}

// Keeps the unfinished line and reads what follows it. A failed read stops
// the run, so a cut file never passes for a whole one.
void read_more(TextReader &r) {
    std::size_t kept = r.count - r.position;
    sys_move(r.buffer, r.buffer + r.position, word(kept));
    long got = sys_read_bulk(r.handle, r.buffer + kept, TEXT_BUFFER_SIZE);
    if (got < 0) report_fatal("read error: %s", {r.name});
    if (got == 0) r.at_end = true;
    r.position = 0;
    r.count = kept + std::size_t(got);
    const void *zero = std::memchr(r.buffer, 0, r.count);
    r.zero_at = zero == nullptr ? r.count : std::size_t(static_cast<const std::uint8_t *>(zero) - r.buffer);
}

// A line's end is looked for in the CHUNK bytes where it begins, through a
// mask of the LFs among them; with the byte after them they hold all of its
// text and its LF at the most.
constexpr std::size_t CHUNK = LINE_CHARS;
static_assert(CHUNK == 64 && TEXT_LINE_MAX == CHUNK + 1);

// Bit i set when byte i of the CHUNK bytes at p is a LF: sixteen bytes at
// a time where the host has the vector compare for it, else eight at a time
// in a plain word.
std::uint64_t lf_mask(const std::uint8_t *p) {
    std::uint64_t mask = 0;
#if defined(TAV_VECTOR_SCAN)
    const __m128i lfs = _mm_set1_epi8('\n');
    for (std::size_t k = 0; k < CHUNK / 16; ++k) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        auto bits = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lfs)));
        mask |= std::uint64_t(bits) << (16 * k);
    }
#else
    constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t LFS = 0x0A0A0A0A0A0A0A0AULL;
    for (std::size_t k = 0; k < CHUNK / 8; ++k) {
        std::uint64_t w;
        std::memcpy(&w, p + 8 * k, 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        std::uint64_t x = w ^ LFS;   // a zero byte where a LF was
        // The high bit of each byte set exactly where x has a zero byte.
        std::uint64_t zero = ~(((x & LOW7) + LOW7) | x | LOW7);
        // The eight high bits gathered into one byte, byte 0's lowest.
        mask |= (((zero >> 7) * 0x0102040810204080ULL) >> 56) << (8 * k);
    }
#endif
    return mask;
}

// Takes the line at the reader's position from the n bytes before it
// ends, n at most TEXT_LINE_MAX: up to its LF, or all n bytes.
sword take_line(TextReader &r, std::size_t n, const char **line) {
    const std::uint8_t *at = r.buffer + r.position;
    if (n == TEXT_LINE_MAX) {
        // Without a LF in the first CHUNK bytes the line takes all n, with
        // or without a LF as its last byte.
        std::uint64_t lfs = lf_mask(at);
        if (lfs != 0) n = std::size_t(std::countr_zero(lfs)) + 1;
    } else {
        const void *lf = std::memchr(at, '\n', n);
        if (lf != nullptr) n = std::size_t(static_cast<const std::uint8_t *>(lf) - at + 1);
    }
    r.position += n;
    *line = reinterpret_cast<const char *>(at);
    return sword(n);
}

// Counts the lines of the buffered bytes from the reader's position on that
// pass the line rules, a chunk at a time, fewer than limit + 1 of them, and
// moves the position past them. Only whole chunks before the first zero
// byte are looked at, and a line that may break a rule is left where it
// begins, for next_text_line to take: the counted lines are those that
// next_text_line would have taken and accepted.
word count_good_lines(TextReader &r, word limit) {
    std::size_t start = r.position;   // of the line not yet counted
    word counted = 0;
    for (std::size_t at = start; at + CHUNK <= r.zero_at; at += CHUNK) {
        std::uint64_t lfs = lf_mask(r.buffer + at);
        if (lfs == 0) {
            if (at + CHUNK - start > LINE_CHARS) break;   // too long already
            continue;
        }
        // Lines that end in this chunk after its first LF are shorter than
        // a chunk; the first one is checked.
        auto lines = word(std::popcount(lfs));
        if (at + std::size_t(std::countr_zero(lfs)) - start > LINE_CHARS || lines > limit - counted) break;
        counted = word(counted + lines);
        start = at + CHUNK - std::size_t(std::countl_zero(lfs));
    }
    r.position = start;
    return counted;
}

// next_text_line where fewer than TEXT_LINE_MAX bytes are buffered: a line
// that ends inside them, or the last one, or more bytes read.
[[gnu::noinline]] sword next_line_near_end(TextReader &r, const char **line) {
    for (;;) {
        std::size_t left = r.count - r.position;
        if (left >= TEXT_LINE_MAX) return take_line(r, TEXT_LINE_MAX, line);
        if (std::memchr(r.buffer + r.position, '\n', left) != nullptr || r.at_end) {
            return left == 0 ? sword(-1) : take_line(r, left, line);
        }
        read_more(r);
    }
}

// The next line of the file: up to TEXT_LINE_MAX bytes, ending at its LF.
// Returns its length, its LF included, or -1 at the end of the file. A last
// line without LF is a line like the others; TEXT_LINE_MAX bytes without a
// LF are returned as one line, too long to be accepted.
inline sword next_text_line(TextReader &r, const char **line) {
    if (r.count - r.position >= TEXT_LINE_MAX) return take_line(r, TEXT_LINE_MAX, line);
    return next_line_near_end(r, line);
}

// The text of a line of n bytes: without its LF; a CR before it is text.
sword text_length(const char *line, sword n) { return line[n - 1] == '\n' ? sword(n - 1) : n; }

// A text line holds at most 64 characters, so 63 before a CR, and no zero
// byte; the last line of a file may lack its LF. line is the one that
// next_text_line returned last, n bytes long.
bool line_accepted(const TextReader &r, const char *line, sword n) {
    return text_length(line, n) <= sword(LINE_CHARS) && r.position <= r.zero_at;
}

[[noreturn]] void report_changed(const char *name) {
    report_fatal("%s: file changed since it was counted", {name});
}

char *arena_bytes(Builder &b) { return reinterpret_cast<char *>(b.arena); }

void *take(Builder &b, word bytes) {
    void *block = pool_alloc(b.pool, bytes);
    if (block == nullptr) report_fatal("out of memory");
    return block;
}

// Takes the entry and its two name copies from the pool, in that order.
FileEntry *new_entry(Builder &b, const char *name, word block_count) {
    word copy_size = word(str_length(name) + 1);
    void *cells = take(b, word(sys_cell_size() * ENTRY_CELLS));
    char *display = static_cast<char *>(take(b, copy_size));
    char *file = static_cast<char *>(take(b, copy_size));
    str_copy(display, name);   // the display name is the name as typed
    str_copy(file, name);
    return new (cells) FileEntry{word(display - arena_bytes(b)), word(file - arena_bytes(b)),
                                 b.next_block, block_count, 0};
}

// Lays a file's header line at slot, with both links 0: every block's
// header line is a copy of it with its links laid over.
void lay_header_line(std::uint8_t *slot, const char *display) {
    sys_move(slot, disk_header_line(0, 0, display).text, LINE_CHARS);
}

}  // namespace

const char *entry_display_name(const Builder &b, const FileEntry &e) {
    return reinterpret_cast<const char *>(b.arena) + e.display_name;
}

const char *entry_file_name(const Builder &b, const FileEntry &e) {
    return reinterpret_cast<const char *>(b.arena) + e.file_name;
}

word put_line64(Builder &b, const char *text) {
    put_text64(b, text, word(str_length(text)));
    return 0;
}

void put_text64(Builder &b, const char *text, word length) {
    put_bytes(b, text, length);
    if (length < LINE_CHARS) put_fill(b, ' ', LINE_CHARS - length);
}

void put_toc_line(Builder &b, const FileEntry &e) {
    put_line64(b, disk_toc_line(e.first_block, entry_display_name(b, e)).text);
}

word add_file(Builder &b, const char *name) {
    if (b.file_count == MAX_FILES) report_fatal("too many files (%s)", {name});
    TextReader r;
    open_text(r, b, name, "no such file: %s");
    // count: the lines that the file's blocks hold so far, header lines
    // included, so count + 1 is the position of the line being read.
    word count = 0;
    // The text lines that fit the disk: the one after them would begin a
    // block beyond it. Lines that pass the rules before that one are only
    // counted, a chunk at a time.
    word fit = word((DISK_BLOCKS - b.next_block) * (LINES_PER_BLOCK - 1));
    word lines = 0;
    const char *line;
    for (;;) {
        lines = word(lines + count_good_lines(r, word(fit - lines)));
        count = word(lines + (lines + LINES_PER_BLOCK - 2) / (LINES_PER_BLOCK - 1));
        sword n = next_text_line(r, &line);
        if (n < 0) break;
        ++lines;
        if (count % LINES_PER_BLOCK == 0) {
            ++count;   // a new block, whose header line takes this position
            // Refused here, the text never needs a block beyond the disk,
            // which also keeps every count inside 16 bits.
            if (b.next_block + (count + LINES_PER_BLOCK - 1) / LINES_PER_BLOCK > DISK_BLOCKS) {
                report_fatal("disk full: %s", {name});
            }
        }
        if (!line_accepted(r, line, n)) report_fatal("%s: line too long: %d", {name, int(count + 1)});
        ++count;
    }
    sys_close(r.handle);
    // A file with no lines still takes a block, its header line and blanks,
    // so that the first block that the table of contents gives it is its own.
    if (count == 0) {
        count = 1;
        if (b.next_block >= DISK_BLOCKS) report_fatal("disk full: %s", {name});
    }

    word block_count = word((count + LINES_PER_BLOCK - 1) / LINES_PER_BLOCK);
    FileEntry *e = new_entry(b, name, block_count);
    char newline[3];
    print_formatted(2, "%3: d %s%s",
                    {int(block_count), entry_display_name(b, *e), sys_newline(newline)});
    b.files[b.file_count++] = e;
    b.next_block = word(b.next_block + block_count);
    return block_count;
}

namespace {

// The second pass's place in the blocks of one file.
struct BlockWriter {
    Builder &b;
    const FileEntry &e;
    const char *name;
    // Every header line of the file is this one with its two numbers laid
    // over it.
    std::uint8_t header[LINE_CHARS];
    word lines;      // lines laid in the file's blocks, header lines included
    word index;      // the current block within the file, from 1
    word previous;
    word current;
    word next;
    std::uint8_t *block;   // laid in place in image_out, line by line
};

// Begins the next block of the file with its header line.
void begin_block(BlockWriter &w) {
    ++w.index;
    if (w.index > w.e.block_count) report_changed(w.name);
    if (w.index == w.e.block_count) w.next = 0;
    w.block = put_block(w.b);
    std::memcpy(w.block, w.header, LINE_CHARS);
    disk_set_header_links(reinterpret_cast<char *>(w.block), w.previous, w.next);
    w.previous = w.current;
    w.current = w.next;
    w.next = word(w.next + 1);
    ++w.lines;
}

// Puts length characters of text, at most 64, then blanks, in the 64 bytes
// at slot. The 64 bytes at text may be read whole.
void lay_padded(std::uint8_t *slot, const std::uint8_t *text, std::size_t length) {
#if defined(TAV_VECTOR_SCAN)
    // Each byte from text where its index is below length, else a blank.
    const __m128i blanks = _mm_set1_epi8(' ');
    const __m128i limit = _mm_set1_epi8(char(length));
    __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (std::size_t k = 0; k < LINE_CHARS; k += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + k));
        __m128i keep = _mm_cmplt_epi8(index, limit);
        bytes = _mm_or_si128(_mm_and_si128(keep, bytes), _mm_andnot_si128(keep, blanks));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(slot + k), bytes);
        index = _mm_add_epi8(index, _mm_set1_epi8(16));
    }
#else
    std::memcpy(slot, text, length);
    std::memset(slot + length, ' ', LINE_CHARS - length);
#endif
}

// Lays a text line of length characters, at most 64, and its blanks as a
// line of the block; text lies in the reader's buffer, which may be read
// 64 bytes on.
void lay_text_line(BlockWriter &w, const std::uint8_t *text, std::size_t length) {
    if (w.lines % LINES_PER_BLOCK == 0) begin_block(w);
    lay_padded(w.block + (w.lines % LINES_PER_BLOCK) * LINE_CHARS, text, length);
    ++w.lines;
}

}  // namespace

word write_file_blocks(Builder &b, const FileEntry &e) {
    BlockWriter w{b, e, entry_file_name(b, e), {}, 0, 0, 0, e.first_block, word(e.first_block + 1), nullptr};
    TextReader r;
    open_text(r, b, w.name, "%s: OOPS - file vanished?");
    sys_fill(w.header, ' ', LINE_CHARS);
    lay_header_line(w.header, entry_display_name(b, e));
    const char *line;
    for (sword n; (n = next_text_line(r, &line)) >= 0;) {
        // The first pass's rules and count stand in the table of contents
        // and in the header lines; a file that breaks them has changed.
        if (!line_accepted(r, line, n)) report_changed(w.name);
        lay_text_line(w, reinterpret_cast<const std::uint8_t *>(line), std::size_t(text_length(line, n)));
    }
    if (w.lines == 0) begin_block(w);   // a file with no lines: one block of blanks
    // The last block's remaining lines are blanks. It is in image_out
    // already, but a run stopped here never writes it.
    std::size_t laid = std::size_t(w.lines % LINES_PER_BLOCK) * LINE_CHARS;
    if (laid != 0) std::memset(w.block + laid, ' ', BLOCK_SIZE - laid);
    if (w.index != e.block_count) report_changed(w.name);
    sys_close(r.handle);
    return 0;
}

long write_init_block(Builder &b, const char *name) {
    Stream s;
    std::uint8_t buffer[INIT_BUFFER_SIZE];
    open_input(s, name, buffer, INIT_BUFFER_SIZE, "no such file: %s");
    // The block holds the title line and 15 text lines. One line more is
    // enough for the caller's pad_to to refuse the file, so reading stops
    // there: a file that never ends cannot keep the run going.
    long result = 0;
    word line = 1;   // the line of the file that the next piece belongs to
    char piece[INIT_LINE_READ];
    while (LINE_CHARS + result <= long(BLOCK_SIZE)) {
        sword n = stream_read_line(s, piece, INIT_LINE_READ);
        if (stream_at_end(s)) {
            if (stream_read_failed(s)) report_fatal("read error: %s", {name});
            // A last piece without LF is a text line too.
            if (n == 0) break;
        }
        // A zero byte would end the text line there and lose the rest.
        if (str_length(piece) != n) report_fatal("%s: NUL byte in line %d", {name, int(line)});
        // The piece that ends with the LF loses it, and a CR only together
        // with that LF.
        if (n > 0 && piece[n - 1] == '\n') {
            ++line;
            piece[--n] = '\0';
            if (n > 0 && piece[n - 1] == '\r') piece[--n] = '\0';
        }
        put_line64(b, piece);
        result += LINE_CHARS;
    }
    stream_close(s);
    return result;
}
