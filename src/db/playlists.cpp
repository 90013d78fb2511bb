/*
 * Stores playlists and their ordered items in the playlists and playlist_tracks tables. An item's
 * place is its position column: insert_items numbers a list 0, 1, 2 and so on, and appends take
 * MAX(position)+1, so reads order by position. Edits by index read the whole id list, change it in
 * memory and rewrite it through set_playlist_tracks inside the caller's transaction. Each change
 * to the items also sets the playlist's updated_at through touch_playlist in the same transaction.
 */
#include "db/playlists.hpp"

#include "db/try.hpp"

#include <algorithm>
#include <limits>

namespace fenwa::db {

namespace {

// playlist_tracks has no column named like a track column, so the bare list reads `tracks`.
const std::string PLAYLIST_TRACKS_SQL = "SELECT " + std::string(TRACK_COLUMNS) +
                                        " FROM tracks t JOIN playlist_tracks pt ON pt.track_id = "
                                        "t.id WHERE pt.playlist_id = ?1 ORDER BY pt.position";

// Shared by insert_items and add_playlist_tracks; ?3 is the item's position.
constexpr std::string_view INSERT_ITEM =
    "INSERT INTO playlist_tracks(playlist_id, track_id, position) VALUES (?1, ?2, ?3)";

// Fails with no_rows for an unknown playlist, so callers can tell an unknown playlist from an
// empty one.
Result<void> require_playlist(Connection& connection, PlaylistId playlist) {
    FENWA_DB_LET(stmt, connection.prepare("SELECT id FROM playlists WHERE id = ?1"));
    FENWA_DB_TRY(stmt.bind_i64(1, playlist));
    FENWA_DB_LET(found, stmt.step());
    if (!found)
        return std::unexpected(AppError(DbError::no_rows()));
    return {};
}

// Track ids in play order; an unknown playlist gives an empty list, not an error.
Result<std::vector<TrackId>> item_ids(Connection& connection, PlaylistId playlist) {
    FENWA_DB_LET(stmt, connection.prepare("SELECT track_id FROM playlist_tracks WHERE "
                                          "playlist_id = ?1 ORDER BY position"));
    FENWA_DB_TRY(stmt.bind_i64(1, playlist));
    std::vector<TrackId> ids;
    for (;;) {
        FENWA_DB_LET(has_row, stmt.step());
        if (!has_row)
            break;
        FENWA_DB_LET(id, stmt.row().get_i64(0));
        ids.push_back(id);
    }
    return ids;
}

// Positions follow the span: index i gets position i, so {7, 3} puts 7 at 0 and 3 at 1. Existing
// items are not removed here.
Result<void> insert_items(Connection& connection, PlaylistId playlist,
                          std::span<const TrackId> tracks) {
    FENWA_DB_LET(insert, connection.prepare(INSERT_ITEM));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        FENWA_DB_TRY(insert.bind_i64(1, playlist));
        FENWA_DB_TRY(insert.bind_i64(2, tracks[i]));
        FENWA_DB_TRY(insert.bind_i64(3, static_cast<std::int64_t>(i)));
        FENWA_DB_TRY(insert.run());
    }
    return {};
}

// Turns a statement that touched no row, such as a rename of an unknown id, into no_rows.
Result<void> run_one_row(Connection& connection, Statement& stmt) {
    FENWA_DB_TRY(stmt.run());
    if (connection.changes() == 0)
        return std::unexpected(AppError(DbError::no_rows()));
    return {};
}

} // namespace

Result<PlaylistId> create_playlist(Connection& connection, std::string_view name) {
    // One timestamp for both columns, so a new playlist has created_at equal to updated_at.
    auto now = unix_now();
    FENWA_DB_LET(stmt, connection.prepare("INSERT INTO playlists(name, created_at, updated_at) "
                                          "VALUES (?1, ?2, ?3)"));
    FENWA_DB_TRY(stmt.bind_text(1, name));
    FENWA_DB_TRY(stmt.bind_i64(2, now));
    FENWA_DB_TRY(stmt.bind_i64(3, now));
    FENWA_DB_TRY(stmt.run());
    // The new playlist's id is the row id of this insert.
    return connection.last_insert_rowid();
}

Result<void> rename_playlist(Connection& connection, PlaylistId playlist, std::string_view name) {
    FENWA_DB_LET(
        stmt, connection.prepare("UPDATE playlists SET name = ?1, updated_at = ?2 WHERE id = ?3"));
    FENWA_DB_TRY(stmt.bind_text(1, name));
    FENWA_DB_TRY(stmt.bind_i64(2, unix_now()));
    FENWA_DB_TRY(stmt.bind_i64(3, playlist));
    return run_one_row(connection, stmt);
}

