// tavcmp's options: the map (-m), the listing (-l) and the warnings (-W).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/compiler/tavcmp_run.h"

namespace {

const std::string SOURCE_DIR = std::string(TEST_DATA_DIR) + "/../..";

// The example system: its source files (EXAMPLE_SOURCES, the build's list
// joined by '|') concatenated in that order, as the build hands them to
// tavcmp.
std::string example_source() {
    std::string text, list = EXAMPLE_SOURCES;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = std::min(list.find('|', start), list.size());
        text += read_file(list.substr(start, end - start));
        start = end + 1;
    }
    return text;
}

// Every source that the tests compile, by name.
std::vector<std::pair<std::string, std::string>> sources() {
    return {{"the example system", example_source()},
            {"complete.tav", read_file(std::string(TEST_DATA_DIR) + "/programs/complete.tav")},
            {"wrong-code.tav", read_file(SOURCE_DIR + "/tests/boot/wrong-code.tav")}};
}

RunResult run_with(const std::vector<std::string> &args, const std::string &source, const std::string &cwd = "") {
    RunOptions options;
    options.args = args;
    options.input = source;
    options.cwd = cwd;
    return run_program(TAVCMP_PATH, options);
}

// The map's own rules: each header follows the last one's bytes, the code
// address is past the name, the last header runs up to the image's end, and
// the comment line counts them.
void expect_map_consistent(const std::string &map, std::size_t image_size) {
    std::vector<MapLine> lines;
    ASSERT_EQ("", read_map(map, lines));
    ASSERT_FALSE(lines.empty());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const MapLine &m = lines[i];
        EXPECT_EQ(m.header + 4 + m.name.size(), m.code) << m.name;
        unsigned end = i + 1 < lines.size() ? lines[i + 1].header : unsigned(0x500 + image_size);
        EXPECT_EQ(end, m.header + m.bytes) << m.name;
    }
    std::string comment = "# " + std::to_string(lines.size()) + " headers, " + std::to_string(image_size) +
                          " bytes, " + std::to_string(16384 - image_size) + " free\n";
    EXPECT_EQ(comment, map.substr(0, comment.size()));
}

TEST(Options, AnyOrderGivesTheSameFilesAndImage) {
    std::string source = example_source();
    RunResult plain = run_tavcmp(source);
    ASSERT_EQ(0, plain.status);
    std::string first_map, first_listing;
    const std::vector<std::string> orders[] = {
        {"-W", "-m", "map", "-l", "listing"},
        {"-l", "listing", "-W", "-m", "map"},
        {"-m", "map", "-l", "listing", "-W"},
    };
    for (const auto &args : orders) {
        TempDir dir;
        RunResult r = run_with(args, source, dir.path);
        EXPECT_TRUE(same_bytes(plain.out, r.out));
        EXPECT_EQ(plain.err, r.err);   // the example gives no warning
        EXPECT_EQ(0, r.status);
        std::string map = read_file(dir.file("map")), listing = read_file(dir.file("listing"));
        if (first_map.empty()) {
            first_map = map;
            first_listing = listing;
        }
        EXPECT_EQ(first_map, map);
        EXPECT_EQ(first_listing, listing);
        EXPECT_EQ((std::vector<std::string>{"listing", "map"}), names_in(dir.path));
    }
}

TEST(Map, EveryKindFlagAndNameAsLaid) {
    std::string source =
        ":h (var) next;\n:h (const) next;\n:h (:) next;\n:h exit next;\n"
        "5 var v\n7 const k syntax\n: c ;\n' c alias a\ndefer d\n:h v next;\n:h t\tb next;\n";
    MappedRun r = run_tavcmp_mapped(source);
    EXPECT_EQ(size_line(115), r.result.err);
    EXPECT_EQ("# 11 headers, 115 bytes, 16269 free\n"
              "0500 0509 code - 12 (var)\n"
              "050C 0517 code - 14 (const)\n"
              "051A 0521 code - 10 (:)\n"
              "0524 052C code - 11 exit\n"
              "052F 0534 var - 10 v\n"
              "0539 053E const s 10 k\n"
              "0543 0548 colon - 10 c\n"
              "054D 0552 alias - 8 a\n"
              "0555 055A defer - 12 d\n"
              "0561 0566 code - 8 v\n"
              "0569 0570 code - 10 t\tb\n",
              r.map);
}

