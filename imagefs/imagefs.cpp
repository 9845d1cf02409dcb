// The image builder's driver, the system areas, the bitmap and the fatal
// reporter.
#include <cstring>

#include "imagefs/imagefs.h"
#include "version.h"

namespace {

constexpr sword IMAGE_HANDLE = 1;   // standard output

// Room in image_out for at least one byte: a full buffer is written first.
std::size_t out_room(Builder &b) {
    if (b.image_out.used == OUT_BUFFER_SIZE) flush_image(b);
    return OUT_BUFFER_SIZE - b.image_out.used;
}

// The answer to --help: the synopsis, one line per option, the manual page.
constexpr const char *USAGE =
    "usage: tavfs [--pad] INIT [TEXT...] > IMAGE\n"
    "       tavfs --help | --version\n"
    "  --pad      write the whole 1.44 MB disk: zero bytes after the text\n"
    "  --help     print this help and stop\n"
    "  --version  print the version and stop\n"
    "See tavfs(1).\n";

// Fetches command-line word n into buffer (NAME_SIZE bytes), n counted
// from first_word. Returns its length, or -1 when there is no word n. A
// word that sys_arg had to cut would name another file, and one that runs
// into a carriage return lost the rest of the command line with it, so
// both stop the run.
sword command_word(const Builder &b, sword n, char *buffer) {
    sword arg = sword(n + b.first_word - 1);
    if (sys_arg_stray_cr(arg)) report_fatal("carriage return in word %d", {int(n)});
    sword length = sys_arg(arg, buffer, NAME_SIZE);
    if (length == sword(NAME_SIZE)) report_fatal("file name too long (word %d)", {int(n)});
    return length;
}

// Answers "--help" and "--version" as word 1, and takes "--pad" there.
// True when the run goes on to build an image. The answers go to a
// terminal, so their lines end with LF alone.
bool take_options(Builder &b) {
    char first[NAME_SIZE];
    if (command_word(b, 1, first) < 0) return true;
    if (str_compare(first, "--help") == 0) {
        if (print_formatted(1, USAGE) < 0) report_fatal("write error on standard output");
        return false;
    }
    if (str_compare(first, "--version") == 0) {
        if (print_formatted(1, "tavfs %s\n", {TAV_VERSION}) < 0) report_fatal("write error on standard output");
        return false;
    }
    if (str_compare(first, "--pad") == 0) {
        b.pad_disk = true;
        b.first_word = 2;
    }
    return true;
}

// Stops the run when standard output is the named input's file, which the
// image would overwrite as it is read.
void refuse_output_on(const char *name) {
    if (sys_handle_is_file(IMAGE_HANDLE, name)) report_fatal("standard output is the input file %s", {name});
}

void refuse_output_on_inputs(const Builder &b) {
    const char *fixed[] = {"tb1440", "tavimage", b.init_name};
    for (const char *name : fixed) refuse_output_on(name);
    for (word i = 0; i < b.file_count; ++i) refuse_output_on(entry_file_name(b, *b.files[i]));
}

void write_bitmap(Builder &b) {
    sys_fill(b.bitmap, 0, BLOCK_SIZE);
    word in_use = b.next_block;   // 36 + T
    for (word block = 0; block < in_use; ++block) disk_mark_block(b.bitmap, block);
    for (word block = DISK_BLOCKS; block < BITMAP_BLOCKS; ++block) disk_mark_block(b.bitmap, block);
    put_bytes(b, b.bitmap, BLOCK_SIZE);
}

}  // namespace

void report_fatal(const char *message, const FormatArgs &args) {
    char newline[3];
    print_formatted(2, "TAVFS: ");
    print_formatted(2, message, args);
    print_formatted(2, "%s", {sys_newline(newline)});
    sys_exit(1);
}

void flush_image(Builder &b) {
    ImageOut &out = b.image_out;
    // A short write is as bad as a failed one: the rest would be lost.
    if (out.used != 0 && sys_write_bulk(IMAGE_HANDLE, out.bytes, out.used) != long(out.used)) {
        report_fatal("write error on standard output");
    }
    out.used = 0;
}

void put_bytes(Builder &b, const void *data, word n) {
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    for (std::size_t done = 0; done < n;) {
        std::size_t run = out_room(b);
        if (run > n - done) run = n - done;
        std::memcpy(b.image_out.bytes + b.image_out.used, bytes + done, run);
        b.image_out.used += run;
        done += run;
    }
}

void put_fill(Builder &b, word fill, long count) {
    while (count > 0) {
        std::size_t run = out_room(b);
        if (long(run) > count) run = std::size_t(count);
        std::memset(b.image_out.bytes + b.image_out.used, fill & 0xFF, run);
        b.image_out.used += run;
        count -= long(run);
    }
}

