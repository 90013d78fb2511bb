#include "db/search_queries.hpp"

#include "util/log.hpp"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <variant>

namespace fenwa::db {

namespace {

using Param = std::variant<std::string, std::int64_t>;

std::string fts_head(std::string_view match_param, std::string_view missing_column) {
    std::string sql = "SELECT ";
    sql.append(TRACK_COLUMNS);
    sql.append(" FROM tracks\n"
               "JOIN (\n"
               " SELECT rowid AS rid,\n ");
    sql.append(SEARCH_RANK);
    sql.append(" AS score\n"
               " FROM tracks_fts WHERE tracks_fts MATCH ");
    sql.append(match_param);
    sql.append("\n) m ON m.rid = tracks.id\nWHERE ");
    sql.append(missing_column);
    sql.append(" = 0");
    return sql;
}

// The columns and order every ranked plain search reads: the song, its score and its sort title,
// ordered by score, then lower-cased title, then id, so that equal scores and titles still have
// one order and searches over parts of the library merge into the same one.
constexpr std::string_view RANKED_TAIL_COLUMNS = ", m.score, fenwa_lower(title)";
constexpr std::string_view RANKED_ORDER = "ORDER BY m.score, fenwa_lower(title), tracks.id\nLIMIT ?2";

// The ranked search as the join states it: every match among the ids from ?3 to ?4 joined to
// its present song, ordered, then cut to the limit.
std::string joined_plain_search_sql() {
    std::string sql = "SELECT ";
    sql.append(TRACK_COLUMNS);
    sql.append(RANKED_TAIL_COLUMNS);
    sql.append(" FROM tracks\n"
               "JOIN (\n"
               " SELECT rowid AS rid,\n ");
    sql.append(SEARCH_RANK);
    sql.append(" AS score\n"
               " FROM tracks_fts WHERE tracks_fts MATCH ?1 AND rowid BETWEEN ?3 AND ?4\n"
               ") m ON m.rid = tracks.id\nWHERE missing = 0\n");
    sql.append(RANKED_ORDER);
    return sql;
}

// Ranks every present match among the ids from ?3 to ?4 and keeps the best `limit`.
// Joining every match to `tracks` (to test `missing` and read the title) costs far more than
// the ranking for a common word, so the score of the limit-th present match is found from the
// index alone first: no row of the result can score worse, and only the matches up to that
// score are joined. Present means `missing = 0`; the missing rows are few and come from their
// index. When every index entry has its row, the rows and their order are those of the join.
// An entry whose row is gone can set the cut-off too low; the join then yields fewer rows than
// the limit, which is how the caller tells it apart.
std::string ranked_plain_search_sql() {
    std::string sql = "WITH m AS MATERIALIZED (\n"
                      " SELECT rowid AS rid,\n ";
    sql.append(SEARCH_RANK);
    sql.append(" AS score\n"
               " FROM tracks_fts WHERE tracks_fts MATCH ?1 AND rowid BETWEEN ?3 AND ?4\n"
               " AND rowid NOT IN (SELECT id FROM tracks WHERE missing > 0 OR missing < 0)\n"
               "),\n"
               "cutoff AS (SELECT score FROM m ORDER BY score LIMIT 1 OFFSET ?2 - 1)\n"
               "SELECT ");
    sql.append(TRACK_COLUMNS);
    sql.append(RANKED_TAIL_COLUMNS);
    sql.append(
        " FROM tracks\n"
        "JOIN m ON m.rid = tracks.id\n"
        "WHERE missing = 0\n"
        " AND ((SELECT score FROM cutoff) IS NULL OR m.score <= (SELECT score FROM cutoff))\n");
    sql.append(RANKED_ORDER);
    return sql;
}

// Full-text rows are read strictly: one unreadable row fails the attempt, so that the caller
// falls back instead of silently losing a match.
Result<std::vector<RankedTrack>> read_ranked(Statement& stmt) {
    std::vector<RankedTrack> rows;
    while (true) {
        auto next = track_rows_next(stmt);
        if (!next)
            return std::unexpected(next.error());
        if (!*next)
            return rows;
        Row row = stmt.row();
        int score = row.column_count() - 2;
        RankedTrack ranked{std::move(**next), row.real(score), std::nullopt};
        if (!row.is_null(score + 1))
            ranked.sort_title = std::string(row.text(score + 1));
        rows.push_back(std::move(ranked));
    }
}

// A search stopped on purpose (a newer one replaced it) says nothing about the index, so it
// ends without the fallback.
bool interrupted(const AppError& error) {
    auto* db = error.get_if<AppError::Database>();
    return db && (db->error.code & 0xff) == SQLITE_INTERRUPT;
}

// One AND group per word: the word somewhere in one of the five searchable columns.
void append_word_group(std::string& sql, std::string_view table_prefix) {
    static constexpr std::array<std::string_view, 5> columns = {"title", "artist", "album",
                                                                "album_artist", "genre"};
    sql.append(" AND (");
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            sql.append(" OR ");
        sql.append("fenwa_lower(");
        sql.append(table_prefix);
        sql.append(columns[i]);
        sql.append(") LIKE ? ESCAPE '\\'");
    }
    sql.append(")");
}

Result<Statement> prepare_bound(Connection& connection, const std::string& sql,
                                const std::vector<Param>& params) {
    auto stmt = connection.prepare(sql);
    if (!stmt)
        return std::unexpected(stmt.error());
    for (std::size_t i = 0; i < params.size(); ++i) {
        int index = static_cast<int>(i + 1);
        Result<void> bound = std::holds_alternative<std::string>(params[i])
                                 ? stmt->bind_text(index, std::get<std::string>(params[i]))
                                 : stmt->bind_i64(index, std::get<std::int64_t>(params[i]));
        if (!bound)
            return std::unexpected(bound.error());
    }
    return stmt;
}

// Full-text rows are read strictly: one unreadable row fails the attempt, so that the caller
// falls back instead of silently losing a match.
Result<std::vector<Track>> read_strict(Statement& stmt) {
    std::vector<Track> tracks;
    while (true) {
        auto next = track_rows_next(stmt);
        if (!next)
            return std::unexpected(next.error());
        if (!*next)
            return tracks;
        tracks.push_back(std::move(**next));
    }
}

Result<std::vector<Track>> like_search(Connection& connection, std::string_view text,
                                       std::uint32_t limit) {
    std::vector<std::string> patterns = like_patterns(text);
    if (patterns.empty())
        return std::vector<Track>{};
    std::string sql = "SELECT ";
    sql.append(TRACK_COLUMNS);
    sql.append(" FROM tracks WHERE missing = 0");
    std::vector<Param> params;
    for (auto& pattern : patterns) {
        append_word_group(sql, "");
        for (int i = 0; i < 5; ++i)
            params.emplace_back(pattern);
    }
    sql.append(" LIMIT ?");
    params.emplace_back(std::int64_t{limit});
    auto stmt = prepare_bound(connection, sql, params);
    if (!stmt)
        return std::unexpected(stmt.error());
    return collect_tracks(*stmt, "like_search");
}

} // namespace

