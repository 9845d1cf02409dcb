// The opening parts that a format directive and a scan directive share.
#pragma once

#include "runtime/sys.h"

/// Reads the parts after a directive's "%" that both languages begin with:
/// a width (decimal digits, kept to 16 bits; 0 when there are none) and an
/// optional ":" with the one character after it, moving p past them. False
/// when the format ends right after the ":"; has_mark and mark are then
/// left as they were.
bool read_width_and_mark(const char *&p, word &width, bool &has_mark, char &mark);
