// tavdisk on arbitrary images, every command. One fuzz input is an image:
//
//   1 byte    its form: even, the rest is the whole image; odd, the rest
//             is the image from block 33 on (bitmap, initialisation block,
//             table of contents, text blocks), after system areas that
//             hold a boot file of one byte and an image of one byte, so
//             that mutations reach the structure
//   then      the image's bytes
//
// Besides what the sanitizers catch, every run ends with status 0 or 1 and
// an error output that ends with CR LF, and extract and unpack write only
// inside their folders and nothing but folders and regular files; list, check and the
// messages show no control byte raw. A text line may hold a LF byte, which
// cat passes on as it is; on an image with none past its system areas,
// each command keeps its form too: "tavdisk: " messages, check's problem
// lines and summary, one "FIRST COUNT NAME" line per entry of list (the
// name's control bytes shown as "\xHH"), cat's lines without trailing
// blanks and with nothing after its last line of text, and no failure of
// cat on a sound image.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "tavdisk/tavdisk.h"

namespace {

const char *const IMAGE_NAME = "disk.img";
const char *const OUT_FOLDER = "out";
const char *const UNPACK_FOLDER = "again";
constexpr std::size_t SYSTEM_BYTES = std::size_t(BITMAP_BLOCK) * BLOCK_SIZE;

int g_fuzzer_folder = -1;
int g_work_folder = -1;
bool g_plain = false;   // no LF byte past the system areas: output lines are whole

ProgramRun run_tavdisk(const std::vector<std::string> &args) {
    return run_program(tavdisk_run, "tavdisk", args, {});
}

std::vector<std::string> lines_of(const std::string &out, const ProgramRun &run) {
    if (!out.empty() && out.back() != '\n' && g_plain) finding("output that ends inside a line", run);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < out.size();) {
        std::size_t end = out.find('\n', start);
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Output that a terminal may get: no control byte but the line ends.
void check_shown(const std::string &text, const char *line_end, const ProgramRun &run) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = std::uint8_t(text[i]);
        bool ends = text.compare(i, std::char_traits<char>::length(line_end), line_end) == 0;
        if ((byte < 0x20 || byte == 0x7F) && !ends) finding("a control byte shown raw", run);
        if (ends) i += std::char_traits<char>::length(line_end) - 1;
    }
}

// The error output: whole CR LF lines, each a "tavdisk: " message, and one
// at least after a failure that check's summary does not explain.
void check_messages(const ProgramRun &run, bool problems_count) {
    if (run.status != 0 && run.status != 1) finding("exit status other than 0 or 1", run);
    const std::string &e = run.err;
    if (!e.empty() && (e.size() < 2 || e.compare(e.size() - 2, 2, "\r\n") != 0)) {
        finding("error output ends inside a line", run);
    }
    for (std::size_t start = 0; g_plain && start < e.size();) {
        std::size_t end = e.find("\r\n", start);
        if (end == std::string::npos) finding("error output ends inside a line", run);
        if (e.compare(start, 9, "tavdisk: ") != 0) finding("a message without \"tavdisk: \"", run);
        if (e.find('\n', start) != end + 1) finding("a line end without CR", run);
        start = end + 2;
    }
    check_shown(e, "\r\n", run);
    if (run.status == 1 && e.empty() && !problems_count) finding("failure without a message", run);
    if (run.status == 0 && !e.empty()) finding("success after a message", run);
}

