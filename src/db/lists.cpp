/*
 * Builds and runs the queries behind the library's lists: songs in a chosen order, albums,
 * artists, genres, folders, playlists and the recent, favourite and most-played lists. Song
 * queries share one column list through select_tracks and are read by collect_tracks, while the
 * other lists map each row with their own function through collect_rows. Sort orders come from one
 * table indexed by SortColumn, which page_order_terms turns into a total order by flipping each
 * term and appending the id. The paged album and song lists read their count and their page inside
 * one deferred transaction. The album lists prefer the trigger-kept album_list table and group the
 * songs themselves when it is absent.
 */
#include "db/lists.hpp"

#include "db/scan_writes.hpp"
#include "paths/paths.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

namespace fenwa::db {

namespace {

// Indexed by the numeric value of SortColumn. Each entry is a comma-separated list of ORDER BY
// terms, and page_order_terms splits on every comma, so no term may contain a comma of its own.
constexpr std::array<std::string_view, 9> SORT_ORDERS = {
    "fenwa_lower(title), fenwa_lower(artist)",
    "fenwa_lower(artist), album_key, disc_number, track_number, fenwa_lower(title)",
    "fenwa_lower(album), album_key, disc_number, track_number, fenwa_lower(title)",
    "date_added DESC, id DESC",
    "duration_ms IS NULL, duration_ms, fenwa_lower(title)",
    "disc_number, track_number, fenwa_lower(title)",
    "play_count DESC, last_played DESC, fenwa_lower(title)",
    "year IS NULL, year DESC, album_key, track_number",
    "rating DESC, fenwa_lower(title)",
};

// TRACK_COLUMNS is followed directly by `rest`, so every caller's text starts with a space, as in
// " FROM tracks ...".
std::string select_tracks(std::string_view rest) {
    std::string sql = "SELECT ";
    sql.append(TRACK_COLUMNS);
    sql.append(rest);
    return sql;
}

// Runs a statement whose rows are tracks, under the row-skip rule.
Result<std::vector<Track>> query_tracks(Connection& connection, const std::string& sql,
                                        std::string_view label,
                                        std::optional<std::int64_t> limit = std::nullopt) {
    auto stmt = connection.prepare(sql);
    if (!stmt)
        return std::unexpected(stmt.error());
    // The limit is bound to ?1, so only statements that carry a LIMIT ?1 pass one.
    if (limit)
        if (auto bound = stmt->bind_i64(1, *limit); !bound)
            return std::unexpected(bound.error());
    return collect_tracks(*stmt, label);
}

} // namespace

std::string_view sort_order_text(SortColumn sort) {
    // at() throws std::out_of_range for a value past the ninth entry instead of reading beyond the
    // table.
    return SORT_ORDERS.at(static_cast<std::size_t>(sort));
}

// Flips one term for a descending page, for example "date_added DESC" to "date_added ASC" and
// "fenwa_lower(title)" to "fenwa_lower(title) DESC". "duration_ms IS NULL" becomes "duration_ms IS
// NULL DESC", which puts the unknown durations first in the reversed list.
std::string reverse_order_terms_next(std::string_view term, bool descending) {
    std::string piece(util::trim(term));
    if (!descending)
        return piece;
    constexpr std::string_view desc = " DESC";
    if (piece.size() >= desc.size() && piece.ends_with(desc)) {
        piece.resize(piece.size() - desc.size());
        piece.append(" ASC");
    } else {
        piece.append(" DESC");
    }
    return piece;
}

// Example: the title order ascending gives "fenwa_lower(title), fenwa_lower(artist), id ASC", and
// descending gives "fenwa_lower(title) DESC, fenwa_lower(artist) DESC, id DESC". Because the id
// comes last, no two rows tie, and a page boundary cannot split or repeat rows.
std::string page_order_terms(SortColumn sort, bool descending) {
    std::string_view text = sort_order_text(sort);
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view term = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        out.append(reverse_order_terms_next(term, descending));
        out.append(", ");
        // The last term has no comma after it. The ", " already appended before the break is what
        // separates it from the id term.
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    out.append(descending ? "id DESC" : "id ASC");
    return out;
}

// `likely` (see schema::QUERY_INDEXES) keeps SQLite on idx_tracks_album_list; the rows are those
// of a plain `missing = 0`.
std::string_view list_albums_sql() {
    // Each group's name, artist, year and art are each the greatest value among its present songs,
    // taken separately, so they may come from different songs. For each song, a non-empty
    // album_artist is used ahead of its artist.
    return "SELECT album_key,\n"
           " MAX(album) as album,\n"
           " MAX(CASE WHEN album_artist IS NOT NULL AND album_artist != '' THEN album_artist ELSE "
           "artist END) as artist,\n"
           " MAX(year) as year,\n"
           " COUNT(*) as n,\n"
           " MAX(artwork_hash) as art\n"
           "FROM tracks\n"
           "WHERE likely(missing = 0)\n"
           "GROUP BY album_key\n"
           "ORDER BY fenwa_lower(MAX(album)), fenwa_lower(artist)";
}

namespace {

// Only the key and the count are required. A name or artist that cannot be read as text falls back
// to UNKNOWN_ALBUM or UNKNOWN_ARTIST, and a NULL year leaves album.year as its default.
Result<AlbumRow> album_from_row(const Row& row) {
    AlbumRow album;
    auto key = row.get_text(0);
    if (!key)
        return std::unexpected(key.error());
    album.album_key = std::move(*key);
    auto name = row.get_text(1);
    album.album = name ? std::move(*name) : std::string(UNKNOWN_ALBUM);
    auto artist = row.get_text(2);
    album.artist = artist ? std::move(*artist) : std::string(UNKNOWN_ARTIST);
    auto year = row.get_opt_i64(3);
    if (!year)
        return std::unexpected(year.error());
    if (*year)
        album.year = clamp_u32(**year, "year");
    auto count = row.get_i64(4);
    if (!count)
        return std::unexpected(count.error());
    album.track_count = clamp_u32(*count, "track_count");
    auto art = row.get_opt_text(5);
    if (!art)
        return std::unexpected(art.error());
    album.artwork_hash = std::move(*art);
    return album;
}

// The album list kept by triggers (schema::ALBUM_LIST_SCRIPT) holds the rows already grouped,
// and its index holds them in order.
constexpr std::string_view KEPT_ALBUMS_SQL =
    "SELECT album_key, album, artist, year, n, art FROM album_list "
    "ORDER BY sort_album, sort_artist, album_key";

// SQLite binds signed 64-bit values, so a request above the signed maximum, such as UINT64_MAX, is
// bound as INT64_MAX rather than wrapping to a negative number.
std::int64_t bound_count(std::uint64_t value) {
    constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::min(value, max));
}

} // namespace

