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

// Reads the next line of a text file into line (TEXT_LINE_READ bytes) and
// returns its text length, the LF cut off, or -1 at the end of the file. A
// last line without LF is a line like the others. A line that breaks the
// rules gives TEXT_REFUSED. A failed read stops the run, so a cut file
// never passes for a whole one.
constexpr sword TEXT_REFUSED = LINE_CHARS + 1;

sword next_text_line(Stream &s, char *line, const char *name) {
    sword n = stream_read_line(s, line, TEXT_LINE_READ);
    if (stream_at_end(s)) {
        if (stream_read_failed(s)) report_fatal("read error: %s", {name});
        if (n == 0) return -1;
    }
    // A line with a zero byte is measured up to that byte, and so is
    // refused as a line without its end would be.
    if (str_length(line) != n) return TEXT_REFUSED;
    if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';   // a CR before it is text
    // At most 64 characters, so 63 before a CR LF; the read stops at 79
    // bytes, so a longer line is refused whole.
    return n <= sword(LINE_CHARS) ? n : TEXT_REFUSED;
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

// Formats one line through a buffer of 64 characters and a zero byte, so
// that a long name cuts the line after 64 characters.
void put_cut_line(Builder &b, const char *format, const FormatArgs &args) {
    char line[LINE_CHARS + 1];
    format_text(line, sizeof line, format, args);
    put_line64(b, line);
}

}  // namespace

const char *entry_display_name(const Builder &b, const FileEntry &e) {
    return reinterpret_cast<const char *>(b.arena) + e.display_name;
}

const char *entry_file_name(const Builder &b, const FileEntry &e) {
    return reinterpret_cast<const char *>(b.arena) + e.file_name;
}

word put_line64(Builder &b, const char *text) {
    word length = word(str_length(text));
    put_bytes(b, text, length);
    if (length < LINE_CHARS) put_fill(b, ' ', LINE_CHARS - length);
    return 0;
}

void put_toc_line(Builder &b, const FileEntry &e) {
    put_cut_line(b, "%5d const %30s%22s", {int(e.first_block), entry_display_name(b, e), ""});
}

word add_file(Builder &b, const char *name) {
    if (b.file_count == MAX_FILES) report_fatal("too many files (%s)", {name});
    Stream s;
    std::uint8_t buffer[TEXT_BUFFER_SIZE];
    open_input(s, name, buffer, TEXT_BUFFER_SIZE, "no such file: %s");
    // count: the lines that the file's blocks hold so far, header lines
    // included, so count + 1 is the position of the line being read.
    word count = 0;
    char line[TEXT_LINE_READ];
    for (sword length; (length = next_text_line(s, line, name)) >= 0;) {
        if (count % LINES_PER_BLOCK == 0) {
            ++count;   // a new block, whose header line takes this position
            // Refused here, the text never needs a block beyond the disk,
            // which also keeps every count inside 16 bits.
            if (b.next_block + (count + LINES_PER_BLOCK - 1) / LINES_PER_BLOCK > DISK_BLOCKS) {
                report_fatal("disk full: %s", {name});
            }
        }
        if (length == TEXT_REFUSED) report_fatal("%s: line too long: %d", {name, int(count + 1)});
        ++count;
    }
    stream_close(s);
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
    Stream s;
    std::uint8_t buffer[TEXT_BUFFER_SIZE];
    open_input(s, name, buffer, TEXT_BUFFER_SIZE, "%s: OOPS - file vanished?");
    word lines = 0;
    word index = 0;   // the current block within the file, from 1
    word previous = 0;
    word current = e.first_block;
    word next = word(e.first_block + 1);
    // Begins the next block of the file with its header line.
    auto begin_block = [&] {
        ++index;
        if (index > e.block_count) report_changed(name);
        if (index == e.block_count) next = 0;
        put_cut_line(b, "(l %5:0d %5:0d %s )", {int(previous), int(next), display});
        previous = current;
        current = next;
        next = word(next + 1);
        ++lines;
    };
    char line[TEXT_LINE_READ];
    for (sword length; (length = next_text_line(s, line, name)) >= 0;) {
        // The first pass's rules and count stand in the table of contents
        // and in the header lines; a file that breaks them has changed.
        if (length == TEXT_REFUSED) report_changed(name);
        if (lines % LINES_PER_BLOCK == 0) begin_block();
        put_line64(b, line);
        ++lines;
    }
    if (lines == 0) begin_block();   // a file with no lines: one block of blanks
    if (index != e.block_count) report_changed(name);
    for (; lines % LINES_PER_BLOCK != 0; ++lines) put_fill(b, ' ', LINE_CHARS);
    stream_close(s);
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
