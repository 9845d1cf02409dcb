// The two system areas: where the boot file ends and the image begins in
// the first, whether the second holds the same image, and the blocks where
// they differ.
//
// tavfs lays the first area as the boot file, the image and zero bytes,
// the second as the image and zero bytes, so with the trailing zero bytes
// cut from both the second is the end of the first, and the boot file is
// what comes before it. Where the areas differ (a rebuild not committed,
// a torn write), the boot file's length is found from the image itself,
// the first of:
// - the length that the areas' ends give, where the first area's bytes
//   there agree with the second area's first header whole (or its first
//   16 bytes where it begins with none);
// - the offset, up to 1,024, at which the first area's bytes agree
//   longest with the second area's first bytes, as far as that;
// - the first offset at which the first area holds a first header's shape
//   (link 0, the two length bytes round the name).
// Where none is found, the areas are compared with their ends aligned,
// and unpack refuses.
#include "compiler/layout.h"
#include "tavdisk/tavdisk.h"

namespace {

// The longest boot file searched for where the areas differ: the boot
// file takes at most two sectors.
constexpr long BOOT_FILE_MAX = 1024;
static_assert(BOOT_FILE_MAX + SECOND_SYSTEM_AREA <= FIRST_SYSTEM_AREA);

// How far an agreement is measured: enough to tell the image's start; and
// how long one must be to count where the image's start is not a header.
constexpr long AGREEMENT_MAX = 1024;
constexpr long AGREEMENT_MIN = 16;

const std::uint8_t *first_area(const Tavdisk &t) { return t.image + long(FIRST_SYSTEM_AREA_BLOCK) * BLOCK_SIZE; }
const std::uint8_t *second_area(const Tavdisk &t) { return t.image + long(SECOND_SYSTEM_AREA_BLOCK) * BLOCK_SIZE; }

// The length of an area less its trailing zero bytes.
long trimmed(const std::uint8_t *area, long size) {
    while (size > 0 && area[size - 1] == 0) --size;
    return size;
}

// The bytes of a first header at bytes, count of them readable: its whole
// length (link, length bytes, name), or 0 where it has not that shape.
long first_header_at(const std::uint8_t *bytes, long count) {
    if (count < long(HEADER_BYTES) + 1 || bytes[0] != 0 || bytes[1] != 0) return 0;
    long n = bytes[2] & HEADER_LENGTH_MASK;
    long whole = long(HEADER_BYTES) + n;
    if (n == 0 || whole > count || bytes[HEADER_NAME_OFFSET + n] != n) return 0;
    return whole;
}

long agreement(const std::uint8_t *a, const std::uint8_t *b, long most) {
    long k = 0;
    while (k < most && a[k] == b[k]) ++k;
    return k;
}

// The boot file's length where the areas differ, or -1; aligned is the
// length that their ends give, tried first, since a change that keeps the
// image's length keeps it.
long boot_length_apart(const Tavdisk &t, long aligned) {
    const std::uint8_t *first = first_area(t);
    const std::uint8_t *second = second_area(t);
    long header = first_header_at(second, SECOND_SYSTEM_AREA);
    long least = header > 0 ? header : AGREEMENT_MIN;
    if (aligned > 0 && aligned <= BOOT_FILE_MAX && agreement(first + aligned, second, least) == least) return aligned;
    long best = -1, best_agreement = 0;
    for (long at = 1; at <= BOOT_FILE_MAX; ++at) {
        long agreed = agreement(first + at, second, AGREEMENT_MAX);
        if (agreed >= least && agreed > best_agreement) {
            best = at;
            best_agreement = agreed;
        }
    }
    for (long at = 1; best < 0 && at <= BOOT_FILE_MAX; ++at) {
        if (first_header_at(first + at, FIRST_SYSTEM_AREA - at) > 0) best = at;
    }
    return best;
}

}  // namespace

SystemAreas find_system_areas(const Tavdisk &t) {
    SystemAreas a{};
    const std::uint8_t *first = first_area(t);
    const std::uint8_t *second = second_area(t);
    long first_end = trimmed(first, FIRST_SYSTEM_AREA);
    long second_end = trimmed(second, SECOND_SYSTEM_AREA);
    long boot = first_end - second_end;
    a.agree = boot >= 0 && sys_compare(first + boot, second, word(second_end)) == 0;
    a.boot_length = a.agree ? boot : boot_length_apart(t, boot);
    a.found = a.boot_length >= 0;
    // Not found: the areas are compared as if their ends were aligned.
    if (!a.found) a.boot_length = boot > 0 ? boot : 0;
    a.image_length = first_end > a.boot_length ? first_end - a.boot_length : 0;
    a.second_length = second_end;
    a.range_count = 0;
    if (a.agree) return a;
    // The image in the first area against the second area, byte by byte,
    // in the second area's blocks; what the first area holds past the
    // second's length counts in the second's last block.
    for (long i = 0; i < FIRST_SYSTEM_AREA - a.boot_length; ++i) {
        std::uint8_t other = i < SECOND_SYSTEM_AREA ? second[i] : 0;
        if (first[a.boot_length + i] == other) continue;
        long in_area = i < SECOND_SYSTEM_AREA ? i : SECOND_SYSTEM_AREA - 1;
        word block = word(SECOND_SYSTEM_AREA_BLOCK + in_area / BLOCK_SIZE);
        if (a.range_count > 0 && a.ranges[a.range_count - 1].last + 1 >= block) {
            a.ranges[a.range_count - 1].last = block;
        } else {
            a.ranges[a.range_count++] = {block, block};
        }
    }
    return a;
}
