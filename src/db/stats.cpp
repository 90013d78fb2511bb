#include "db/stats.hpp"

#include "db/schema.hpp"
#include "db/try.hpp"
#include "util/unicode.hpp"

namespace fenwa::db {

Result<LibraryStats> library_stats(Connection& connection) {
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
    return "SELECT COUNT(*) FROM (\n"
           "SELECT 1 FROM tracks\n"
           "WHERE missing = 0\n"
           "GROUP BY MAX(file_size, 0), CASE WHEN duration_ms < 0 THEN 0 ELSE duration_ms END,\n"
           "fenwa_lower(COALESCE(title, '')), fenwa_lower(COALESCE(artist, ''))\n"
           "HAVING COUNT(*) > 1\n"
           ")";
}

std::string duplicate_rows_sql() {
    return "SELECT " + std::string(TRACK_COLUMNS) +
           " FROM tracks\n"
           "WHERE missing = 0\n"
           "ORDER BY MAX(file_size, 0), CASE WHEN duration_ms < 0 THEN 0 ELSE duration_ms END,\n"
           "fenwa_lower(COALESCE(title, '')), fenwa_lower(COALESCE(artist, '')), "
           "fenwa_lower(path)";
}

Result<std::vector<DuplicateGroup>> list_duplicates(Connection& connection) {
    // The kept keys give only the songs that share a key, in the order of the sorted songs;
    // the grouping below then sees the same neighbours as it does over all songs. A library
    // without them sorts every present song.
    auto stmt = connection.prepare("SELECT " + std::string(TRACK_COLUMNS) +
                                   std::string(schema::DUPLICATE_KEYS_READ));
    if (!stmt)
        stmt = connection.prepare(duplicate_rows_sql());
    if (!stmt)
        return std::unexpected(stmt.error());
    auto tracks = collect_tracks(*stmt, "list_duplicates");

    std::vector<DuplicateGroup> groups;
    DuplicateGroup current;
    std::string title_key;
    std::string artist_key;
    auto close_group = [&] {
        if (current.tracks.size() >= 2)
            groups.push_back(std::move(current));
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
    close_group();
    return groups;
}

} // namespace fenwa::db
