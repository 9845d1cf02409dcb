// Runs the built tavcmp on a source text, for end-to-end cases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/listing_reader.h"
#include "tests/support/run_program.h"

/// tavcmp with source on standard input.
inline RunResult run_tavcmp(const std::string &source) {
    RunOptions options;
    options.input = source;
    return run_program(TAVCMP_PATH, options);
}

/// One end-to-end case: a source, the expected image (hex text for
/// bytes_of_hex), the exact error output and the exit status.
struct TavcmpCase {
    const char *name;
    std::string source;
    std::string image_hex;
    std::string err;
    int status;
};

/// What a run with a map and a listing left, beside its result.
struct MappedRun {
    RunResult result;
    std::string map;
    std::string listing;
};

/// tavcmp with source on standard input, the options before -m and -l,
/// and the map and listing written into a temporary directory.
inline MappedRun run_tavcmp_mapped(const std::string &source, const std::vector<std::string> &options = {}) {
    TempDir dir;
    RunOptions run;
    run.args = options;
    run.args.insert(run.args.end(), {"-m", dir.file("map"), "-l", dir.file("listing")});
    run.input = source;
    MappedRun mapped;
    mapped.result = run_program(TAVCMP_PATH, run);
    mapped.map = read_file(dir.file("map"));
    mapped.listing = read_file(dir.file("listing"));
    return mapped;
}

/// Success when replaying the listing gives exactly the image.
inline ::testing::AssertionResult listing_replays(const std::string &listing, const std::string &image) {
    std::vector<std::uint8_t> replayed(16384, 0);
    std::string problem = replay_listing(listing, replayed);
    if (!problem.empty()) return ::testing::AssertionFailure() << problem;
    return same_bytes(image, std::string(replayed.begin(), replayed.begin() + long(image.size())));
}

/// Runs source and checks standard output byte for byte against image, the
/// error output exactly and the exit status. A source that compiles is run
/// again with a map and a listing: the same result, and the listing
/// replays to the image.
inline void expect_tavcmp_bytes(const std::string &name, const std::string &source,
                                const std::string &image, const std::string &err, int status) {
    SCOPED_TRACE(name);
    RunResult r = run_tavcmp(source);
    EXPECT_TRUE(same_bytes(image, r.out));
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(status, r.status);
    if (status != 0) return;
    MappedRun mapped = run_tavcmp_mapped(source);
    EXPECT_TRUE(same_bytes(image, mapped.result.out));
    EXPECT_EQ(err, mapped.result.err);
    EXPECT_EQ(status, mapped.result.status);
    EXPECT_TRUE(listing_replays(mapped.listing, image));
}

/// Runs the case and checks standard output byte for byte, the error output
/// exactly and the exit status.
inline void expect_tavcmp_case(const TavcmpCase &c) {
    expect_tavcmp_bytes(c.name, c.source, bytes_of_hex(c.image_hex), c.err, c.status);
}

/// The error output of a successful compilation of an image of size bytes.
inline std::string size_line(unsigned size) { return "size = " + std::to_string(size) + "\r\n"; }

/// The one line of a fatal error: "tavcmp: ", the line, ": ", the message.
inline std::string tavcmp_error_line(int line, const std::string &message) {
    return "tavcmp: " + std::to_string(line) + ": " + message + "\r\n";
}
