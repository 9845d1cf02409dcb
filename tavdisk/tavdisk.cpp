// The reader's driver: the command line, reading the image, the table of
// contents, the chains of links, the shown form of names, and the list,
// cat and block commands.
#include "tavdisk/tavdisk.h"

#include "lib/fmt_out.h"
#include "lib/str.h"
#include "version.h"

namespace {

constexpr word READ_CHUNK = 0x4000;   // one sys_read; below its 32767-byte limit
constexpr word EXIT_USAGE = 2;
constexpr word SHOWN_CHUNK = 128;     // text expanded at a time before it is escaped
constexpr word MESSAGE_BUFFER = 256;  // a message goes out in one write when it fits

// The usage: the synopsis, one line per command and option, the manual page.
const char *const USAGE[] = {
    "usage: tavdisk list IMAGE",
    "       tavdisk cat IMAGE NAME",
    "       tavdisk extract IMAGE DIR",
    "       tavdisk check IMAGE",
    "       tavdisk block IMAGE N",
    "       tavdisk unpack IMAGE DIR",
    "       tavdisk --help | --version",
    "  list       one line per file: first block, block count, name",
    "  cat        the text of file NAME on standard output",
    "  extract    every file into folder DIR",
    "  check      one line per problem of the image, then a summary",
    "  block      block N as its 16 lines of 64 characters",
    "  unpack     what tavfs needs to build the image again into folder DIR",
    "  --help     print this help and stop",
    "  --version  print the version and stop",
    "See tavdisk(1).",
};

// Reads the image file: at most a disk's bytes, and whether there are more.
// Anything but a regular file is refused before it is opened, so that a
// FIFO or a device is never waited on.
bool read_image(Tavdisk &t, const char *path) {
    if (sys_file_kind(path) == SYS_KIND_OTHER) {
        report(t, "not a regular file: %s", {path});
        return false;
    }
    sword handle = sys_open(path, SYS_OPEN_READ);
    if (handle < 0) {
        report(t, "cannot open: %s: %s", {path, sys_reason()});
        return false;
    }
    t.length = 0;
    t.longer = false;
    for (;;) {
        long room = DISK_BYTES - t.length;
        std::uint8_t probe;
        sword got = room > 0 ? sys_read(handle, t.image + t.length, word(room < READ_CHUNK ? room : READ_CHUNK))
                             : sys_read(handle, &probe, 1);
        if (got < 0) {
            const char *why = sys_reason();
            sys_close(handle);
            report(t, "read error: %s: %s", {path, why});
            return false;
        }
        if (got == 0) break;
        if (room == 0) {
            t.longer = true;
            break;
        }
        t.length += got;
    }
    sys_close(handle);
    return true;
}

// Opens the image for a command that reads files: it must hold the table
// of contents.
bool open_disk(Tavdisk &t, const char *path) {
    if (!read_image(t, path)) return false;
    if (image_blocks(t) <= TOC_BLOCK) {
        report(t, "%s: too short for a disk image", {path});
        return false;
    }
    read_toc(t);
    return true;
}

// A file's text lines on their way out, each less its trailing blanks:
// lines of blanks are held back until a line with text follows, so nothing
// comes after the file's last such line.
struct TextOut {
    Stream &s;
    long held_blank;
};

void put_text_line(TextOut &o, const char *line) {
    word length = LINE_CHARS;
    while (length > 0 && line[length - 1] == ' ') --length;
    if (length == 0) {
        ++o.held_blank;
        return;
    }
    for (; o.held_blank > 0; --o.held_blank) stream_put(o.s, '\n');
    stream_write(o.s, line, sword(length));
    stream_put(o.s, '\n');
}

void list_files(Tavdisk &t) {
    static Chain c;
    for (word i = 0; i < t.entry_count; ++i) {
        chain_start(c, t.entries[i]);
        while (chain_step(t, c)) {}
        put_line(t, "%d %d %s", {int(t.entries[i].first_block), int(c.count), t.entries[i].name.text});
    }
}

void cat_file(Tavdisk &t, const char *name) {
    const TocEntry *found = nullptr;   // the last entry of that name, as the newest constant wins
    for (word i = 0; i < t.entry_count; ++i) {
        if (str_compare(t.entries[i].name.text, name) == 0) found = &t.entries[i];
    }
    if (found == nullptr) {
        report(t, "no such file: %s", {name});
        return;
    }
    put_file_text(t, *found, t.out);
}

// The block number of the block command, written in decimal digits: its
// value, or 0xFFFF for any number past the disk, and the number's text with
// its leading zeros dropped. False when the word is no such number.
bool read_block_number(const char *word_text, word &block, const char *&shown) {
    if (word_text[0] == '\0') return false;
    long value = 0;
    for (const char *p = word_text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        if (value < DISK_BLOCKS) value = value * 10 + (*p - '0');
    }
    block = value < DISK_BLOCKS ? word(value) : word(0xFFFF);
    shown = word_text;
    while (shown[0] == '0' && shown[1] != '\0') ++shown;
    return true;
}

// Block n as its 16 lines of 64 characters, each then LF: trailing blanks
// stay, control bytes are escaped. Only a block that the image holds whole.
void print_block(Tavdisk &t, const char *path, word block, const char *shown) {
    if (block >= DISK_BLOCKS || block >= image_blocks(t)) {
        report(t, "no block %s in %s", {shown, path});
        return;
    }
    for (word n = 0; n < LINES_PER_BLOCK; ++n) {
        put_shown_bytes(t.out, block_line(t, block, n), LINE_CHARS);
        stream_put(t.out, '\n');
    }
}

// ---- the command line ----------------------------------------------------

// The usage on the handle, each line ended by line_end. False when a write
// failed.
bool print_usage(sword handle, const char *line_end) {
    for (const char *line : USAGE) {
        if (print_formatted(handle, "%s%s", {line, line_end}) < 0) return false;
    }
    return true;
}

// "tavdisk: ", what is wrong and CR LF, then the usage, on the error output.
void usage_error(Tavdisk &t, const char *what, const FormatArgs &args = {}) {
    char newline[3];
    report(t, what, args);
    print_usage(2, sys_newline(newline));
    t.status = EXIT_USAGE;
}

void run_list(Tavdisk &t, const char *image, const char *) {
    if (open_disk(t, image)) list_files(t);
}

void run_cat(Tavdisk &t, const char *image, const char *name) {
    if (open_disk(t, image)) cat_file(t, name);
}

void run_extract(Tavdisk &t, const char *image, const char *folder) {
    if (open_disk(t, image)) extract_files(t, folder);
}

void run_unpack(Tavdisk &t, const char *image, const char *folder) {
    if (open_disk(t, image)) unpack_disk(t, folder);
}

void run_check(Tavdisk &t, const char *image, const char *) {
    if (read_image(t, image)) check_image(t);
}

// The number is read before the image, so that a usage error comes first.
void run_block(Tavdisk &t, const char *image, const char *number) {
    word block = 0;
    const char *shown = nullptr;
    if (!read_block_number(number, block, shown)) {
        usage_error(t, "not a decimal block number: %s", {number});
    } else if (read_image(t, image)) {
        print_block(t, image, block, shown);
    }
}

// The commands, the words each takes after its name (the image, then one
// more or none) and what it runs.
struct Command {
    const char *name;
    int words;
    const char *takes;   // the usage error for another count of words
    void (*run)(Tavdisk &t, const char *image, const char *argument);
};

const Command COMMANDS[] = {
    {"list", 1, "list takes one image", run_list},
    {"cat", 2, "cat takes an image and a name", run_cat},
    {"extract", 2, "extract takes an image and a folder", run_extract},
    {"check", 1, "check takes one image", run_check},
    {"block", 2, "block takes an image and a block number", run_block},
    {"unpack", 2, "unpack takes an image and a folder", run_unpack},
};

// --help and --version answer only as the only word; -h is --help.
bool run_option(Tavdisk &t, const char *option) {
    bool help = str_compare(option, "--help") == 0 || str_compare(option, "-h") == 0;
    if (!help && str_compare(option, "--version") != 0) return false;
    if (t.argc != 2) {
        usage_error(t, "%s stands alone", {option});
    } else if (help) {
        // For a terminal: LF alone.
        if (!print_usage(1, "\n")) report(t, "write error on standard output: %s", {sys_reason()});
    } else {
        put_line(t, "tavdisk %s", {TAV_VERSION});
    }
    return true;
}

void run_command(Tavdisk &t) {
    if (t.argc < 2) {
        usage_error(t, "no command");
        return;
    }
    const char *name = t.argv[1];
    if (run_option(t, name)) return;
    const Command *command = nullptr;
    for (const Command &c : COMMANDS) {
        if (str_compare(name, c.name) == 0) command = &c;
    }
    if (command == nullptr) {
        usage_error(t, name[0] == '-' ? "unknown option %s" : "unknown command %s", {name});
        return;
    }
    if (t.argc - 2 != command->words) {
        usage_error(t, command->takes);
        return;
    }
    command->run(t, t.argv[2], command->words == 2 ? t.argv[3] : nullptr);
}

Tavdisk g_tavdisk;

void main_body() {
    Tavdisk &t = g_tavdisk;
    t.status = 0;
    t.length = 0;
    t.longer = false;
    t.entry_count = 0;
    t.bad_line_count = 0;
    stream_init(t.out, 1, t.out_buffer, sword(BLOCK_SIZE), SF_WRITE);
    run_command(t);
    // A failed write stays failed: after an earlier message it still says
    // that the output was lost. Nothing that can fail comes between the
    // write and this, so the host's reason is still the write's.
    if (stream_flush(t.out) < 0) report(t, "write error on standard output: %s", {sys_reason()});
    if (t.status != 0) sys_exit(t.status);
}

}  // namespace

