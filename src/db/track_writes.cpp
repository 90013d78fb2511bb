/*
 * Runs single-statement UPDATE and DELETE writes on `tracks`, each one prepared, bound and run
 * once on the caller's connection. Per-id writes that must report an unknown id go through
 * `run_one_row`, which treats a change count of zero as the "no rows" error. `record_play` skips
 * that check, so an unknown id succeeds. The bulk reset reports its change count through
 * `count_u32`.
 */
#include "db/track_writes.hpp"

#include "db/try.hpp"

#include <limits>

namespace fenwa::db {

namespace {

// Runs a prepared single-row write; no changed row is the "no rows" error.
Result<void> run_one_row(Connection& connection, Statement& stmt) {
    FENWA_DB_TRY(stmt.run());
    if (connection.changes() == 0)
        return std::unexpected(AppError(DbError::no_rows()));
    return {};
}

} // namespace

// Negative counts give 0, and counts above the u32 limit give the limit: 5'000'000'000 becomes
// 4294967295.
std::uint32_t count_u32(std::int64_t changes) {
    if (changes < 0)
        return 0;
    if (changes > std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(changes);
}

Result<void> set_rating(Connection& connection, TrackId id, std::uint8_t rating) {
    FENWA_DB_LET(stmt, connection.prepare("UPDATE tracks SET rating = ?1 WHERE id = ?2"));
    // The value is forced into range before binding, so a rating of 9 is stored as 5.
    FENWA_DB_TRY(stmt.bind_i64(1, rating > 5 ? 5 : rating));
    FENWA_DB_TRY(stmt.bind_i64(2, id));
    return run_one_row(connection, stmt);
}

Result<void> set_favorite(Connection& connection, TrackId id, bool favorite) {
    FENWA_DB_LET(stmt, connection.prepare("UPDATE tracks SET favorite = ?1 WHERE id = ?2"));
    FENWA_DB_TRY(stmt.bind_i64(1, favorite ? 1 : 0));
    FENWA_DB_TRY(stmt.bind_i64(2, id));
    return run_one_row(connection, stmt);
}

Result<void> record_play(Connection& connection, TrackId id) {
    FENWA_DB_LET(stmt, connection.prepare("UPDATE tracks SET play_count = play_count + 1, "
                                          "last_played = ?1 WHERE id = ?2"));
    // `unix_now` gives whole seconds, or 0 for a clock before 1970.
    FENWA_DB_TRY(stmt.bind_i64(1, unix_now()));
    FENWA_DB_TRY(stmt.bind_i64(2, id));
    return stmt.run();
}

Result<std::uint32_t> reset_play_history(Connection& connection) {
    // The WHERE clause limits the count to played tracks, so a second reset in a row returns 0. A
    // track with a play count of 0 keeps its `last_played`.
    FENWA_DB_LET(stmt, connection.prepare("UPDATE tracks SET play_count = 0, last_played = NULL "
                                          "WHERE play_count > 0"));
    FENWA_DB_TRY(stmt.run());
    return count_u32(connection.changes());
}

Result<void> delete_track(Connection& connection, TrackId id) {
    FENWA_DB_LET(stmt, connection.prepare("DELETE FROM tracks WHERE id = ?1"));
    FENWA_DB_TRY(stmt.bind_i64(1, id));
    return run_one_row(connection, stmt);
}

} // namespace fenwa::db
