// The listing and the warnings where a slip would pass the other tests: a
// byte laid right after the cell a store wrote on the same line, and the
// least count of values that the plural warning names.
#include <string>

#include <gtest/gtest.h>

#include "tests/compiler/tavcmp_run.h"

namespace {

// A store's row holds only the store: the byte laid at the address after
// it is a laid byte, in a row of its own, though it continues the store's.
TEST(ListingEdges, AByteLaidAfterAStoreTakesARowOfItsOwn) {
    MappedRun r = run_tavcmp_mapped("0 , 7 1280 ! 9 c,\n");
    EXPECT_EQ("1 0500 00 00 | 0 , 7 1280 ! 9 c,\n"
              "1 0500 07 00\n"
              "1 0502 09\n",
              r.listing);
    EXPECT_EQ(bytes_of_hex("07 00 09"), r.result.out);
    EXPECT_TRUE(listing_replays(r.listing, r.result.out));
}

TEST(WarningEdges, TwoValuesLeftOnTheCompileStack) {
    RunOptions o;
    o.args = {"-W"};
    o.input = "1 2\n";
    RunResult r = run_program(TAVCMP_PATH, o);
    EXPECT_EQ("tavcmp: 2: warning: 2 values left on the compile stack\r\n" + size_line(0), r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0, r.status);
}

}  // namespace
