// The check command: the image's length, its system areas, the bitmap, the
// title lines, the table of contents and every file's chain. Text lines are
// not looked at, so a block that the target edited keeps the image sound.
#include "lib/str.h"
#include "tavdisk/tavdisk.h"

namespace {

constexpr word NO_OWNER = 0xFFFF;
constexpr word TABLE_OWNER = 0xFFFE;   // a block of the table of contents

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
    } cuts[2 * TOC_ENTRIES_MAX];
    word cut_count;
};

void problem(Checker &k, long block, const char *what, const FormatArgs &args = {}) {
    put_shown(k.t->out, "block %s: ", {block_text(block).text});
    put_line(*k.t, what, args);
    ++k.problems;
}

// Names the fault that ended a chain of the file name; false for a chain
// that ended sound.
bool report_chain_end(Checker &k, const Chain &c, const char *name) {
    switch (c.end) {
        case CHAIN_DONE:
        case CHAIN_GOING: return false;
        case CHAIN_OUTSIDE: problem(k, c.block, "outside the text blocks, in %s", {name}); break;
        case CHAIN_PAST_IMAGE: problem(k, c.block, "past the end of the image, in %s", {name}); break;
        case CHAIN_LOOP: problem(k, c.block, "%s loops back here from block %d", {name, int(c.previous)}); break;
        case CHAIN_BAD_HEADER: problem(k, c.block, "the header line does not parse, in %s", {name}); break;
        case CHAIN_OTHER_NAME: problem(k, c.block, "the header names %s, the table %s", {c.found_name.text, name}); break;
        case CHAIN_BAD_PREVIOUS:
            problem(k, c.block, "previous link %s, not %d, in %s", {block_text(c.found_previous).text, int(c.previous), name});
            break;
    }
    return true;
}

// The name of the file or table whose chain holds a block.
const char *owner_name(const Checker &k, word owner) {
    return owner == TABLE_OWNER ? DISK_TOC_NAME : k.t->entries[owner].name.text;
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

// After the table's first line of blanks every line must be blank, in
// every table block: the target reads the whole block as source and would
// run any text there.
void check_table_end(Checker &k) {
    const Tavdisk &t = *k.t;
    word lines = word(t.toc_block_count * TOC_BLOCK_ENTRIES);
    word n = 1;
    while (n <= lines && !disk_line_blank(toc_line(t, n))) ++n;
    for (++n; n <= lines; ++n) {
        if (!disk_line_blank(toc_line(t, n))) {
            problem(k, toc_line_block(t, n), "text after the table's end at line %d", {int(n)});
        }
    }
}

// Reads the links of block's header line of name, or of any name for
// nullptr: false where line 0 is no such header line.
bool header_links(const Checker &k, word block, const char *name, long &previous, long &next) {
    DiskName found;
    bool other_name = false;
    bool named = disk_read_header(block_line(*k.t, block, 0), name == nullptr ? "" : name, previous, next, found,
                                  other_name);
    return named || (name == nullptr && other_name);
}

// The table's own blocks are in use; a fault of their links is named as a
// file's is.
void check_table_blocks(Checker &k) {
    const Tavdisk &t = *k.t;
    for (word i = 1; i < t.toc_block_count; ++i) {
        k.owner[t.toc_blocks[i]] = TABLE_OWNER;
        disk_mark_block(k.in_use, t.toc_blocks[i]);
    }
    report_chain_end(k, t.toc_chain, DISK_TOC_NAME);
}

// Block 35's title line: the table's header line, its next link naming
// the table's next block where it goes on.
void check_toc_title(Checker &k) {
    long previous = 0, next = 0;
    if (!header_links(k, TOC_BLOCK, DISK_TOC_NAME, previous, next) || previous != 0) {
        problem(k, TOC_BLOCK, "the title line is not \"%s\"", {DISK_TOC_TITLE});
    }
}

// A block in no file that the image holds, not yet counted as cut off.
bool free_standing(const Checker &k, long block) {
    return block >= FIRST_TEXT_BLOCK && block < image_blocks(*k.t) && k.owner[block] == NO_OWNER &&
           !disk_block_marked(k.orphaned, word(block));
}

// Marks block as cut off from its file (or, for a table block, from the
// table, with the files that its lines begin), and the blocks in no file
// that its header line, of any name, links on to.
void mark_orphans(Checker &k, word block, bool table = false) {
    long at = block, previous = 0;
    while (free_standing(k, at)) {
        disk_mark_block(k.orphaned, word(at));
        for (word n = 1; table && n < LINES_PER_BLOCK; ++n) {
            word first = 0;
            if (disk_toc_line_block(block_line(*k.t, word(at), n), first)) mark_orphans(k, first);
        }
        if (!header_links(k, word(at), nullptr, previous, at)) return;
    }
}

// The table blocks that a fault of the table's links cut off: the block
// at fault, or the one whose header of the table's name links back to the
// table's last sound block.
void mark_cut_off_table(Checker &k) {
    const Chain &c = k.t->toc_chain;
    if (c.end == CHAIN_DONE) return;
    bool found_in_block = c.end == CHAIN_BAD_HEADER || c.end == CHAIN_OTHER_NAME || c.end == CHAIN_BAD_PREVIOUS;
    if (found_in_block) mark_orphans(k, word(c.block), true);
    word after = found_in_block ? word(c.block) : c.previous;
    for (word block = FIRST_TEXT_BLOCK; block < image_blocks(*k.t) && block < DISK_BLOCKS; ++block) {
        long previous = 0, next = 0;
        if (free_standing(k, block) && header_links(k, block, DISK_TOC_NAME, previous, next) && previous == after) {
            mark_orphans(k, block, true);
        }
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
            const char *name = k.t->entries[k.cuts[i].entry].name.text;
            if (header_links(k, block, name, previous, next) && previous == k.cuts[i].after) mark_orphans(k, block);
        }
    }
    for (word i = 0; i < k.t->bad_line_count; ++i) {
        word first = 0;
        if (disk_toc_line_block(toc_line(*k.t, k.t->bad_lines[i]), first)) mark_orphans(k, first);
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
            problem(k, block, "in both %s and %s", {owner_name(k, k.owner[block]), e.name.text});
            return;
        }
        k.owner[block] = index;
        disk_mark_block(k.in_use, block);
    }
    if (!report_chain_end(k, c, e.name.text)) return;
    // The block that the fault was found in, or, where a next link went
    // wrong, the block that should have come after the last sound one.
    bool found_in_block = c.end == CHAIN_BAD_HEADER || c.end == CHAIN_OTHER_NAME || c.end == CHAIN_BAD_PREVIOUS;
    // Where the block's own header does not lead on, the block after it
    // still links back to it.
    word broken = found_in_block ? word(c.block) : word(0);
    k.cuts[k.cut_count++] = {index, found_in_block ? broken : c.previous, broken};
    // A fault at the first block: the table line named the wrong one, and
    // the file's own first block has a header of its name and no previous.
    if (found_in_block && c.count == 0) k.cuts[k.cut_count++] = {index, 0, 0};
}

