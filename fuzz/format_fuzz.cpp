// The format language, the print module, the scanner and number text on
// arbitrary texts and arguments. The input is a header, then texts that
// zero bytes separate:
//
//   byte 0      out_size of format_text (0 to 255)
//   byte 1      number of format arguments and scan targets (0 to 8)
//   byte 2, 3   a number and a base for number text
//   8 x 3 bytes for each argument and target: a kind byte, a 16-bit number
//   texts       the format, the scanned text, the scan format, and the
//               strings of the arguments in order
//
// Kind byte of entry i: bits 0-1 the argument (number, string, null
// string); bit 2 the target (word, buffer); bit 3 a null target; the
// number's high byte is the buffer's size (0 to 255).
//
// The header also makes one numeric or character directive of its own:
// its value is the number of number text (byte 2, and the low byte of
// entry 0's number as its high byte), its width byte 0 (plus 256 when bit
// 7 of byte 3 is set), its fill the high byte of entry 0's number (no fill
// part when 0), and byte 3 chooses the rest:
// bits 0-2 the conversion of "bBdDxXcC", bit 6 unsigned, bits 4-5 no
// justification, "l", "r" or "R".
//
// Besides what the sanitizers catch: a cut expansion is the start of the
// whole one and format_length tells its length; print_formatted writes it
// all; the scanner stores no more values than it has targets and leaves
// every buffer untouched or ended by a zero byte within its size; number
// text reads back as the number; the header's directive expands to the
// text that the format language gives it, worked out here on its own,
// and a number's text, in lower case, scans back as the number.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/fmt.h"
#include "lib/init.h"

namespace {

constexpr std::size_t HEADER = 4 + FORMAT_ARGS_MAX * 3;
constexpr char UNTOUCHED = 0x55;

int g_null_handle = -1;

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
}

std::vector<std::string> split_texts(const std::uint8_t *data, std::size_t size) {
    std::vector<std::string> texts;
    std::string current;
    for (std::size_t i = HEADER; i < size; ++i) {
        if (data[i] == 0) {
            texts.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    texts.push_back(current);
    while (texts.size() < 3 + FORMAT_ARGS_MAX) texts.emplace_back();
    return texts;
}

void check_format(std::size_t out_size, const char *format, const FormatArgs &args) {
    std::size_t length = format_length(format, args);
    std::vector<char> whole(length + 1, UNTOUCHED);
    format_text(whole.data(), whole.size(), format, args);
    if (std::strlen(whole.data()) != length) fail("format_length differs from the expansion");

    // Exactly out_size bytes, so that a write past them is caught.
    std::unique_ptr<char[]> out(new char[out_size]);
    std::memset(out.get(), UNTOUCHED, out_size);
    if (format_text(out.get(), out_size, format, args) != out.get()) fail("format_text returns another address");
    if (out_size == 0) return;
    std::size_t kept = std::min(length, out_size - 1);
    if (std::memchr(out.get(), 0, out_size) == nullptr || std::strlen(out.get()) != kept ||
        std::memcmp(out.get(), whole.data(), kept) != 0) {
        fail("a cut expansion is not the start of the whole one");
    }
    sword written = print_formatted(sword(g_null_handle), format, args);
    if (length <= 0x7FFF && written != sword(length)) fail("print_formatted did not write the whole text");
}

void check_scan(const std::string &text, const std::string &format, const std::uint8_t *entries,
                std::size_t count) {
    word values[SCAN_TARGETS_MAX] = {};
    std::unique_ptr<char[]> buffers[SCAN_TARGETS_MAX];
    std::size_t sizes[SCAN_TARGETS_MAX] = {};
    ScanTargets targets;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t kind = entries[i * 3];
        bool null_target = (kind & 8) != 0;
        if ((kind & 4) == 0) {
            targets.items[i] = ScanTarget(null_target ? nullptr : &values[i]);
        } else {
            sizes[i] = entries[i * 3 + 2];
            buffers[i].reset(new char[sizes[i]]);
            std::memset(buffers[i].get(), UNTOUCHED, sizes[i]);
            targets.items[i] = ScanTarget(null_target ? nullptr : buffers[i].get(), sizes[i]);
        }
    }
    targets.count = count;
    sword stored = scan_text(text.c_str(), format.c_str(), targets);
    if (stored < 0 || std::size_t(stored) > count) fail("more values stored than targets");
    for (std::size_t i = 0; i < count; ++i) {
        const char *b = buffers[i].get();
        if (b == nullptr || sizes[i] == 0) continue;
        bool untouched = true;
        for (std::size_t k = 0; k < sizes[i]; ++k) untouched = untouched && b[k] == UNTOUCHED;
        if (!untouched && std::memchr(b, 0, sizes[i]) == nullptr) fail("a scanned string without its zero byte");
    }
}

void check_number_text(word value, std::uint8_t base_byte) {
    auto base = sword(std::int8_t(base_byte) % 17);
    std::unique_ptr<char[]> text(new char[NUMBER_TEXT_SIZE]);
    number_to_text(text.get(), value, base);
    sword magnitude = sword(base < 0 ? -base : base);
    if (magnitude < 2) {
        if (text[0] != '\0') fail("number text in a base outside 2 to 16");
        return;
    }
    if (parse_number(text.get(), magnitude, nullptr) != value) fail("number text does not read back");
}

// The text of one number under a conversion of base 2, 10 or 16, worked
// out apart from the library: signed unless is_unsigned, upper-case digits.
std::string reference_number(word value, unsigned base, bool is_unsigned) {
    long n = is_unsigned ? long(value) : long(std::int16_t(value));
    unsigned long magnitude = static_cast<unsigned long>(n < 0 ? -n : n);
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789ABCDEF"[magnitude % base]);
        magnitude /= base;
    } while (magnitude != 0);
    return n < 0 ? "-" + digits : digits;
}

