/*
 * Reads library-wide figures and finds duplicate songs in the tracks table. Duplicates are present
 * songs (missing = 0) alike in file size, duration, and case-folded title and artist; the rows are
 * sorted by that key so that `group_neighbours` can group them by comparing neighbours. When the
 * duplicate_keys table and its statements can be prepared, they supply group counts and rows in
 * key order; otherwise the code groups every present song. `duplicates_window` pages through the
 * groups by track offset inside one transaction, so counts and rows come from the same state.
 */
#include "db/stats.hpp"

#include "db/schema.hpp"
#include "db/try.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <optional>

namespace fenwa::db {

Result<LibraryStats> library_stats(Connection& connection) {
    // COALESCE turns the SUMs over an empty table into 0, and artists are counted by their
    // fenwa_lower form; COUNT(DISTINCT) skips NULLs, so songs with no album_key or artist add
    // nothing to those counts.
    FENWA_DB_LET(stmt, connection.prepare(
                           "SELECT\n"
                           "COALESCE(SUM(CASE WHEN missing = 0 THEN 1 ELSE 0 END), 0),\n"
                           "COALESCE(SUM(missing), 0),\n"
                           "COUNT(DISTINCT CASE WHEN missing = 0 THEN album_key END),\n"
                           "COUNT(DISTINCT CASE WHEN missing = 0 THEN fenwa_lower(artist) END),\n"
                           "COALESCE(SUM(CASE WHEN missing = 0 THEN duration_ms ELSE 0 END), 0),\n"
                           "COALESCE(SUM(CASE WHEN missing = 0 THEN file_size ELSE 0 END), 0)\n"
                           "FROM tracks"));
    FENWA_DB_LET(has_row, stmt.step());
    // An aggregate query without GROUP BY answers one row even on an empty table.
    if (!has_row)
        return std::unexpected(AppError(DbError::no_rows()));
    Row row = stmt.row();
    LibraryStats stats;
    FENWA_DB_LET(tracks, row.get_i64(0));
    FENWA_DB_LET(missing, row.get_i64(1));
    FENWA_DB_LET(albums, row.get_i64(2));
    FENWA_DB_LET(artists, row.get_i64(3));
    FENWA_DB_LET(total_ms, row.get_i64(4));
    FENWA_DB_LET(total_bytes, row.get_i64(5));
    stats.tracks = clamp_u32(tracks, "stats_tracks");
    stats.missing = clamp_u32(missing, "stats_missing");
    stats.albums = clamp_u32(albums, "stats_albums");
    stats.artists = clamp_u32(artists, "stats_artists");
    stats.total_ms = clamp_u64(total_ms, "stats_total_ms");
    stats.total_bytes = clamp_u64(total_bytes, "stats_total_bytes");
    return stats;
}

Result<std::uint32_t> count_duplicate_groups(Connection& connection) {
    // The kept keys (schema::DUPLICATE_KEYS_SCRIPT) count the groups from their own index; a
    // library without them groups the songs.
    auto kept = connection.query_i64("SELECT COUNT(*) FROM duplicate_keys WHERE n > 1");
    if (kept)
        return static_cast<std::uint32_t>(*kept);
    FENWA_DB_LET(count, connection.query_i64(duplicate_groups_count_sql()));
    return static_cast<std::uint32_t>(count);
}

std::string_view duplicate_groups_count_sql() {
    // Negative sizes and durations are grouped as 0, so a size of -1 and one of 0 fall into the
    // same group.
    return "SELECT COUNT(*) FROM (\n"
           "SELECT 1 FROM tracks\n"
           "WHERE missing = 0\n"
           "GROUP BY MAX(file_size, 0), CASE WHEN duration_ms < 0 THEN 0 ELSE duration_ms END,\n"
           "fenwa_lower(COALESCE(title, '')), fenwa_lower(COALESCE(artist, ''))\n"
           "HAVING COUNT(*) > 1\n"
           ")";
}

std::string duplicate_rows_sql() {
    // Sorted by the same key as the grouping, then by path, so equal-key songs are adjacent and
    // ordered by path within a group.
    return "SELECT " + std::string(TRACK_COLUMNS) +
           " FROM tracks\n"
           "WHERE missing = 0\n"
           "ORDER BY MAX(file_size, 0), CASE WHEN duration_ms < 0 THEN 0 ELSE duration_ms END,\n"
           "fenwa_lower(COALESCE(title, '')), fenwa_lower(COALESCE(artist, '')), "
           "fenwa_lower(path)";
}

namespace {

// Groups of two or more neighbours of equal size, duration, lower-cased title and artist.
std::vector<DuplicateGroup> group_neighbours(std::vector<Track> tracks) {
    // Expects rows sorted by the key: equal keys that are not adjacent become separate groups.
    // Each track is compared with the first of the current group, whose lower-cased title and
    // artist are kept in `title_key` and `artist_key`.
    std::vector<DuplicateGroup> groups;
    DuplicateGroup current;
    std::string title_key;
    std::string artist_key;
    auto close_group = [&] {
        // A single song is no duplicate, so a group of one is dropped.
        if (current.tracks.size() >= 2)
            groups.push_back(std::move(current));
        // Reset after the move so `current` is in a known empty state for the next group.
        current = DuplicateGroup{};
    };
    for (auto& track : tracks) {
        std::string title = util::to_lower(track.title);
        std::string artist = util::to_lower(track.artist);
        bool same = !current.tracks.empty() &&
                    track.file_size == current.tracks.front().file_size &&
                    track.duration_ms == current.tracks.front().duration_ms && title == title_key &&
                    artist == artist_key;
        if (!same) {
            close_group();
            title_key = std::move(title);
            artist_key = std::move(artist);
        }
        current.tracks.push_back(std::move(track));
    }
    // The last group is closed after the loop.
    close_group();
    return groups;
}

// The window of the whole list, cut from it.
DuplicateWindow window_of(std::vector<DuplicateGroup> groups, std::uint64_t offset,
                          std::uint64_t limit) {
    DuplicateWindow out;
    out.total_groups = groups.size();
    for (const auto& g : groups)
        out.total_tracks += g.tracks.size();
    // The window counts tracks, but whole groups are returned: with group sizes 3, 2 and 4, offset
    // 4 and limit 3 give begin 4 and end 7, so groups 1 and 2 are returned with `first_group` 1
    // and `first_group_start` 3.
    std::uint64_t begin = std::min(offset, out.total_tracks);
    // The limit is held to the tracks left after `begin`, so a limit as large as UINT64_MAX does
    // not wrap.
    std::uint64_t end = begin + std::min(limit, out.total_tracks - begin);
    std::uint64_t start = 0;
    for (std::size_t g = 0; g < groups.size() && start < end; ++g) {
        std::uint64_t size = groups[g].tracks.size();
        if (start + size > begin) {
            if (out.groups.empty()) {
                out.first_group = g;
                out.first_group_start = start;
            }
            out.groups.push_back(std::move(groups[g]));
        }
        start += size;
    }
    return out;
}

} // namespace

Result<std::vector<DuplicateGroup>> list_duplicates(Connection& connection) {
    // The kept keys give only the songs that share a key, in the order of the sorted songs;
    // the grouping then sees the same neighbours as it does over all songs. A library without
    // them sorts every present song.
    auto stmt = connection.prepare("SELECT " + std::string(TRACK_COLUMNS) +
                                   std::string(schema::DUPLICATE_KEYS_READ));
    // Preparing the kept-keys read fails when that table is absent, which selects the query over
    // all songs.
    if (!stmt)
        stmt = connection.prepare(duplicate_rows_sql());
    if (!stmt)
        return std::unexpected(stmt.error());
    return group_neighbours(collect_tracks(*stmt, "list_duplicates"));
}

Result<DuplicateWindow> duplicates_window(Connection& connection, std::uint64_t offset,
                                          std::uint64_t limit) {
    // One transaction holds the size count and the row read together; inside a caller's
    // transaction it joins that one.
    FENWA_DB_LET(tx, Transaction::begin_or_join(connection, TransactionKind::Deferred));
    // The group sizes come from the kept keys; only the groups that reach into the window are
    // read. Where those don't come out at the counted sizes (a row that can't be read) or the
    // library has no kept keys, the window is cut from the whole list.
    std::optional<DuplicateWindow> kept;
    {
        // When this fails to prepare, `kept` stays empty and the window is cut from the whole
        // list.
        auto sizes = connection.prepare(schema::DUPLICATE_KEYS_SIZES);
        if (sizes) {
            std::vector<std::uint64_t> counts;
            for (;;) {
                FENWA_DB_LET(has_row, sizes->step());
                if (!has_row)
                    break;
                FENWA_DB_LET(n, sizes->row().get_i64(0));
                counts.push_back(static_cast<std::uint64_t>(n));
            }
            DuplicateWindow out;
            out.total_groups = counts.size();
            for (auto n : counts)
                out.total_tracks += n;
            std::uint64_t begin = std::min(offset, out.total_tracks);
            std::uint64_t end = begin + std::min(limit, out.total_tracks - begin);
            std::uint64_t start = 0;
            // `last` ends as the index of the last group that reaches into the window.
            std::size_t last = 0;
            bool any = false;
            for (std::size_t g = 0; g < counts.size() && start < end; ++g) {
                if (start + counts[g] > begin) {
                    if (!any) {
                        out.first_group = g;
                        out.first_group_start = start;
                        any = true;
                    }
                    last = g;
                }
                start += counts[g];
            }
            bool exact = true;
            if (any) {
                FENWA_DB_LET(read, connection.prepare("SELECT " + std::string(TRACK_COLUMNS) +
                                                      std::string(schema::DUPLICATE_KEYS_READ_RANGE)));
                // Parameter 1 takes the number of groups to read and parameter 2 the index of the
                // first.
                FENWA_DB_TRY(read.bind_i64(1, static_cast<std::int64_t>(last - out.first_group + 1)));
                FENWA_DB_TRY(read.bind_i64(2, static_cast<std::int64_t>(out.first_group)));
                out.groups = group_neighbours(collect_tracks(read, "list_duplicates"));
                // Because grouping drops lone songs and merges equal neighbours, a row that could
                // not be read shows up as a different group count or size.
                exact = out.groups.size() == last - out.first_group + 1;
                for (std::size_t i = 0; exact && i < out.groups.size(); ++i)
                    exact = out.groups[i].tracks.size() == counts[out.first_group + i];
            }
            // With no group in the window (offset past the end, or no duplicates), `out` stays
            // exact with no groups.
            if (exact)
                kept = std::move(out);
        }
    }
    if (!kept) {
        FENWA_DB_LET(all, list_duplicates(connection));
        kept = window_of(std::move(all), offset, limit);
    }
    // Commits only a transaction begun here; a joined one is left to the caller.
    FENWA_DB_TRY(tx.commit());
    return std::move(*kept);
}

} // namespace fenwa::db