Result<void> delete_playlist(Connection& connection, PlaylistId playlist) {
    FENWA_DB_LET(stmt, connection.prepare("DELETE FROM playlists WHERE id = ?1"));
    FENWA_DB_TRY(stmt.bind_i64(1, playlist));
    return run_one_row(connection, stmt);
}

Result<std::vector<Track>> playlist_tracks(Connection& connection, PlaylistId playlist) {
    FENWA_DB_LET(stmt, connection.prepare(std::string(PLAYLIST_TRACKS_SQL)));
    FENWA_DB_TRY(stmt.bind_i64(1, playlist));
    return collect_tracks(stmt, "playlist_tracks");
}

Result<TrackPage> playlist_tracks_page(Connection& connection, PlaylistId playlist,
                                       std::uint64_t limit, std::uint64_t offset) {
    // Values are bound as signed 64-bit integers, so larger requests are clamped: a limit of
    // UINT64_MAX becomes INT64_MAX and returns every remaining row.
    constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
    // Count and page are read in one transaction, so the total matches the rows the page came
    // from.
    FENWA_DB_LET(tx, Transaction::begin_or_join(connection, TransactionKind::Deferred));
    TrackPage page;
    {
        // Every item has its song: items go with their song (ON DELETE CASCADE) and a song
        // can't be added without one, so the items count the rows of the join.
        FENWA_DB_LET(count, connection.prepare("SELECT COUNT(*) FROM playlist_tracks WHERE "
                                               "playlist_id = ?1"));
        FENWA_DB_TRY(count.bind_i64(1, playlist));
        FENWA_DB_LET(has_row, count.step());
        if (!has_row)
            return std::unexpected(AppError(DbError::no_rows()));
        FENWA_DB_LET(total, count.row().get_i64(0));
        // A negative count is mapped to 0 before the unsigned cast.
        page.total = total < 0 ? 0 : static_cast<std::uint64_t>(total);
        FENWA_DB_LET(stmt, connection.prepare(std::string(PLAYLIST_TRACKS_SQL) +
                                              " LIMIT ?2 OFFSET ?3"));
        FENWA_DB_TRY(stmt.bind_i64(1, playlist));
        FENWA_DB_TRY(stmt.bind_i64(2, static_cast<std::int64_t>(std::min(limit, max))));
        FENWA_DB_TRY(stmt.bind_i64(3, static_cast<std::int64_t>(std::min(offset, max))));
        page.tracks = collect_tracks(stmt, "playlist_tracks");
    }
    FENWA_DB_TRY(tx.commit());
    return page;
}

// Takes the time from the caller and does not check that a row changed.
Result<void> touch_playlist(Connection& connection, std::int64_t now, PlaylistId playlist) {
    FENWA_DB_LET(stmt, connection.prepare("UPDATE playlists SET updated_at = ?1 WHERE id = ?2"));
    FENWA_DB_TRY(stmt.bind_i64(1, now));
    FENWA_DB_TRY(stmt.bind_i64(2, playlist));
    return stmt.run();
}

Result<void> append_playlist_track(Connection& connection, PlaylistId playlist, TrackId track) {
    FENWA_DB_LET(transaction, Transaction::begin_or_join(connection, TransactionKind::Immediate));
    // COALESCE gives the first item of an empty playlist position 0; after positions 0 to 2 the
    // next is 3.
    FENWA_DB_LET(
        stmt, connection.prepare("INSERT INTO playlist_tracks(playlist_id, track_id, position) "
                                 "SELECT ?1, ?2, COALESCE(MAX(position)+1, 0) FROM playlist_tracks "
                                 "WHERE playlist_id = ?1"));
    FENWA_DB_TRY(stmt.bind_i64(1, playlist));
    FENWA_DB_TRY(stmt.bind_i64(2, track));
    FENWA_DB_TRY(stmt.run());
    FENWA_DB_TRY(touch_playlist(connection, unix_now(), playlist));
    return transaction.commit();
}

Result<void> set_playlist_tracks(Connection& connection, PlaylistId playlist,
                                 std::span<const TrackId> tracks) {
    // begin_or_join lets this run inside the transaction of move_playlist_item or
    // remove_playlist_item, so the delete and reinsert commit together with their read.
    FENWA_DB_LET(transaction, Transaction::begin_or_join(connection, TransactionKind::Immediate));
    FENWA_DB_TRY(require_playlist(connection, playlist));
    {
        // All items are deleted before reinsertion, so positions restart at 0 with no gaps.
        FENWA_DB_LET(clear,
                     connection.prepare("DELETE FROM playlist_tracks WHERE playlist_id = ?1"));
        FENWA_DB_TRY(clear.bind_i64(1, playlist));
        FENWA_DB_TRY(clear.run());
    }
    FENWA_DB_TRY(insert_items(connection, playlist, tracks));
    FENWA_DB_TRY(touch_playlist(connection, unix_now(), playlist));
    return transaction.commit();
}

