// The output side of the format engine, shared by format_text, format_length
// and the print module: a fixed buffer that either keeps what fits and
// counts the rest, or hands each full buffer to a spill step and goes on.
#pragma once

#include <cstddef>

#include "lib/fmt.h"

struct FormatOut {
    char *buffer;          // room for `room` bytes of text, or nullptr to count only
    std::size_t room;      // text bytes the buffer holds (its terminator excluded)
    std::size_t held;      // text bytes in the buffer now
    std::size_t total;     // bytes of the whole expansion so far, kept or not
    // Called when the buffer is full and more text comes; it must empty the
    // buffer (held = 0). Without one, text that does not fit is dropped.
    void (*spill)(FormatOut &out);
    // For a spill step that writes: where the text goes, the bytes written
    // so far (-1 after a failed write), and whether writing has stopped.
    sword handle;
    sword written;
    bool stopped;
};

/// A FormatOut over buffer (room text bytes), without a spill step.
FormatOut format_out(char *buffer, std::size_t room);

/// Expands format with args into out. The buffer gets no terminator.
void format_expand(FormatOut &out, const char *format, const FormatArgs &args);
