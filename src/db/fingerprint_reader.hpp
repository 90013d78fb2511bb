#pragma once

// The change test of a whole scan: one prepared statement reused for every file, since a
// rescan of a large library asks it once per file and preparing it anew dominates the time.

#include "db/scan_writes.hpp"

#include <functional>
#include <optional>
#include <string_view>

namespace fenwa::db {

// A row's fingerprint and whether the row is marked missing, so that an unchanged file's row
// is written only when its mark has to go.
struct StoredFingerprint {
    TrackFingerprint fingerprint;
    bool missing = false;
};

// A row's fingerprint with its size as stored.
struct RawFingerprint {
    TrackId id = 0;
    std::int64_t file_size = 0;
    std::int64_t mtime = 0;
    bool missing = false;
};

// What the change test makes of a stored row: a negative size is read as 0, with the WARN that
// names the key.
StoredFingerprint settle_fingerprint(std::string_view path_key, const RawFingerprint& raw);

// Every row under the folder key (its own key and every key below it), read in one statement:
// `each` gets the key and the row, or the error that reading this row by its key would give.
Result<void> read_fingerprints_under(
    Connection& connection, std::string_view folder_key,
    const std::function<void(std::string key, Result<RawFingerprint> row)>& each);

// Gives what `track_fingerprint` gives, plus the missing mark. Belongs to one connection and
// must not outlive it.
class FingerprintReader {
public:
    explicit FingerprintReader(Connection& connection) : connection_(connection) {}

    Result<std::optional<StoredFingerprint>> read(std::string_view path_key);
    // The row as stored, without the size check.
    Result<std::optional<RawFingerprint>> read_raw(std::string_view path_key);

private:
    Connection& connection_;
    std::optional<Statement> stmt_;
};

} // namespace fenwa::db
