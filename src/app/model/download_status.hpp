#pragma once

// What the download page shows of the running or last download: a copy of the job's shared
// state taken once per frame.

#include "db/playlists.hpp"
#include "db/track.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace fenwa {

struct DownloadStatus {
    // Present once the downloaded file is in the library (and in the chosen playlist, if any).
    struct Result {
        std::optional<db::TrackId> track_id;
        std::optional<db::PlaylistId> playlist_id;
        bool operator==(const Result&) const = default;
    };

    std::optional<Result> result;
    std::string status;
    std::optional<std::filesystem::path> saved_path;
    std::optional<float> progress; // 0..1
    bool running = false;
    bool cancellable = false;
    bool failed = false;

    bool operator==(const DownloadStatus&) const = default;
};

} // namespace fenwa
