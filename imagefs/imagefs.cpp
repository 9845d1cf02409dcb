// The image builder's driver, the system areas, the bitmap and the fatal
// reporter.
#include "imagefs/imagefs.h"

#include "lib/ctype.h"
#include "lib/str.h"

namespace {

constexpr word RAW_CHUNK = STREAM_LARGE_BUFFER;   // tb1440 and tavimage go through one such buffer

struct FillRun {
    std::uint8_t bytes[BLOCK_SIZE];
};

constexpr FillRun fill_run(std::uint8_t fill) {
    FillRun r{};
    for (std::uint8_t &byte : r.bytes) byte = fill;
    return r;
}

constexpr FillRun ZERO_RUN = fill_run(0x00);
constexpr FillRun BLANK_RUN = fill_run(' ');

// Fetches command-line word n into buffer (NAME_SIZE bytes). Returns its
// length, or -1 when there is no word n. A word that sys_arg had to cut
// would name another file, so it stops the run.
sword fetch_word(sword n, char *buffer) {
    sword length = sys_arg(n, buffer, NAME_SIZE);
    if (length == sword(NAME_SIZE)) report_fatal("file name too long (word %d)", {int(n)});
    return length;
}

void write_bitmap(Builder &b) {
    sys_fill(b.bitmap, 0, BLOCK_SIZE);
    word in_use = b.next_block;   // 36 + T
    for (word block = 0; block < in_use; ++block) mark_block(b.bitmap, block);
    for (word block = DISK_BLOCKS; block < BITMAP_BLOCKS; ++block) mark_block(b.bitmap, block);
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

void put_bytes(Builder &b, const void *data, word n) {
    if (stream_write(b.image_out, data, sword(n)) < 0) report_fatal("write error on standard output");
}

void put_fill(Builder &b, word fill, long count) {
    // The image's two fills go out from runs laid at compile time; another
    // is laid here first.
    std::uint8_t other[LINE_CHARS];
    const std::uint8_t *run = other;
    long run_size = long(sizeof other);
    if (std::uint8_t(fill) == ZERO_RUN.bytes[0]) {
        run = ZERO_RUN.bytes;
        run_size = long(sizeof ZERO_RUN.bytes);
    } else if (std::uint8_t(fill) == BLANK_RUN.bytes[0]) {
        run = BLANK_RUN.bytes;
        run_size = long(sizeof BLANK_RUN.bytes);
    } else {
        sys_fill(other, fill, word(sizeof other));
    }
    for (; count > 0; count -= run_size) put_bytes(b, run, word(count < run_size ? count : run_size));
}

void mark_block(std::uint8_t *bitmap, word block) {
    bitmap[block / 8] = std::uint8_t(bitmap[block / 8] | (1u << (block % 8)));
}

long copy_raw(Builder &b, const char *name, long position, word limit) {
    sword handle = sys_open(name, SYS_OPEN_READ);
    if (handle < 0) report_fatal("no such file: %s", {name});
    std::uint8_t chunk[RAW_CHUNK];
    for (;;) {
        // One byte past the area is enough to refuse the file, so no read
        // takes more: image_out never gets bytes that a copy through reads
        // of one block would not have put before its check.
        long room = long(limit) - position + 1;
        sword got = sys_read(handle, chunk, room < long(RAW_CHUNK) ? word(room) : RAW_CHUNK);
        if (got < 0) report_fatal("read error: %s", {name});
        if (got == 0) break;
        position += got;
        put_bytes(b, chunk, word(got));
        if (position > long(limit)) report_fatal("limit check (lim=%d)", {int(limit)});
    }
    sys_close(handle);
    return position;
}

long pad_to(Builder &b, long position, word limit, word fill) {
    // A whole byte count, so that no input is large enough to wrap past
    // the limit.
    if (position > long(limit)) report_fatal("limit check (lim=%d)", {int(limit)});
    put_fill(b, fill, long(limit) - position);
    return 0;
}

void builder_init(Builder &b) {
    stream_init(b.image_out, 1, b.out_buffer, sword(OUT_BUFFER_SIZE), SF_WRITE);
    pool_init(b.pool, b.arena, POOL_BYTES);
    b.file_count = 0;
    b.next_block = FIRST_TEXT_BLOCK;
}

void build_image(Builder &b) {
    builder_init(b);

    if (fetch_word(1, b.init_name) < 1) report_fatal("no init block");

    // The first pass over every text file; standard output stays empty.
    for (sword n = 2;; ++n) {
        char name[NAME_SIZE];
        if (fetch_word(n, name) < 0) break;
        add_file(b, name);
    }

    long first = copy_raw(b, "tb1440", 0, FIRST_SYSTEM_AREA);
    first = copy_raw(b, "tavimage", first, FIRST_SYSTEM_AREA);
    pad_to(b, first, FIRST_SYSTEM_AREA, 0x00);
    pad_to(b, copy_raw(b, "tavimage", 0, SECOND_SYSTEM_AREA), SECOND_SYSTEM_AREA, 0x00);

    write_bitmap(b);

    put_line64(b, "( initialization block )");
    long init_bytes = write_init_block(b, b.init_name);
    pad_to(b, long(LINE_CHARS) + init_bytes, BLOCK_SIZE, ' ');

    put_line64(b, "(l 00000 00000 table of contents )");
    for (word i = 0; i < b.file_count; ++i) put_toc_line(b, *b.files[i]);
    pad_to(b, long(LINE_CHARS) * (1 + b.file_count), BLOCK_SIZE, ' ');

    for (word i = 0; i < b.file_count; ++i) write_file_blocks(b, *b.files[i]);

    if (stream_flush(b.image_out) < 0) report_fatal("write error on standard output");
}

namespace {

Builder g_builder;

void main_body() { build_image(g_builder); }

}  // namespace

int tavfs_run(int argc, char **argv, char **envp) {
    // ORDER: the library modules' init steps in link order.
    static const SysInitStep steps[] = {ctype_init, str_init, pool_module_init, stream_module_init,
                                        print_init};
    return sys_start(argc, argv, envp, steps, int(sizeof steps / sizeof steps[0]), main_body);
}