TEST(Map, NameAsLaidAfterAStoreIntoIt) {
    // "!" turns the name "ab" into "Xb" in the image; the map keeps "ab".
    MappedRun r = run_tavcmp_mapped(":h ab next; 88 hex 503 !");
    EXPECT_EQ("# 1 headers, 9 bytes, 16375 free\n0500 0506 code - 9 ab\n", r.map);
    EXPECT_EQ(bytes_of_hex("00 00 02 58 00 02 AD FF E0"), r.result.out);
}

// Worked out by hand: the rows of eight, the text on a line's first row
// only, a line that lays nothing, allot's zero bytes, CR LF, the name's line
// for the bytes after it and a store's row of its own.
TEST(Listing, RowsOfALaidAndPatchedImage) {
    std::string source = ":h (var) next;\n\\ nothing laid here\n3 allot 1 c,\r\nhere var\nw\n9 w !\n";
    MappedRun r = run_tavcmp_mapped(source);
    EXPECT_EQ("1 0500 00 00 05 28 76 61 72 29 | :h (var) next;\n"
              "1 0508 05 AD FF E0\n"
              "3 050C 00 00 00 01 | 3 allot 1 c,\n"
              "4 0510 00 05 | here var\n"
              "5 0512 01 77 01 E8 F1 FF 10 05 | w\n"
              "6 0518 09 00 | 9 w !\n",
              r.listing);
    EXPECT_EQ(bytes_of_hex("00 00 05 28 76 61 72 29 05 AD FF E0 00 00 00 01 00 05 01 77 01 E8 F1 FF 09 00"),
              r.result.out);
}

// A store into the cell laid last ends at here, where the next byte is
// laid: that byte begins a row of its own, after the store's.
TEST(Listing, AByteLaidAfterAStoreAtTheNextAddressHasARowOfItsOwn) {
    MappedRun r = run_tavcmp_mapped("5 here 0 , ! 7 c, 8 c,\n");
    EXPECT_EQ("1 0500 00 00 | 5 here 0 , ! 7 c, 8 c,\n"
              "1 0500 05 00\n"
              "1 0502 07 08\n",
              r.listing);
    EXPECT_EQ(bytes_of_hex("05 00 07 08"), r.result.out);
    EXPECT_TRUE(listing_replays(r.listing, r.result.out));
}

TEST(Listing, EmptyImageHasNoRows) {
    MappedRun r = run_tavcmp_mapped("\\ nothing\n1 2\n");
    EXPECT_EQ("", r.listing);
    EXPECT_EQ("# 0 headers, 0 bytes, 16384 free\n", r.map);
}

TEST(Listing, ReplaysToTheImageOfEverySourceFile) {
    for (const auto &[name, source] : sources()) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(source.empty());
        RunResult plain = run_tavcmp(source);
        MappedRun mapped = run_tavcmp_mapped(source);
        EXPECT_TRUE(same_bytes(plain.out, mapped.result.out));
        EXPECT_EQ(plain.err, mapped.result.err);
        EXPECT_EQ(plain.status, mapped.result.status);
        if (plain.status != 0) continue;
        EXPECT_TRUE(listing_replays(mapped.listing, plain.out));
        expect_map_consistent(mapped.map, plain.out.size());
    }
}