void read_toc(Tavdisk &t) {
    t.entry_count = 0;
    t.bad_line_count = 0;
    t.toc_blocks[0] = TOC_BLOCK;
    t.toc_block_count = 1;
    Chain &c = t.toc_chain;
    c.name = DISK_TOC_NAME;
    c.previous = TOC_BLOCK;
    c.count = 0;
    c.end = CHAIN_DONE;
    sys_fill(c.seen, 0, BLOCK_SIZE);
    long previous = 0, next = 0;
    bool other_name = false;
    if (disk_read_header(block_line(t, TOC_BLOCK, 0), DISK_TOC_NAME, previous, next, c.found_name, other_name) &&
        previous == 0 && next != 0) {
        c.block = next;
        c.end = CHAIN_GOING;
        while (chain_step(t, c) && t.toc_block_count < TOC_BLOCKS_MAX) t.toc_blocks[t.toc_block_count++] = c.previous;
    }
    bool ended = false;
    for (word k = 0; k < t.toc_block_count && !ended; ++k) {
        for (word n = 1; n < LINES_PER_BLOCK; ++n) {
            word line_number = word(k * TOC_BLOCK_ENTRIES + n);
            const char *line = block_line(t, t.toc_blocks[k], n);
            if (disk_line_blank(line)) {
                ended = true;
                break;
            }
            TocEntry &e = t.entries[t.entry_count];
            if (disk_read_toc_line(line, e.first_block, e.name)) {
                e.line = line_number;
                ++t.entry_count;
            } else {
                t.bad_lines[t.bad_line_count++] = line_number;
            }
        }
    }
}

