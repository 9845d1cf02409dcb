// Text files and text blocks: the two passes over each text file, the
// initialisation block, the table of contents and the line format.
#include <new>

#include "imagefs/imagefs.h"
#include "lib/str.h"

namespace {

// Both passes read a text file with the same reader and the same rules, so
// the second pass writes exactly the lines that the first pass counted.
constexpr sword TEXT_LINE_READ = 80;   // a line of up to 79 bytes in one read
constexpr sword INIT_LINE_READ = 65;   // pieces of up to 64 bytes

// Opens name for reading through buffer, as open_input_file does; missing
// is the message for a file that is not there.
void open_input(Stream &s, const char *name, std::uint8_t *buffer, word size, const char *missing) {
    stream_init(s, open_input_file(name, missing), buffer, sword(size), SF_READ);
}

// The lines of one text file, read by both passes alike.
struct TextReader {
    Stream s;
    const char *name;
    char copy[TEXT_LINE_READ];   // a line that runs past the buffered bytes
    // The buffered bytes from the current line up to this index of the
    // stream's buffer hold no zero byte. A line with one is refused, and
    // text rarely holds one, so the buffered bytes are searched for it once
    // and not line by line.
    sword zero_free_end;
};

// Opens the text file name for reading through buffer (TEXT_BUFFER_SIZE
// bytes); a file that cannot be opened stops the run with message.
void open_text(TextReader &r, const char *name, std::uint8_t *buffer, const char *message) {
    open_input(r.s, name, buffer, TEXT_BUFFER_SIZE, message);
    r.name = name;
    r.zero_free_end = 0;
}

// The next line of the file, up to TEXT_LINE_READ - 1 bytes, where
// stream_take_line leaves it. Returns its length, its LF included, or -1
// at the end of the file. A last line without LF is a line like the others.
// A failed read stops the run, so a cut file never passes for a whole one.
sword next_text_line(TextReader &r, const char **line) {
    sword n = stream_take_line(r.s, r.copy, TEXT_LINE_READ, line);
    // Only a line that took the copying way can have come with a fill,
    // which leaves nothing known of the bytes now buffered.
    if (*line == r.copy) r.zero_free_end = 0;
    if (!stream_at_end(r.s)) return n;
    if (stream_read_failed(r.s)) report_fatal("read error: %s", {r.name});
    return n > 0 ? n : -1;
}

// The text of a line of n bytes: without its LF; a CR before it is text.
sword text_length(const char *line, sword n) { return line[n - 1] == '\n' ? sword(n - 1) : n; }

// True when the n bytes of line hold no zero byte.
bool zero_free(TextReader &r, const char *line, sword n) {
    if (line == r.copy) return sys_find(line, 0, word(n)) < 0;
    sword at = sword(reinterpret_cast<const std::uint8_t *>(line) - r.s.buffer);
    if (at + n <= r.zero_free_end) return true;
    sword zero = sys_find(line, 0, word(r.s.count - at));
    r.zero_free_end = zero < 0 ? r.s.count : sword(at + zero);
    return zero < 0 || zero >= n;
}

// A text line holds at most 64 characters, so 63 before a CR, and no zero
// byte; the last line of a file may lack its LF. The read stops at 79
// bytes, so a longer line is refused whole.
bool line_accepted(TextReader &r, const char *line, sword n) {
    return n >= 1 && text_length(line, n) <= sword(LINE_CHARS) && zero_free(r, line, n);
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

// Lays a header line at slot. The two links stand at the same place
// whatever the name, so for every block but the file's first they are laid
// alone, over the header line of the block before.
void lay_header_line(std::uint8_t *slot, bool first, word previous, word next, const char *display) {
    char *line = reinterpret_cast<char *>(slot);
    if (first) {
        sys_move(line, disk_header_line(previous, next, display).text, LINE_CHARS);
    } else {
        disk_set_header_links(line, previous, next);
    }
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
    std::uint8_t buffer[TEXT_BUFFER_SIZE];
    open_text(r, name, buffer, "no such file: %s");
    // count: the lines that the file's blocks hold so far, header lines
    // included, so count + 1 is the position of the line being read.
    word count = 0;
    const char *line;
    for (sword n; (n = next_text_line(r, &line)) >= 0;) {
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
    stream_close(r.s);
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

word write_file_blocks(Builder &b, const FileEntry &e) {
    const char *name = entry_file_name(b, e);
    const char *display = entry_display_name(b, e);
    TextReader r;
    std::uint8_t buffer[TEXT_BUFFER_SIZE];
    open_text(r, name, buffer, "%s: OOPS - file vanished?");
    word lines = 0;
    word index = 0;   // the current block within the file, from 1
    word previous = 0;
    word current = e.first_block;
    word next = word(e.first_block + 1);
    // Each block is laid here, over blanks, and goes out whole: one write
    // to image_out for 16 lines.
    std::uint8_t block[BLOCK_SIZE];
    // Begins the next block of the file with its header line.
    auto begin_block = [&] {
        ++index;
        if (index > e.block_count) report_changed(name);
        if (index == e.block_count) next = 0;
        // Line 0 still holds the header line of the block before, but for
        // the file's first block.
        word first_blank = index == 1 ? 0 : LINE_CHARS;
        sys_fill(block + first_blank, ' ', word(BLOCK_SIZE - first_blank));
        lay_header_line(block, index == 1, previous, next, display);
        previous = current;
        current = next;
        next = word(next + 1);
        ++lines;
    };
    const char *line;
    for (sword n; (n = next_text_line(r, &line)) >= 0;) {
        // The first pass's rules and count stand in the table of contents
        // and in the header lines; a file that breaks them has changed.
        if (!line_accepted(r, line, n)) report_changed(name);
        if (lines % LINES_PER_BLOCK == 0) begin_block();
        sys_move(block + (lines % LINES_PER_BLOCK) * LINE_CHARS, line, word(text_length(line, n)));
        ++lines;
        if (lines % LINES_PER_BLOCK == 0) put_bytes(b, block, BLOCK_SIZE);
    }
    if (lines == 0) begin_block();   // a file with no lines: one block of blanks
    if (index != e.block_count) report_changed(name);
    // The last block's remaining lines are blanks already.
    if (lines % LINES_PER_BLOCK != 0) put_bytes(b, block, BLOCK_SIZE);
    stream_close(r.s);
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
