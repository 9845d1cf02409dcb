// Files made only where none exists: sys_create_new never opens, empties
// or follows what stands at its name.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "runtime/sys.h"
#include "tests/support/run_program.h"

namespace {

TEST(SysCreateNew, MakesANewFileOnly) {
    TempDir dir;
    const std::string made = dir.file("made");
    sword handle = sys_create_new(made.c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(2, sys_write(handle, "ok", 2));
    EXPECT_EQ(0, sys_close(handle));
    EXPECT_EQ("ok", read_file(made));

    // An existing file, and a link to one or to nowhere, stay as they are.
    const std::string kept = dir.write("kept", "old text");
    const std::string link = dir.file("link");
    const std::string dangling = dir.file("dangling");
    ASSERT_EQ(0, symlink(kept.c_str(), link.c_str()));
    ASSERT_EQ(0, symlink(dir.file("nowhere").c_str(), dangling.c_str()));
    for (const std::string &name : {made, kept, link, dangling}) {
        EXPECT_EQ(SYS_FAIL, sys_create_new(name.c_str())) << name;
    }
    EXPECT_EQ("ok", read_file(made));
    EXPECT_EQ("old text", read_file(kept));
    EXPECT_NE(0, access(dir.file("nowhere").c_str(), F_OK));
}

}  // namespace