word toc_line_block(const Tavdisk &t, word n) { return t.toc_blocks[(n - 1) / TOC_BLOCK_ENTRIES]; }

const char *toc_line(const Tavdisk &t, word n) {
    return block_line(t, toc_line_block(t, n), word((n - 1) % TOC_BLOCK_ENTRIES + 1));
}

const char *block_line(const Tavdisk &t, word block, word n) {
    return reinterpret_cast<const char *>(t.image) + long(block) * BLOCK_SIZE + long(n) * LINE_CHARS;
}

word image_blocks(const Tavdisk &t) { return word(t.length / BLOCK_SIZE); }

void put_shown_bytes(Stream &s, const char *bytes, long count) {
    for (long i = 0; i < count; ++i) {
        auto byte = std::uint8_t(bytes[i]);
        if (byte >= 0x20 && byte != 0x7F) {
            stream_put(s, byte);
            continue;
        }
        const char escape[] = {'\\', 'x', digit_chars[byte >> 4], digit_chars[byte & 0xF]};
        stream_write(s, escape, sword(sizeof escape));
    }
}

namespace {

// The format engine's output with the stream that its text goes to; the
// engine hands each full chunk to the spill step, which escapes it.
struct ShownOut {
    FormatOut out;   // first, so that the spill step finds the rest
    Stream *s;
};

void spill_shown(FormatOut &out) {
    put_shown_bytes(*reinterpret_cast<ShownOut &>(out).s, out.buffer, long(out.held));
    out.held = 0;
}

}  // namespace

