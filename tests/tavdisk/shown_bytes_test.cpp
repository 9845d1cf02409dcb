// The block command over every byte value: control bytes and 0x7F shown
// escaped, all others as they are; and a block number past what any count
// holds.
#include <string>
#include <vector>

#include "tests/tavdisk/tavdisk_fixture.h"

using namespace tavdisk_test;

namespace {

std::string shown(unsigned char byte) {
    if (byte >= 0x20 && byte != 0x7F) return std::string(1, char(byte));
    const char digits[] = "0123456789ABCDEF";
    return std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
}

TEST(TavdiskShownBytes, EveryByteValueInABlock) {
    Disks d;
    std::string image = small_disk(d);
    std::string expected = line64("(l 00000 00000 c.txt )") + "\n";
    for (int n = 1; n < 16; ++n) {
        std::string line;
        for (int k = 0; k < 64; ++k) {
            unsigned char byte = n <= 4 ? (unsigned char)((n - 1) * 64 + k) : ' ';
            image[40 * BLOCK + std::size_t(n) * 64 + std::size_t(k)] = char(byte);
            line += shown(byte);
        }
        expected += line + "\n";
    }
    expect_run(d.on(image, "block", {"40"}), expected, "", 0);
}

// 2 to the 64th power and 5: a count of 64 bits that wrapped would give 5.
TEST(TavdiskShownBytes, ABlockNumberPastEveryCount) {
    Disks d;
    expect_run(d.on(small_disk(d), "block", {"18446744073709551621"}), "",
               messages({"no block 18446744073709551621 in disk.img"}), 1);
}

}  // namespace
