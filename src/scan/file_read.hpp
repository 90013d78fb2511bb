#pragma once

// What the scan learns of one file: its size and modification time, and for a new or changed
// file the record it writes (tags and properties read, the embedded picture stored).

#include "db/scan_writes.hpp"
#include "error/error.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace fenwa::scan {

struct FileState {
    std::uint64_t size = 0;
    std::int64_t mtime = 0; // nanoseconds since 1970, 0 before, saturated far ahead
};

// The state of a file that must still be a regular file named in UTF-8: a name that isn't
// can't be stored as its path, and anything but a regular file could block on opening.
Result<FileState> file_state(const std::filesystem::path& file);

// Reads the file's tags and properties and stores its picture: the record for its row.
db::ScannedTrack read_scanned_track(const std::filesystem::path& file, const std::string& key,
                                    const FileState& state);

} // namespace fenwa::scan