Result<std::uint32_t> add_playlist_tracks(Connection& connection, PlaylistId playlist,
                                          std::span<const TrackId> tracks) {
    FENWA_DB_LET(transaction, Transaction::begin(connection, TransactionKind::Immediate));
    FENWA_DB_TRY(require_playlist(connection, playlist));
    if (tracks.empty())
        return 0u; // rolled back: nothing changes, not even `updated_at`
    // New items go after the highest position; with items at 0 and 1, the first new one gets 2.
    std::int64_t next = 0;
    {
        FENWA_DB_LET(stmt, connection.prepare("SELECT COALESCE(MAX(position)+1, 0) FROM "
                                              "playlist_tracks WHERE playlist_id = ?1"));
        FENWA_DB_TRY(stmt.bind_i64(1, playlist));
        FENWA_DB_LET(has_row, stmt.step());
        if (!has_row)
            return std::unexpected(AppError(DbError::no_rows()));
        FENWA_DB_LET(value, stmt.row().get_i64(0));
        next = value;
    }
    FENWA_DB_LET(exists, connection.prepare("SELECT 1 FROM playlist_tracks WHERE playlist_id = "
                                            "?1 AND track_id = ?2 LIMIT 1"));
    FENWA_DB_LET(insert, connection.prepare(INSERT_ITEM));
    std::uint32_t added = 0;
    // Tracks already in the playlist are skipped, and so are repeats in the input, because earlier
    // inserts are visible to the check: with items {10, 11}, adding {11, 12, 12} adds one item at
    // position 2 and returns 1.
    for (TrackId track : tracks) {
        FENWA_DB_TRY(exists.bind_i64(1, playlist));
        FENWA_DB_TRY(exists.bind_i64(2, track));
        FENWA_DB_LET(present, exists.step());
        // Reset before the next bind so the check runs again for the next track.
        exists.reset();
        if (present)
            continue;
        FENWA_DB_TRY(insert.bind_i64(1, playlist));
        FENWA_DB_TRY(insert.bind_i64(2, track));
        FENWA_DB_TRY(insert.bind_i64(3, next));
        FENWA_DB_TRY(insert.run());
        ++next;
        ++added;
    }
    // updated_at changes even when every track was skipped, as long as the list was not empty.
    FENWA_DB_TRY(touch_playlist(connection, unix_now(), playlist));
    FENWA_DB_TRY(transaction.commit());
    return added;
}

Result<void> move_playlist_item(Connection& connection, PlaylistId playlist, std::uint64_t from,
                                std::uint64_t to) {
    FENWA_DB_LET(transaction, Transaction::begin(connection, TransactionKind::Immediate));
    FENWA_DB_LET(ids, item_ids(connection, playlist));
    // Indices count items in position order; an unknown playlist has no items, so any index fails
    // here.
    if (from >= ids.size() || to >= ids.size())
        return std::unexpected(AppError(DbError::no_rows()));
    TrackId moved = ids[from];
    // The item is removed first and then inserted at `to` in the shorter list, so it ends at index
    // `to`: [a, b, c, d] with from 0 and to 2 gives [b, c, a, d].
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(from));
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(to), moved);
    FENWA_DB_TRY(set_playlist_tracks(connection, playlist, ids));
    return transaction.commit();
}

Result<TrackId> remove_playlist_item(Connection& connection, PlaylistId playlist,
                                     std::uint64_t index) {
    FENWA_DB_LET(transaction, Transaction::begin(connection, TransactionKind::Immediate));
    FENWA_DB_LET(ids, item_ids(connection, playlist));
    if (index >= ids.size())
        return std::unexpected(AppError(DbError::no_rows()));
    // The returned id is the track that was at `index` before the rewrite.
    TrackId removed = ids[index];
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(index));
    FENWA_DB_TRY(set_playlist_tracks(connection, playlist, ids));
    FENWA_DB_TRY(transaction.commit());
    return removed;
}

Result<PlaylistId> create_playlist_with_tracks(Connection& connection, std::string_view name,
                                               std::span<const TrackId> tracks) {
    // Playlist and items commit together; a failed insert leaves no empty playlist behind.
    FENWA_DB_LET(transaction, Transaction::begin(connection, TransactionKind::Deferred));
    FENWA_DB_LET(playlist, create_playlist(connection, name));
    FENWA_DB_TRY(insert_items(connection, playlist, tracks));
    FENWA_DB_TRY(transaction.commit());
    return playlist;
}

} // namespace fenwa::db
