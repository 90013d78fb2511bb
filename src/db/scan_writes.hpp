#pragma once

// The writes that keep `tracks` in step with the files on disk, and the watched folders.
//
// Folder ranges use the path-key form of this system: a key keeps its letter case and uses "/",
// and a folder covers its own key and every key below it by whole components, so "/music"
// covers "/music/a.mp3" but not "/music2/a.mp3".

#include "db/metadata_patch.hpp"
#include "db/track.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace fenwa::db {

// What the scan hands over for one audio file.
struct ScannedTrack {
    std::filesystem::path path;
    std::string path_key;
    std::uint64_t file_size = 0;
    std::int64_t mtime = 0; // nanoseconds since 1970, 0 before
    std::optional<std::uint64_t> duration_ms;
    std::string title;
    std::string artist;
    std::string album;
    std::string album_artist;
    std::string album_key;
    std::optional<std::uint32_t> track_number;
    std::optional<std::uint32_t> disc_number;
    std::string genre;
    std::optional<std::uint32_t> year;
    std::string format;
    std::optional<std::string> artwork_hash;
    std::optional<float> replaygain_track;
    std::uint8_t rating = 0; // new rows only
    std::optional<std::string> lyrics;
    std::optional<std::uint32_t> bitrate;
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint8_t> channels;
};

// The stored change test of one file.
struct TrackFingerprint {
    TrackId id = 0;
    std::uint64_t file_size = 0;
    std::int64_t mtime = 0;

    bool operator==(const TrackFingerprint&) const = default;
};

// The range of path keys a folder covers: a row is under the folder when
// path_key = key OR (path_key >= prefix AND path_key < upper).
struct FolderKeyBounds {
    std::string key;
    std::string prefix;
    std::string upper;

    bool operator==(const FolderKeyBounds&) const = default;
};

// `upsert_track` with its statements prepared once, for a writer of many files. Belongs to one
// connection and must not outlive it.
class TrackUpserter {
public:
    explicit TrackUpserter(Connection& connection) : connection_(connection) {}
    Result<TrackId> upsert(const ScannedTrack& scanned);

private:
    Result<std::optional<MetadataPatch>> stored_override(std::string_view path_key);
    Result<void> move_to_new_key(const std::string& path, std::string_view path_key);

    Connection& connection_;
    std::optional<Result<Statement>> override_, move_, upsert_, select_;
};

// Inserts the file or refreshes its row (keeping id, date added, play history, favourite and
// rating), with the stored override laid over the tags. Joins the caller's transaction when one
// is open, else runs in its own. The row's id.
Result<TrackId> upsert_track(Connection& connection, const ScannedTrack& scanned);

Result<std::optional<TrackFingerprint>> track_fingerprint(Connection& connection,
                                                          std::string_view path_key);

FolderKeyBounds folder_key_bounds(std::string_view folder);

// (path key, path) of every row under the folders whose key is not in `leave_out`; each key
// once.
Result<std::vector<std::pair<std::string, std::string>>>
indexed_paths_under(Connection& connection, std::span<const std::string> folder_keys,
                    std::span<const std::string> leave_out);

struct MissingCounts {
    std::uint32_t marked = 0;
    std::uint32_t removed = 0;

    bool operator==(const MissingCounts&) const = default;
};

// Marks the unseen rows under the folders and among the files as missing (and, with
// `auto_remove`, deletes every unseen missing row there), in one transaction.
Result<MissingCounts> mark_missing(Connection& connection, std::span<const std::string> folder_keys,
                                   std::span<const std::string> file_keys,
                                   std::span<const std::string> present_keys, bool auto_remove);

Result<std::uint32_t> clear_seen_keys(Connection& connection);

Result<std::uint32_t> delete_missing_tracks(Connection& connection);

// The id of the folder row, inserted unless the same text is there.
Result<std::int64_t> add_folder(Connection& connection, const std::filesystem::path& folder);
// The folder's tracks stay. The "no rows" error when no folder has the id.
Result<void> remove_folder(Connection& connection, std::int64_t folder_id);

// The sorted paths of indexed files under no watched folder.
Result<std::vector<std::filesystem::path>> individual_file_paths(Connection& connection);
// What a full rescan walks: every watched folder and every file under none of them, sorted
// (component by component) and each once.
Result<std::vector<std::filesystem::path>> scan_roots(Connection& connection);

// The text a path is stored as: invalid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

} // namespace fenwa::db