Result<std::vector<Track>> search_tracks(Connection& connection, std::string_view text,
                                         std::uint32_t limit) {
    if (auto ok = check_search_limits(text); !ok)
        return std::unexpected(ok.error());
    search::SearchQuery query = search::parse_query(text);
    if (!query.has_filters())
        return search_plain(connection, query.text, limit);
    if (search::fts_match_expression(query.text).empty())
        return search_tracks_filtered(connection, query, limit, false);
    auto ranked = search_tracks_filtered(connection, query, limit, true);
    if (ranked || interrupted(ranked.error()))
        return ranked;
    FENWA_DEBUG(LOG_TARGET, "filtered FTS5 search failed; falling back to LIKE",
                log::display("error", error::debug_app_error(ranked.error())));
    return search_tracks_filtered(connection, query, limit, false);
}

Result<std::vector<Track>> search_plain(Connection& connection, std::string_view text,
                                        std::uint32_t limit) {
    if (auto ok = check_search_limits(text); !ok)
        return std::unexpected(ok.error());
    std::string expression = search::fts_match_expression(text);
    if (expression.empty())
        return std::vector<Track>{};

    auto ranked = ranked_matches(connection, expression, limit, INT64_MIN, INT64_MAX);
    if (ranked) {
        std::vector<Track> tracks;
        tracks.reserve(ranked->size());
        for (auto& row : *ranked)
            tracks.push_back(std::move(row.track));
        return tracks;
    }
    if (interrupted(ranked.error()))
        return std::unexpected(ranked.error());
    FENWA_DEBUG(LOG_TARGET, "FTS5 search failed; falling back to LIKE",
                log::display("error", error::debug_app_error(ranked.error())),
                log::display("query", error::debug_quote(text)));
    return like_search(connection, text, limit);
}