void check_directive(const std::uint8_t *data, const std::uint8_t *entries, word value) {
    static const char conversions[] = "bBdDxXcC";
    const char conversion = conversions[data[3] & 7];
    const bool is_unsigned = (data[3] & 0x40) != 0;
    const unsigned justify = (data[3] >> 4) & 3;
    const unsigned width = data[0] + ((data[3] & 0x80) != 0 ? 256u : 0u);
    const char fill = char(entries[2]);

    std::string format = "%";
    if (width != 0) format += std::to_string(width);
    if (fill != '\0') format += std::string(":") + fill;
    if (is_unsigned) format += "u";
    if (justify != 0) format += "lrR"[justify - 1];
    format += conversion;

    const unsigned base = conversion_base(char_code(conversion));
    std::string text;
    if (base != 0) {
        text = reference_number(value, base, is_unsigned);
    } else if ((value & 0xFF) != 0) {
        text = std::string(1, char(value & 0xFF));
    }
    // A width counts modulo 256; the text is never cut; numbers and
    // characters go right unless "l" says left.
    const std::size_t field = width % 256;
    std::string expected = text;
    if (text.size() < field) {
        std::string pad(field - text.size(), fill != '\0' ? fill : ' ');
        expected = justify == 1 ? text + pad : pad + text;
    }
    char out[300];
    format_text(out, sizeof out, format.c_str(), {value});
    if (expected != out) fail("a directive's expansion differs from the format language's");

    if (base == 0) return;
    std::string lower = text;
    for (char &ch : lower) ch = char(std::tolower(std::uint8_t(ch)));
    word scanned = 0;
    const char scan_format[] = {'%', conversion, '\0'};
    if (scan_text(lower.c_str(), scan_format, {&scanned}) != 1 || scanned != value) {
        fail("a number's text in lower case does not scan back");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // As the programs start: the init steps of the modules used here.
    lib_init(lib_init_steps(LIB_CTYPE | LIB_STR | LIB_PRINT));
    g_null_handle = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (g_null_handle < 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < HEADER) return 0;
    std::vector<std::string> texts = split_texts(data, size);
    std::size_t count = data[1] % (FORMAT_ARGS_MAX + 1);
    const std::uint8_t *entries = data + 4;

    FormatArgs args;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *e = entries + i * 3;
        switch (e[0] % 4) {
            case 1: args.items[i] = FormatArg(texts[3 + i].c_str()); break;
            case 2: args.items[i] = FormatArg(static_cast<const char *>(nullptr)); break;
            default: args.items[i] = FormatArg(int(e[1] | (e[2] << 8))); break;
        }
    }
    args.count = count;

    check_format(data[0], texts[0].c_str(), args);
    check_scan(texts[1], texts[2], entries, count);
    check_number_text(word(data[2] | (entries[1] << 8)), data[3]);
    check_directive(data, entries, word(data[2] | (entries[1] << 8)));
    return 0;
}
