// A fixed dictionary of run-time words for the colon compiler's cases, and
// the expected bytes of one definition laid at 0x0700 after it.
//
// Every case source starts with the prelude line: empty code words (a header
// and the NEXT sequence) for the run-time words and a few plain words, then
// "allot" filler up to 0x0700. The definition under test follows on line 2,
// so a definition named t has its code address at 0x0705 and its body from
// 0x0708, as in the worked layouts.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "tests/compiler/tavcmp_run.h"

namespace colon_fixture {

struct PreludeWord {
    const char *name;
    bool syntax;   // marked by "syntax" right after its definition
};

// Each code word takes 7 + n bytes for a name of n characters: link, length,
// name, length, then the three bytes of the NEXT sequence at L + 4 + n.
inline const PreludeWord PRELUDE_WORDS[] = {
    {"(:)", false},   {"exit", false},  {"(lit)", false},  {"(bf)", false},
    {"(br)", false},  {">r", false},    {"(next)", false}, {"(do)", false},
    {"(loop)", false}, {",", false},    {"(.\")", false},  {"(s\")", false},
    {"(abort\")", false}, {"ready", false}, {"step", false}, {"more", false},
    {"work", false},  {"rest", false},  {"emit", false},   {"5", false},
    {";", false},     {"if", false},    {"sy", true},      {"\\d", false},
    {"'", false},
};

// Code addresses of the prelude words, worked out by hand, for the
// expected cells.
constexpr std::uint16_t DOCOLON = 0x0507, EXIT = 0x0512, LIT = 0x051E, BF = 0x0529,
                        BR = 0x0534, TO_R = 0x053D, NEXT = 0x054A, DO = 0x0555,
                        LOOP = 0x0562, COMMA = 0x056A, DOT_QUOTE = 0x0575,
                        S_QUOTE = 0x0580, ABORT_QUOTE = 0x058F, READY = 0x059B,
                        STEP = 0x05A6, MORE = 0x05B1, WORK = 0x05BC, REST = 0x05C7,
                        EMIT = 0x05D2, FIVE = 0x05DA, SEMICOLON = 0x05E2,
                        IF_WORD = 0x05EB, SY = 0x05F4, BACKSLASH_D = 0x05FD,
                        TICK = 0x0605;
constexpr std::uint16_t PRELUDE_LATEST = 0x0600;   // the header of "'"
constexpr std::uint16_t PRELUDE_END = 0x0608;
constexpr std::uint16_t DEFINITION = 0x0700;       // the header under test

inline std::string name_length_byte(std::size_t n, bool syntax) {
    return std::string(1, static_cast<char>(n | (syntax ? 0x80 : 0)));
}

/// The bytes of a header at any address: link, length, name, length.
inline std::string header_bytes(std::uint16_t link, const std::string &name, bool syntax = false) {
    return cell_bytes(link) + name_length_byte(name.size(), syntax) + name +
           name_length_byte(name.size(), false);
}

/// The prelude source, ending with the filler, on one line.
inline std::string prelude_source() {
    std::string text;
    for (const PreludeWord &w : PRELUDE_WORDS) {
        text += ":h ";
        text += w.name;
        text += w.syntax ? " next; syntax " : " next; ";
    }
    return text + std::to_string(DEFINITION - PRELUDE_END) + " allot\n";
}

/// The image of the prelude and the filler, 0x0500 up to 0x06FF. The link
/// of each header is where the previous one started.
inline std::string prelude_image() {
    std::string bytes;
    std::uint16_t link = 0;
    for (const PreludeWord &w : PRELUDE_WORDS) {
        std::uint16_t at = static_cast<std::uint16_t>(0x500 + bytes.size());
        bytes += header_bytes(link, w.name, w.syntax) + "\xAD\xFF\xE0";
        link = at;
    }
    return bytes + std::string(DEFINITION - PRELUDE_END, '\0');
}

/// Cells, low byte first.
inline std::string cells(std::initializer_list<std::uint16_t> values) {
    std::string bytes;
    for (std::uint16_t v : values) bytes += cell_bytes(v);
    return bytes;
}

/// A counted string: the count byte and the text.
inline std::string counted(const std::string &text) {
    return std::string(1, static_cast<char>(text.size())) + text;
}

/// The image of prelude_source() + ": name body ;": the header at 0x0700,
/// the code field calling "(:)", the body bytes and the cell of "exit".
inline std::string definition_image(const std::string &name, const std::string &body) {
    std::uint16_t after_call = static_cast<std::uint16_t>(DEFINITION + 4 + name.size() + 3);
    std::uint16_t displacement = static_cast<std::uint16_t>(DOCOLON - after_call);
    return prelude_image() + header_bytes(PRELUDE_LATEST, name) + "\xE8" +
           cell_bytes(displacement) + body + cell_bytes(EXIT);
}

/// A source text whose line 2 is top, then ": name body ;".
inline std::string definition_source(const std::string &name, const std::string &body,
                                     const std::string &top = "") {
    return prelude_source() + top + ": " + name + " " + body + " ;\n";
}

/// Runs ": name body ;" after the prelude and checks the whole image, an
/// empty error output but for the size line, and status 0.
inline void expect_definition(const std::string &name, const std::string &body_source,
                              const std::string &body, const std::string &top = "") {
    std::string image = definition_image(name, body);
    expect_tavcmp_bytes(": " + name + " " + body_source + " ;", definition_source(name, body_source, top),
                        image, size_line(static_cast<unsigned>(image.size())), 0);
}

/// Runs source and checks that it stops with the error line message of
/// line and nothing on standard output.
inline void expect_error(const std::string &source, int line, const std::string &message) {
    expect_tavcmp_bytes(source.size() > 200 ? source.substr(source.size() - 200) : source, source, "",
                        tavcmp_error_line(line, message), 1);
}

}  // namespace colon_fixture
