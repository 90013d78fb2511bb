#pragma once

// The change test of a whole scan: one prepared statement reused for every file, since a
// rescan of a large library asks it once per file and preparing it anew dominates the time.

#include "db/scan_writes.hpp"

#include <optional>
#include <string_view>

namespace fenwa::db {

// A row's fingerprint and whether the row is marked missing, so that an unchanged file's row
// is written only when its mark has to go.
struct StoredFingerprint {
    TrackFingerprint fingerprint;
    bool missing = false;
};

// Gives what `track_fingerprint` gives, plus the missing mark. Belongs to one connection and
// must not outlive it.
class FingerprintReader {
public:
    explicit FingerprintReader(Connection& connection) : connection_(connection) {}

    Result<std::optional<StoredFingerprint>> read(std::string_view path_key);

private:
    Connection& connection_;
    std::optional<Statement> stmt_;
};

} // namespace fenwa::db
