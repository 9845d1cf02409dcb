// The memory pool: next fit over blocks of cells, split on demand, never
// freed and never joined.
#include "lib/pool.h"

namespace {

constexpr word POOL_FREE_MARK = 0x8000;   // the top bit of a 16-bit cell

// The arena of a pool laid over less than one cell: the end mark alone, so
// that every search stops at once without touching the caller's bytes.
word empty_arena[1] = {0};

}  // namespace

void pool_module_init() {}

sword pool_init(Pool &p, void *arena, word bytes) {
    p.cell_size = sys_cell_size();
    p.free_mark = POOL_FREE_MARK;
    p.rover = 0;
    word cells = word(bytes / p.cell_size);
    if (cells == 0) {
        p.arena = empty_arena;
        return 0;
    }
    p.arena = static_cast<word *>(arena);
    // One free block over cells 0 to cells - 2, then the end mark. With one
    // cell the end mark overwrites the block: an arena with no room.
    p.arena[0] = word((cells - 1) | p.free_mark);
    p.arena[cells - 1] = 0;
    return 0;
}

void *pool_alloc(Pool &p, word bytes) {
    // The payload in whole cells, plus the header; wide enough for any word.
    const unsigned need = (unsigned(bytes) + p.cell_size - 1) / p.cell_size + 1;
    word at = p.rover;
    for (;;) {
        const word header = p.arena[at];
        if (header == 0) {
            if (p.rover == 0) return nullptr;   // searched from the start: nothing fits
            p.rover = 0;
            at = 0;
            continue;
        }
        const word length = word(header & ~p.free_mark);
        if ((header & p.free_mark) != 0 && length >= need) {
            p.arena[at] = word(need);
            if (length > need) p.arena[at + need] = word((length - need) | p.free_mark);
            p.rover = at;
            return p.arena + at + 1;
        }
        at = word(at + length);
    }
}
