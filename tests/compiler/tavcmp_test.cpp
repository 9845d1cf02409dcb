// tavcmp end to end: the driver, the top level, the reader's messages and
// the limits of the image and of the host streams.
#include <string>

#include <gtest/gtest.h>

#include "tests/compiler/tavcmp_run.h"

namespace {

const std::string DUP_IMAGE = "00 00 03 64 75 70 03  AD FF E0";

TEST(Tavcmp, CompilesWholeSources) {
    const TavcmpCase cases[] = {
        {"empty source", "", "", size_line(0), 0},
        {"blanks, line ends and comments only",
         " \r\n\\ a comment\n( over\ntwo lines )\n\\d top-level comment\n", "", size_line(0), 0},
        {"dup code word", ":h dup next;\n", DUP_IMAGE, size_line(10), 0},
        {"last token without a line end", ":h dup next;", DUP_IMAGE, size_line(10), 0},
        {"CR LF line ends", ":h dup\r\nnext;\r\n", DUP_IMAGE, size_line(10), 0},
        {"lone CR separates", ":h\rdup\rnext;", DUP_IMAGE, size_line(10), 0},
        {"values left on the compile stack", "1 2 3\n", "", size_line(0), 0},
        {"a comment word against the next word is no comment", "\\x\n",
         "", tavcmp_error_line(1, "undefined: \\x"), 1},
    };
    for (const TavcmpCase &c : cases) expect_tavcmp_case(c);
}

TEST(Tavcmp, NumberTokensAreNumbersAtTheTopLevel) {
    const TavcmpCase cases[] = {
        // A word named 10 exists, but the token 10 still pushes ten.
        {"number before word", ":h 10 next; 10 c,", "00 00 02 31 30 02 AD FF E0  0A", size_line(10), 0},
        // A word named here exists, but "here" is still the fixed word.
        {"fixed word before word", ":h here next; here ,", "00 00 04 68 65 72 65 04 AD FF E0  0B 05",
         size_line(13), 0},
        {"number tokens wrap", "007 c, 65536 c, 70000 c,", "07 00 70", size_line(3), 0},
        {"no sign", "-1 c,", "", tavcmp_error_line(1, "undefined: -1"), 1},
        {"fixed words are case-sensitive", "\n5 VAR x", "", tavcmp_error_line(2, "undefined: VAR"), 1},
    };
    for (const TavcmpCase &c : cases) expect_tavcmp_case(c);
}

TEST(Tavcmp, EveryReaderMessageNamesItsLine) {
    const std::string long_token(66, 't');
    const std::string cases[][3] = {
        // source, line, message
        {"\n\n" + long_token + "\n", "3", "token too long: " + std::string(64, 't')},
        // An error line that echoes a warning's mark is still the error
        // (kept from a fuzzing finding).
        {":h (:) next;\n:h exit next;\n:h (.\") next;\n"
         ": w .\" padding padding padding padding : warning: more more more more more more\"\n",
         "4", "token too long: padding padding padding padding : warning: more more more more m"},
        {"\\ no line end", "1", "EOF in comment"},
        {"( a\n\nb", "3", "EOF in comment"},
        {"1 2\n( a ( b ) c )\n", "2", "undefined: c"},   // comments do not nest
        {"\n,", "2", "stack underflow"},
        {"\n\nfoo\n", "3", "undefined: foo"},   // the line feed after foo is already read
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32\n33",
         "2", "stack overflow"},
    };
    for (const auto &c : cases) {
        expect_tavcmp_bytes(c[0], c[0], "", tavcmp_error_line(std::stoi(c[1]), c[2]), 1);
    }
}

TEST(Tavcmp, ImageHolds16384Bytes) {
    expect_tavcmp_bytes("full image", "16384 allot\n", std::string(16384, '\0'), size_line(16384), 0);
    expect_tavcmp_bytes("one byte more", "16384 allot\n1 c,\n", "",
                        tavcmp_error_line(2, "image full at 4500"), 1);
    expect_tavcmp_bytes("header past the end", "16380 allot :h x next;", "",
                        tavcmp_error_line(1, "image full at 4500"), 1);
}

TEST(Tavcmp, AddressesOutsideTheImage) {
    const TavcmpCase cases[] = {
        {"below the image", "1 1279 !", "", tavcmp_error_line(1, "address 4FF outside the image"), 1},
        {"cell across the end", "1 17663 !", "", tavcmp_error_line(1, "address 4500 outside the image"), 1},
        {"last cell, above here", "1 17662 !", "", size_line(0), 0},
        {"wrapped address", "1 65535 !", "", tavcmp_error_line(1, "address FFFF outside the image"), 1},
        // The first header pointed at itself: a look-up of an unknown name
        // would go round for ever.
        {"looping dictionary chain", ":h a next;\n1280 1280 !\nfoo\n", "",
         tavcmp_error_line(3, "dictionary chain loops at 500"), 1},
        // A link that points upwards to a cell of 0 still ends the walk.
        {"upward link", ":h a next;\n:h b next;\n0 ,\n1296 1280 !\nfoo\n", "",
         tavcmp_error_line(5, "undefined: foo"), 1},
        {"link outside the image", ":h a next;\n17664 1280 ! foo", "",
         tavcmp_error_line(2, "address 4502 outside the image"), 1},
    };
    for (const TavcmpCase &c : cases) expect_tavcmp_case(c);
}

// Standard output on /dev/full: the image write or the final flush fails.
RunResult run_to_full(const std::string &source) {
    RunOptions options;
    options.input = source;
    options.output_path = "/dev/full";
    return run_program(TAVCMP_PATH, options);
}

TEST(Tavcmp, FailedImageWriteIsAnError) {
    const std::string failed = "cannot write the image to standard output";
    struct Case { std::string source; std::string err; int status; };
    const Case cases[] = {
        // Up to one buffer: the size line, then the failed final flush.
        {":h dup next;\n", size_line(10) + tavcmp_error_line(2, failed), 1},
        {"1024 allot\n", size_line(1024) + tavcmp_error_line(2, failed), 1},
        // More than one buffer: the write itself fails, before the size line.
        {"1025 allot\n", tavcmp_error_line(2, failed), 1},
        {"", size_line(0), 0},   // nothing to write
    };
    for (const Case &c : cases) {
        RunResult r = run_to_full(c.source);
        EXPECT_EQ(c.err, r.err) << c.source;
        EXPECT_EQ(c.status, r.status) << c.source;
    }
}

TEST(Tavcmp, FailedReadOfStandardInputIsAnError) {
    TempDir dir;
    RunOptions options;
    options.input_path = dir.path;   // a directory: every read fails
    RunResult r = run_program(TAVCMP_PATH, options);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(tavcmp_error_line(1, "cannot read standard input"), r.err);
    EXPECT_EQ(1, r.status);
}

TEST(Tavcmp, LargeSourceAcrossManyBuffers) {
    // 3000 lines of "1 c," and a comment: the reader refills its buffer many
    // times and the image leaves in several writes.
    std::string source;
    std::string image;
    for (int i = 0; i < 3000; ++i) {
        source += std::to_string(i % 256) + " c, \\ byte " + std::to_string(i) + "\n";
        image += char(i % 256);
    }
    source += "foo";
    expect_tavcmp_bytes("error on the last line", source, "", tavcmp_error_line(3001, "undefined: foo"), 1);
    source.resize(source.size() - 3);
    expect_tavcmp_bytes("3000 bytes", source, image, size_line(3000), 0);
}

}  // namespace
