// The disk format's line helpers at their edges: a text longer than a line
// and the lines that are nearly blank.
#include <string>

#include <gtest/gtest.h>

#include "disk/disk.h"
#include "lib/init.h"

namespace {

struct LibraryInit {
    LibraryInit() { lib_init(lib_init_steps(LIB_CTYPE | LIB_STR)); }
} g_init;

TEST(DiskLineEdges, ALongerTextIsCutAfter64Characters) {
    std::string text = std::string(64, 'a') + "bcdef";
    EXPECT_EQ(std::string(64, 'a'), disk_line(text.c_str()).text);
    EXPECT_EQ(std::string(64, 'a'), disk_line(text.substr(0, 64).c_str()).text);
}

TEST(DiskLineEdges, OnlyBlanksAreBlank) {
    struct Case {
        std::string line;
        bool blank;
    };
    const Case cases[] = {
        {std::string(64, ' '), true},
        {"x" + std::string(63, ' '), false},
        {std::string(63, ' ') + "x", false},
        {std::string(64, '\0'), false},   // a zeroed line is no blank one
        {std::string(63, ' ') + '\0', false},
        {"\t" + std::string(63, ' '), false},
    };
    for (const Case &c : cases) EXPECT_EQ(c.blank, disk_line_blank(c.line.c_str())) << int(c.line[0]);
}

}  // namespace