// The example's boot word, worked out by hand (its header, 4 name bytes,
// then 50 bytes of code, its stack error entries included, up to (:) at
// 0x53A), and its entry point cold,
// whose code address the start thread holds: the cell at 0x509 points to
// the cell that "' cold ," laid.
TEST(Map, ExampleBootAndEntryPoint) {
    MappedRun r = run_tavcmp_mapped(example_source());
    ASSERT_EQ(0, r.result.status);
    std::vector<MapLine> lines;
    ASSERT_EQ("", read_map(r.map, lines));
    EXPECT_NE(std::string::npos, r.map.find("\n0500 0508 code - 248 boot\n05F8 05FF code - 33 (:)\n"));
    const std::string &image = r.result.out;
    auto cell = [&](unsigned address) {
        return unsigned(std::uint8_t(image[address - 0x500])) | unsigned(std::uint8_t(image[address - 0x4FF])) << 8;
    };
    const MapLine *cold = nullptr;
    for (const MapLine &m : lines) {
        if (m.name == "cold") cold = &m;
    }
    ASSERT_NE(nullptr, cold);
    EXPECT_EQ("colon", cold->kind);
    EXPECT_EQ(cell(cell(0x509)), cold->code);
}

struct WarningCase {
    const char *source;   // after the prelude line
    std::vector<std::string> warnings;   // "LINE: TEXT"
};

// Run-time words as empty code words, on line 1.
const std::string PRELUDE =
    ":h (:) next; :h exit next; :h (lit) next; :h (bf) next; :h (br) next; :h >r next; :h (next) next; "
    ":h (do) next; :h (loop) next; :h (.\") next; :h (var) next;\n";

TEST(Warnings, EachOnceWithItsLine) {
    const WarningCase cases[] = {
        {": x if ;", {"2: x ends with if still open", "2: 1 value left on the compile stack"}},
        {"1290 : x then ;", {"2: then in x resolves a value of the top level"}},
        {": x if ;\n: y then ;", {"2: x ends with if still open", "3: then in y resolves if of x"}},
        {": x begin then ;", {"2: then in x resolves begin"}},
        {": x if until ;", {"2: until in x resolves if"}},
        {": x begin else then ;", {"2: else in x resolves begin"}},
        {": x if 1 while repeat ;", {"2: repeat in x resolves if"}},
        {": x do next ;", {"2: next in x resolves do"}},
        {": x for loop ;", {"2: loop in x resolves for"}},
        {": x case 1 => if ;; end ;", {"2: ;; in x resolves if"}},
        {": x case if end ;", {"2: end in x resolves if"}},
        {": x begin 1 while 2 until ;",
         {"2: until in x resolves while", "2: x ends with begin still open", "2: 1 value left on the compile stack"}},
        {": x ;\n: x ;", {"3: x defined again"}},
        {"\n70000 ,", {"3: number 70000 beyond 65535, taken modulo 65536"}},
        {": x 65536 ;", {"2: number 65536 beyond 65535, taken modulo 65536"}},
        {"hex zz , hex %10 ,\nhex 12345 , hex - ,",
         {"2: hex zz is not an optional - and hex digits", "2: hex %10 is not an optional - and hex digits",
          "3: hex 12345 beyond FFFF, taken modulo 10000", "3: hex - is not an optional - and hex digits"}},
        {": x [hex] 1g ;", {"2: hex 1g is not an optional - and hex digits"}},
        {": x .\" abc\n;", {"2: text of .\" runs to the end of its line without a closing double quote"}},
        {": x .\" \"hi\" ;", {"2: .\" followed by a double quote: its text runs to the next one"}},
        {"1 2\n3", {"3: 3 values left on the compile stack"}},
        {"1 2", {"2: 2 values left on the compile stack"}},   // the least that the warning names
        // The prelude ends at 057C, where here stands: a store there or
        // past it lands nowhere, one below (or below here once the cell is
        // laid) lands in the image.
        {"5 hex 57C !\n5 hex 44FE !", {"2: store at 057C beyond here", "3: store at 44FE beyond here"}},
        {"5 hex 57B !\n5 here 2 , !", {}},
        // A store breaks the chain that the walk for "defined again" takes:
        // the walk ends quietly, as a look-up without -W would not run.
        {":h a next; hex 57C hex 57C !\n:h b next;", {}},    // a links to itself
        {":h a next; hex 4600 hex 57C !\n:h b next;", {}},   // a links outside the image
    };
    for (const WarningCase &w : cases) {
        std::string source = PRELUDE + w.source;
        RunResult plain = run_tavcmp(source);
        RunResult warned = run_with({"-W"}, source);
        ASSERT_EQ(0, plain.status) << w.source;
        std::string expected;
        for (const std::string &line : w.warnings) {
            std::size_t colon = line.find(": ");
            expected += "tavcmp: " + line.substr(0, colon) + ": warning: " + line.substr(colon + 2) + "\r\n";
        }
        EXPECT_EQ(expected + plain.err, warned.err) << w.source;
        EXPECT_TRUE(same_bytes(plain.out, warned.out)) << w.source;
        EXPECT_EQ(0, warned.status) << w.source;
    }
}

