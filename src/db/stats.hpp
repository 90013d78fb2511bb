#pragma once

// The two summaries of the library: its statistics and its groups of duplicate songs.

#include "db/track.hpp"

#include <cstdint>
#include <vector>

namespace fenwa::db {

struct LibraryStats {
    std::uint32_t tracks = 0; // present tracks
    std::uint32_t missing = 0;
    std::uint32_t duplicate_groups = 0; // left at 0 by `library_stats`
    std::uint32_t albums = 0;
    std::uint32_t artists = 0;
    std::uint64_t total_ms = 0;
    std::uint64_t total_bytes = 0;

    bool operator==(const LibraryStats&) const = default;
};

// Two or more present tracks of equal size, duration, lower-cased title and lower-cased artist,
// ordered by lower-cased path.
struct DuplicateGroup {
    std::vector<Track> tracks;
};

Result<LibraryStats> library_stats(Connection& connection);
Result<std::uint32_t> count_duplicate_groups(Connection& connection);
// Groups ordered by size, duration, title and artist; unreadable rows are skipped.
Result<std::vector<DuplicateGroup>> list_duplicates(Connection& connection);

} // namespace fenwa::db
