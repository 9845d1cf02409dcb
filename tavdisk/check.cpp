// The check command: the image's length, its system areas, the bitmap, the
// title lines, the table of contents and every file's chain. Text lines are
// not looked at, so a block that the target edited keeps the image sound.
#include "lib/str.h"
#include "tavdisk/tavdisk.h"

namespace {

constexpr word NO_OWNER = 0xFFFF;

struct Checker {
    Tavdisk *t;
    int problems;
    std::uint8_t in_use[BLOCK_SIZE];   // the bitmap that the image should hold
    word owner[DISK_BLOCKS];           // the entry whose chain holds a block
    // Blocks in no file that a fault already named cut off from their
    // file: the block where a chain broke and the blocks that its header
    // links on to. Their bits are not named again.
    std::uint8_t orphaned[BLOCK_SIZE];
    // Each chain whose link to its next block (or the table's to its
    // first) went wrong: its entry and its last sound block, 0 for none.
    // The block in no file whose header of that name links back to it is
    // cut off by that fault.
    struct Cut {
        word entry;
        word after;
        word broken;   // the block whose header is at fault, or 0
    } cuts[TOC_ENTRIES_MAX];
    word cut_count;
};

void problem(Checker &k, long block, const char *what, const FormatArgs &args = {}) {
    put_shown(k.t->out, "block %s: ", {block_text(block).text});
    put_line(*k.t, what, args);
    ++k.problems;
}

// A whole number of blocks, from the table of contents to the disk's end.
// False when the image is too short to hold its structure.
bool check_length(Checker &k) {
    const Tavdisk &t = *k.t;
    if (t.longer) problem(k, DISK_BLOCKS, "the image goes on past the end of the disk");
    word blocks = image_blocks(t);
    if (int part = int(t.length % BLOCK_SIZE); part != 0) {
        problem(k, blocks, "a partial block of %d byte%s ends the image", {part, part == 1 ? "" : "s"});
    }
    if (blocks < FIRST_TEXT_BLOCK) {
        problem(k, blocks, "the image ends before block %d", {int(FIRST_TEXT_BLOCK)});
        return false;
    }
    return true;
}

// The boot file must hold bytes that are not zero, the second area an
// image. Areas that differ are one problem: the blocks of the second area
// where its image is not the first area's, every range named, with what
// to do when the second holds the system wanted (a rebuild not committed
// and a torn area look alike by content, so no more is claimed).
void check_system_areas(Checker &k) {
    const std::uint8_t *first = k.t->image + long(FIRST_SYSTEM_AREA_BLOCK) * BLOCK_SIZE;
    SystemAreas a = find_system_areas(*k.t);
    bool boot_file = false;
    for (long i = 0; i < a.boot_length && !boot_file; ++i) boot_file = first[i] != 0;
    if (!boot_file) problem(k, FIRST_SYSTEM_AREA_BLOCK, "the first system area holds no boot file");
    if (a.second_length == 0) {
        problem(k, SECOND_SYSTEM_AREA_BLOCK, "the second system area holds no image");
        return;
    }
    if (a.agree || a.range_count == 0) return;
    put_shown(k.t->out, "block %d: the system areas differ in blocks ", {int(a.ranges[0].first)});
    for (word r = 0; r < a.range_count; ++r) {
        put_shown(k.t->out, r == 0 ? "%d to %d" : ", %d to %d", {int(a.ranges[r].first), int(a.ranges[r].last)});
    }
    put_line(*k.t, ": boot with 2, then commit, if the second area holds the system you want");
    ++k.problems;
}

void check_title(Checker &k, word block, const char *title) {
    if (sys_compare(block_line(*k.t, block, 0), disk_line(title).text, LINE_CHARS) != 0) {
        problem(k, block, "the title line is not \"%s\"", {title});
    }
}

// After the table's first line of blanks every line must be blank: the
// target reads the whole block as source and would run any text there.
void check_table_end(Checker &k) {
    word n = 1;
    while (n < LINES_PER_BLOCK && !disk_line_blank(block_line(*k.t, TOC_BLOCK, n))) ++n;
    for (++n; n < LINES_PER_BLOCK; ++n) {
        if (!disk_line_blank(block_line(*k.t, TOC_BLOCK, n))) {
            problem(k, TOC_BLOCK, "text after the table's end at line %d", {int(n)});
        }
    }
}

// A block in no file that the image holds, not yet counted as cut off.
bool free_standing(const Checker &k, long block) {
    return block >= FIRST_TEXT_BLOCK && block < image_blocks(*k.t) && k.owner[block] == NO_OWNER &&
           !disk_block_marked(k.orphaned, word(block));
}

// Marks block as cut off from its file, and the blocks in no file that its
// header line (of any name) links on to.
void mark_orphans(Checker &k, word block) {
    long at = block;
    while (free_standing(k, at)) {
        disk_mark_block(k.orphaned, word(at));
        long previous = 0, next = 0;
        DiskName found;
        bool other_name = false;
        if (!disk_read_header(block_line(*k.t, word(at), 0), "", previous, next, found, other_name) && !other_name) {
            return;
        }
        at = next;
    }
}

// The blocks in no file whose header of a file's name links back to the
// last sound block of its chain cut by a link, and those cut off by a
// table line that does not parse but begins with a first block: no file
// holds them, for a fault that is named already.
void mark_cut_off_blocks(Checker &k) {
    for (word i = 0; i < k.cut_count; ++i) {
        if (k.cuts[i].broken != 0) mark_orphans(k, k.cuts[i].broken);
    }
    for (word block = FIRST_TEXT_BLOCK; block < image_blocks(*k.t) && block < DISK_BLOCKS; ++block) {
        for (word i = 0; i < k.cut_count && free_standing(k, block); ++i) {
            long previous = 0, next = 0;
            DiskName found;
            bool other_name = false;
            const char *name = k.t->entries[k.cuts[i].entry].name.text;
            if (disk_read_header(block_line(*k.t, block, 0), name, previous, next, found, other_name) &&
                previous == k.cuts[i].after) {
                mark_orphans(k, block);
            }
        }
    }
    for (word i = 0; i < k.t->bad_line_count; ++i) {
        word first = 0;
        if (disk_toc_line_block(block_line(*k.t, TOC_BLOCK, k.t->bad_lines[i]), first)) mark_orphans(k, first);
    }
}

// Walks an entry's chain, marks its sound blocks and names the fault that
// ends it.
void check_chain(Checker &k, word index) {
    static Chain c;
    const TocEntry &e = k.t->entries[index];
    chain_start(c, e);
    while (chain_step(*k.t, c)) {
        word block = c.previous;
        if (k.owner[block] != NO_OWNER) {
            problem(k, block, "in both %s and %s", {k.t->entries[k.owner[block]].name.text, e.name.text});
            return;
        }
        k.owner[block] = index;
        disk_mark_block(k.in_use, block);
    }
    switch (c.end) {
        case CHAIN_DONE:
        case CHAIN_GOING: return;
        case CHAIN_OUTSIDE: problem(k, c.block, "outside the text blocks, in %s", {e.name.text}); break;
        case CHAIN_PAST_IMAGE: problem(k, c.block, "past the end of the image, in %s", {e.name.text}); break;
        case CHAIN_LOOP: problem(k, c.block, "%s loops back here from block %d", {e.name.text, int(c.previous)}); break;
        case CHAIN_BAD_HEADER: problem(k, c.block, "the header line does not parse, in %s", {e.name.text}); break;
        case CHAIN_OTHER_NAME:
            problem(k, c.block, "the header names %s, the table %s", {c.found_name.text, e.name.text});
            break;
        case CHAIN_BAD_PREVIOUS:
            problem(k, c.block, "previous link %s, not %d, in %s",
                    {block_text(c.found_previous).text, int(c.previous), e.name.text});
            break;
    }
    // The block that the fault was found in, or, where a next link went
    // wrong, the block that should have come after the last sound one.
    bool found_in_block = c.end == CHAIN_BAD_HEADER || c.end == CHAIN_OTHER_NAME || c.end == CHAIN_BAD_PREVIOUS;
    // Where the block's own header does not lead on, the block after it
    // still links back to it.
    word broken = found_in_block ? word(c.block) : word(0);
    k.cuts[k.cut_count++] = {index, found_in_block ? broken : c.previous, broken};
}

// How the bitmap's bit of a block can be wrong.
enum BitFault : std::uint8_t { BIT_RIGHT, BIT_PAST_DISK_FREE, BIT_MARKED_UNUSED, BIT_USED_FREE };

// ORDER: indexed by BitFault.
const char *const BIT_FAULT_TEXT[] = {
    "",
    "past the disk, yet free in the bitmap",
    "marked in the bitmap, yet in no file",
    "in use, yet free in the bitmap",
};

BitFault bit_fault(const Checker &k, const std::uint8_t *bitmap, word block) {
    if (block < DISK_BLOCKS && disk_block_marked(k.orphaned, block)) return BIT_RIGHT;
    bool marked = disk_block_marked(bitmap, block);
    if (marked == disk_block_marked(k.in_use, block)) return BIT_RIGHT;
    if (block >= DISK_BLOCKS) return BIT_PAST_DISK_FREE;
    return marked ? BIT_MARKED_UNUSED : BIT_USED_FREE;
}

// One problem for each run of blocks whose bits are wrong the same way.
void check_bitmap(Checker &k) {
    const std::uint8_t *bitmap = k.t->image + long(BITMAP_BLOCK) * BLOCK_SIZE;
    for (word block = 0; block < FIRST_TEXT_BLOCK; ++block) disk_mark_block(k.in_use, block);
    for (word block = DISK_BLOCKS; block < BITMAP_BLOCKS; ++block) disk_mark_block(k.in_use, block);
    for (word block = 0; block < BITMAP_BLOCKS;) {
        BitFault fault = bit_fault(k, bitmap, block);
        word end = word(block + 1);
        while (fault != BIT_RIGHT && end < BITMAP_BLOCKS && bit_fault(k, bitmap, end) == fault) ++end;
        if (fault != BIT_RIGHT && end - block == 1) problem(k, block, BIT_FAULT_TEXT[fault]);
        if (fault != BIT_RIGHT && end - block == 2) {
            problem(k, block, "%s, and the block after it", {BIT_FAULT_TEXT[fault]});
        }
        if (fault != BIT_RIGHT && end - block > 2) {
            problem(k, block, "%s, and the %d blocks after it", {BIT_FAULT_TEXT[fault], int(end - block - 1)});
        }
        block = end;
    }
}

}  // namespace

