// tavfs on generated fixture sets. One fuzz input describes a whole set:
//
//   2 bytes   size of tb1440, little-endian; 0xFFFF: no such file; with the
//             top bit set otherwise, the size less that bit and "--pad"
//   2 bytes   size of tavimage, the same way (no top bit)
//   then      the initialisation file's bytes, and after each "\n@@ " a
//             text file: its name up to the next LF, then its bytes
//
// Names are made safe for the host (a byte below 0x21, "/" or 0x7F turns
// into "_"); a name that begins with "!" or is longer than the host allows
// is passed on the command line but not created. tb1440 and tavimage are
// filled with a counting pattern, so where their bytes land can be checked.
//
// Besides what the sanitizers catch, a run must end with status 1 and a
// "TAVFS: " line, or with status 0 and a complete image: system areas laid
// as the two files and zero bytes, and an allocation bitmap that marks
// exactly the blocks written and those past the disk. tavdisk then reads
// every complete image back: check finds it sound but for the system areas
// that a tb1440 or a tavimage of zero bytes leaves empty, and cat gives
// each text file's lines, each less its trailing blanks, up to its last
// line that is not all blanks.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "imagefs/imagefs.h"
#include "tavdisk/tavdisk.h"

namespace {

constexpr std::uint16_t NO_FILE = 0xFFFF;
constexpr std::uint16_t PAD_BIT = 0x8000;
constexpr std::size_t HOST_NAME_MAX_BYTES = 255;
constexpr std::size_t MAX_TEXT_FILES = 18;   // a few past the 15 allowed
const std::string SECTION_MARK = "\n@@ ";
const char *const INIT_NAME = "init.txt";

struct Fixture {
    bool pad = false;
    std::uint16_t boot_size = NO_FILE;
    std::uint16_t image_size = NO_FILE;
    std::string init;
    std::vector<std::string> names;
    std::vector<std::string> texts;
};

std::uint16_t read_size(const std::uint8_t *data, std::size_t size, std::size_t at) {
    if (at + 1 >= size) return 0;
    return std::uint16_t(data[at] | (data[at + 1] << 8));
}

std::string safe_name(std::string name) {
    for (char &ch : name) {
        auto byte = std::uint8_t(ch);
        if (byte <= 0x20 || ch == '/' || byte == 0x7F) ch = '_';
    }
    if (name.empty() || name == "." || name == "..") name.insert(0, "_");
    return name;
}

Fixture decode(const std::uint8_t *data, std::size_t size) {
    Fixture f;
    f.boot_size = read_size(data, size, 0);
    if (f.boot_size != NO_FILE && (f.boot_size & PAD_BIT) != 0) {
        f.pad = true;
        f.boot_size = std::uint16_t(f.boot_size & ~PAD_BIT);
    }
    f.image_size = read_size(data, size, 2);
    std::string rest = size > 4 ? std::string(reinterpret_cast<const char *>(data) + 4, size - 4) : "";
    std::size_t mark = rest.find(SECTION_MARK);
    f.init = rest.substr(0, mark);
    while (mark != std::string::npos && f.names.size() < MAX_TEXT_FILES) {
        std::size_t start = mark + SECTION_MARK.size();
        mark = rest.find(SECTION_MARK, start);
        std::string section = rest.substr(start, mark == std::string::npos ? mark : mark - start);
        std::size_t name_end = section.find('\n');
        f.names.push_back(safe_name(section.substr(0, name_end)));
        f.texts.push_back(name_end == std::string::npos ? "" : section.substr(name_end + 1));
    }
    return f;
}

char g_pattern[NO_FILE];
int g_fuzzer_folder = -1;   // where the fuzzer runs; runs happen in a folder of their own
int g_work_folder = -1;
std::string g_image_path;   // tavdisk's image, in a folder that no text file name reaches

void lay_out(const Fixture &f) {
    clear_folder(g_work_folder);
    if (f.boot_size != NO_FILE) write_file("tb1440", {g_pattern, f.boot_size});
    if (f.image_size != NO_FILE) write_file("tavimage", {g_pattern, f.image_size});
    write_file(INIT_NAME, f.init);
    for (std::size_t i = 0; i < f.names.size(); ++i) {
        const std::string &name = f.names[i];
        if (name[0] == '!' || name.size() > HOST_NAME_MAX_BYTES) continue;
        write_file(name, f.texts[i]);
    }
}

bool bit_set(const std::string &bitmap, std::size_t block) {
    return (std::uint8_t(bitmap[block / 8]) >> (block % 8)) & 1;
}

// The system areas: tb1440, tavimage and zero bytes; tavimage and zero
// bytes again.
bool areas_laid(const Fixture &f, const std::string &out) {
    std::string first(g_pattern, f.boot_size);
    first.append(g_pattern, f.image_size);
    first.resize(FIRST_SYSTEM_AREA, '\0');
    std::string second(g_pattern, f.image_size);
    second.resize(SECOND_SYSTEM_AREA, '\0');
    return out.compare(0, FIRST_SYSTEM_AREA, first) == 0 &&
           out.compare(FIRST_SYSTEM_AREA, SECOND_SYSTEM_AREA, second) == 0;
}

// The text that tavdisk cat gives back for a text file's bytes.
std::string text_read_back(const std::string &bytes) {
    std::string text;
    std::string held;   // empty lines, written once a line with text follows
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (line.empty()) {
            held += '\n';
        } else {
            text += held + line + '\n';
            held.clear();
        }
    }
    return text;
}