// The prepare of KEPT_ALBUMS_SQL fails when the file has no album_list table, and that failure is
// what selects the grouped statement. A failed or zero count leaves `expected` at 0, so the list
// is not sized ahead.
Result<std::vector<AlbumRow>> list_albums(Connection& connection) {
    // A library without the kept list groups the songs.
    auto stmt = connection.prepare(KEPT_ALBUMS_SQL);
    std::size_t expected = 0;
    if (stmt) {
        // The list is sized once: thousands of albums would grow it block by block, and every
        // new block is fresh memory that the system maps in page by page.
        if (auto n = connection.query_i64("SELECT COUNT(*) FROM album_list"); n && *n > 0)
            expected = static_cast<std::size_t>(*n);
    } else {
        stmt = connection.prepare(list_albums_sql());
    }
    if (!stmt)
        return std::unexpected(stmt.error());
    return collect_rows<AlbumRow>(*stmt, "list_albums", album_from_row, expected);
}

Result<AlbumPage> list_albums_page(Connection& connection, std::uint64_t limit,
                                   std::uint64_t offset) {
    // The count and the page are read in the same transaction, so the total matches the rows the
    // page was cut from even while another connection writes.
    auto tx = Transaction::begin_or_join(connection, TransactionKind::Deferred);
    if (!tx)
        return std::unexpected(tx.error());
    AlbumPage page;
    // A failing count (no album_list table) sends the page down the grouping branch below.
    auto total = connection.query_i64("SELECT COUNT(*) FROM album_list");
    if (total) {
        auto stmt = connection.prepare(std::string(KEPT_ALBUMS_SQL) + " LIMIT ?1 OFFSET ?2");
        if (!stmt)
            return std::unexpected(stmt.error());
        if (auto b = stmt->bind_i64(1, bound_count(limit)); !b)
            return std::unexpected(b.error());
        if (auto b = stmt->bind_i64(2, bound_count(offset)); !b)
            return std::unexpected(b.error());
        // A negative count is reported as 0.
        page.total = static_cast<std::uint64_t>(std::max<std::int64_t>(*total, 0));
        page.albums = collect_rows<AlbumRow>(*stmt, "list_albums", album_from_row);
    } else {
        // Without the kept list every song is grouped anyway; the page is cut from the whole.
        auto all = list_albums(connection);
        if (!all)
            return std::unexpected(all.error());
        page.total = all->size();
        // Example with 10 albums: offset 8 and limit 5 give begin 8 and end 8 + min(5, 2) = 10, so
        // 2 albums. Offset 20 gives begin = end = 10, an empty page with total 10.
        std::uint64_t begin = std::min<std::uint64_t>(offset, all->size());
        std::uint64_t end = begin + std::min<std::uint64_t>(limit, all->size() - begin);
        page.albums.assign(std::make_move_iterator(all->begin() + static_cast<std::ptrdiff_t>(begin)),
                           std::make_move_iterator(all->begin() + static_cast<std::ptrdiff_t>(end)));
    }
    // The page statement was scoped to its branch, so it is already finished when COMMIT ends the
    // read.
    if (auto done = tx->commit(); !done)
        return std::unexpected(done.error());
    return page;
}

