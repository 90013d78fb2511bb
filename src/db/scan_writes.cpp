/*
 * Keeps the `tracks` table in step with the files a scan finds, and keeps the watched folders.
 * `TrackUpserter` holds four prepared statements in optional slots and reuses them. Each upsert
 * runs in one transaction, in this order: move the row to the file's new key, read the stored
 * edit, lay the edit over the scanned tags, write the row, then read its id back. `mark_missing`
 * first fills the connection's temporary `seen_keys` table with the keys the scan saw, then flags
 * or deletes every other row under the given folders and files. Folder ranges come from
 * `folder_key_bounds` and go into `UNDER_FOLDER` through `bind_bounds`.
 */
#include "db/scan_writes.hpp"

#include "db/lists.hpp"
#include "db/overrides.hpp"
#include "db/track_writes.hpp"
#include "db/try.hpp"
#include "paths/paths.hpp"
#include "search/album_key.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace fenwa::db {

namespace {

// Matches the folder's own key, or any key in the half-open range [prefix, upper). A statement
// that embeds this text must leave parameters 1 to 3 to `bind_bounds`.
constexpr std::string_view UNDER_FOLDER = "(path_key = ?1 OR (path_key >= ?2 AND path_key < ?3))";

// The binding order follows the placeholders of `UNDER_FOLDER`: ?1 is the key, ?2 the prefix and
// ?3 the upper bound.
Result<void> bind_bounds(Statement& stmt, const FolderKeyBounds& bounds) {
    FENWA_DB_TRY(stmt.bind_text(1, bounds.key));
    FENWA_DB_TRY(stmt.bind_text(2, bounds.prefix));
    FENWA_DB_TRY(stmt.bind_text(3, bounds.upper));
    return {};
}

// Widens an unsigned 32-bit tag to the signed type that `bind_opt_i64` takes. An empty value stays
// empty and is bound as NULL.
std::optional<std::int64_t> opt_i64(const std::optional<std::uint32_t>& v) {
    return v ? std::optional<std::int64_t>(*v) : std::nullopt;
}

// Adds in 64 bits and stops at the 32-bit maximum instead of wrapping. For example, a sum of
// 4,294,967,290 plus 10 gives 4,294,967,295, not 4.
std::uint32_t add_u32(std::uint32_t sum, std::int64_t changes) {
    std::uint64_t total = static_cast<std::uint64_t>(sum) + count_u32(changes);
    return total > std::numeric_limits<std::uint32_t>::max()
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(total);
}

// Only a field the patch holds replaces the tag, and `as_optional` may hand over an empty value,
// which clears it. An absent field leaves the file's value.
template <class T>
void take_number(std::optional<T>& target, const Clearable<std::uint32_t>& field) {
    if (field.is_present())
        target = field.as_optional();
}

// The edit wins over the file's tags for every field the user changed.
void apply_override(ScannedTrack& track, const MetadataPatch& patch) {
    // A text field replaces the tag only when the patch holds one. Lyrics follow the same
    // present-or-absent rule as the numbers.
    if (patch.title)
        track.title = *patch.title;
    if (patch.artist)
        track.artist = *patch.artist;
    if (patch.album)
        track.album = *patch.album;
    if (patch.album_artist)
        track.album_artist = *patch.album_artist;
    if (patch.genre)
        track.genre = *patch.genre;
    take_number(track.year, patch.year);
    take_number(track.track_number, patch.track_number);
    take_number(track.disc_number, patch.disc_number);
    if (patch.lyrics.is_present())
        track.lyrics = patch.lyrics.as_optional();
    // The album key is rebuilt from the edited artists and album, so the song groups under the
    // album it was edited into, not the one its tags name.
    track.album_key = search::album_key(track.album_artist, track.artist, track.album);
}

// On a key conflict only the scanned columns are rewritten and `missing` is reset to 0. The id,
// `date_added` (?18) and `rating` (?19) are written on insert only, and play history and favourite
// are never touched here.
constexpr std::string_view UPSERT =
    "INSERT INTO tracks (\n"
    "path, path_key, file_size, mtime, duration_ms, title, artist, album, album_artist,\n"
    "album_key, track_number, disc_number, genre, year, format, artwork_hash,\n"
    "replaygain_track, date_added, missing, rating, lyrics, bitrate, sample_rate, channels\n"
    ") VALUES (\n"
    "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9,\n"
    "?10, ?11, ?12, ?13, ?14, ?15, ?16,\n"
    "?17, ?18, 0, ?19, ?20, ?21, ?22, ?23\n"
    ")\n"
    "ON CONFLICT(path_key) DO UPDATE SET\n"
    "path = excluded.path, file_size = excluded.file_size, mtime = excluded.mtime,\n"
    "duration_ms = excluded.duration_ms, title = excluded.title, artist = excluded.artist,\n"
    "album = excluded.album, album_artist = excluded.album_artist,\n"
    "album_key = excluded.album_key, track_number = excluded.track_number,\n"
    "disc_number = excluded.disc_number, genre = excluded.genre, year = excluded.year,\n"
    "format = excluded.format, artwork_hash = excluded.artwork_hash,\n"
    "replaygain_track = excluded.replaygain_track, lyrics = excluded.lyrics,\n"
    "bitrate = excluded.bitrate, sample_rate = excluded.sample_rate,\n"
    "channels = excluded.channels, missing = 0";

// Parameter numbers follow the ?1 to ?23 of `UPSERT`. Because `missing` is the literal 0 there,
// `rating` is ?19 even though it is the 20th column in the list.
Result<void> bind_scanned(Statement& stmt, const ScannedTrack& t) {
    FENWA_DB_TRY(stmt.bind_text(1, path_text(t.path)));
    FENWA_DB_TRY(stmt.bind_text(2, t.path_key));
    // Sizes beyond the signed range can't be stored; they stay as large as SQLite allows.
    FENWA_DB_TRY(stmt.bind_i64(
        3, static_cast<std::int64_t>(std::min<std::uint64_t>(t.file_size, INT64_MAX))));
    FENWA_DB_TRY(stmt.bind_i64(4, t.mtime));
    // The duration is clamped to the signed maximum, as the size is, before it is bound.
    FENWA_DB_TRY(stmt.bind_opt_i64(5, t.duration_ms
                                          ? std::optional<std::int64_t>(static_cast<std::int64_t>(
                                                std::min<std::uint64_t>(*t.duration_ms, INT64_MAX)))
                                          : std::nullopt));
    FENWA_DB_TRY(stmt.bind_text(6, t.title));
    FENWA_DB_TRY(stmt.bind_text(7, t.artist));
    FENWA_DB_TRY(stmt.bind_text(8, t.album));
    FENWA_DB_TRY(stmt.bind_text(9, t.album_artist));
    FENWA_DB_TRY(stmt.bind_text(10, t.album_key));
    FENWA_DB_TRY(stmt.bind_opt_i64(11, opt_i64(t.track_number)));
    FENWA_DB_TRY(stmt.bind_opt_i64(12, opt_i64(t.disc_number)));
    FENWA_DB_TRY(stmt.bind_text(13, t.genre));
    FENWA_DB_TRY(stmt.bind_opt_i64(14, opt_i64(t.year)));
    FENWA_DB_TRY(stmt.bind_text(15, t.format));
    FENWA_DB_TRY(stmt.bind_opt_text(16, t.artwork_hash));
    // The float gain is widened to double for the REAL column, and an empty value is bound as
    // NULL.
    FENWA_DB_TRY(stmt.bind_opt_real(
        17, t.replaygain_track ? std::optional<double>(*t.replaygain_track) : std::nullopt));
    // Every bind carries the current time, but the conflict branch never copies `date_added`, so
    // only a new row keeps it.
    FENWA_DB_TRY(stmt.bind_i64(18, unix_now()));
    FENWA_DB_TRY(stmt.bind_i64(19, t.rating));
    FENWA_DB_TRY(stmt.bind_opt_text(20, t.lyrics));
    FENWA_DB_TRY(stmt.bind_opt_i64(21, opt_i64(t.bitrate)));
    FENWA_DB_TRY(stmt.bind_opt_i64(22, opt_i64(t.sample_rate)));
    FENWA_DB_TRY(stmt.bind_opt_i64(23, t.channels ? std::optional<std::int64_t>(*t.channels)
                                                  : std::nullopt));
    return {};
}


// The statement is prepared again when the slot is empty or holds a failed preparation, so one
// failure does not stick. Otherwise the cached statement is reset for its next use. Callers must
// check the returned result before using it.
Result<Statement>& prepared(Connection& connection, std::optional<Result<Statement>>& slot,
                            std::string_view sql) {
    if (!slot || !*slot)
        slot.emplace(connection.prepare(sql));
    else
        (*slot)->reset();
    return *slot;
}

} // namespace

