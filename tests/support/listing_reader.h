// Readers of tavcmp's map and listing, as a script would read them, for the
// tests and the fuzz target. They check each line's form strictly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One header line of a map.
struct MapLine {
    unsigned header = 0;
    unsigned code = 0;
    std::string kind;
    std::string flags;
    unsigned bytes = 0;
    std::string name;
};

/// Reads a map: the comment line first, then header lines. Returns "" or
/// what is wrong, with the line.
std::string read_map(const std::string &text, std::vector<MapLine> &lines);

/// Replays a listing: each row's bytes written at its address into image,
/// which holds the 16384 bytes from 0x500 and starts as zero bytes. Returns
/// "" or what is wrong, with the row.
std::string replay_listing(const std::string &text, std::vector<std::uint8_t> &image);