// Held by idx_tracks_artist_list, as the album list is by its index.
std::string_view list_artists_sql() {
    // NULL or blank artists all group under 'Unknown artist', which tracks_for_artist matches
    // back. Grouping by fenwa_lower merges spellings that differ only in case into one row, whose
    // shown spelling comes from one of the group's songs. `albums` counts distinct album keys.
    return "SELECT\n"
           " CASE WHEN artist IS NULL OR trim(artist) = '' THEN 'Unknown artist' ELSE artist END "
           "as name,\n"
           " COUNT(DISTINCT album_key) as albums,\n"
           " COUNT(*) as tracks\n"
           "FROM tracks\n"
           "WHERE likely(missing = 0)\n"
           "GROUP BY fenwa_lower(name)\n"
           "ORDER BY fenwa_lower(name)";
}

Result<std::vector<ArtistRow>> list_artists(Connection& connection) {
    auto stmt = connection.prepare(list_artists_sql());
    if (!stmt)
        return std::unexpected(stmt.error());
    // Counts go through clamp_u32 with the field name, since the list rows hold them as 32-bit
    // values.
    return collect_rows<ArtistRow>(*stmt, "list_artists", [](const Row& row) -> Result<ArtistRow> {
        auto name = row.get_text(0);
        if (!name)
            return std::unexpected(name.error());
        auto albums = row.get_i64(1);
        if (!albums)
            return std::unexpected(albums.error());
        auto tracks = row.get_i64(2);
        if (!tracks)
            return std::unexpected(tracks.error());
        return ArtistRow{std::move(*name), clamp_u32(*albums, "album_count"),
                         clamp_u32(*tracks, "track_count")};
    });
}