// This is looked up by key, and `upsert` calls it after `move_to_new_key`, so a row that has just
// moved is found under its new key.
Result<std::optional<MetadataPatch>> TrackUpserter::stored_override(std::string_view path_key) {
    auto& stmt = prepared(connection_, override_,
                          "SELECT o.patch FROM metadata_overrides o JOIN tracks t ON t.id = "
                          "o.track_id WHERE t.path_key = ?1");
    if (!stmt)
        return std::unexpected(stmt.error());
    FENWA_DB_TRY(stmt->bind_text(1, path_key));
    FENWA_DB_LET(has_row, stmt->step());
    if (!has_row)
        return std::optional<MetadataPatch>();
    FENWA_DB_LET(text, stmt->row().get_text(0));
    // The statement is reset as soon as the text has been read. On the no-row path the next call
    // to `prepared` resets it instead.
    stmt->reset();
    FENWA_DB_LET(patch, parse_saved_override(text));
    return std::optional<MetadataPatch>(std::move(patch));
}

// The same path text can come back under another key: a linked music folder pointed somewhere
// else keeps its paths while their real places, and so their keys, change. `path` is unique
// too, so the row is moved to the new key (keeping its id, history, favourite and rating)
// before the upsert finds it there. A row that already holds the new key is the file's row and
// stays as it is.
Result<void> TrackUpserter::move_to_new_key(const std::string& path, std::string_view path_key) {
    // `path_key != ?2` leaves alone a row that already has the key. `NOT EXISTS` keeps the update
    // from breaking the unique `path_key` when another row already holds the new key.
    auto& stmt = prepared(connection_, move_,
                          "UPDATE tracks SET path_key = ?2 WHERE path = ?1 AND path_key != ?2 "
                          "AND NOT EXISTS (SELECT 1 FROM tracks WHERE path_key = ?2)");
    if (!stmt)
        return std::unexpected(stmt.error());
    FENWA_DB_TRY(stmt->bind_text(1, path));
    FENWA_DB_TRY(stmt->bind_text(2, path_key));
    return stmt->run();
}