// The blocks of the table of contents: block 35, then those that its
// title line's next link and each table block's header line lead to, as
// long as each is a block of the image, not taken yet, whose header line
// of the table's name links back to the one before.
std::vector<word> table_blocks(const std::string &image) {
    std::vector<word> blocks{TOC_BLOCK};
    std::vector<bool> taken(DISK_BLOCKS, false);
    long previous = 0, next = 0;
    DiskName found;
    bool other = false;
    const char *title = image.data() + std::size_t(TOC_BLOCK) * BLOCK_SIZE;
    if (!disk_read_header(title, DISK_TOC_NAME, previous, next, found, other) || previous != 0) return blocks;
    while (next >= FIRST_TEXT_BLOCK && next < DISK_BLOCKS && std::size_t(next + 1) * BLOCK_SIZE <= image.size() &&
           !taken[std::size_t(next)]) {
        long at = next;
        const char *line = image.data() + std::size_t(at) * BLOCK_SIZE;
        if (!disk_read_header(line, DISK_TOC_NAME, previous, next, found, other) || previous != blocks.back()) break;
        taken[std::size_t(at)] = true;
        blocks.push_back(word(at));
    }
    return blocks;
}

// The names of the table's entries, read from the image's table lines as
// tavdisk reads them, through the table's blocks up to its first line of
// blanks.
std::vector<std::string> table_names(const std::string &image) {
    std::vector<std::string> names;
    if (image.size() < std::size_t(TOC_BLOCK + 1) * BLOCK_SIZE) return names;
    for (word block : table_blocks(image)) {
        for (word n = 1; n < LINES_PER_BLOCK; ++n) {
            const char *line = image.data() + std::size_t(block) * BLOCK_SIZE + std::size_t(n) * LINE_CHARS;
            if (disk_line_blank(line)) return names;
            word first = 0;
            DiskName name;
            if (disk_read_toc_line(line, first, name)) names.push_back(name.text);
        }
    }
    return names;
}

// A name as tavdisk shows it: each control byte as "\xHH".
std::string shown(const std::string &name) {
    std::string text;
    for (char ch : name) {
        auto byte = std::uint8_t(ch);
        if (byte >= 0x20 && byte != 0x7F) {
            text += ch;
            continue;
        }
        text += "\\x";
        text += "0123456789ABCDEF"[byte >> 4];
        text += "0123456789ABCDEF"[byte & 0xF];
    }
    return text;
}

bool is_number(const std::string &s) {
    return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
}

// check: a "block N: WHAT" line per problem, "note: block N: WHAT" lines
// that are no problem, then the summary.
bool check_check(const ProgramRun &run) {
    std::vector<std::string> lines = lines_of(run.out, run);
    check_messages(run, !lines.empty() && lines.back().rfind("problems: ", 0) == 0);
    check_shown(run.out, "\n", run);
    if (!run.err.empty()) return false;   // the image could not be read
    if (lines.empty()) finding("check without a summary", run);
    const std::string &summary = lines.back();
    bool sound = summary.rfind("sound: ", 0) == 0;
    if (sound != (run.status == 0)) finding("a summary that does not match the status", run);
    if (!g_plain) return sound;
    std::size_t problems = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        bool is_note = lines[i].rfind("note: ", 0) == 0;
        std::string line = is_note ? lines[i].substr(6) : lines[i];
        std::size_t colon = line.find(": ");
        if (line.rfind("block ", 0) != 0 || colon == std::string::npos || !is_number(line.substr(6, colon - 6))) {
            finding("a problem line that is not \"block N: WHAT\"", run);
        }
        if (!is_note) ++problems;
    }
    if (sound != (problems == 0)) finding("a summary that does not match the problems", run);
    if (!sound && summary != "problems: " + std::to_string(problems)) finding("a wrong problem count", run);
    return sound;
}

// list: a "FIRST COUNT NAME" line for each entry of the table, the name
// shown; returns the names as the table holds them.
std::vector<std::string> check_list(const ProgramRun &run, const std::string &image) {
    check_messages(run, false);
    check_shown(run.out, "\n", run);
    std::vector<std::string> names = table_names(image);
    if (run.status != 0) return names;
    std::vector<std::string> lines = lines_of(run.out, run);
    if (lines.size() != names.size()) finding("list lines that are not one for each entry", run);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        std::size_t a = line.find(' ');
        std::size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        if (b == std::string::npos || !is_number(line.substr(0, a)) || !is_number(line.substr(a + 1, b - a - 1)) ||
            line.substr(b + 1) != shown(names[i])) {
            finding("a list line that is not \"FIRST COUNT NAME\"", run);
        }
    }
    return names;
}

