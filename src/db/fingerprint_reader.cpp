#include "db/fingerprint_reader.hpp"

#include "db/try.hpp"

namespace fenwa::db {

Result<std::optional<StoredFingerprint>> FingerprintReader::read(std::string_view path_key) {
    if (!stmt_) {
        FENWA_DB_LET(stmt,
                     connection_.prepare(
                         "SELECT id, file_size, mtime, missing FROM tracks WHERE path_key = ?1"));
        stmt_.emplace(std::move(stmt));
    }
    Statement& stmt = *stmt_;
    stmt.reset();
    FENWA_DB_TRY(stmt.bind_text(1, path_key));
    FENWA_DB_LET(has_row, stmt.step());
    if (!has_row)
        return std::optional<StoredFingerprint>();
    Row row = stmt.row();
    FENWA_DB_LET(id, row.get_i64(0));
    FENWA_DB_LET(size, row.get_i64(1));
    FENWA_DB_LET(mtime, row.get_i64(2));
    FENWA_DB_LET(missing, row.get_i64(3));
    // Ends the read at once, so no read transaction stays open between files.
    stmt.reset();
    if (size < 0) {
        FENWA_WARN(LOG_TARGET, "negative file_size in fingerprint; clamped to 0",
                   log::text("path_key", path_key), log::num("raw_size", size));
        size = 0;
    }
    return std::optional<StoredFingerprint>(StoredFingerprint{
        TrackFingerprint{id, static_cast<std::uint64_t>(size), mtime}, missing != 0});
}

} // namespace fenwa::db
