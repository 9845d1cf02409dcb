// The print module: formats straight to a handle through its own buffer.
#include "lib/fmt.h"
#include "lib/fmt_out.h"

namespace {

// The module's one buffer: a message of up to 127 characters and its zero
// byte.
char g_print_buffer[PRINT_BUFFER_SIZE];

// Writes what the buffer holds and empties it. After a failed or short
// write nothing more is written and the result stands.
void write_held(FormatOut &out) {
    if (!out.stopped && out.held > 0) {
        sword put = sys_write(out.handle, out.buffer, word(out.held));
        if (put < 0) {
            out.written = -1;
            out.stopped = true;
        } else {
            out.written = sword(out.written + put);
            out.stopped = std::size_t(put) < out.held;
        }
    }
    out.held = 0;
}

}  // namespace

void print_init() {}

sword print_formatted(sword handle, const char *format, const FormatArgs &args) {
    FormatOut out = format_out(g_print_buffer, PRINT_BUFFER_SIZE - 1);
    out.handle = handle;
    out.spill = write_held;   // only a message longer than the buffer spills
    format_expand(out, format, args);
    if (out.total == out.held) {
        // The whole message is in the buffer: one write, whatever it returns.
        g_print_buffer[out.held] = '\0';
        return sys_write(handle, g_print_buffer, word(out.held));
    }
    write_held(out);
    return out.written;
}
