// tavfs on generated fixture sets. One fuzz input describes a whole set:
//
//   2 bytes   size of tb1440, little-endian; 0xFFFF: no such file
//   2 bytes   size of tavimage, the same way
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
// exactly the blocks written and those past the disk.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "imagefs/imagefs.h"

namespace {

constexpr std::uint16_t NO_FILE = 0xFFFF;
constexpr std::size_t HOST_NAME_MAX_BYTES = 255;
constexpr std::size_t MAX_TEXT_FILES = 18;   // a few past the 15 allowed
const std::string SECTION_MARK = "\n@@ ";
const char *const INIT_NAME = "init.txt";

struct Fixture {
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

void write_file(const std::string &name, const char *bytes, std::size_t n) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < n) {
        ssize_t put = write(fd, bytes + done, n - done);
        if (put <= 0) std::abort();
        done += std::size_t(put);
    }
    close(fd);
}

// Empties the working folder, so that no file of an earlier run is seen.
void clear_folder() {
    DIR *dir = opendir(".");
    if (dir == nullptr) std::abort();
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string &name : names) unlink(name.c_str());
}

void lay_out(const Fixture &f) {
    clear_folder();
    if (f.boot_size != NO_FILE) write_file("tb1440", g_pattern, f.boot_size);
    if (f.image_size != NO_FILE) write_file("tavimage", g_pattern, f.image_size);
    write_file(INIT_NAME, f.init.data(), f.init.size());
    for (std::size_t i = 0; i < f.names.size(); ++i) {
        const std::string &name = f.names[i];
        if (name[0] == '!' || name.size() > HOST_NAME_MAX_BYTES) continue;
        write_file(name, f.texts[i].data(), f.texts[i].size());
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

void check_image(const Fixture &f, const ProgramRun &run) {
    const std::string &out = run.out;
    std::size_t blocks = out.size() / BLOCK_SIZE;
    if (out.size() % BLOCK_SIZE != 0 || blocks < FIRST_TEXT_BLOCK || blocks > DISK_BLOCKS) {
        finding("an image that is not whole blocks of the disk", run);
    }
    if (!areas_laid(f, out)) finding("system areas not laid as tb1440, tavimage and zero bytes", run);
    std::string bitmap = out.substr(std::size_t(BITMAP_BLOCK) * BLOCK_SIZE, BLOCK_SIZE);
    for (std::size_t block = 0; block < BITMAP_BLOCKS; ++block) {
        bool used = block < blocks || block >= DISK_BLOCKS;
        if (bit_set(bitmap, block) != used) finding("the bitmap does not match the blocks written", run);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    for (std::size_t i = 0; i < sizeof g_pattern; ++i) g_pattern[i] = char(i * 7 + i / 251);
    static char folder[] = "/tmp/tavfs-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    g_fuzzer_folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    g_work_folder = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_fuzzer_folder < 0 || g_work_folder < 0) std::abort();
    std::atexit([] {
        if (fchdir(g_work_folder) == 0) clear_folder();
        rmdir(folder);
    });
    harness_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Fixture f = decode(data, size);
    if (fchdir(g_work_folder) != 0) std::abort();
    lay_out(f);
    std::vector<std::string> args{INIT_NAME};
    args.insert(args.end(), f.names.begin(), f.names.end());
    ProgramRun run = run_program(tavfs_run, "tavfs", args, {});
    if (fchdir(g_fuzzer_folder) != 0) std::abort();
    check_common(run);
    if (run.status == 0) {
        if (last_line(run.err).rfind("TAVFS: ", 0) == 0) finding("success after a message", run);
        check_image(f, run);
    } else if (last_line(run.err).rfind("TAVFS: ", 0) != 0) {
        finding("a failure that does not end with a \"TAVFS: \" line", run);
    }
    return 0;
}