Result<TrackId> TrackUpserter::upsert(const ScannedTrack& scanned) {
    // An immediate transaction takes the write lock before the first read, so the override and the
    // id that are read cannot change before the write.
    FENWA_DB_LET(transaction, Transaction::begin_or_join(connection_, TransactionKind::Immediate));
    std::string text = path_text(scanned.path);
    FENWA_DB_TRY(move_to_new_key(text, scanned.path_key));
    FENWA_DB_LET(patch, stored_override(scanned.path_key));
    // The scanned record is copied only when an override exists. Otherwise the caller's record is
    // bound as it is.
    const ScannedTrack* record = &scanned;
    ScannedTrack edited;
    if (patch) {
        edited = scanned;
        apply_override(edited, *patch);
        record = &edited;
    }
    {
        auto& stmt = prepared(connection_, upsert_, UPSERT);
        if (!stmt)
            return std::unexpected(stmt.error());
        FENWA_DB_TRY(bind_scanned(*stmt, *record));
        FENWA_DB_TRY(stmt->run());
    }
    // The id is read back by key, which gives the row's id whether the upsert inserted a row or
    // updated one.
    auto& select = prepared(connection_, select_, "SELECT id FROM tracks WHERE path_key = ?1");
    if (!select)
        return std::unexpected(select.error());
    FENWA_DB_TRY(select->bind_text(1, scanned.path_key));
    FENWA_DB_LET(has_row, select->step());
    // A missing row after a successful upsert is reported as the "no rows" error rather than as a
    // null id.
    if (!has_row)
        return std::unexpected(AppError(DbError::no_rows()));
    FENWA_DB_LET(id, select->row().get_i64(0));
    select->reset();
    FENWA_DB_TRY(transaction.commit());
    return id;
}