void put_shown(Stream &s, const char *format, const FormatArgs &args) {
    char chunk[SHOWN_CHUNK];
    ShownOut shown{format_out(chunk, sizeof chunk), &s};
    shown.out.spill = spill_shown;
    format_expand(shown.out, format, args);
    spill_shown(shown.out);
}

void put_line(Tavdisk &t, const char *format, const FormatArgs &args) {
    put_shown(t.out, format, args);
    stream_put(t.out, '\n');
}

void report(Tavdisk &t, const char *message, const FormatArgs &args) {
    char newline[3];
    stream_flush(t.out);
    Stream err;
    std::uint8_t buffer[MESSAGE_BUFFER];
    stream_init(err, 2, buffer, sword(sizeof buffer), SF_WRITE);
    const char prefix[] = "tavdisk: ";
    stream_write(err, prefix, sword(sizeof prefix - 1));
    put_shown(err, message, args);
    stream_write(err, sys_newline(newline), 2);
    stream_flush(err);
    t.status = 1;
}

bool put_file_text(Tavdisk &t, const TocEntry &e, Stream &s) {
    static Chain c;
    chain_start(c, e);
    TextOut o{s, 0};
    while (chain_step(t, c)) {
        for (word n = 1; n < LINES_PER_BLOCK; ++n) put_text_line(o, block_line(t, c.previous, n));
    }
    if (c.end == CHAIN_DONE) return true;
    report(t, "%s: broken chain at block %s", {e.name.text, block_text(c.block).text});
    return false;
}

void chain_start(Chain &c, const TocEntry &e) {
    c.name = e.name.text;
    c.block = e.first_block;
    c.previous = 0;
    c.count = 0;
    c.end = CHAIN_GOING;
    sys_fill(c.seen, 0, BLOCK_SIZE);
}

BlockText block_text(long block) {
    BlockText shown;
    char digits[sizeof shown.text];
    int n = 0;
    do {
        digits[n++] = char('0' + block % 10);
        block /= 10;
    } while (block > 0 && n < int(sizeof digits) - 1);
    for (int i = 0; i < n; ++i) shown.text[i] = digits[n - 1 - i];
    shown.text[n] = '\0';
    return shown;
}

bool chain_step(const Tavdisk &t, Chain &c) {
    if (c.end != CHAIN_GOING) return false;
    if (c.block < FIRST_TEXT_BLOCK || c.block >= DISK_BLOCKS) {
        c.end = CHAIN_OUTSIDE;
        return false;
    }
    word block = word(c.block);
    long previous = 0;
    long next = 0;
    bool other_name = false;
    if (block >= image_blocks(t)) {
        c.end = CHAIN_PAST_IMAGE;
    } else if (disk_block_marked(c.seen, block)) {
        c.end = CHAIN_LOOP;
    } else if (!disk_read_header(block_line(t, block, 0), c.name, previous, next, c.found_name, other_name)) {
        c.end = other_name ? CHAIN_OTHER_NAME : CHAIN_BAD_HEADER;
    } else if (previous != c.previous) {
        c.found_previous = previous;
        c.end = CHAIN_BAD_PREVIOUS;
    }
    if (c.end != CHAIN_GOING) return false;
    disk_mark_block(c.seen, block);
    ++c.count;
    c.previous = block;
    c.block = next;
    if (next == 0) c.end = CHAIN_DONE;
    return true;
}

int tavdisk_run(int argc, char **argv, char **envp) {
    g_tavdisk.argc = argc;
    g_tavdisk.argv = argv;
    static constexpr LibInitSteps init = lib_init_steps(TAVDISK_LIB_MODULES);
    return sys_start(argc, argv, envp, init.steps, init.count, main_body);
}