ProgramRun run_tavdisk(const std::vector<std::string> &args) {
    return run_program(tavdisk_run, "tavdisk", args, {});
}

// What check says of a complete image of that many blocks: sound, or the
// system areas that hold only zero bytes, which cannot boot.
std::string check_report(const Fixture &f, std::size_t blocks) {
    auto all_zero = [](std::uint16_t n) { return std::string(g_pattern, n).find_first_not_of('\0') == std::string::npos; };
    std::string problems;
    int count = 0;
    if (all_zero(f.boot_size)) {
        problems += "block 0: the first system area holds no boot file\n";
        ++count;
    }
    if (all_zero(f.image_size)) {
        problems += "block 17: the second system area holds no image\n";
        ++count;
    }
    if (count > 0) return problems + "problems: " + std::to_string(count) + "\n";
    return "sound: " + std::to_string(blocks) + " blocks, " + std::to_string(f.names.size()) + " files" +
           (blocks < DISK_BLOCKS ? ", unpadded" : "") + "\n";
}

// tavdisk on the complete image: check finds it sound, padded or not, and
// cat gives back every text file.
void check_read_back(const Fixture &f, const ProgramRun &built) {
    write_file(g_image_path, built.out);
    std::size_t blocks = built.out.size() / BLOCK_SIZE;
    const std::string report = check_report(f, blocks);
    ProgramRun check = run_tavdisk({"check", g_image_path});
    if (check.status != (report.rfind("sound: ", 0) == 0 ? 0 : 1) || check.out != report || !check.err.empty()) {
        finding("tavdisk check misjudges the image", check);
    }
    std::map<std::string, std::string> texts;   // the last text written under a name
    for (std::size_t i = 0; i < f.names.size(); ++i) texts[f.names[i]] = f.texts[i];
    for (const auto &[name, bytes] : texts) {
        ProgramRun cat = run_tavdisk({"cat", g_image_path, name});
        if (cat.status != 0 || cat.out != text_read_back(bytes) || !cat.err.empty()) {
            finding("tavdisk cat does not give back a text file", cat);
        }
    }
    if (blocks < DISK_BLOCKS) {
        std::string padded = built.out;
        padded.resize(std::size_t(DISK_BLOCKS) * BLOCK_SIZE, '\0');
        write_file(g_image_path, padded);
        check = run_tavdisk({"check", g_image_path});
        if (check.out != check_report(f, DISK_BLOCKS)) finding("tavdisk check misjudges the padded image", check);
    }
}

// The block after the last text block: 36 and the block counts that the
// progress lines give.
std::size_t text_end(const ProgramRun &run) {
    std::size_t end = FIRST_TEXT_BLOCK;
    for (std::size_t start = 0; start < run.err.size();) {
        end += std::size_t(std::strtoul(run.err.c_str() + start, nullptr, 10));
        std::size_t line_end = run.err.find('\n', start);
        start = line_end == std::string::npos ? run.err.size() : line_end + 1;
    }
    return end;
}

void check_built_image(const Fixture &f, const ProgramRun &run) {
    const std::string &out = run.out;
    std::size_t blocks = out.size() / BLOCK_SIZE;
    if (out.size() % BLOCK_SIZE != 0 || blocks < FIRST_TEXT_BLOCK || blocks > DISK_BLOCKS) {
        finding("an image that is not whole blocks of the disk", run);
    }
    std::size_t used_end = text_end(run);
    if (f.pad ? blocks != DISK_BLOCKS : blocks != used_end) finding("an image of another length", run);
    if (out.find_first_not_of('\0', used_end * BLOCK_SIZE) != std::string::npos) {
        finding("padding that is not zero bytes", run);
    }
    if (!areas_laid(f, out)) finding("system areas not laid as tb1440, tavimage and zero bytes", run);
    std::string bitmap = out.substr(std::size_t(BITMAP_BLOCK) * BLOCK_SIZE, BLOCK_SIZE);
    for (std::size_t block = 0; block < BITMAP_BLOCKS; ++block) {
        bool used = block < used_end || block >= DISK_BLOCKS;
        if (bit_set(bitmap, block) != used) finding("the bitmap does not match the blocks written", run);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (std::size_t i = 0; i < sizeof g_pattern; ++i) g_pattern[i] = char(i * 7 + i / 251);
    g_fuzzer_folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_fuzzer_folder < 0) std::abort();
    work_folder("tavfs-fuzz", g_work_folder);
    int image_folder = -1;
    g_image_path = work_folder("tavfs-fuzz-image", image_folder) + "/disk.img";
    harness_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Fixture f = decode(data, size);
    if (fchdir(g_work_folder) != 0) std::abort();
    lay_out(f);
    std::vector<std::string> args{INIT_NAME};
    if (f.pad) args.insert(args.begin(), "--pad");
    args.insert(args.end(), f.names.begin(), f.names.end());
    ProgramRun run = run_program(tavfs_run, "tavfs", args, {});
    if (fchdir(g_fuzzer_folder) != 0) std::abort();
    check_common(run);
    if (run.status == 0) {
        if (last_line(run.err).rfind("TAVFS: ", 0) == 0) finding("success after a message", run);
        check_built_image(f, run);
        check_read_back(f, run);
    } else if (last_line(run.err).rfind("TAVFS: ", 0) != 0) {
        finding("a failure that does not end with a \"TAVFS: \" line", run);
    }
    return 0;
}
