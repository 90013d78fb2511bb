/*
 * Reads the stored id, size, mtime and missing mark of library rows for the scan's change test.
 * FingerprintReader prepares its lookup by path key on the first read_raw and keeps it for every
 * later key. read adds settle_fingerprint on top, which reads a negative size as 0.
 * read_fingerprints_under instead fetches every row at or below a folder key in one statement and
 * hands each row to a callback.
 */
#include "db/fingerprint_reader.hpp"

#include "db/try.hpp"

namespace fenwa::db {

Result<std::optional<StoredFingerprint>> FingerprintReader::read(std::string_view path_key) {
    FENWA_DB_LET(raw, read_raw(path_key));
    if (!raw)
        return std::optional<StoredFingerprint>();
    return std::optional<StoredFingerprint>(settle_fingerprint(path_key, *raw));
}

// The statement is prepared on first use and kept in stmt_. A failed prepare leaves stmt_ empty,
// so the next call tries again.
Result<std::optional<RawFingerprint>> FingerprintReader::read_raw(std::string_view path_key) {
    if (!stmt_) {
        FENWA_DB_LET(stmt,
                     connection_.prepare(
                         "SELECT id, file_size, mtime, missing FROM tracks WHERE path_key = ?1"));
        stmt_.emplace(std::move(stmt));
    }
    Statement& stmt = *stmt_;
    // Reset before binding because an earlier call may have returned early on a bind, step or
    // column error without reaching its closing reset.
    stmt.reset();
    FENWA_DB_TRY(stmt.bind_text(1, path_key));
    FENWA_DB_LET(has_row, stmt.step());
    if (!has_row)
        return std::optional<RawFingerprint>();
    Row row = stmt.row();
    FENWA_DB_LET(id, row.get_i64(0));
    FENWA_DB_LET(size, row.get_i64(1));
    FENWA_DB_LET(mtime, row.get_i64(2));
    FENWA_DB_LET(missing, row.get_i64(3));
    // Ends the read at once, so no read transaction stays open between files.
    stmt.reset();
    return std::optional<RawFingerprint>(RawFingerprint{id, size, mtime, missing != 0});
}

StoredFingerprint settle_fingerprint(std::string_view path_key, const RawFingerprint& raw) {
    std::int64_t size = raw.file_size;
    // For example, a stored size of -5 becomes 0. Cast straight to uint64 it would instead become
    // a value near 2^64.
    if (size < 0) {
        FENWA_WARN(LOG_TARGET, "negative file_size in fingerprint; clamped to 0",
                   log::text("path_key", path_key), log::num("raw_size", size));
        size = 0;
    }
    return StoredFingerprint{TrackFingerprint{raw.id, static_cast<std::uint64_t>(size), raw.mtime},
                             raw.missing};
}

Result<void> read_fingerprints_under(
    Connection& connection, std::string_view folder_key,
    const std::function<void(std::string key, Result<RawFingerprint> row)>& each) {
    // Matches the folder's own key (?1) or the half-open byte range [prefix, upper) that holds
    // every key below it.
    FolderKeyBounds bounds = folder_key_bounds(folder_key);
    FENWA_DB_LET(stmt, connection.prepare("SELECT path_key, id, file_size, mtime, missing FROM "
                                          "tracks WHERE path_key = ?1 OR (path_key >= ?2 AND "
                                          "path_key < ?3)"));
    FENWA_DB_TRY(stmt.bind_text(1, bounds.key));
    FENWA_DB_TRY(stmt.bind_text(2, bounds.prefix));
    FENWA_DB_TRY(stmt.bind_text(3, bounds.upper));
    for (;;) {
        FENWA_DB_LET(has_row, stmt.step());
        if (!has_row)
            return {};
        Row row = stmt.row();
        // Column errors are read per row and handed to `each` rather than returned, so one
        // unreadable row does not stop the others. Only a failing step ends the loop with an
        // error.
        auto read = [&]() -> Result<RawFingerprint> {
            FENWA_DB_LET(id, row.get_i64(1));
            FENWA_DB_LET(size, row.get_i64(2));
            FENWA_DB_LET(mtime, row.get_i64(3));
            FENWA_DB_LET(missing, row.get_i64(4));
            return RawFingerprint{id, size, mtime, missing != 0};
        };
        each(std::string(row.text(0)), read());
    }
}

} // namespace fenwa::db
