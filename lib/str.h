// Zero-terminated byte strings, built on the memory services of the kernel.
// A string must be shorter than 32,767 bytes.
#pragma once

#include "runtime/sys.h"

/// Init step of the strings, number text and formatting module (does nothing).
void str_init();

/// The number of bytes before the first zero byte among the first 32,767
/// bytes of s, or -1 if there is none. One sys_find.
sword str_length(const char *s);

/// 0 if equal; otherwise the signed byte difference a - b at the first
/// unequal position, a terminator counting as 0. One compare over the longer
/// string and its terminator.
sword str_compare(const char *a, const char *b);

/// Copies source and its zero byte to destination (they may overlap).
/// Returns 0.
sword str_copy(char *destination, const char *source);
