// The disk format. The readers take the numbers and the name from their
// columns and then accept a line only when writing those values gives it
// back, so the format strings above stay the one statement of each line.
#include "disk/disk.h"

#include "lib/fmt.h"
#include "lib/str.h"

const char DISK_INIT_TITLE[] = "( initialization block )";
const char DISK_TOC_TITLE[] = "(l 00000 00000 table of contents )";
const char DISK_TOC_NAME[] = "table of contents";
const char DISK_HEADER_FORMAT[] = "(l %5:0d %5:0d %s )";
const char DISK_TOC_FORMAT[] = "%5d const %30s%22s";

namespace {

// Where the fields of the two formats stand; the readers check every line
// against its format, so a column that drifted from it accepts nothing.
constexpr word LINK_DIGITS = 5;
constexpr word HEADER_PREVIOUS_COLUMN = 3;   // after "(l "
constexpr word HEADER_NEXT_COLUMN = HEADER_PREVIOUS_COLUMN + LINK_DIGITS + 1;
constexpr word HEADER_NAME_COLUMN = HEADER_NEXT_COLUMN + LINK_DIGITS + 1;
constexpr word TOC_NAME_COLUMN = LINK_DIGITS + 7;   // after "%5d const "
constexpr word HEADER_END_CHARS = 2;                   // " )" after the name
static_assert(LINE_CHARS - TOC_NAME_COLUMN == DISK_TOC_NAME_MAX);
static_assert(LINE_CHARS - HEADER_NAME_COLUMN - HEADER_END_CHARS == DISK_NAME_MAX);

bool same_line(const char *line, const DiskLine &written) {
    return sys_compare(line, written.text, LINE_CHARS) == 0;
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Reads count decimal digits, any value they give; false for anything else.
bool read_number(const char *field, word count, long &value) {
    value = 0;
    for (word i = 0; i < count; ++i) {
        if (!is_digit(field[i])) return false;
        value = value * 10 + (field[i] - '0');
    }
    return true;
}

// Reads count decimal digits; false for anything else, and for a number
// that "%5d" never writes.
bool read_digits(const char *field, word count, word &value) {
    long v = 0;
    if (!read_number(field, count, v) || v > 0x7FFF) return false;   // written as a signed number
    value = word(v);
    return true;
}

// Reads LINK_DIGITS decimal digits, 00000 to 99999; false for anything else.
bool read_link(const char *field, long &value) { return read_number(field, LINK_DIGITS, value); }

// The header line of name with the two link fields of line in place of
// its own: a line of the header's shape has five digits in each, which is
// what "%5:0d" writes for a link of the disk, and a link past the 16-bit
// numbers still reads as the number it shows.
DiskLine header_with_links_of(const char *line, const char *name) {
    DiskLine written = disk_header_line(0, 0, name);
    sys_move(written.text + HEADER_PREVIOUS_COLUMN, line + HEADER_PREVIOUS_COLUMN, LINK_DIGITS);
    sys_move(written.text + HEADER_NEXT_COLUMN, line + HEADER_NEXT_COLUMN, LINK_DIGITS);
    return written;
}

// Reads the first block of a table-of-contents line: a number right-aligned
// in LINK_DIGITS columns, blanks before it; false for anything else.
bool read_toc_block(const char *line, word &first_block) {
    word column = 0;
    while (column < LINK_DIGITS && line[column] == ' ') ++column;
    if (column == LINK_DIGITS) return false;
    return read_digits(line + column, word(LINK_DIGITS - column), first_block);
}

// Writes value as LINK_DIGITS decimal digits with leading zeros.
void write_link(char *field, word value) {
    for (word k = LINK_DIGITS; k-- > 0; value = word(value / 10)) field[k] = char('0' + value % 10);
}

// The characters of line from column to 64, less trailing blanks, into
// name. False when they hold a zero byte.
bool read_rest(const char *line, word column, DiskName &name) {
    word end = LINE_CHARS;
    while (end > column && line[end - 1] == ' ') --end;
    if (sys_find(line + column, 0, word(end - column)) >= 0) return false;
    sys_move(name.text, line + column, word(end - column));
    name.text[end - column] = '\0';
    return true;
}

}  // namespace

DiskLine disk_line(const char *text) {
    DiskLine line;
    word length = word(str_length(text));
    if (length > LINE_CHARS) length = LINE_CHARS;
    sys_move(line.text, text, length);
    sys_fill(line.text + length, ' ', word(LINE_CHARS - length));
    line.text[LINE_CHARS] = '\0';
    return line;
}

DiskLine disk_header_line(word previous, word next, const char *name) {
    char text[LINE_CHARS + 1];
    format_text(text, sizeof text, DISK_HEADER_FORMAT, {int(previous), int(next), name});
    return disk_line(text);
}

void disk_set_header_links(char *line, word previous, word next) {
    // Digit by digit, as "%5:0d" gives them: every block of every file takes
    // this, so the format is not run for each.
    write_link(line + HEADER_PREVIOUS_COLUMN, previous);
    write_link(line + HEADER_NEXT_COLUMN, next);
}

DiskLine disk_toc_line(word first_block, const char *name) {
    char text[LINE_CHARS + 1];
    format_text(text, sizeof text, DISK_TOC_FORMAT, {int(first_block), name, ""});
    return disk_line(text);
}

bool disk_read_header(const char *line, const char *name, long &previous, long &next,
                      DiskName &found, bool &other_name) {
    other_name = false;
    if (!read_link(line + HEADER_PREVIOUS_COLUMN, previous) ||
        !read_link(line + HEADER_NEXT_COLUMN, next)) {
        return false;
    }
    if (same_line(line, header_with_links_of(line, name))) {
        str_copy(found.text, name);
        return true;
    }
    if (!read_rest(line, HEADER_NAME_COLUMN, found)) return false;
    // The closing " )" ends the name unless the line cut it off.
    word length = word(str_length(found.text));
    if (length >= 2 && found.text[length - 1] == ')' && found.text[length - 2] == ' ') {
        found.text[length - 2] = '\0';
    }
    other_name = same_line(line, header_with_links_of(line, found.text));
    return false;
}

bool disk_toc_line_block(const char *line, word &first_block) { return read_toc_block(line, first_block); }

bool disk_read_toc_line(const char *line, word &first_block, DiskName &name) {
    if (!read_toc_block(line, first_block) || !read_rest(line, TOC_NAME_COLUMN, name) ||
        name.text[0] == '\0') {
        return false;
    }
    return same_line(line, disk_toc_line(first_block, name.text));
}

bool disk_toc_line_unnamed(const char *line) {
    word first_block;
    return read_toc_block(line, first_block) && same_line(line, disk_toc_line(first_block, ""));
}

bool disk_name_holds_control(const char *name) {
    for (const char *p = name; *p != '\0'; ++p) {
        auto byte = std::uint8_t(*p);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

bool disk_line_blank(const char *line) {
    for (word i = 0; i < LINE_CHARS; ++i) {
        if (line[i] != ' ') return false;
    }
    return true;
}

bool disk_block_marked(const std::uint8_t *bitmap, word block) {
    return (bitmap[block / 8] >> (block % 8)) & 1;
}

void disk_mark_block(std::uint8_t *bitmap, word block) {
    bitmap[block / 8] = std::uint8_t(bitmap[block / 8] | (1u << (block % 8)));
}
