// The init steps of the library modules, in the one order that start-up
// runs them. Every program, test and fuzz target takes its list from here,
// naming only the modules that it links.
#pragma once

#include "lib/ctype.h"
#include "lib/fmt.h"
#include "lib/pool.h"
#include "lib/str.h"
#include "lib/stream.h"
#include "runtime/sys.h"

/// The library modules, one bit each, to name a set of them.
enum LibModule : word {
    LIB_CTYPE = 0x01,    // character classes
    LIB_STR = 0x02,      // strings, number text and formatting
    LIB_POOL = 0x04,     // memory pool
    LIB_STREAM = 0x08,   // streams
    LIB_PRINT = 0x10,    // the print module
};

constexpr int LIB_MODULE_COUNT = 5;

/// The init steps of a set of modules, in order, as sys_start takes them.
struct LibInitSteps {
    SysInitStep steps[LIB_MODULE_COUNT];
    int count;
};

/// The init steps of the modules in `modules` (LibModule bits), in link
/// order. Evaluated at compile time, as the programs do, the list refers to
/// those modules alone, so a program links no module that it does not use.
constexpr LibInitSteps lib_init_steps(word modules) {
    struct Step {
        word module;
        SysInitStep step;
    };
    // ORDER: link order, after the kernel, whose own step is none.
    const Step order[] = {
        {LIB_CTYPE, ctype_init},  {LIB_STR, str_init},        {LIB_POOL, pool_module_init},
        {LIB_STREAM, stream_module_init}, {LIB_PRINT, print_init},
    };
    static_assert(sizeof order / sizeof order[0] == LIB_MODULE_COUNT);
    LibInitSteps list{};
    for (const Step &s : order) {
        if ((modules & s.module) != 0) list.steps[list.count++] = s.step;
    }
    return list;
}

/// Runs the steps in order, as start-up does: for tests and fuzz targets,
/// which use the library without starting a program.
inline void lib_init(const LibInitSteps &list) {
    for (int i = 0; i < list.count; ++i) list.steps[i]();
}
