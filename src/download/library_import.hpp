#pragma once

// Saving the tagged file into the destination under a free name, and adding it to the library
// and to a playlist.

#include "db/lists.hpp"
#include "download/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace fenwa::download {

inline constexpr std::string_view DOWNLOADS_PLAYLIST = "YouTube Downloads";
inline constexpr int MAX_NAME_TRIES = 1000;

// Puts `source` into `folder` as "stem.m4a", else "stem (1).m4a" ... "stem (999).m4a": a hard
// link where the volume allows, else a copy moved into place. An existing file is never
// replaced.
DlResult<std::filesystem::path> save_unique(const std::filesystem::path& source,
                                            const std::filesystem::path& folder,
                                            std::string_view stem);

// Scans the saved file into the library, then puts it into the chosen playlist (none: "YouTube
// Downloads", made when missing) in one transaction. (track id, playlist id).
DlResult<std::pair<std::int64_t, std::int64_t>>
import_download(const std::filesystem::path& library_db, const std::filesystem::path& saved,
                std::optional<std::int64_t> playlist);

// The first row named exactly "YouTube Downloads".
const db::PlaylistSummary* is_downloads_playlist(std::span<const db::PlaylistSummary> rows);

} // namespace fenwa::download