void check_image(Tavdisk &t) {
    static Checker k;
    k.t = &t;
    k.problems = 0;
    sys_fill(k.in_use, 0, BLOCK_SIZE);
    sys_fill(k.orphaned, 0, BLOCK_SIZE);
    k.cut_count = 0;
    for (word &o : k.owner) o = NO_OWNER;

    if (check_length(k)) {
        t.entry_count = 0;
        t.bad_line_count = 0;
        check_system_areas(k);
        check_title(k, INIT_BLOCK, DISK_INIT_TITLE);
        check_title(k, TOC_BLOCK, DISK_TOC_TITLE);
        read_toc(t);
        for (word i = 0; i < t.bad_line_count; ++i) {
            problem(k, TOC_BLOCK, "table line %d is no \"FIRST const NAME\" entry", {int(t.bad_lines[i])});
        }
        for (word i = 0; i < t.entry_count; ++i) {
            if (disk_name_holds_control(t.entries[i].name.text)) {
                problem(k, TOC_BLOCK, "table line %d: the name holds a control byte", {int(t.entries[i].line)});
            }
        }
        check_table_end(k);
        for (word i = 0; i < t.entry_count; ++i) check_chain(k, i);
        mark_cut_off_blocks(k);
        check_bitmap(k);
    }
    if (k.problems > 0) {
        put_line(t, "problems: %d", {k.problems});
        t.status = 1;
    } else {
        put_line(t, "sound: %d blocks, %d files%s",
                      {int(image_blocks(t)), int(t.entry_count), image_blocks(t) < DISK_BLOCKS ? ", unpadded" : ""});
    }
}