bool ranked_before(const RankedTrack& a, const RankedTrack& b) {
    if (a.score != b.score)
        return a.score < b.score;
    if (a.sort_title != b.sort_title)
        return a.sort_title < b.sort_title; // a missing title sorts first, as NULL does
    return a.track.id < b.track.id;
}

Result<std::vector<RankedTrack>> ranked_matches(Connection& connection,
                                                const std::string& expression,
                                                std::uint32_t limit, std::int64_t first,
                                                std::int64_t last) {
    auto run = [&](const std::string& sql) -> Result<std::vector<RankedTrack>> {
        auto stmt = prepare_bound(connection, sql,
                                  {expression, std::int64_t{limit}, first, last});
        if (!stmt)
            return std::unexpected(stmt.error());
        return read_ranked(*stmt);
    };
    auto ranked = run(ranked_plain_search_sql());
    // Fewer rows than the limit: either there are no more matches, and the join costs little,
    // or the index holds entries without a row that cut the ranking short. The join decides.
    if (ranked && ranked->size() < limit)
        ranked = run(joined_plain_search_sql());
    return ranked;
}

bool interrupted_search(const AppError& error) {
    return interrupted(error);
}

Result<std::vector<Track>> search_tracks_filtered(Connection& connection,
                                                  const search::SearchQuery& query,
                                                  std::uint32_t limit, bool full_text) {
    std::string sql;
    std::vector<Param> params;
    if (full_text) {
        sql = fts_head("?", "tracks.missing");
        params.emplace_back(search::fts_match_expression(query.text));
    } else {
        sql = "SELECT ";
        sql.append(TRACK_COLUMNS);
        sql.append(" FROM tracks WHERE tracks.missing = 0");
        for (auto& pattern : like_patterns(query.text)) {
            append_word_group(sql, "tracks.");
            for (int i = 0; i < 5; ++i)
                params.emplace_back(pattern);
        }
    }
    auto filter = [&](const std::optional<std::string>& value, std::string_view column) {
        if (!value)
            return;
        sql.append(" AND fenwa_lower(tracks.");
        sql.append(column);
        sql.append(") LIKE ? ESCAPE '\\'");
        params.emplace_back(like_pattern(*value));
    };
    filter(query.artist, "artist");
    filter(query.album, "album");
    filter(query.genre, "genre");
    if (query.year) {
        sql.append(" AND tracks.year = ?");
        params.emplace_back(std::int64_t{*query.year});
    }
    sql.append(full_text ? " ORDER BY m.score, fenwa_lower(tracks.title)"
                         : " ORDER BY fenwa_lower(tracks.title)");
    sql.append(" LIMIT ?");
    params.emplace_back(std::int64_t{limit});

    auto stmt = prepare_bound(connection, sql, params);
    if (!stmt)
        return std::unexpected(stmt.error());
    if (full_text)
        return read_strict(*stmt);
    return collect_tracks(*stmt, "search_tracks_filtered");
}

} // namespace fenwa::db
