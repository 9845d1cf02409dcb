// The target image, the header chain and look-up by name.
#include "compiler/compiler.h"
#include "lib/str.h"

namespace {

// A header takes at least 5 bytes (link, two length bytes, a name of one
// character), so a walk past this many headers goes round a loop.
constexpr word HEADERS_MAX = IMAGE_SIZE / 5;

// The index in image of a byte's target address; an address outside the
// image stops the run.
std::size_t image_index(Compiler &c, word address) {
    if (address < IMAGE_BASE || address >= IMAGE_LIMIT) {
        report_error(c, "address %uX outside the image", address);
    }
    return std::size_t(address - IMAGE_BASE);
}

// True when the n bytes of the name stored at address equal the first n
// bytes of name.
bool same_name(Compiler &c, word address, const char *name, word n) {
    for (word i = 0; i < n; ++i) {
        if (fetch_byte(c, to_word(address + i)) != std::uint8_t(name[i])) return false;
    }
    return true;
}

}  // namespace

void emit_byte(Compiler &c, word value) {
    if (c.here >= IMAGE_LIMIT) report_error(c, "image full at %uX", c.here);
    c.image[c.here - IMAGE_BASE] = std::uint8_t(value & 0xFF);
    ++c.here;
}

void emit_word(Compiler &c, word value) {
    emit_byte(c, value);
    emit_byte(c, value >> 8);
}

void emit_string(Compiler &c, const char *text) {
    for (const char *p = text; *p != '\0'; ++p) emit_byte(c, std::uint8_t(*p));
}

void emit_call(Compiler &c, word target) {
    emit_byte(c, OP_CALL);
    emit_word(c, to_word(long(target) - c.here - 2));   // from the end of the call
}

word fetch_byte(Compiler &c, word address) { return c.image[image_index(c, address)]; }

word fetch_word(Compiler &c, word address) {
    word low = fetch_byte(c, address);
    word high = fetch_byte(c, to_word(address + 1));
    return word(low | high << 8);
}

void store_byte(Compiler &c, word address, word value) {
    c.image[image_index(c, address)] = std::uint8_t(value & 0xFF);
}

void store_word(Compiler &c, word address, word value) {
    // Both bytes are checked before either is written.
    std::size_t low = image_index(c, address);
    std::size_t high = image_index(c, to_word(address + 1));
    c.image[low] = std::uint8_t(value & 0xFF);
    c.image[high] = std::uint8_t(value >> 8);
}

void create_header(Compiler &c) {
    emit_word(c, c.latest);
    c.latest = to_word(c.here - 2);
    // At the end of the input token still holds the defining word, which
    // must not become the name.
    if (next_token(c, 0) == nullptr) report_error(c, "EOF: no name after %s", c.token);
    word n = word(str_length(c.token));
    emit_byte(c, n);
    emit_string(c, c.token);
    emit_byte(c, n);
    next_token(c, 0);
}

word find_word(Compiler &c, const char *name, bool want_code) {
    word n = word(str_length(name));
    word visited = 0;
    for (word header = c.latest; header != 0; header = fetch_word(c, header)) {
        // "!" and "is" can point a link back into the chain.
        if (++visited > HEADERS_MAX) report_error(c, "dictionary chain loops at %uX", header);
        word length = fetch_byte(c, to_word(header + 2)) & HEADER_LENGTH_MASK;
        if (length == n && same_name(c, to_word(header + 3), name, n)) {
            return want_code ? to_word(header + length + 4) : header;
        }
    }
    return 0;
}

word require_word(Compiler &c, const char *name, bool want_code) {
    word found = find_word(c, name, want_code);
    if (found == 0) report_error(c, "undefined: %s", name);
    return found;
}
