/*
 * Compares and copies strings by first searching for the zero byte, then making one sized kernel
 * call.
 */
#include "lib/str.h"

namespace {
constexpr word STRING_LIMIT = 32767;
}

void str_init() {}

sword str_length(const char *s) { return sys_find(s, 0, STRING_LIMIT); }

sword str_compare(const char *a, const char *b) {
    word la = word(str_length(a) + 1);
    word lb = word(str_length(b) + 1);
    return sys_compare(a, b, la > lb ? la : lb);
}

sword str_copy(char *destination, const char *source) {
    // Without a zero byte in range, -1 + 1 gives a size of 0.
    sys_move(destination, source, word(str_length(source) + 1));
    return 0;
}
