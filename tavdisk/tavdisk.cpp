// The reader's driver: the command line, reading the image, the table of
// contents, the chains of links, and the list, cat and extract commands.
#include "tavdisk/tavdisk.h"

#include "lib/str.h"
#include "runtime/dir.h"
#include "version.h"

namespace {

constexpr word READ_CHUNK = 0x4000;      // one sys_read; below its 32767-byte limit
constexpr word OUTPUT_LINE_SIZE = 192;   // a list line, or a check line: "block N: " and a problem
constexpr word PATH_SIZE = LINE_CHARS + 1;
constexpr word EXIT_USAGE = 2;

// The usage: the synopsis, one line per command and option, the manual page.
const char *const USAGE[] = {
    "usage: tavdisk list IMAGE",
    "       tavdisk cat IMAGE NAME",
    "       tavdisk extract IMAGE DIR",
    "       tavdisk check IMAGE",
    "       tavdisk --help | --version",
    "  list       one line per file: first block, block count, name",
    "  cat        the text of file NAME on standard output",
    "  extract    every file into folder DIR",
    "  check      one line per problem of the image, then a summary",
    "  --help     print this help and stop",
    "  --version  print the version and stop",
    "See tavdisk(1).",
};

// Reads the image file: at most a disk's bytes, and whether there are more.
bool read_image(Tavdisk &t, const char *path) {
    sword handle = sys_open(path, SYS_OPEN_READ);
    if (handle < 0) {
        report(t, "cannot open: %s", {path});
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
            sys_close(handle);
            report(t, "read error: %s", {path});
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

// Writes a file's text lines: each less its trailing blanks and then LF.
// Lines of blanks are held back until a line with text follows, so nothing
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

// Writes the text of the entry's sound blocks to s; reports a chain that
// breaks off. True when the whole chain was sound.
bool put_file_text(Tavdisk &t, const TocEntry &e, Stream &s) {
    static Chain c;
    chain_start(c, e);
    TextOut o{s, 0};
    while (chain_step(t, c)) {
        for (word n = 1; n < LINES_PER_BLOCK; ++n) put_text_line(o, block_line(t, c.previous, n));
    }
    if (c.end == CHAIN_DONE) return true;
    report(t, "%s: broken chain at block %d", {e.name.text, int(c.block)});
    return false;
}

void list_files(Tavdisk &t) {
    static Chain c;
    for (word i = 0; i < t.entry_count; ++i) {
        chain_start(c, t.entries[i]);
        while (chain_step(t, c)) {}
        put_formatted(t, "%d %d %s\n", {int(t.entries[i].first_block), int(c.count), t.entries[i].name.text});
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

// ---- extract -----------------------------------------------------------

// Why a name is no file name inside the folder, or null when it is one.
// An entry's name is never empty: that table line is no entry, and
// extract_files refuses it by its line.
const char *refusal(const char *name) {
    if (name[0] == '/') return "absolute";
    const char *component = name;
    for (const char *p = name;; ++p) {
        if (*p == '/' || *p == '\0') {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return "a \"..\" component";
            if (*p == '\0') {
                bool dot = p - component == 1 && component[0] == '.';
                return p == component || dot ? "no file name" : nullptr;
            }
            component = p + 1;
        }
    }
}

// Creates the file of a checked name under the folder handle, making its
// folders, and returns its handle or -1 (reported).
sword create_file(Tavdisk &t, sword root, const char *name) {
    char path[PATH_SIZE];
    str_copy(path, name);
    sword folder = root;
    char *component = path;
    for (char *p = path; *p != '\0'; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        // Empty and "." components name the folder they stand in.
        if (component[0] != '\0' && str_compare(component, ".") != 0) {
            sword inner = dir_open_at(folder, component);
            if (folder != root) sys_close(folder);
            if (inner < 0) {
                report(t, "cannot make folder %s for %s", {component, name});
                return SYS_FAIL;
            }
            folder = inner;
        }
        component = p + 1;
    }
    sword handle = dir_create_at(folder, component);
    if (folder != root) sys_close(folder);
    if (handle < 0) report(t, "cannot create: %s", {name});
    return handle;
}

void extract_file(Tavdisk &t, sword root, const TocEntry &e) {
    if (const char *why = refusal(e.name.text)) {
        report(t, "refused file name (%s): %s", {why, e.name.text});
        return;
    }
    sword handle = create_file(t, root, e.name.text);
    if (handle < 0) return;
    Stream s;
    std::uint8_t buffer[BLOCK_SIZE];
    stream_init(s, handle, buffer, sword(BLOCK_SIZE), SF_WRITE);
    put_file_text(t, e, s);
    if (stream_flush(s) < 0) report(t, "write error: %s", {e.name.text});
    sys_close(handle);
}

void extract_files(Tavdisk &t, const char *folder) {
    sword root = dir_open(folder);
    if (root < 0) {
        report(t, "cannot make folder: %s", {folder});
        return;
    }
    for (word i = 0; i < t.entry_count; ++i) extract_file(t, root, t.entries[i]);
    // A name with a zero byte and an empty name do not parse as entries;
    // they are still named.
    for (word i = 0; i < t.bad_line_count; ++i) {
        const char *line = block_line(t, TOC_BLOCK, t.bad_lines[i]);
        if (sys_find(line, 0, LINE_CHARS) >= 0) {
            report(t, "refused file name (a zero byte) on table line %d", {int(t.bad_lines[i])});
        } else if (disk_toc_line_unnamed(line)) {
            report(t, "refused file name (empty) on table line %d", {int(t.bad_lines[i])});
        }
    }
    sys_close(root);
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

void usage_error(Tavdisk &t) {
    char newline[3];
    print_usage(2, sys_newline(newline));
    t.status = EXIT_USAGE;
}

void run_command(Tavdisk &t) {
    const char *command = t.argc > 1 ? t.argv[1] : "";
    if (t.argc == 2 && str_compare(command, "--help") == 0) {
        // For a terminal: LF alone.
        if (!print_usage(1, "\n")) report(t, "write error on standard output");
        return;
    }
    if (t.argc == 2 && str_compare(command, "--version") == 0) {
        put_formatted(t, "tavdisk %s\n", {TAV_VERSION});
        return;
    }
    bool one = t.argc == 3, two = t.argc == 4;
    if (one && str_compare(command, "list") == 0) {
        if (open_disk(t, t.argv[2])) list_files(t);
    } else if (two && str_compare(command, "cat") == 0) {
        if (open_disk(t, t.argv[2])) cat_file(t, t.argv[3]);
    } else if (two && str_compare(command, "extract") == 0) {
        if (open_disk(t, t.argv[2])) extract_files(t, t.argv[3]);
    } else if (one && str_compare(command, "check") == 0) {
        if (read_image(t, t.argv[2])) check_image(t);
    } else {
        usage_error(t);
    }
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
    // that the output was lost.
    if (stream_flush(t.out) < 0) report(t, "write error on standard output");
    if (t.status != 0) sys_exit(t.status);
}

}  // namespace

void read_toc(Tavdisk &t) {
    t.entry_count = 0;
    t.bad_line_count = 0;
    for (word n = 1; n < LINES_PER_BLOCK; ++n) {
        const char *line = block_line(t, TOC_BLOCK, n);
        if (disk_line_blank(line)) break;
        TocEntry &e = t.entries[t.entry_count];
        if (disk_read_toc_line(line, e.first_block, e.name)) {
            e.line = n;
            ++t.entry_count;
        } else {
            t.bad_lines[t.bad_line_count++] = n;
        }
    }
}

const char *block_line(const Tavdisk &t, word block, word n) {
    return reinterpret_cast<const char *>(t.image) + long(block) * BLOCK_SIZE + long(n) * LINE_CHARS;
}

word image_blocks(const Tavdisk &t) { return word(t.length / BLOCK_SIZE); }

void put_formatted(Tavdisk &t, const char *format, const FormatArgs &args) {
    char line[OUTPUT_LINE_SIZE];
    format_text(line, sizeof line, format, args);
    stream_write(t.out, line, str_length(line));
}

void report(Tavdisk &t, const char *message, const FormatArgs &args) {
    char newline[3];
    stream_flush(t.out);
    print_formatted(2, "tavdisk: ");
    print_formatted(2, message, args);
    print_formatted(2, "%s", {sys_newline(newline)});
    t.status = 1;
}

void chain_start(Chain &c, const TocEntry &e) {
    c.name = e.name.text;
    c.block = e.first_block;
    c.previous = 0;
    c.count = 0;
    c.end = CHAIN_GOING;
    sys_fill(c.seen, 0, BLOCK_SIZE);
}

bool chain_step(const Tavdisk &t, Chain &c) {
    if (c.end != CHAIN_GOING) return false;
    word block = c.block;
    word previous = 0;
    word next = 0;
    bool other_name = false;
    if (block < FIRST_TEXT_BLOCK || block >= DISK_BLOCKS) {
        c.end = CHAIN_OUTSIDE;
    } else if (block >= image_blocks(t)) {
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