TEST(Warnings, NoneForCleanSources) {
    std::vector<std::string> sources = {
        PRELUDE + ": x if 1 else 2 then begin 3 while repeat begin again begin 0 until 10 for next do loop\n"
                  "case 1 => 2 ;; 3 => ;; else> 4 end .\" text\" [hex] -40 [hex] ffff 65535 ; hex -1 ,",
        example_source(),
        read_file(std::string(TEST_DATA_DIR) + "/programs/complete.tav"),
    };
    for (const std::string &source : sources) {
        RunResult plain = run_tavcmp(source);
        RunResult warned = run_with({"-W"}, source);
        ASSERT_EQ(0, plain.status) << source.substr(0, 80);
        EXPECT_EQ(plain.err, warned.err) << source.substr(0, 80);
        EXPECT_TRUE(same_bytes(plain.out, warned.out));
    }
}

TEST(MapAndListing, WriteFailureStopsTheRunWithNothingOut) {
    TempDir dir;
    std::string source = ":h dup next;";
    RunResult r = run_with({"-m", dir.file("none/map")}, source);
    EXPECT_EQ(tavcmp_error_line(1, "cannot write the map: " + dir.file("none/map") + ": No such file or directory"),
              r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(1, r.status);
    // The map could be written, the listing not: neither is put in place.
    r = run_with({"-m", dir.file("map"), "-l", dir.file("none/listing")}, source);
    EXPECT_EQ(tavcmp_error_line(1, "cannot write the listing: " + dir.file("none/listing") +
                                    ": No such file or directory"),
              r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(names_in(dir.path).empty());
}

TEST(MapAndListing, ErrorLeavesExistingFilesAsTheyWere) {
    TempDir dir;
    dir.write("map", "old map\n");
    dir.write("listing", "old listing\n");
    RunResult r = run_with({"-m", "map", "-l", "listing"}, ":h dup next;\nfoo", dir.path);
    EXPECT_EQ(tavcmp_error_line(2, "undefined: foo"), r.err);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("old map\n", read_file(dir.file("map")));
    EXPECT_EQ("old listing\n", read_file(dir.file("listing")));
    EXPECT_EQ((std::vector<std::string>{"listing", "map"}), names_in(dir.path));
    // A successful run replaces them, and a stale temporary name is passed by.
    dir.write("map.tmp00", "stale\n");
    r = run_with({"-m", "map", "-l", "listing"}, ":h dup next;", dir.path);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("# 1 headers, 10 bytes, 16374 free\n0500 0507 code - 10 dup\n", read_file(dir.file("map")));
    EXPECT_EQ("stale\n", read_file(dir.file("map.tmp00")));
    EXPECT_EQ((std::vector<std::string>{"listing", "map", "map.tmp00"}), names_in(dir.path));
}

}  // namespace