// Songs with no genre or a blank one are left out. Genres are grouped without regard to case, most
// songs first, with ties ordered by name.
Result<std::vector<GenreRow>> list_genres(Connection& connection) {
    auto stmt = connection.prepare("SELECT genre, COUNT(*) FROM tracks\n"
                                   "WHERE missing = 0 AND genre IS NOT NULL AND trim(genre) != ''\n"
                                   "GROUP BY fenwa_lower(genre)\n"
                                   "ORDER BY COUNT(*) DESC, fenwa_lower(genre)");
    if (!stmt)
        return std::unexpected(stmt.error());
    return collect_rows<GenreRow>(*stmt, "list_genres", [](const Row& row) -> Result<GenreRow> {
        auto genre = row.get_text(0);
        if (!genre)
            return std::unexpected(genre.error());
        auto count = row.get_i64(1);
        if (!count)
            return std::unexpected(count.error());
        return GenreRow{std::move(*genre), clamp_u32(*count, "genre_count")};
    });
}

Result<std::vector<Folder>> list_folders(Connection& connection) {
    auto stmt = connection.prepare("SELECT id, path, added_at FROM folders ORDER BY path");
    if (!stmt)
        return std::unexpected(stmt.error());
    return collect_rows<Folder>(*stmt, "list_folders", [](const Row& row) -> Result<Folder> {
        auto id = row.get_i64(0);
        if (!id)
            return std::unexpected(id.error());
        auto path = row.get_text(1);
        if (!path)
            return std::unexpected(path.error());
        auto added = row.get_i64(2);
        if (!added)
            return std::unexpected(added.error());
        return Folder{*id, std::filesystem::path(std::move(*path)), *added};
    });
}

Result<std::vector<PlaylistSummary>> list_playlists(Connection& connection) {
    // The correlated count gives every playlist a row, so a playlist with no tracks is listed with
    // 0.
    auto stmt = connection.prepare(
        "SELECT p.id, p.name, p.created_at, p.updated_at,\n"
        " (SELECT COUNT(*) FROM playlist_tracks pt WHERE pt.playlist_id = p.id)\n"
        "FROM playlists p\n"
        "ORDER BY fenwa_lower(p.name)");
    if (!stmt)
        return std::unexpected(stmt.error());
    return collect_rows<PlaylistSummary>(
        *stmt, "list_playlists", [](const Row& row) -> Result<PlaylistSummary> {
            PlaylistSummary p;
            auto id = row.get_i64(0);
            if (!id)
                return std::unexpected(id.error());
            auto name = row.get_text(1);
            if (!name)
                return std::unexpected(name.error());
            auto created = row.get_i64(2);
            if (!created)
                return std::unexpected(created.error());
            auto updated = row.get_i64(3);
            if (!updated)
                return std::unexpected(updated.error());
            auto count = row.get_i64(4);
            if (!count)
                return std::unexpected(count.error());
            return PlaylistSummary{*id, std::move(*name), *created, *updated,
                                   clamp_u32(*count, "track_count")};
        });
}

// The 32-bit limit always fits the signed 64-bit parameter.
Result<std::vector<Track>> list_recent(Connection& connection, std::uint32_t limit) {
    return query_tracks(connection,
                        select_tracks(" FROM tracks WHERE last_played IS NOT NULL AND missing = 0\n"
                                      "ORDER BY last_played DESC LIMIT ?1"),
                        "list_recent", limit);
}

// Unlike the other short lists, this one has no limit and returns every present favourite.
Result<std::vector<Track>> list_favorites(Connection& connection) {
    return query_tracks(connection,
                        select_tracks(" FROM tracks WHERE favorite = 1 AND missing = 0\n"
                                      "ORDER BY fenwa_lower(artist), album_key, track_number"),
                        "list_favorites");
}

