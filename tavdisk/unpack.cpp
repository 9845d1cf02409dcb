// The unpack command: what tavfs needs to build the same floppy again, in
// one folder. The text files as extract writes them; tb1440 and tavimage
// from the first system area (the image less its trailing zero bytes,
// which tavfs lays again); the initialisation block's text lines as the
// initialisation file; and tavfs.args, tavfs's command line. Everything
// that would keep tavfs from giving the same floppy back is refused before
// a file is written.
#include "lib/str.h"
#include "runtime/dir.h"
#include "tavdisk/tavdisk.h"

namespace {

const char BOOT_FILE[] = "tb1440";
const char IMAGE_FILE[] = "tavimage";
const char ARGS_FILE[] = "tavfs.args";
const char *const OWN_FILES[] = {BOOT_FILE, IMAGE_FILE, ARGS_FILE};

// The initialisation file's name: init.txt, or initN.txt where a text file
// has that name.
constexpr word INIT_NAME_SIZE = 16;
constexpr word INIT_NAME_TRIES = 100;

// A run of the image's bytes, for write_replacing.
struct Bytes {
    const std::uint8_t *bytes;
    long count;
};

bool put_bytes(Tavdisk &, Stream &s, const void *what) {
    const auto &b = *static_cast<const Bytes *>(what);
    return stream_write(s, b.bytes, sword(b.count)) >= 0 || b.count == 0;
}

// Lines 1 to 15 of the initialisation block, each less its trailing
// blanks, then LF; the empty lines at the end are dropped. tavfs reads the
// file in pieces of 64 bytes, so a line of 64 characters goes without its
// LF: with one, tavfs would take an empty line after it.
bool put_init_text(Tavdisk &t, Stream &s, const void *) {
    word last = TEXT_LINES_PER_BLOCK;
    auto length_of = [&](word n) {
        const char *line = block_line(t, INIT_BLOCK, n);
        word length = LINE_CHARS;
        while (length > 0 && line[length - 1] == ' ') --length;
        return length;
    };
    while (last > 0 && length_of(last) == 0) --last;
    for (word n = 1; n <= last; ++n) {
        word length = length_of(n);
        stream_write(s, block_line(t, INIT_BLOCK, n), sword(length));
        if (length < LINE_CHARS) stream_put(s, '\n');
    }
    return true;
}

struct Args {
    const char *init_name;
    bool pad;
};

// tavfs's command line, one line: --pad for a whole floppy, the
// initialisation file, the text files in table order.
bool put_args(Tavdisk &t, Stream &s, const void *what) {
    const auto &a = *static_cast<const Args *>(what);
    if (a.pad) put_shown(s, "--pad ");
    stream_write(s, a.init_name, sword(str_length(a.init_name)));
    for (word i = 0; i < t.entry_count; ++i) {
        stream_put(s, ' ');
        stream_write(s, t.entries[i].name.text, sword(str_length(t.entries[i].name.text)));
    }
    stream_put(s, '\n');
    return true;
}

bool named_by_an_entry(const Tavdisk &t, const char *name) {
    for (word i = 0; i < t.entry_count; ++i) {
        if (names_one_file(t.entries[i].name.text, name)) return true;
    }
    return false;
}

// A name that tavfs takes as one word and writes back the same: no blank,
// no control byte, at most 47 characters, and one that extract writes.
bool tavfs_takes(const char *name) {
    if (str_length(name) > DISK_NAME_MAX || disk_name_holds_control(name) || !names_one_file(name, name)) return false;
    for (const char *p = name; *p != '\0'; ++p) {
        if (*p == ' ') return false;
    }
    return true;
}

// Reports why tavfs could not build this floppy again; true when it could.
bool unpackable(Tavdisk &t, const SystemAreas &a) {
    if (t.entry_count > MAX_FILES) {
        report(t, "%d files, more than the %d that tavfs writes: not unpacked", {int(t.entry_count), int(MAX_FILES)});
        return false;
    }
    if (t.toc_block_count > 1 || t.toc_chain.end != CHAIN_DONE) {
        report(t, "the table of contents goes on past block 35, which tavfs does not write: not unpacked");
        return false;
    }
    if (t.bad_line_count > 0) {
        report(t, "table line %d is no \"FIRST const NAME\" entry: not unpacked", {int(t.bad_lines[0])});
        return false;
    }
    for (word i = 0; i < t.entry_count; ++i) {
        const char *name = t.entries[i].name.text;
        for (const char *own : OWN_FILES) {
            if (names_one_file(name, own)) {
                report(t, "a text file is named %s, a file that unpack writes: not unpacked", {name});
                return false;
            }
        }
        if (!tavfs_takes(name)) {
            report(t, "tavfs cannot take the name %s again: not unpacked", {name});
            return false;
        }
    }
    if (!a.found) {
        report(t, "cannot find where the image begins in the first system area: not unpacked");
        return false;
    }
    return true;
}

}  // namespace

void unpack_disk(Tavdisk &t, const char *folder) {
    SystemAreas a = find_system_areas(t);
    if (!unpackable(t, a)) return;
    char init_name[INIT_NAME_SIZE] = "init.txt";
    for (word k = 1; named_by_an_entry(t, init_name) && k < INIT_NAME_TRIES; ++k) {
        format_text(init_name, sizeof init_name, "init%d.txt", {int(k)});
    }
    sword root = dir_open(folder);
    if (root < 0) {
        report(t, "cannot make folder: %s: %s", {folder, sys_reason()});
        return;
    }
    extract_into(t, root);
    const std::uint8_t *first = t.image + long(FIRST_SYSTEM_AREA_BLOCK) * BLOCK_SIZE;
    const Bytes boot{first, a.boot_length};
    const Bytes image{first + a.boot_length, a.image_length};
    const Args args{init_name, t.length == DISK_BYTES && !t.longer};
    write_replacing(t, root, BOOT_FILE, BOOT_FILE, put_bytes, &boot);
    write_replacing(t, root, IMAGE_FILE, IMAGE_FILE, put_bytes, &image);
    write_replacing(t, root, init_name, init_name, put_init_text, nullptr);
    write_replacing(t, root, ARGS_FILE, ARGS_FILE, put_args, &args);
    sys_close(root);
    if (!a.agree) put_line(t, "the system areas differ: tavimage holds the first area's image");
}
