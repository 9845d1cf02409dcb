// The map of the headers and the listing of every byte laid or stored, and
// writing them beside the image.
#include "compiler/compiler.h"
#include "compiler/listing.h"
#include "lib/fmt.h"
#include "lib/str.h"

namespace {

constexpr std::uint8_t LINE_FEED = 0x0A;
constexpr std::uint8_t CARRIAGE_RETURN = 0x0D;
constexpr std::size_t GROWING_MIN = 4096;

// ORDER: indexed by HeaderKind.
constexpr const char *KIND_WORDS[] = {"code", "colon", "var", "const", "alias", "defer"};

void append_text(Compiler &c, Growing &out, const char *text) {
    grow_append(c, out, text, str_length(text));
}

void append_hex(Compiler &c, Growing &out, word value, int digits) {
    char text[4];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = digit_chars[value & 0xF];
        value = word(value >> 4);
    }
    grow_append(c, out, text, std::size_t(digits));
}

ListingRow *last_row(Growing &rows) {
    if (rows.size == 0) return nullptr;
    return reinterpret_cast<ListingRow *>(rows.data + rows.size) - 1;
}

// The source text read so far, walked line by line in step with the rows,
// whose lines never go back.
struct SourceLines {
    const Growing &source;
    std::uint32_t line = 1;   // the line that starts at pos
    std::size_t pos = 0;
};

// Moves to the start of line, which is not before the one in hand, and
// appends that line's text without its line end.
void append_line_text(Compiler &c, Growing &out, SourceLines &lines, std::uint32_t line) {
    const std::uint8_t *bytes = lines.source.data;
    std::size_t size = lines.source.size;
    while (lines.line < line && lines.pos < size) {
        if (bytes[lines.pos++] == LINE_FEED) ++lines.line;
    }
    std::size_t end = lines.pos;
    while (end < size && bytes[end] != LINE_FEED) ++end;
    std::size_t text_end = end;
    if (text_end > lines.pos && bytes[text_end - 1] == CARRIAGE_RETURN) --text_end;
    grow_append(c, out, bytes + lines.pos, text_end - lines.pos);
}

// A map or listing on its way: its text goes to a temporary beside the
// file that its name leads to, which is then renamed over that file.
struct PendingFile {
    const char *name;      // as given; nullptr: not asked for
    const char *message;   // the error, with the name and the reason
    const TempTarget *target;
    Growing *text;
    int slot;              // the temporary's, -1 before it is made
};

// Stops the run with the file's message and the reason, after every
// temporary is removed (and the signals that a rename held let go).
[[noreturn]] void fail(Compiler &c, const PendingFile &file, const char *reason, bool held = false) {
    temp_discard_all();
    if (held) temp_release_signals();
    report_error(c, file.message, {file.name, reason});
}

// The map's and the listing's records, in the order they are written.
void pending_files(Compiler &c, PendingFile files[2]) {
    files[0] = {c.options.map_name, MAP_WRITE_MESSAGE, &c.map_target, &c.map_out, c.map_slot};
    files[1] = {c.options.listing_name, LISTING_WRITE_MESSAGE, &c.listing_target, &c.listing_out, c.listing_slot};
}

bool write_all(sword handle, const Growing &text) {
    std::size_t done = 0;
    while (done < text.size) {
        std::size_t n = text.size - done;
        if (n > 0x4000) n = 0x4000;
        sword written = sys_write(handle, text.data + done, word(n));
        if (written <= 0) return false;
        done += std::size_t(written);
    }
    return true;
}

}  // namespace

void grow_append(Compiler &c, Growing &g, const void *bytes, std::size_t n) {
    if (n > g.capacity - g.size) {
        std::size_t capacity = g.capacity < GROWING_MIN ? GROWING_MIN : g.capacity;
        while (capacity - g.size < n) capacity *= 2;
        void *data = sys_resize(g.data, capacity);
        if (data == nullptr) report_error(c, "out of memory");
        g.data = static_cast<std::uint8_t *>(data);
        g.capacity = capacity;
    }
    const auto *from = static_cast<const std::uint8_t *>(bytes);
    for (std::size_t i = 0; i < n; ++i) g.data[g.size + i] = from[i];
    g.size += n;
}

