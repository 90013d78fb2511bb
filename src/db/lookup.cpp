/*
 * Reads tracks and their artists by row id from the tracks table. Id lists are cut into pieces of
 * at most ID_CHUNK ids by for_each_piece, and prepare_piece builds one "IN (?,...)" statement per
 * piece with exactly as many placeholders as ids, bound from parameter 1. tracks_by_ids gathers
 * the rows of every piece into a map keyed by id and then rebuilds request order with
 * tracks_in_id_order_next; the other id lookups append rows as they are stepped. The first piece
 * that fails stops the loop, and its error becomes the caller's.
 */
#include "db/lookup.hpp"

#include "db/try.hpp"

#include <algorithm>

namespace fenwa::db {

namespace {

// Prepares `prefix` + placeholders + ")" for one piece and binds its ids.
Result<Statement> prepare_piece(Connection& connection, std::string_view prefix,
                                std::span<const TrackId> piece) {
    // The placeholder count equals piece.size(), so the bind indexes i + 1 cover exactly ?1 to ?n,
    // since SQLite numbers parameters from 1.
    std::string sql(prefix);
    sql += placeholders(piece.size());
    sql += ")";
    FENWA_DB_LET(stmt, connection.prepare(sql));
    for (std::size_t i = 0; i < piece.size(); ++i)
        FENWA_DB_TRY(stmt.bind_i64(static_cast<int>(i + 1), piece[i]));
    return stmt;
}

template <class F> Result<void> for_each_piece(std::span<const TrackId> ids, F&& f) {
    // With 2 × ID_CHUNK + 1 ids the loop runs three times and the last piece holds one id; the min
    // keeps that last subspan from reaching past the end.
    for (std::size_t start = 0; start < ids.size(); start += ID_CHUNK) {
        auto piece = ids.subspan(start, std::min(ID_CHUNK, ids.size() - start));
        // A failing piece ends the loop, but rows that earlier pieces added to the caller's output
        // stay there.
        FENWA_DB_TRY(f(piece));
    }
    return {};
}

} // namespace

// For count 3 this gives "?,?,?" (five characters); the reserve of count * 2 is one more than
// needed, and count 0 gives an empty string.
std::string placeholders(std::size_t count) {
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            out.push_back(',');
        out.push_back('?');
    }
    return out;
}

// track_rows_next is called only once, so at most the first matching row comes back.
Result<std::optional<Track>> track_by_id(Connection& connection, TrackId id) {
    FENWA_DB_LET(stmt, connection.prepare("SELECT " + std::string(TRACK_COLUMNS) +
                                          " FROM tracks WHERE id = ?1"));
    FENWA_DB_TRY(stmt.bind_i64(1, id));
    return track_rows_next(stmt);
}

// The map is only read, so an id repeated in `ids` is cloned once per occurrence: ids {5, 3, 5}
// with rows for 3 and 5 give tracks 5, 3, 5, while an id with no map entry is skipped.
void tracks_in_id_order_next(std::span<const TrackId> ids,
                             const std::unordered_map<TrackId, Track>& map,
                             std::vector<Track>& out) {
    for (TrackId id : ids) {
        auto found = map.find(id);
        if (found != map.end())
            out.push_back(found->second.clone());
    }
}

Result<std::vector<Track>> tracks_by_ids(Connection& connection, std::span<const TrackId> ids) {
    std::vector<Track> out;
    if (ids.empty())
        return out;
    // Rows come back in SQLite's order, not request order. Keying by id merges an id that appears
    // in several pieces into one entry and lets the final pass restore request order.
    std::unordered_map<TrackId, Track> map;
    const std::string prefix =
        "SELECT " + std::string(TRACK_COLUMNS) + " FROM tracks WHERE id IN (";
    FENWA_DB_TRY(for_each_piece(ids, [&](std::span<const TrackId> piece) -> Result<void> {
        FENWA_DB_LET(stmt, prepare_piece(connection, prefix, piece));
        for (;;) {
            FENWA_DB_LET(track, track_rows_next(stmt));
            if (!track)
                break;
            TrackId id = track->id;
            map.insert_or_assign(id, std::move(*track));
        }
        return {};
    }));
    // The reserve uses ids.size() as an upper bound, which repeated ids can reach.
    out.reserve(ids.size());
    tracks_in_id_order_next(ids, map, out);
    return out;
}

Result<std::vector<std::pair<TrackId, std::string>>> artists_by_ids(Connection& connection,
                                                                    std::span<const TrackId> ids) {
    std::vector<std::pair<TrackId, std::string>> out;
    if (ids.empty())
        return out;
    FENWA_DB_TRY(for_each_piece(ids, [&](std::span<const TrackId> piece) -> Result<void> {
        FENWA_DB_LET(
            stmt, prepare_piece(connection, "SELECT id, artist FROM tracks WHERE id IN (", piece));
        // Rows that can't be read are skipped and counted, but a query that stops with an
        // error is the caller's error: a partial list would read as ids without a row.
        std::size_t skipped = 0;
        std::optional<AppError> first;
        Result<void> outcome;
        for (;;) {
            // A step error is kept in outcome instead of being returned, so the skip warning below
            // still reports rows skipped before the error.
            auto has_row = stmt.step();
            if (!has_row) {
                outcome = std::unexpected(has_row.error());
                break;
            }
            if (!*has_row)
                break;
            auto id = stmt.row().get_i64(0);
            // When the id can't be read, the artist is not read and the id's error stands in, so a
            // bad row is counted once.
            auto artist = id ? stmt.row().get_opt_text(1)
                             : Result<std::optional<std::string>>(std::unexpected(id.error()));
            if (!artist) {
                ++skipped;
                if (!first)
                    first = artist.error();
                continue;
            }
            // A NULL artist is stored as an empty string.
            out.emplace_back(*id, artist->value_or(std::string()));
        }
        if (skipped > 0)
            warn_skipped_rows("artists_by_ids", skipped, *first);
        return outcome;
    }));
    return out;
}

Result<std::unordered_set<TrackId>> existing_track_ids(Connection& connection,
                                                       std::span<const TrackId> ids) {
    std::unordered_set<TrackId> out;
    if (ids.empty())
        return out;
    FENWA_DB_TRY(for_each_piece(ids, [&](std::span<const TrackId> piece) -> Result<void> {
        FENWA_DB_LET(stmt, prepare_piece(connection, "SELECT id FROM tracks WHERE id IN (", piece));
        for (;;) {
            // Unlike artists_by_ids, any step or read error here ends the lookup at once, and
            // repeated ids collapse into a single set entry.
            FENWA_DB_LET(has_row, stmt.step());
            if (!has_row)
                break;
            FENWA_DB_LET(id, stmt.row().get_i64(0));
            out.insert(id);
        }
        return {};
    }));
    return out;
}

Result<std::optional<std::string>> track_artist(Connection& connection, TrackId id) {
    FENWA_DB_LET(stmt, connection.prepare("SELECT artist FROM tracks WHERE id = ?1"));
    FENWA_DB_TRY(stmt.bind_i64(1, id));
    // Only one step is taken: no row gives an empty optional, and otherwise get_opt_text decides
    // the result.
    FENWA_DB_LET(has_row, stmt.step());
    if (!has_row)
        return std::optional<std::string>();
    return stmt.row().get_opt_text(0);
}

} // namespace fenwa::db
