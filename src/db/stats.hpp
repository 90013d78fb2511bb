#pragma once

// The two summaries of the library: its statistics and its groups of duplicate songs.

#include "db/track.hpp"

#include <cstdint>
#include <string>
#include <string_view>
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

// The groups of `list_duplicates` laid end to end as one sequence of songs, and the whole
// groups that reach into the window of that sequence from min(total, offset), at most `limit`
// songs long. Only those groups are read when the library keeps its duplicate keys.
struct DuplicateWindow {
    std::uint64_t total_tracks = 0;
    std::size_t total_groups = 0;
    std::size_t first_group = 0;          // the index of groups[0] among all groups
    std::uint64_t first_group_start = 0;  // where groups[0] starts in the sequence
    std::vector<DuplicateGroup> groups;
};
Result<DuplicateWindow> duplicates_window(Connection& connection, std::uint64_t offset,
                                          std::uint64_t limit);

// The statements over all songs that a library without the kept duplicate keys runs: the count
// of groups, and every present song in group order. The tests compare the kept form with them.
std::string_view duplicate_groups_count_sql();
std::string duplicate_rows_sql();

} // namespace fenwa::db
