// The slots of the recorded temporaries: each one committed gives its slot
// back, so a run that replaces many files one after another never runs
// out of them.
#include <string>

#include <gtest/gtest.h>

#include "runtime/sys.h"
#include "runtime/tempfile.h"
#include "tests/support/run_program.h"

namespace {

TEST(TempSlots, ACommittedTemporaryGivesUpItsSlot) {
    TempDir dir;
    for (int k = 0; k < 2 * TEMP_SLOTS; ++k) {
        const std::string target = dir.file(with_number("f", k));
        sword handle = -1;
        int slot = temp_create(TEMP_CWD, target.c_str(), &handle);
        ASSERT_GE(slot, 0) << k;
        EXPECT_EQ(1, sys_write(handle, "x", 1));
        EXPECT_EQ(0, sys_close(handle));
        ASSERT_EQ(0, temp_commit(slot)) << k;
        EXPECT_EQ("x", read_file(target)) << k;
    }
}

}  // namespace
