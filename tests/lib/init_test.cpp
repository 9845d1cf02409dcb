// The library modules' init steps and their one order.
#include <vector>

#include <gtest/gtest.h>

#include "lib/init.h"

namespace {

// The list is a bare pointer and a count; copied to a vector, it lets one EXPECT_EQ check length
// and order together.
std::vector<SysInitStep> steps_of(const LibInitSteps &list) {
    return std::vector<SysInitStep>(list.steps, list.steps + list.count);
}

// The set is a bit mask, so the order in which a case names its modules is lost: LIB_PRINT |
// LIB_CTYPE must still give ctype_init first.
TEST(LibInit, StepsComeInLinkOrderWhateverTheSetNames) {
    struct Case { word modules; std::vector<SysInitStep> steps; };
    const Case cases[] = {
        {0, {}},
        {LIB_PRINT | LIB_CTYPE, {ctype_init, print_init}},
        {LIB_STREAM | LIB_POOL, {pool_module_init, stream_module_init}},
        {LIB_CTYPE | LIB_STR | LIB_STREAM | LIB_PRINT, {ctype_init, str_init, stream_module_init, print_init}},
        {LIB_PRINT | LIB_STREAM | LIB_POOL | LIB_STR | LIB_CTYPE,
         {ctype_init, str_init, pool_module_init, stream_module_init, print_init}},
    };
    for (const Case &c : cases) EXPECT_EQ(steps_of(lib_init_steps(c.modules)), c.steps) << c.modules;
}

// The programs take their lists at compile time.
static_assert(lib_init_steps(LIB_CTYPE | LIB_POOL).count == 2);
// The list is packed: a module that is not chosen leaves no gap before this step.
static_assert(lib_init_steps(LIB_POOL).steps[0] == pool_module_init);

}  // namespace