void list_source(Compiler &c, std::uint8_t byte) {
    if (c.source.size < c.source.capacity) {
        c.source.data[c.source.size++] = byte;
    } else {
        grow_append(c, c.source, &byte, 1);
    }
}

void list_bytes(Compiler &c, word address, const std::uint8_t *bytes, word n, bool store) {
    ListingRow *row = last_row(c.rows);
    for (word i = 0; i < n; ++i) {
        bool joins = row != nullptr && !store && !row->store && row->line == c.list_line &&
                     row->count < LISTING_ROW_BYTES && to_word(long(row->address) + row->count) == address;
        if (!joins && (!store || i == 0)) {
            ListingRow fresh{c.list_line, address, 0, store, {}};
            grow_append(c, c.rows, &fresh, sizeof fresh);
            row = last_row(c.rows);
        }
        row->bytes[row->count++] = bytes[i];
        address = to_word(long(address) + 1);
    }
}

void map_text(Compiler &c, Growing &out) {
    char line[MAP_LINE_SIZE];
    word size = word(c.here - IMAGE_BASE);
    format_text(line, sizeof line, MAP_SUMMARY_FORMAT,
                {c.header_count, size, word(IMAGE_SIZE - size)});
    append_text(c, out, line);
    for (word k = 0; k < c.header_count; ++k) {
        const HeaderRecord &r = c.headers[k];
        word end = k + 1 < c.header_count ? c.headers[k + 1].header : c.here;
        bool syntax = (c.image[header_length_byte(r.header) - IMAGE_BASE] & HEADER_SYNTAX_FLAG) != 0;
        format_text(line, sizeof line, MAP_LINE_FORMAT,
                    {r.header, header_code(r.header, r.length), KIND_WORDS[r.kind],
                     syntax ? MAP_FLAG_SYNTAX : MAP_FLAG_NONE, word(end - r.header)});
        append_text(c, out, line);
        grow_append(c, out, record_name(c, k), r.length);
        append_text(c, out, "\n");
    }
}

void listing_text(Compiler &c, Growing &out) {
    SourceLines lines{c.source};
    const auto *rows = reinterpret_cast<const ListingRow *>(c.rows.data);
    std::size_t count = c.rows.size / sizeof(ListingRow);
    char number[LINE_TEXT_SIZE];
    for (std::size_t i = 0; i < count; ++i) {
        const ListingRow &row = rows[i];
        append_text(c, out, line_text(number, row.line));
        append_text(c, out, " ");
        append_hex(c, out, row.address, 4);
        for (std::uint8_t k = 0; k < row.count; ++k) {
            append_text(c, out, " ");
            append_hex(c, out, row.bytes[k], 2);
        }
        if (i == 0 || rows[i - 1].line != row.line) {
            append_text(c, out, LISTING_TEXT_MARK);
            append_line_text(c, out, lines, row.line);
        }
        append_text(c, out, "\n");
    }
}

void write_map_and_listing(Compiler &c) {
    PendingFile files[2];
    pending_files(c, files);
    c.map_out.size = 0;
    c.listing_out.size = 0;
    if (files[0].name != nullptr) map_text(c, c.map_out);
    if (files[1].name != nullptr) listing_text(c, c.listing_out);
    int *slots[2] = {&c.map_slot, &c.listing_slot};
    for (int k = 0; k < 2; ++k) {
        PendingFile &file = files[k];
        if (file.name == nullptr) continue;
        sword handle = -1;
        *slots[k] = file.slot = temp_create(TEMP_CWD, file.target->path, &handle);
        if (file.slot < 0) fail(c, file, sys_reason());
        if (!write_all(handle, *file.text)) {
            int error = sys_error();
            sys_close(handle);
            fail(c, file, sys_error_text(error));
        }
        if (sys_close(handle) < 0) fail(c, file, sys_reason());
    }
}

void commit_map_and_listing(Compiler &c) {
    PendingFile files[2];
    pending_files(c, files);
    // Both renames under one hold: a signal that comes between them waits,
    // and the run that it ends has put both files in place.
    temp_hold_signals();
    for (const PendingFile &file : files) {
        if (file.name == nullptr) continue;
        int result = temp_commit(file.slot);
        if (result != TEMP_COMMITTED) fail(c, file, temp_commit_reason(result), true);
    }
    c.map_slot = c.listing_slot = -1;
    temp_release_signals();
}
