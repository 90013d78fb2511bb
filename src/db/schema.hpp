#pragma once

// The schema texts that the migration runs as they stand. Older files were created by these
// same texts, so they must never change: a new schema version adds a new script.

#include <string_view>

namespace fenwa::db::schema {

// Version 1: every table of the first release, its indexes, the full-text index and the three
// triggers. The id columns read exactly "id INTEGER PRIMARY KEY": the version-3 rebuild finds
// that text in the stored definitions.
inline constexpr std::string_view V1_SCRIPT = R"sql(
CREATE TABLE IF NOT EXISTS folders (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    added_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS tracks (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    path_key TEXT NOT NULL UNIQUE,
    file_size INTEGER NOT NULL,
    mtime INTEGER NOT NULL,
    duration_ms INTEGER,
    title TEXT,
    artist TEXT,
    album TEXT,
    album_artist TEXT,
    album_key TEXT NOT NULL,
    track_number INTEGER,
    disc_number INTEGER,
    genre TEXT,
    year INTEGER,
    format TEXT,
    artwork_hash TEXT,
    replaygain_track REAL,
    date_added INTEGER NOT NULL,
    last_played INTEGER,
    play_count INTEGER NOT NULL DEFAULT 0,
    favorite INTEGER NOT NULL DEFAULT 0,
    missing INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_tracks_album_key ON tracks(album_key, disc_number, track_number, title);
CREATE INDEX IF NOT EXISTS idx_tracks_artist ON tracks(artist, album, track_number);
CREATE INDEX IF NOT EXISTS idx_tracks_title ON tracks(title);
CREATE INDEX IF NOT EXISTS idx_tracks_favorite ON tracks(favorite);
CREATE INDEX IF NOT EXISTS idx_tracks_last_played ON tracks(last_played);
CREATE INDEX IF NOT EXISTS idx_tracks_play_count ON tracks(play_count);
CREATE INDEX IF NOT EXISTS idx_tracks_date_added ON tracks(date_added);
CREATE INDEX IF NOT EXISTS idx_tracks_missing ON tracks(missing);
CREATE TABLE IF NOT EXISTS playlists (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS playlist_tracks (
    playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
    track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    PRIMARY KEY (playlist_id, position)
);
CREATE INDEX IF NOT EXISTS idx_pt_track ON playlist_tracks(track_id);
CREATE VIRTUAL TABLE IF NOT EXISTS tracks_fts USING fts5(
    title, artist, album, album_artist, genre,
    content='tracks',
    content_rowid='id',
    tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TRIGGER IF NOT EXISTS tracks_ai AFTER INSERT ON tracks BEGIN
    INSERT INTO tracks_fts(rowid, title, artist, album, album_artist, genre)
    VALUES (new.id, new.title, new.artist, new.album, new.album_artist, new.genre);
END;
CREATE TRIGGER IF NOT EXISTS tracks_ad AFTER DELETE ON tracks BEGIN
    INSERT INTO tracks_fts(tracks_fts, rowid, title, artist, album, album_artist, genre)
    VALUES ('delete', old.id, old.title, old.artist, old.album, old.album_artist, old.genre);
END;
CREATE TRIGGER IF NOT EXISTS tracks_au AFTER UPDATE ON tracks BEGIN
    INSERT INTO tracks_fts(tracks_fts, rowid, title, artist, album, album_artist, genre)
    VALUES ('delete', old.id, old.title, old.artist, old.album, old.album_artist, old.genre);
    INSERT INTO tracks_fts(rowid, title, artist, album, album_artist, genre)
    VALUES (new.id, new.title, new.artist, new.album, new.album_artist, new.genre);
END;
)sql";

// Version 2: the columns added to `tracks`, in order, with their declarations.
struct ColumnAddition {
    std::string_view column;
    std::string_view declaration;
};
inline constexpr ColumnAddition V2_COLUMNS[] = {
    {"rating", "INTEGER NOT NULL DEFAULT 0"},
    {"lyrics", "TEXT"},
    {"bitrate", "INTEGER"},
    {"sample_rate", "INTEGER"},
    {"channels", "INTEGER"},
};
inline constexpr std::string_view V2_RATING_INDEX =
    "CREATE INDEX IF NOT EXISTS idx_tracks_rating ON tracks(rating);";

inline constexpr std::string_view FTS_REBUILD =
    "INSERT INTO tracks_fts(tracks_fts) VALUES('rebuild');";

// Version 3 rebuilds these tables, in this order, with AUTOINCREMENT ids.
inline constexpr std::string_view V3_REBUILT_TABLES[] = {"folders", "tracks", "playlists"};

// Version 4: the edited song details, and an update trigger that re-indexes a row only when one
// of the five indexed texts changes.
inline constexpr std::string_view V4_SCRIPT = R"sql(
CREATE TABLE IF NOT EXISTS metadata_overrides (
    track_id INTEGER PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE,
    patch TEXT NOT NULL
);
DROP TRIGGER IF EXISTS tracks_au;
CREATE TRIGGER tracks_au AFTER UPDATE OF title, artist, album, album_artist, genre ON tracks
WHEN new.title IS NOT old.title OR new.artist IS NOT old.artist
    OR new.album IS NOT old.album OR new.album_artist IS NOT old.album_artist
    OR new.genre IS NOT old.genre
BEGIN
    INSERT INTO tracks_fts(tracks_fts, rowid, title, artist, album, album_artist, genre)
    VALUES ('delete', old.id, old.title, old.artist, old.album, old.album_artist, old.genre);
    INSERT INTO tracks_fts(rowid, title, artist, album, album_artist, genre)
    VALUES (new.id, new.title, new.artist, new.album, new.album_artist, new.genre);
END;
)sql";

// Indexes that only make the library's views fast. No schema version owns them: `db::open`
// creates whichever is missing on every open, after the migration, so libraries of every age
// get them. Once they exist, writing to `tracks` needs "fenwa_lower" on the connection.
//
// Each holds the present rows only (`missing = 0`) and its columns are the ORDER BY or GROUP BY
// terms of one query written exactly as that query writes them: SQLite uses an expression index
// only for the very same expression text. The queries say `likely(missing = 0)`, which still
// matches the index condition: a library has no planner statistics, and without them SQLite
// takes `missing = 0` for a narrow search in idx_tracks_missing, reads every present row through
// it and sorts them all. An edit to one of those queries must keep its index in step.
struct QueryIndex {
    std::string_view name;
    std::string_view sql;
};
inline constexpr QueryIndex QUERY_INDEXES[] = {
    // The title-sorted song pages, both directions.
    {"idx_tracks_page_title",
     "CREATE INDEX IF NOT EXISTS idx_tracks_page_title ON tracks(fenwa_lower(title), "
     "fenwa_lower(artist)) WHERE missing = 0"},
    // The artist-sorted song pages, both directions.
    {"idx_tracks_page_artist",
     "CREATE INDEX IF NOT EXISTS idx_tracks_page_artist ON tracks(fenwa_lower(artist), "
     "album_key, disc_number, track_number, fenwa_lower(title)) WHERE missing = 0"},
    // The other song orders, one index each, walked forwards or backwards. Mixed directions
    // are declared in the index so that one walk gives the whole order, id tie-break included.
    {"idx_tracks_page_album",
     "CREATE INDEX IF NOT EXISTS idx_tracks_page_album ON tracks(fenwa_lower(album), album_key, "
     "disc_number, track_number, fenwa_lower(title)) WHERE missing = 0"},
    {"idx_tracks_page_date_added",
     "CREATE INDEX IF NOT EXISTS idx_tracks_page_date_added ON tracks(date_added) WHERE "
     "missing = 0"},
    {"idx_tracks_page_duration",
     "CREATE INDEX IF NOT EXISTS idx_tracks_page_duration ON tracks(duration_ms IS NULL, "
     "duration_ms, fenwa_lower(title)) WHERE missing = 0"},
    {"idx_tracks_page_track_number",
     "CREATE INDEX IF NOT EXISTS idx_tracks_page_track_number ON tracks(disc_number, "
     "track_number, fenwa_lower(title)) WHERE missing = 0"},
    {"idx_tracks_page_play_count",
     "CREATE INDEX IF NOT EXISTS idx_tracks_page_play_count ON tracks(play_count DESC, "
     "last_played DESC, fenwa_lower(title)) WHERE missing = 0"},
    {"idx_tracks_page_year",
     "CREATE INDEX IF NOT EXISTS idx_tracks_page_year ON tracks(year IS NULL, year DESC, "
     "album_key, track_number) WHERE missing = 0"},
    {"idx_tracks_page_rating",
     "CREATE INDEX IF NOT EXISTS idx_tracks_page_rating ON tracks(rating DESC, "
     "fenwa_lower(title)) WHERE missing = 0"},
    // The album list, grouped by key and read from the index alone.
    {"idx_tracks_album_list",
     "CREATE INDEX IF NOT EXISTS idx_tracks_album_list ON tracks(album_key, missing, album, "
     "album_artist, artist, year, artwork_hash) WHERE missing = 0"},
    // The artist list, grouped and ordered by the shown name and read from the index alone.
    {"idx_tracks_artist_list",
     "CREATE INDEX IF NOT EXISTS idx_tracks_artist_list ON tracks(fenwa_lower(CASE WHEN artist "
     "IS NULL OR trim(artist) = '' THEN 'Unknown artist' ELSE artist END), artist, album_key, "
     "missing) WHERE missing = 0"},
};

// The album list, kept up to date by triggers so that listing 9,000 albums reads 9,000 rows
// instead of grouping every song. Like the query indexes it belongs to no schema version:
// `db::open` creates it (and fills it from `tracks`) when it is missing, once
// idx_tracks_album_list exists. Each row is what the grouped album statement gives for one key,
// read the same way through that index, plus its two sort keys; a change to a song recomputes
// the rows of its old and new album. Like the title and artist indexes, its triggers need
// "fenwa_lower" on every connection that writes songs, and album and artist texts it accepts.
inline constexpr std::string_view ALBUM_LIST_TABLE = "album_list";

#define FENWA_ALBUM_LIST_ROW(KEY)                                                                  \
    "INSERT INTO album_list SELECT album_key, MAX(album), MAX(CASE WHEN album_artist IS NOT NULL " \
    "AND album_artist != '' THEN album_artist ELSE artist END), MAX(year), COUNT(*), "             \
    "MAX(artwork_hash), fenwa_lower(MAX(album)), fenwa_lower(artist) FROM tracks WHERE album_key "  \
    "= " KEY " AND likely(missing = 0) GROUP BY album_key;\n"
#define FENWA_ALBUM_LIST_REFRESH(KEY)                                                              \
    "DELETE FROM album_list WHERE album_key = " KEY ";\n" FENWA_ALBUM_LIST_ROW(KEY)

// clang-format off
inline constexpr std::string_view ALBUM_LIST_SCRIPT =
    "CREATE TABLE album_list (album_key PRIMARY KEY, album, artist, year, n, art, sort_album, "
    "sort_artist);\n"
    "CREATE INDEX album_list_read ON album_list(sort_album, sort_artist, album_key, album, "
    "artist, year, n, art);\n"
    "INSERT INTO album_list SELECT album_key, MAX(album), MAX(CASE WHEN album_artist IS NOT NULL "
    "AND album_artist != '' THEN album_artist ELSE artist END), MAX(year), COUNT(*), "
    "MAX(artwork_hash), fenwa_lower(MAX(album)), fenwa_lower(artist) FROM tracks WHERE "
    "likely(missing = 0) GROUP BY album_key;\n"
    "CREATE TRIGGER album_list_ai AFTER INSERT ON tracks BEGIN\n"
    FENWA_ALBUM_LIST_REFRESH("new.album_key")
    "END;\n"
    "CREATE TRIGGER album_list_ad AFTER DELETE ON tracks BEGIN\n"
    FENWA_ALBUM_LIST_REFRESH("old.album_key")
    "END;\n"
    "CREATE TRIGGER album_list_au AFTER UPDATE OF album_key, album, album_artist, artist, year, "
    "artwork_hash, missing ON tracks\n"
    "WHEN new.album_key IS NOT old.album_key OR new.album IS NOT old.album "
    "OR new.album_artist IS NOT old.album_artist OR new.artist IS NOT old.artist "
    "OR new.year IS NOT old.year OR new.artwork_hash IS NOT old.artwork_hash "
    "OR new.missing IS NOT old.missing\n"
    "BEGIN\n"
    FENWA_ALBUM_LIST_REFRESH("old.album_key")
    FENWA_ALBUM_LIST_REFRESH("new.album_key")
    "END;\n";
// clang-format on

#undef FENWA_ALBUM_LIST_REFRESH
#undef FENWA_ALBUM_LIST_ROW

// The schema objects of the album list, for the check that it is all there.
inline constexpr std::string_view ALBUM_LIST_OBJECTS[] = {"album_list", "album_list_read",
                                                          "album_list_ai", "album_list_ad",
                                                          "album_list_au"};

// The duplicate groups, kept by triggers so that finding them reads the groups of two or more
// instead of sorting every song. A row counts the present songs (`missing = 0`) of one key:
// size, duration, lower-cased title and lower-cased artist, each written exactly as the grouped
// duplicate statement groups by it, except that a missing duration is kept as -1 (the key is a
// primary key, which holds no NULL; -1 sorts before every real duration as NULL does). The
// songs of a shared key are found through idx_tracks_duplicates, which holds the same four
// terms. Like the album list it belongs to no schema version: `db::open` creates and fills it
// when any of its objects is missing, and its triggers need "fenwa_lower" on every connection
// that writes songs.
#define FENWA_DUPLICATE_KEY(ROW)                                                                   \
    "MAX(" ROW ".file_size, 0), COALESCE(CASE WHEN " ROW ".duration_ms < 0 THEN 0 ELSE " ROW      \
    ".duration_ms END, -1), fenwa_lower(COALESCE(" ROW ".title, '')), fenwa_lower(COALESCE(" ROW \
    ".artist, ''))"
#define FENWA_DUPLICATE_KEY_MATCH(ROW)                                                             \
    "size = MAX(" ROW ".file_size, 0) AND duration = COALESCE(CASE WHEN " ROW                      \
    ".duration_ms < 0 THEN 0 ELSE " ROW ".duration_ms END, -1) AND title_key = "                   \
    "fenwa_lower(COALESCE(" ROW ".title, '')) AND artist_key = fenwa_lower(COALESCE(" ROW          \
    ".artist, ''))"
#define FENWA_DUPLICATE_KEY_ADD(ROW)                                                               \
    "INSERT INTO duplicate_keys SELECT " FENWA_DUPLICATE_KEY(ROW) ", 1 WHERE " ROW                 \
    ".missing = 0 ON CONFLICT DO UPDATE SET n = n + 1;\n"
#define FENWA_DUPLICATE_KEY_REMOVE(ROW)                                                            \
    "UPDATE duplicate_keys SET n = n - 1 WHERE " ROW ".missing = 0 AND "                           \
    FENWA_DUPLICATE_KEY_MATCH(ROW) ";\n"                                                           \
    "DELETE FROM duplicate_keys WHERE n <= 0 AND " FENWA_DUPLICATE_KEY_MATCH(ROW) ";\n"

// clang-format off
inline constexpr std::string_view DUPLICATE_KEYS_SCRIPT =
    "CREATE TABLE duplicate_keys (size, duration, title_key, artist_key, n NOT NULL, "
    "PRIMARY KEY (size, duration, title_key, artist_key)) WITHOUT ROWID;\n"
    "CREATE INDEX duplicate_keys_shared ON duplicate_keys(size, duration, title_key, artist_key) "
    "WHERE n > 1;\n"
    "CREATE INDEX idx_tracks_duplicates ON tracks(MAX(file_size, 0), COALESCE(CASE WHEN "
    "duration_ms < 0 THEN 0 ELSE duration_ms END, -1), fenwa_lower(COALESCE(title, '')), "
    "fenwa_lower(COALESCE(artist, ''))) WHERE missing = 0;\n"
    "INSERT INTO duplicate_keys SELECT " FENWA_DUPLICATE_KEY("tracks") ", COUNT(*) FROM tracks "
    "WHERE missing = 0 GROUP BY 1, 2, 3, 4;\n"
    "CREATE TRIGGER duplicate_keys_ai AFTER INSERT ON tracks WHEN new.missing = 0 BEGIN\n"
    FENWA_DUPLICATE_KEY_ADD("new")
    "END;\n"
    "CREATE TRIGGER duplicate_keys_ad AFTER DELETE ON tracks WHEN old.missing = 0 BEGIN\n"
    FENWA_DUPLICATE_KEY_REMOVE("old")
    "END;\n"
    "CREATE TRIGGER duplicate_keys_au AFTER UPDATE OF file_size, duration_ms, title, artist, "
    "missing ON tracks\n"
    "WHEN (old.missing = 0 OR new.missing = 0) AND (new.missing IS NOT old.missing "
    "OR new.file_size IS NOT old.file_size OR new.duration_ms IS NOT old.duration_ms "
    "OR new.title IS NOT old.title OR new.artist IS NOT old.artist)\n"
    "BEGIN\n"
    FENWA_DUPLICATE_KEY_REMOVE("old")
    FENWA_DUPLICATE_KEY_ADD("new")
    "END;\n";

// The present songs of every shared key, in the order of the grouped duplicate statement:
// key, then lower-cased path, then id. CROSS JOIN keeps the few shared keys as the outer loop:
// without planner statistics SQLite would rather walk every present song.
#define FENWA_DUPLICATE_KEYS_JOIN                                                                  \
    " CROSS JOIN tracks t ON MAX(t.file_size, 0) = d.size AND COALESCE(CASE WHEN "                 \
    "t.duration_ms < 0 THEN 0 ELSE t.duration_ms END, -1) = d.duration AND "                       \
    "fenwa_lower(COALESCE(t.title, '')) = d.title_key AND fenwa_lower(COALESCE(t.artist, '')) = "  \
    "d.artist_key AND likely(t.missing = 0)\n"
#define FENWA_DUPLICATE_KEYS_ORDER                                                                 \
    "ORDER BY d.size, d.duration, d.title_key, d.artist_key, fenwa_lower(t.path), t.id"
inline constexpr std::string_view DUPLICATE_KEYS_READ =
    " FROM duplicate_keys d" FENWA_DUPLICATE_KEYS_JOIN "WHERE d.n > 1\n" FENWA_DUPLICATE_KEYS_ORDER;
// The same for the shared keys from the ?2-th (from 0), at most ?1 of them.
inline constexpr std::string_view DUPLICATE_KEYS_READ_RANGE =
    " FROM (SELECT size, duration, title_key, artist_key FROM duplicate_keys WHERE n > 1 "
    "ORDER BY size, duration, title_key, artist_key LIMIT ?1 OFFSET ?2) d" FENWA_DUPLICATE_KEYS_JOIN
    FENWA_DUPLICATE_KEYS_ORDER;
// The sizes of the groups, in group order.
inline constexpr std::string_view DUPLICATE_KEYS_SIZES =
    "SELECT n FROM duplicate_keys WHERE n > 1 ORDER BY size, duration, title_key, artist_key";
// clang-format on

#undef FENWA_DUPLICATE_KEYS_ORDER
#undef FENWA_DUPLICATE_KEYS_JOIN
#undef FENWA_DUPLICATE_KEY_REMOVE
#undef FENWA_DUPLICATE_KEY_ADD
#undef FENWA_DUPLICATE_KEY_MATCH
#undef FENWA_DUPLICATE_KEY

// The schema objects of the duplicate keys, for the check that they are all there.
inline constexpr std::string_view DUPLICATE_KEYS_OBJECTS[] = {
    "duplicate_keys", "duplicate_keys_shared", "idx_tracks_duplicates", "duplicate_keys_ai",
    "duplicate_keys_ad", "duplicate_keys_au"};

// The full-text index with prefix indexes for terms of one to three letters. Typing searches
// every prefix on the way to a word, and without them a one-letter prefix merges the entries of
// thousands of terms on every keystroke. The results are the same either way: only how FTS5
// finds the matching rows changes. Like the query indexes it belongs to no schema version:
// `db::open` rebuilds an index created without them, once, in one transaction.
inline constexpr std::string_view SEARCH_PREFIX_OPTION = "prefix='1 2 3'";
inline constexpr std::string_view SEARCH_PREFIX_SCRIPT = R"sql(
DROP TABLE tracks_fts;
CREATE VIRTUAL TABLE tracks_fts USING fts5(
    title, artist, album, album_artist, genre,
    content='tracks',
    content_rowid='id',
    tokenize = 'unicode61 remove_diacritics 2',
    prefix='1 2 3'
);
INSERT INTO tracks_fts(tracks_fts) VALUES('rebuild');
)sql";

} // namespace fenwa::db::schema