// How the bitmap's bit of a block can be wrong, and the block of its own:
// marked, in no file, and no header line at its top (one used from the
// prompt), which is a note, not a problem.
enum BitFault : std::uint8_t { BIT_RIGHT, BIT_PAST_DISK_FREE, BIT_MARKED_UNUSED, BIT_USED_FREE, BIT_OWN_BLOCK };

// ORDER: indexed by BitFault.
const char *const BIT_FAULT_TEXT[] = {
    "",
    "past the disk, yet free in the bitmap",
    "marked in the bitmap, yet in no file",
    "in use, yet free in the bitmap",
    "a block of its own, marked in the bitmap, in no file and with no header line",
};

// True when line 0 of a block that the image holds begins as a header line.
bool has_header_start(const Checker &k, word block) {
    return block < image_blocks(*k.t) && sys_compare(block_line(*k.t, block, 0), "(l ", 3) == 0;
}

BitFault bit_fault(const Checker &k, const std::uint8_t *bitmap, word block) {
    if (block < DISK_BLOCKS && disk_block_marked(k.orphaned, block)) return BIT_RIGHT;
    bool marked = disk_block_marked(bitmap, block);
    if (marked == disk_block_marked(k.in_use, block)) return BIT_RIGHT;
    if (block >= DISK_BLOCKS) return BIT_PAST_DISK_FREE;
    if (!marked) return BIT_USED_FREE;
    return block < image_blocks(*k.t) && !has_header_start(k, block) ? BIT_OWN_BLOCK : BIT_MARKED_UNUSED;
}

// A line of check's output that is no problem: "note: block N: what".
void note(Checker &k, long block, const char *what, const FormatArgs &args = {}) {
    put_shown(k.t->out, "note: block %s: ", {block_text(block).text});
    put_line(*k.t, what, args);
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
        auto say = fault == BIT_OWN_BLOCK ? note : problem;
        if (fault != BIT_RIGHT && end - block == 1) say(k, block, BIT_FAULT_TEXT[fault], {});
        if (fault != BIT_RIGHT && end - block == 2) say(k, block, "%s, and the block after it", {BIT_FAULT_TEXT[fault]});
        if (fault != BIT_RIGHT && end - block > 2) {
            say(k, block, "%s, and the %d blocks after it", {BIT_FAULT_TEXT[fault], int(end - block - 1)});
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
        check_toc_title(k);
        read_toc(t);
        check_table_blocks(k);
        for (word i = 0; i < t.bad_line_count; ++i) {
            problem(k, toc_line_block(t, t.bad_lines[i]), "table line %d is no \"FIRST const NAME\" entry",
                    {int(t.bad_lines[i])});
        }
        for (word i = 0; i < t.entry_count; ++i) {
            if (disk_name_holds_control(t.entries[i].name.text)) {
                problem(k, toc_line_block(t, t.entries[i].line), "table line %d: the name holds a control byte",
                        {int(t.entries[i].line)});
            }
        }
        check_table_end(k);
        for (word i = 0; i < t.entry_count; ++i) check_chain(k, i);
        mark_cut_off_table(k);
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