std::uint8_t *put_block(Builder &b) {
    if (OUT_BUFFER_SIZE - b.image_out.used < BLOCK_SIZE) flush_image(b);
    std::uint8_t *block = b.image_out.bytes + b.image_out.used;
    b.image_out.used += BLOCK_SIZE;
    return block;
}

sword open_input_file(const char *name, const char *missing) {
    SysFileKind kind = sys_file_kind(name);
    if (kind == SYS_KIND_NONE) report_fatal(missing, {name});
    if (kind == SYS_KIND_OTHER) report_fatal("not a regular file: %s", {name});
    sword handle = sys_open(name, SYS_OPEN_READ);
    if (handle < 0) report_fatal("cannot open: %s: %s", {name, sys_reason()});
    return handle;
}

long copy_raw(Builder &b, const char *name, long position, word limit) {
    sword handle = open_input_file(name, "no such file: %s");
    for (;;) {
        // The bytes are read into image_out where they go. One byte past
        // the area is enough to refuse the file, so no read takes more:
        // image_out never gets bytes that a copy through reads of one block
        // would not have put before its check.
        std::size_t room = out_room(b);
        long wanted = long(limit) - position + 1;
        if (long(room) > wanted) room = std::size_t(wanted);
        long got = sys_read_bulk(handle, b.image_out.bytes + b.image_out.used, room);
        if (got < 0) report_fatal("read error: %s", {name});
        if (got == 0) break;
        position += got;
        b.image_out.used += std::size_t(got);
        if (position > long(limit)) report_fatal("limit check (lim=%d)", {int(limit)});
    }
    sys_close(handle);
    return position;
}

void pad_to(Builder &b, long position, word limit, word fill) {
    // A whole byte count, so that no input is large enough to wrap past
    // the limit.
    if (position > long(limit)) report_fatal("limit check (lim=%d)", {int(limit)});
    put_fill(b, fill, long(limit) - position);
}

void builder_init(Builder &b) {
    b.image_out.used = 0;
    pool_init(b.pool, b.arena, POOL_BYTES);
    b.file_count = 0;
    b.next_block = FIRST_TEXT_BLOCK;
    b.first_word = 1;
    b.pad_disk = false;
}

void build_image(Builder &b) {
    builder_init(b);
    if (!take_options(b)) return;
    if (sys_is_terminal(1)) report_fatal("standard output is a terminal: redirect it to the image file");

    if (command_word(b, 1, b.init_name) < 1) report_fatal("no init block");

    // The first pass over every text file; standard output stays empty.
    for (sword n = 2;; ++n) {
        char name[NAME_SIZE];
        sword length = command_word(b, n, name);
        if (length < 0) break;
        if (length > sword(DISK_NAME_MAX)) report_fatal("file name too long (word %d)", {int(n)});
        if (disk_name_holds_control(name)) report_fatal("file name holds a control character (word %d)", {int(n)});
        add_file(b, name);
    }

    refuse_output_on_inputs(b);
    long first = copy_raw(b, "tb1440", 0, FIRST_SYSTEM_AREA);
    first = copy_raw(b, "tavimage", first, FIRST_SYSTEM_AREA);
    pad_to(b, first, FIRST_SYSTEM_AREA, 0x00);
    pad_to(b, copy_raw(b, "tavimage", 0, SECOND_SYSTEM_AREA), SECOND_SYSTEM_AREA, 0x00);

    write_bitmap(b);

    put_line64(b, DISK_INIT_TITLE);
    long init_bytes = write_init_block(b, b.init_name);
    pad_to(b, long(LINE_CHARS) + init_bytes, BLOCK_SIZE, ' ');

    put_line64(b, DISK_TOC_TITLE);
    for (word i = 0; i < b.file_count; ++i) put_toc_line(b, *b.files[i]);
    pad_to(b, long(LINE_CHARS) * (1 + b.file_count), BLOCK_SIZE, ' ');

    for (word i = 0; i < b.file_count; ++i) write_file_blocks(b, *b.files[i]);
    // The text never passes the disk (add_file sees to it).
    if (b.pad_disk) put_fill(b, 0x00, long(DISK_BLOCKS - b.next_block) * long(BLOCK_SIZE));

    flush_image(b);
}

namespace {

Builder g_builder;

void main_body() { build_image(g_builder); }

}  // namespace

int tavfs_run(int argc, char **argv, char **envp) {
    static constexpr LibInitSteps init = lib_init_steps(TAVFS_LIB_MODULES);
    return sys_start(argc, argv, envp, init.steps, init.count, main_body);
}