std::string path_text(const std::filesystem::path& path) {
    // Track paths and folder paths both go through this, so texts stored in either table compare
    // alike.
    return util::sanitize_utf8(path.native());
}

Result<TrackId> upsert_track(Connection& connection, const ScannedTrack& scanned) {
    // A fresh upserter prepares all of its statements on every call. A writer of many files should
    // keep one `TrackUpserter` instead.
    return TrackUpserter(connection).upsert(scanned);
}

Result<std::optional<TrackFingerprint>> track_fingerprint(Connection& connection,
                                                          std::string_view path_key) {
    FENWA_DB_LET(stmt,
                 connection.prepare("SELECT id, file_size, mtime FROM tracks WHERE path_key = ?1"));
    FENWA_DB_TRY(stmt.bind_text(1, path_key));
    FENWA_DB_LET(has_row, stmt.step());
    if (!has_row)
        return std::optional<TrackFingerprint>();
    Row row = stmt.row();
    FENWA_DB_LET(id, row.get_i64(0));
    FENWA_DB_LET(size, row.get_i64(1));
    FENWA_DB_LET(mtime, row.get_i64(2));
    // A negative stored size would turn into a huge unsigned value: -1 would become
    // 18,446,744,073,709,551,615. It is logged and read as 0 instead.
    if (size < 0) {
        FENWA_WARN(LOG_TARGET, "negative file_size in fingerprint; clamped to 0",
                   log::text("path_key", path_key), log::num("raw_size", size));
        size = 0;
    }
    return std::optional<TrackFingerprint>(
        TrackFingerprint{id, static_cast<std::uint64_t>(size), mtime});
}

// Example: "/music/" gives the key "/music", the prefix "/music/" and the upper bound "/music0".
// "/music/a.mp3" falls in the range because '/' sorts before '0', while "/music2/a" does not,
// because '2' sorts after '0'. An empty folder gives the key "", the prefix "/" and the upper
// bound "0". The prefix always ends in '/', so `back()` has a character to replace.
FolderKeyBounds folder_key_bounds(std::string_view folder) {
    // Trailing separators name the same folder ("/music/" is "/music"); the root stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    FolderKeyBounds bounds;
    bounds.key = std::string(folder);
    bounds.prefix = bounds.key;
    if (!bounds.prefix.ends_with('/'))
        bounds.prefix.push_back('/');
    // '0' is the character after '/': under byte-wise comparison [prefix, upper) holds exactly
    // the keys that begin with the prefix.
    bounds.upper = bounds.prefix;
    bounds.upper.back() = '0';
    return bounds;
}