Result<std::vector<Track>> list_recently_added(Connection& connection, std::uint32_t limit) {
    return query_tracks(
        connection,
        select_tracks(" FROM tracks WHERE missing = 0 ORDER BY date_added DESC LIMIT ?1"),
        "list_recently_added", limit);
}

Result<std::vector<Track>> list_most_played(Connection& connection, std::uint32_t limit) {
    return query_tracks(connection,
                        select_tracks(" FROM tracks WHERE play_count > 0 AND missing = 0\n"
                                      "ORDER BY play_count DESC, last_played DESC LIMIT ?1"),
                        "list_most_played", limit);
}

// Uses the sort table ascending with no trailing id, so rows equal in every term come back in
// whatever order SQLite reads them. include_missing drops the filter entirely.
Result<std::vector<Track>> list_tracks(Connection& connection, SortColumn sort,
                                       bool include_missing) {
    std::string sql = select_tracks(" FROM tracks ");
    if (!include_missing)
        sql.append("WHERE missing = 0");
    sql.append(" ORDER BY ");
    sql.append(sort_order_text(sort));
    return query_tracks(connection, sql, "list_tracks");
}

std::string track_page_sql(SortColumn sort, bool descending, bool favorites_only) {
    // The page is chosen by sorting ids alone and only its rows are read whole: sorting full
    // rows, paths and lyrics included, costs several times more for a page deep in the list.
    // The order ends in the id, so it is total and the outer sort gives the same sequence.
    std::string order = page_order_terms(sort, descending);
    std::string sql = select_tracks(" FROM tracks WHERE id IN (SELECT id FROM tracks WHERE ");
    // The favourites filter carries no likely(), so SQLite picks its plan freely for it.
    if (favorites_only) {
        sql.append("missing = 0 AND favorite = 1");
    } else {
        // Every order has its own index of the present rows (schema::QUERY_INDEXES), walked
        // forwards or backwards; `likely` keeps SQLite on it.
        sql.append("likely(missing = 0)");
    }
    // The same order text is used inside and outside the subquery. The inner one chooses the page,
    // and the outer one orders its rows, because IN does not keep order.
    sql.append(" ORDER BY ");
    sql.append(order);
    sql.append(" LIMIT ?1 OFFSET ?2) ORDER BY ");
    sql.append(order);
    return sql;
}

Result<TrackPage> list_tracks_page(Connection& connection, SortColumn sort, bool descending,
                                   bool favorites_only, std::uint64_t limit, std::uint64_t offset) {
    // As for albums, the count and the page are read in one transaction, so the total agrees with
    // the page.
    auto tx = Transaction::begin_or_join(connection, TransactionKind::Deferred);
    if (!tx)
        return std::unexpected(tx.error());
    // `missing` is NOT NULL, so the present rows are all rows less those above and below 0.
    // Counting those few through their index and the whole table through SQLite's count of
    // the smallest index avoids visiting every present row just to count it.
    auto count_stmt = connection.prepare(
        favorites_only ? "SELECT COUNT(*) FROM tracks WHERE missing = 0 AND favorite = 1"
                       : "SELECT (SELECT COUNT(*) FROM tracks)"
                         " - (SELECT COUNT(*) FROM tracks WHERE missing > 0)"
                         " - (SELECT COUNT(*) FROM tracks WHERE missing < 0)");
    if (!count_stmt)
        return std::unexpected(count_stmt.error());
    auto has_row = count_stmt->step();
    if (!has_row)
        return std::unexpected(has_row.error());
    // A count statement that gives no row is reported as a no-rows error rather than as a total of
    // 0.
    if (!*has_row)
        return std::unexpected(AppError(DbError::no_rows()));
    auto total = count_stmt->row().get_i64(0);
    if (!total)
        return std::unexpected(total.error());

    auto stmt = connection.prepare(track_page_sql(sort, descending, favorites_only));
    if (!stmt)
        return std::unexpected(stmt.error());
    // The same cap as bound_count: values above the signed maximum are bound as INT64_MAX.
    constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
    if (auto b = stmt->bind_i64(1, static_cast<std::int64_t>(std::min(limit, max))); !b)
        return std::unexpected(b.error());
    if (auto b = stmt->bind_i64(2, static_cast<std::int64_t>(std::min(offset, max))); !b)
        return std::unexpected(b.error());
    TrackPage page;
    page.tracks = collect_tracks(*stmt, "list_tracks_page");
    page.total = *total < 0 ? 0 : static_cast<std::uint64_t>(*total);
    // Statements must be finished before COMMIT can end the read.
    *stmt = Statement();
    *count_stmt = Statement();
    if (auto done = tx->commit(); !done)
        return std::unexpected(done.error());
    return page;
}

