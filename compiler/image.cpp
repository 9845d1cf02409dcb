// The target image, the header chain and look-up by name.
#ifdef TAV_FUZZ
#include <cstdlib>
#endif

#include "compiler/compiler.h"
#include "lib/str.h"

namespace {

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

// ---- Name index -----------------------------------------------------------
//
// A look-up walks the chain newest first, and in a full image that is some
// hundreds of headers for every word that a body names, most of them for the
// oldest words, the run-time words and primitives. The index finds the
// newest header of a name in a few probes instead. It holds only headers
// that create_header laid, and it answers for the chain only while the chain
// is exactly those headers: latest is the one recorded last, and no store
// has changed a byte that the walk reads. Everything else ("!" or "is" into
// a link, a chain built by hand) falls back to the walk, with its loop and
// address checks.

bool bit_of(const std::uint8_t *bits, word address) {
    std::size_t i = address - IMAGE_BASE;
    return (bits[i / 8] >> (i % 8) & 1) != 0;
}

void set_bit(std::uint8_t *bits, word address) {
    std::size_t i = address - IMAGE_BASE;
    bits[i / 8] = std::uint8_t(bits[i / 8] | 1u << (i % 8));
}

// FNV-1a over the n bytes of the name, reduced to a slot.
std::size_t name_slot(const char *name, word n) {
    std::uint32_t hash = 2166136261u;
    for (word i = 0; i < n; ++i) hash = (hash ^ std::uint8_t(name[i])) * 16777619u;
    return hash & (INDEX_SLOTS - 1);
}

bool index_usable(const Compiler &c) {
    return !c.index_broken && c.latest != 0 && c.latest == c.index_latest;
}

// The slot that holds the header of the name, or the free slot where it
// belongs. Slots hold headers inside the image, so the reads are safe.
std::size_t index_probe(Compiler &c, const char *name, word n) {
    std::size_t slot = name_slot(name, n);
    for (;;) {
        word header = c.index_slots[slot];
        if (header == 0) return slot;
        word length = c.image[header_length_byte(header) - IMAGE_BASE] & HEADER_LENGTH_MASK;
        if (length == n && sys_compare(&c.image[header_name(header) - IMAGE_BASE], name, n) == 0) {
            return slot;
        }
        slot = (slot + 1) & (INDEX_SLOTS - 1);
    }
}

// Records the header at latest, whose link field and name create_header has
// just laid. A chain that the index does not know (latest changed by hand)
// breaks it; the first header of a dictionary starts it afresh.
void index_header(Compiler &c, word link) {
    if (link == 0) {
        sys_fill(c.index_slots, 0, word(sizeof c.index_slots));
        sys_fill(c.name_bytes, 0, word(sizeof c.name_bytes));
        sys_fill(c.length_bytes, 0, word(sizeof c.length_bytes));
        c.index_broken = false;
    } else if (link != c.index_latest) {
        c.index_broken = true;
    }
    c.index_latest = c.latest;
    if (c.index_broken) return;
    word header = c.latest;
    word n = c.image[header_length_byte(header) - IMAGE_BASE] & HEADER_LENGTH_MASK;
    const char *name = reinterpret_cast<const char *>(&c.image[header_name(header) - IMAGE_BASE]);
    c.index_slots[index_probe(c, name, n)] = header;
    set_bit(c.name_bytes, header_link(header));
    set_bit(c.name_bytes, to_word(header_link(header) + 1));
    set_bit(c.length_bytes, header_length_byte(header));
    for (word i = 0; i < n; ++i) set_bit(c.name_bytes, to_word(header_name(header) + i));
}

// Called before a store writes value at an address inside the image: a
// change that the walk would see breaks the index. The syntax flag, bit 7
// of a first length byte, is not such a change.
void index_store(Compiler &c, word address, word value) {
    if (c.index_broken) return;
    std::uint8_t old = c.image[address - IMAGE_BASE];
    std::uint8_t changed = std::uint8_t(old ^ (value & 0xFF));
    if (bit_of(c.name_bytes, address) && changed != 0) c.index_broken = true;
    if (bit_of(c.length_bytes, address) && (changed & HEADER_LENGTH_MASK) != 0) {
        c.index_broken = true;
    }
}

}  // namespace