// block: the table block's 16 lines, shown, or a message when the image
// does not hold it.
void check_block(const ProgramRun &run, const std::string &image) {
    check_messages(run, false);
    check_shown(run.out, "\n", run);
    bool held = image.size() >= std::size_t(TOC_BLOCK + 1) * BLOCK_SIZE;
    if (held != (run.status == 0)) finding("block fails on a block that the image holds, or shows one it does not", run);
    if (held && lines_of(run.out, run).size() != LINES_PER_BLOCK) finding("a block that is not 16 lines", run);
}

void check_cat(const ProgramRun &run, bool sound) {
    check_messages(run, false);
    if (!g_plain) return;
    if (sound && run.status != 0) finding("cat fails on a sound image", run);
    std::vector<std::string> lines = lines_of(run.out, run);
    for (const std::string &line : lines) {
        if (!line.empty() && line.back() == ' ') finding("a line of cat with a trailing blank", run);
        if (line.size() > LINE_CHARS) finding("a line of cat longer than a text line", run);
    }
    if (!lines.empty() && lines.back().empty()) finding("cat goes on after the last line of text", run);
}

// Nothing but folders and regular files under the folder, and nothing
// besides the image and the output folder in the work folder.
void check_tree(int folder, const ProgramRun &run) {
    for (const std::string &name : folder_names(folder)) {
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) std::abort();
        if (S_ISDIR(st.st_mode)) {
            int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) std::abort();
            check_tree(inner, run);
            close(inner);
        } else if (!S_ISREG(st.st_mode)) {
            finding("extract made something that is no file or folder", run);
        }
    }
}

// extract and unpack: only folders and regular files, only inside the
// folder named (those of the commands run before it beside it).
void check_extract(const ProgramRun &run, const char *folder = OUT_FOLDER) {
    check_messages(run, false);
    for (const std::string &name : folder_names(g_work_folder)) {
        if (name != IMAGE_NAME && name != OUT_FOLDER && name != folder) finding("extract wrote outside its folder", run);
    }
    int out = openat(g_work_folder, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (out >= 0) {
        check_tree(out, run);
        close(out);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_fuzzer_folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_fuzzer_folder < 0) std::abort();
    work_folder("tavdisk-fuzz", g_work_folder);
    harness_init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string image;
    if (size > 0 && (data[0] & 1) != 0) {
        image.assign(SYSTEM_BYTES, '\0');
        image[0] = '\x01';                    // the boot file
        image[1] = '\x02';                    // the image, after it
        image[FIRST_SYSTEM_AREA] = '\x02';    // and its second copy
    }
    if (size > 0) image.append(reinterpret_cast<const char *>(data) + 1, size - 1);

    if (fchdir(g_work_folder) != 0) std::abort();
    clear_folder(g_work_folder);
    write_file(IMAGE_NAME, image);
    g_plain = image.find('\n', SYSTEM_BYTES) == std::string::npos;
    bool sound = check_check(run_tavdisk({"check", IMAGE_NAME}));
    std::vector<std::string> names = check_list(run_tavdisk({"list", IMAGE_NAME}), image);
    for (const std::string &name : names) check_cat(run_tavdisk({"cat", IMAGE_NAME, name}), sound);
    check_block(run_tavdisk({"block", IMAGE_NAME, "35"}), image);
    check_extract(run_tavdisk({"extract", IMAGE_NAME, OUT_FOLDER}));
    check_extract(run_tavdisk({"unpack", IMAGE_NAME, UNPACK_FOLDER}), UNPACK_FOLDER);
    if (fchdir(g_fuzzer_folder) != 0) std::abort();
    return 0;
}