// One statement serves every folder: it is bound, stepped to the end, then reset before the next
// folder's bounds are bound. An empty folder list returns before anything is prepared.
Result<std::vector<std::pair<std::string, std::string>>>
indexed_paths_under(Connection& connection, std::span<const std::string> folder_keys,
                    std::span<const std::string> leave_out) {
    // Views of the caller's keys: a copy of a large scan's list would be its largest holding.
    std::unordered_set<std::string_view> skip(leave_out.begin(), leave_out.end());
    // The keys given out so far, each given once though folders may overlap.
    std::unordered_set<std::string> given;
    std::vector<std::pair<std::string, std::string>> out;
    if (folder_keys.empty())
        return out;
    FENWA_DB_LET(stmt, connection.prepare("SELECT path_key, path FROM tracks WHERE " +
                                          std::string(UNDER_FOLDER)));
    for (const auto& folder : folder_keys) {
        FENWA_DB_TRY(bind_bounds(stmt, folder_key_bounds(folder)));
        for (;;) {
            FENWA_DB_LET(has_row, stmt.step());
            if (!has_row)
                break;
            FENWA_DB_LET(key, stmt.row().get_text(0));
            FENWA_DB_LET(path, stmt.row().get_text(1));
            // The leave-out test comes first, so a skipped key is never added to `given`.
            if (skip.contains(key) || !given.insert(key).second)
                continue;
            out.emplace_back(std::move(key), std::move(path));
        }
        stmt.reset();
    }
    return out;
}

Result<std::uint32_t> clear_seen_keys(Connection& connection) {
    FENWA_DB_TRY(connection.execute_batch("DELETE FROM seen_keys"));
    // The count is the number of rows the delete removed, read from `changes()`.
    return count_u32(connection.changes());
}

Result<MissingCounts> mark_missing(Connection& connection, std::span<const std::string> folder_keys,
                                   std::span<const std::string> file_keys,
                                   std::span<const std::string> present_keys, bool auto_remove) {
    MissingCounts counts;
    // With no folders and no files there is nothing to match, so zero counts come back without a
    // transaction.
    if (folder_keys.empty() && file_keys.empty())
        return counts;
    FENWA_DB_LET(transaction, Transaction::begin(connection, TransactionKind::Deferred));
    // Without a rowid the keys are held once, in the key's own tree, instead of in a table and
    // an index beside it: a large scan's list is held in memory here.
    FENWA_DB_TRY(connection.execute_batch(
        "CREATE TEMP TABLE IF NOT EXISTS seen_keys (k TEXT PRIMARY KEY) WITHOUT ROWID"));
    // The table is emptied first, so that only this call's present keys count as seen.
    FENWA_DB_TRY(connection.execute_batch("DELETE FROM seen_keys"));
    {
        // `OR IGNORE` lets a key listed twice in `present_keys` pass without a primary-key error.
        FENWA_DB_LET(insert, connection.prepare("INSERT OR IGNORE INTO seen_keys(k) VALUES (?1)"));
        for (const auto& key : present_keys) {
            FENWA_DB_TRY(insert.bind_text(1, key));
            FENWA_DB_TRY(insert.run());
        }
    }

    const std::string unseen = " AND path_key NOT IN (SELECT k FROM seen_keys)";
    // Each statement is prepared once and run once per folder or per file key, and its changes are
    // added with the saturating sum. An empty key list skips even the preparation.
    auto run_each = [&](std::string_view sql, std::span<const std::string> keys, bool folders,
                        std::uint32_t& sum) -> Result<void> {
        if (keys.empty())
            return {};
        FENWA_DB_LET(stmt, connection.prepare(sql));
        for (const auto& key : keys) {
            if (folders)
                FENWA_DB_TRY(bind_bounds(stmt, folder_key_bounds(key)));
            else
                FENWA_DB_TRY(stmt.bind_text(1, key));
            FENWA_DB_TRY(stmt.run());
            sum = add_u32(sum, connection.changes());
        }
        return {};
    };

    // Marking runs before deleting. A row flagged here is therefore counted in `marked`, and with
    // `auto_remove` it is counted again in `removed`.
    FENWA_DB_TRY(run_each("UPDATE tracks SET missing = 1\nWHERE missing = 0\nAND " +
                              std::string(UNDER_FOLDER) + "\n" + unseen,
                          folder_keys, true, counts.marked));
    FENWA_DB_TRY(
        run_each("UPDATE tracks SET missing = 1 WHERE missing = 0 AND path_key = ?1\n" + unseen,
                 file_keys, false, counts.marked));
    // The seen filter also guards the deletes: a row whose key the scan listed is kept even if its
    // `missing` flag is still 1.
    if (auto_remove) {
        FENWA_DB_TRY(run_each("DELETE FROM tracks WHERE missing = 1\nAND " +
                                  std::string(UNDER_FOLDER) + "\n" + unseen,
                              folder_keys, true, counts.removed));
        FENWA_DB_TRY(run_each("DELETE FROM tracks WHERE missing = 1 AND path_key = ?1\n" + unseen,
                              file_keys, false, counts.removed));
    }
    // The seen keys are dropped before the commit, so the temporary table does not hold a large
    // scan's list after the call.
    FENWA_DB_TRY(clear_seen_keys(connection));
    FENWA_DB_TRY(transaction.commit());
    return counts;
}

