#pragma once

// Edited song details: saved per track as a JSON patch and written into the track rows; laid
// over the tags again whenever the scan rewrites a track.

#include "db/metadata_patch.hpp"
#include "db/track.hpp"

#include <span>
#include <string>
#include <string_view>

namespace fenwa::db {

inline constexpr std::string_view UNREADABLE_OVERRIDE_MESSAGE =
    "Saved song details could not be read. The library was not changed.";

// Trims and validates `edit`, then for each distinct id (in list order) merges it into the
// stored patch and updates the row, all in one transaction. The number of tracks updated; 0
// without touching the library for an empty list or an empty edit.
Result<std::uint32_t> save_metadata_override(Connection& connection, std::span<const TrackId> ids,
                                             const MetadataPatch& edit);

// Reads a stored patch; an unreadable one is logged and gives UNREADABLE_OVERRIDE_MESSAGE.
Result<MetadataPatch> parse_saved_override(std::string_view text);

// The stored form: compact JSON, present fields only, in field order; a clear is null. Fails
// with the writer's error text for text that is not valid UTF-8.
std::expected<std::string, std::string> patch_to_json(const MetadataPatch& patch);

// "Could not save song details: " followed by the writer's error.
AppError song_details_error(std::string_view writer_error);

} // namespace fenwa::db
