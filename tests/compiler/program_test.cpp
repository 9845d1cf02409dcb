// A complete source program that uses every word of the language, against
// its image worked out by hand (programs/complete.hex).
#include <string>

#include <gtest/gtest.h>

#include "tests/compiler/tavcmp_run.h"

namespace {

const std::string PROGRAMS = std::string(TEST_DATA_DIR) + "/programs/";

TEST(Program, CompleteSourceCompilesToItsCheckedImage) {
    std::string source = read_file(PROGRAMS + "complete.tav");
    std::string image = bytes_of_hex(read_file(PROGRAMS + "complete.hex"));
    ASSERT_FALSE(source.empty());
    ASSERT_EQ(0x07AAu - 0x0500u, image.size());   // the golden ends where its last line says
    expect_tavcmp_bytes("complete.tav", source, image, size_line(0x07AA - 0x0500), 0);
}

TEST(Program, CrLfLineEndsCompileTheSameImage) {
    std::string source;
    for (char ch : read_file(PROGRAMS + "complete.tav")) {
        if (ch == '\n') source += '\r';
        source += ch;
    }
    std::string image = bytes_of_hex(read_file(PROGRAMS + "complete.hex"));
    expect_tavcmp_bytes("complete.tav with CR LF", source, image, size_line(0x07AA - 0x0500), 0);
}

}  // namespace