void emit_byte(Compiler &c, word value) {
    if (c.here >= IMAGE_LIMIT) report_error(c, "image full at %uX", c.here);
    std::uint8_t byte = std::uint8_t(value & 0xFF);
    c.image[c.here - IMAGE_BASE] = byte;
    if (listing_on(c)) [[unlikely]] list_bytes(c, c.here, &byte, 1, false);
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
    std::size_t index = image_index(c, address);
    index_store(c, address, value);
    std::uint8_t byte = std::uint8_t(value & 0xFF);
    c.image[index] = byte;
    if (listing_on(c)) list_bytes(c, address, &byte, 1, true);
}

void store_word(Compiler &c, word address, word value) {
    // Both bytes are checked before either is written.
    std::size_t low = image_index(c, address);
    std::size_t high = image_index(c, to_word(address + 1));
    index_store(c, address, value);
    index_store(c, to_word(address + 1), value >> 8);
    std::uint8_t bytes[2] = {std::uint8_t(value & 0xFF), std::uint8_t(value >> 8)};
    c.image[low] = bytes[0];
    c.image[high] = bytes[1];
    if (listing_on(c)) list_bytes(c, address, bytes, 2, true);
}

namespace {

// The chain walk that every look-up without the index makes, newest first,
// from latest. Fatal: a header outside the image or a walk past HEADERS_MAX
// headers stops the run, as the design's look-up does. Quiet (for a
// warning, which must not change how a run ends): either ends the walk as
// not found.
word walk_chain(Compiler &c, const char *name, word n, bool want_code, bool fatal) {
    for (ChainWalk walk = chain_walk(c.latest); walk.header != 0;) {
        word header = walk.header;
        if (!chain_visit(walk)) {
            if (!fatal) return 0;
            report_error(c, "dictionary chain loops at %uX", header);
        }
        if (!fatal && (header < IMAGE_BASE || long(header) + HEADER_BYTES + n > IMAGE_LIMIT)) return 0;
        word length = fetch_byte(c, header_length_byte(header)) & HEADER_LENGTH_MASK;
        if (length == n && same_name(c, header_name(header), name, n)) {
            return want_code ? header_code(header, length) : header;
        }
        walk.header = fetch_word(c, header_link(header));
    }
    return 0;
}

word index_find(Compiler &c, const char *name, word n, bool want_code) {
    // A name longer than any header's is in no slot.
    if (n > TOKEN_MAX) return 0;
    word header = c.index_slots[index_probe(c, name, n)];
    if (header == 0) return 0;
    return want_code ? header_code(header, n) : header;
}

// True when a header of the chain has the name. It never stops the run.
bool name_defined(Compiler &c, const char *name) {
    word n = word(str_length(name));
    if (index_usable(c)) return index_find(c, name, n, false) != 0;
    return walk_chain(c, name, n, false, false) != 0;
}

// Keeps the header just laid, with a copy of its name as laid.
void record_header(Compiler &c, word header, HeaderKind kind, const char *name, word n) {
    HeaderRecord &r = c.headers[c.header_count++];
    r.header = header;
    r.kind = kind;
    r.length = std::uint8_t(n);
    r.name = c.header_names_used;
    sys_move(&c.header_names[c.header_names_used], name, word(n + 1));
    c.header_names_used = word(c.header_names_used + n + 1);
}

}  // namespace

void create_header(Compiler &c, HeaderKind kind) {
    word link = c.latest;
    emit_word(c, link);
    word header = to_word(c.here - 2);
    // At the end of the input token still holds the defining word, which
    // must not become the name.
    if (next_token(c, 0) == nullptr) report_error(c, "EOF: no name after %s", c.token);
    // The bytes after the name take the name's line in the listing.
    c.list_line = c.line_number;
    if (c.options.warnings && name_defined(c, c.token)) report_warning(c, "%s defined again", {c.token});
    c.latest = header;
    word n = word(str_length(c.token));
    emit_byte(c, n);
    emit_string(c, c.token);
    emit_byte(c, n);
    index_header(c, link);
    record_header(c, header, kind, c.token, n);
    next_token(c, 0);
}

word find_word(Compiler &c, const char *name, bool want_code) {
    word n = word(str_length(name));
    if (!index_usable(c)) return walk_chain(c, name, n, want_code, true);
    word found = index_find(c, name, n, want_code);
#ifdef TAV_FUZZ
    // The fuzzing build holds every answer of the index against the walk's.
    if (found != walk_chain(c, name, n, want_code, true)) std::abort();
#endif
    return found;
}

word require_word(Compiler &c, const char *name, bool want_code) {
    word found = find_word(c, name, want_code);
    if (found == 0) report_error(c, "undefined: %s", name);
    return found;
}
