// tavcmp on arbitrary source text, with warnings, a map and a listing
// (files in a directory in memory where the host has one). Besides what the
// sanitizers catch, a run must end in one of two ways:
// - the image on standard output, warning lines and then exactly
//   "size = N" CR LF on the error output, N being the image's length; the
//   listing replays to the image, and the map reads as its format says and,
//   where no store changed a header's link, first length byte or name, its
//   HEADER and CODE columns are the dictionary chain, newest last;
// - one "tavcmp: " line, status 1, nothing on standard output, and no map,
//   listing or temporary file left.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "fuzz/harness.h"
#include "tests/support/listing_reader.h"

namespace {

// A warning by its shape: "tavcmp: ", the line number, ": warning: " at
// the start. An error line may echo a token that holds ": warning: ", so
// the text elsewhere in the line tells nothing.
bool is_warning_line(const std::string &line) {
    const std::string start = "tavcmp: ", mark = ": warning: ";
    if (line.rfind(start, 0) != 0) return false;
    std::size_t digits = start.size();
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    return digits > start.size() && line.compare(digits, mark.size(), mark) == 0;
}

std::string g_dir;
std::string g_map;
std::string g_listing;

std::string contents(const std::string &path, bool &exists) {
    std::string text;
    FILE *f = std::fopen(path.c_str(), "rb");
    exists = f != nullptr;
    if (f == nullptr) return text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

std::size_t files_in_dir() {
    std::size_t count = 0;
    if (DIR *d = opendir(g_dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") ++count;
        }
        closedir(d);
    }
    return count;
}

unsigned cell_at(const std::string &image, unsigned address) {
    std::size_t i = address - IMAGE_BASE;
    return unsigned(std::uint8_t(image[i])) | unsigned(std::uint8_t(image[i + 1])) << 8;
}

// True when a row of the listing stores into bytes laid before it, at a
// link, first length byte or name of a header of the map. Laid rows follow
// each other from IMAGE_BASE, so a row that starts below the end of every
// row before it is taken for a store (a laid row after a store at here is
// taken for one too, which only skips the chain check).
bool store_into_header(const std::string &listing, const std::vector<MapLine> &map) {
    std::vector<bool> header_byte(IMAGE_SIZE, false);
    for (const MapLine &m : map) {
        for (unsigned a = m.header; a < header_name(word(m.header)) + m.name.size() && a < IMAGE_LIMIT; ++a) {
            header_byte[a - IMAGE_BASE] = true;
        }
    }
    unsigned laid_end = IMAGE_BASE;
    std::size_t pos = 0;
    while (pos < listing.size()) {
        std::size_t end = listing.find('\n', pos);
        std::string row = listing.substr(pos, end - pos);
        pos = end + 1;
        std::size_t blank = row.find(' ');
        unsigned address = unsigned(std::stoul(row.substr(blank + 1, 4), nullptr, 16));
        std::size_t text = row.find(" | ");
        std::size_t count = ((text == std::string::npos ? row.size() : text) - blank - 5) / 3;
        for (std::size_t k = 0; k < count; ++k) {
            unsigned a = address + unsigned(k);
            if (address < laid_end && a < IMAGE_LIMIT && header_byte[a - IMAGE_BASE]) return true;
        }
        if (address + count > laid_end) laid_end = unsigned(address + count);
    }
    return false;
}

// The map's HEADER and CODE columns against the chain in the image, from
// the newest header back, with the walk's loop guard.
void check_chain(const ProgramRun &run, const std::vector<MapLine> &map) {
    const std::string &image = run.out;
    unsigned here = unsigned(IMAGE_BASE + image.size());
    std::size_t k = map.size();
    ChainWalk walk = chain_walk(map.empty() ? 0 : word(map.back().header));
    while (walk.header != 0) {
        if (!chain_visit(walk)) finding("the chain loops with no store into a header", run);
        unsigned header = walk.header;
        if (k == 0) finding("the chain goes on past the map's first header", run);
        const MapLine &m = map[--k];
        if (header != m.header) finding("a map HEADER that is not the chain's", run);
        if (header < IMAGE_BASE || header_name(word(header)) > here) finding("a header outside the image", run);
        unsigned n = std::uint8_t(image[header_length_byte(word(header)) - IMAGE_BASE]) & HEADER_LENGTH_MASK;
        if (header_code(word(header), word(n)) != m.code) finding("a map CODE that is not the chain's", run);
        walk.header = word(cell_at(image, header_link(word(header))));
    }
    if (k != 0) finding("the chain ends before the map's first header", run);
}

void check_success(const ProgramRun &run) {
    if (run.out.size() > IMAGE_SIZE) finding("an image larger than 16384 bytes", run);
    std::string size_line = "size = " + std::to_string(run.out.size()) + "\r\n";
    if (run.err.size() < size_line.size() || run.err.compare(run.err.size() - size_line.size(), size_line.size(), size_line) != 0) {
        finding("success without the size line of the image written", run);
    }
    std::string warnings = run.err.substr(0, run.err.size() - size_line.size());
    for (std::size_t pos = 0; pos < warnings.size();) {
        std::size_t end = warnings.find('\n', pos);
        std::string line = warnings.substr(pos, end - pos);
        if (!is_warning_line(line)) {
            finding("a line before the size line that is no warning", run);
        }
        pos = end + 1;
    }
    bool map_exists = false, listing_exists = false;
    std::string map_text = contents(g_map, map_exists);
    std::string listing = contents(g_listing, listing_exists);
    if (!map_exists || !listing_exists) finding("success without the map or the listing", run);
    if (files_in_dir() != 2) finding("a temporary file left beside the map and listing", run);
    std::vector<std::uint8_t> replayed(IMAGE_SIZE, 0);
    if (!replay_listing(listing, replayed).empty()) finding("a listing that does not read as its format", run);
    if (std::string(replayed.begin(), replayed.begin() + long(run.out.size())) != run.out) {
        finding("a listing that does not replay to the image", run);
    }
    std::vector<MapLine> map;
    if (!read_map(map_text, map).empty()) finding("a map that does not read as its format", run);
    if (!store_into_header(listing, map)) check_chain(run, map);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    harness_init();
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/tavcmp-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    g_dir = pattern;
    g_map = g_dir + "/map";
    g_listing = g_dir + "/listing";
    std::atexit([] {
        unlink(g_map.c_str());
        unlink(g_listing.c_str());
        rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string_view source(reinterpret_cast<const char *>(data), size);
    unlink(g_map.c_str());
    unlink(g_listing.c_str());
    ProgramRun run = run_program(tavcmp_run, "tavcmp", {"-W", "-m", g_map, "-l", g_listing}, source);
    check_common(run);
    if (run.status == 0) {
        check_success(run);
    } else {
        if (!run.out.empty()) finding("output written before an error", run);
        // Warnings may stand before the one error line.
        for (std::size_t pos = 0; pos < run.err.size();) {
            std::size_t end = run.err.find('\n', pos);
            std::string line = run.err.substr(pos, end - pos);
            bool last = end + 1 == run.err.size();
            if (line.rfind("tavcmp: ", 0) != 0 || is_warning_line(line) == last) {
                finding("an error that is not one \"tavcmp: \" line after the warnings", run);
            }
            pos = end + 1;
        }
        if (files_in_dir() != 0) finding("a map, listing or temporary file left after an error", run);
    }
    return 0;
}
