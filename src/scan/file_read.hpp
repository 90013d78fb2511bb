#pragma once

// What the scan learns of one file: its size and modification time, and for a new or changed
// file the record it writes (tags and properties read, the embedded picture stored).

#include "artwork/artwork.hpp"
#include "db/scan_writes.hpp"
#include "error/error.hpp"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace fenwa::scan {

struct FileState {
    std::uint64_t size = 0;
    std::int64_t mtime = 0; // nanoseconds since 1970, 0 before, saturated far ahead
};

// The state of a file that must still be a regular file named in UTF-8: a name that isn't
// can't be stored as its path, and anything but a regular file could block on opening. The path
// comes as text, as the scan list holds it.
Result<FileState> file_state(const std::string& file);

// Stores the pictures of one scan, each distinct picture once. The songs of an album usually
// carry the same cover, and readers working side by side would otherwise all decode, encode
// and flush it at once. The first reader of a picture stores it; the others go on with their
// files and leave a ticket, which the writer turns into the stored hash when it writes the row.
class PictureStore {
public:
    struct Ticket {
        bool done = false;
        std::optional<ArtworkHash> hash;
    };

    std::shared_ptr<Ticket> store(std::span<const std::uint8_t> bytes);
    bool is_stored(const Ticket& ticket);
    // The hash the store gave, once the picture is stored.
    std::optional<ArtworkHash> hash_of(const Ticket& ticket);

private:
    std::mutex mutex_;
    std::condition_variable stored_;
    std::unordered_map<std::string, std::shared_ptr<Ticket>> tickets_; // by SHA-256
};

// A new or changed file's record, its picture still on its way to the store when `picture` is
// set.
struct ReadTrack {
    db::ScannedTrack track;
    std::shared_ptr<PictureStore::Ticket> picture;
};

// Reads the file's tags and properties and hands its picture to the store.
ReadTrack read_scanned_track(const std::filesystem::path& file, const std::string& key,
                             const FileState& state, PictureStore& pictures);

} // namespace fenwa::scan