// Matches album_key exactly and orders songs as they lie on the discs, with title breaking ties
// within a track number.
Result<std::vector<Track>> tracks_for_album(Connection& connection, std::string_view album_key) {
    auto stmt =
        connection.prepare(select_tracks(" FROM tracks WHERE album_key = ?1 AND missing = 0\n"
                                         "ORDER BY disc_number, track_number, fenwa_lower(title)"));
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto b = stmt->bind_text(1, album_key); !b)
        return std::unexpected(b.error());
    return collect_tracks(*stmt, "tracks_for_album");
}

Result<std::vector<Track>> tracks_for_artist(Connection& connection, std::string_view artist) {
    // A name matches without regard to case through fenwa_lower on both sides. The name 'Unknown
    // artist' also matches songs whose artist is NULL or blank, which are the rows list_artists
    // groups under that name.
    auto stmt = connection.prepare(
        select_tracks(" FROM tracks\n"
                      "WHERE missing = 0 AND (\n"
                      " (artist IS NOT NULL AND fenwa_lower(artist) = fenwa_lower(?1))\n"
                      " OR ( (?1 = 'Unknown artist') AND (artist IS NULL OR trim(artist) = '') )\n"
                      ")\n"
                      "ORDER BY album_key, disc_number, track_number"));
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto b = stmt->bind_text(1, artist); !b)
        return std::unexpected(b.error());
    return collect_tracks(*stmt, "tracks_for_artist");
}

Result<std::vector<Track>> tracks_for_genre(Connection& connection, std::string_view genre) {
    // fenwa_lower returns NULL for a NULL genre, so the comparison is never true and songs without
    // a genre never match.
    auto stmt = connection.prepare(
        select_tracks(" FROM tracks\n"
                      "WHERE missing = 0 AND fenwa_lower(genre) = fenwa_lower(?1)\n"
                      "ORDER BY fenwa_lower(artist), album_key, disc_number, track_number"));
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto b = stmt->bind_text(1, genre); !b)
        return std::unexpected(b.error());
    return collect_tracks(*stmt, "tracks_for_genre");
}

Result<std::vector<Track>> tracks_for_folder(Connection& connection,
                                             const std::filesystem::path& folder) {
    // Path keys keep their letter case here, and LIKE would ignore ASCII case, so membership is
    // the byte-wise prefix range that the scan writes use too; "%" and "_" in folder names are
    // ordinary characters in it. The folder's own key is not under itself.
    FolderKeyBounds bounds = folder_key_bounds(paths::path_key(folder));
    // The range [prefix, upper) holds only keys below the folder, not its own key. Rows come back
    // in byte order of their path key.
    auto stmt =
        connection.prepare(select_tracks(" FROM tracks\n"
                                         "WHERE missing = 0 AND path_key >= ?1 AND path_key < ?2\n"
                                         "ORDER BY path_key"));
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto b = stmt->bind_text(1, bounds.prefix); !b)
        return std::unexpected(b.error());
    if (auto b = stmt->bind_text(2, bounds.upper); !b)
        return std::unexpected(b.error());
    return collect_tracks(*stmt, "tracks_for_folder");
}

} // namespace fenwa::db