Result<std::uint32_t> delete_missing_tracks(Connection& connection) {
    // This covers the whole library, with no folder or file filter.
    FENWA_DB_TRY(connection.execute_batch("DELETE FROM tracks WHERE missing = 1"));
    return count_u32(connection.changes());
}

Result<std::int64_t> add_folder(Connection& connection, const std::filesystem::path& folder) {
    std::string text = path_text(folder);
    {
        // `DO NOTHING` keeps an existing row with the same text, and the select below returns its
        // id, whether the row is new or old.
        FENWA_DB_LET(insert, connection.prepare("INSERT INTO folders(path, added_at) VALUES (?1, "
                                                "?2)\nON CONFLICT(path) DO NOTHING"));
        FENWA_DB_TRY(insert.bind_text(1, text));
        FENWA_DB_TRY(insert.bind_i64(2, unix_now()));
        FENWA_DB_TRY(insert.run());
    }
    FENWA_DB_LET(select, connection.prepare("SELECT id FROM folders WHERE path = ?1"));
    FENWA_DB_TRY(select.bind_text(1, text));
    FENWA_DB_LET(has_row, select.step());
    if (!has_row)
        return std::unexpected(AppError(DbError::no_rows()));
    return select.row().get_i64(0);
}

Result<void> remove_folder(Connection& connection, std::int64_t folder_id) {
    FENWA_DB_LET(stmt, connection.prepare("DELETE FROM folders WHERE id = ?1"));
    FENWA_DB_TRY(stmt.bind_i64(1, folder_id));
    FENWA_DB_TRY(stmt.run());
    // A delete that matched no row is reported as the "no rows" error, not as success.
    if (connection.changes() == 0)
        return std::unexpected(AppError(DbError::no_rows()));
    return {};
}

// Every track key is tested against every folder key, so the work grows with tracks times folders.
Result<std::vector<std::filesystem::path>> individual_file_paths(Connection& connection) {
    std::vector<std::string> folder_keys;
    {
        FENWA_DB_LET(folders, list_folders(connection));
        for (const auto& folder : folders)
            folder_keys.push_back(paths::path_key(folder.path));
    }
    FENWA_DB_LET(stmt, connection.prepare("SELECT path, path_key FROM tracks"));
    std::vector<std::filesystem::path> out;
    for (;;) {
        FENWA_DB_LET(has_row, stmt.step());
        if (!has_row)
            break;
        FENWA_DB_LET(path, stmt.row().get_text(0));
        FENWA_DB_LET(key, stmt.row().get_text(1));
        bool covered =
            std::any_of(folder_keys.begin(), folder_keys.end(),
                        [&](const std::string& f) { return paths::key_is_under(key, f); });
        if (!covered)
            out.emplace_back(std::move(path));
    }
    // `std::unique` removes only neighbouring duplicates, so the list must be sorted first. The
    // sort compares paths component by component.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Result<std::vector<std::filesystem::path>> scan_roots(Connection& connection) {
    // The file and folder lists are joined, then sorted and made unique, so a path that appears in
    // both lists is walked once.
    FENWA_DB_LET(roots, individual_file_paths(connection));
    FENWA_DB_LET(folders, list_folders(connection));
    for (auto& folder : folders)
        roots.push_back(std::move(folder.path));
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

} // namespace fenwa::db
