// The fixed-arena allocator: next fit over blocks of cells, never freed.
#pragma once

#include "runtime/sys.h"

/// Fields in the designed order.
struct Pool {
    word *arena;      // the first cell of the arena
    word rover;       // index of the cell at which the next search begins
    word free_mark;   // the top bit of a cell, 0x8000
    word cell_size;   // bytes per cell, from sys_cell_size
};

/// Init step of the pool module (does nothing).
void pool_module_init();

/// Lays one free block and the end mark over the arena of `bytes` bytes
/// (2-byte aligned). Returns 0.
sword pool_init(Pool &p, void *arena, word bytes);

/// A block with at least `bytes` (0 to 32,766) bytes of payload, or nullptr
/// when no free block is large enough.
void *pool_alloc(Pool &p, word bytes);
