#pragma once

// The JSON that agents receive for library rows: a track, pages of rows, albums, artists,
// genres, folders, playlists, the library statistics and the equalizer gains. Clients read
// these by key, so every key, its type and its fallback is part of the interface. Objects are
// sorted maps, so keys come out in byte order whatever order they are set in.

#include "agent/json.hpp"
#include "db/lists.hpp"
#include "db/stats.hpp"
#include "db/track.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fenwa::agent::dispatch {

inline constexpr std::size_t MAX_TEXT_CHARS = 512;
inline constexpr std::size_t MAX_LYRICS_BYTES = 16'384;

// The values of one track object before they become JSON: texts already trimmed, given their
// fallbacks and cut.
struct TrackView {
    std::int64_t id = 0;
    std::string title;
    std::string artist;
    std::string album;
    std::string album_artist;
    std::string album_key;
    std::optional<std::uint32_t> track_number;
    std::optional<std::uint32_t> disc_number;
    std::string genre;
    std::optional<std::uint32_t> year;
    std::optional<std::uint64_t> duration_ms;
    std::string duration;
    std::string format;
    bool favorite = false;
    std::uint8_t rating = 0;
    std::uint32_t play_count = 0;
    bool missing = false;
    std::string path;
    std::uint64_t file_size = 0;
    std::optional<std::uint32_t> bitrate;
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint8_t> channels;
    std::optional<std::string> lyrics;
};

// Lyrics are taken only when asked for and stored.
TrackView track_view(const db::Track& track, bool with_lyrics);
Json track_json(TrackView view);

// At most 512 characters; a longer text keeps its first 512 and gets "…".
std::string truncate_text(std::string_view text);
// At most 16,384 bytes; longer lyrics are cut at the last character boundary within that and
// get "…".
std::string truncate_lyrics(std::string_view lyrics);

Json album_summary_json(const db::AlbumRow& album);
Json artist_item_json(const db::ArtistRow& artist);
Json genre_item_json(const db::GenreRow& genre);
Json folder_item_json(const db::Folder& folder);
Json playlist_item_json(const db::PlaylistSummary& playlist);

// The rows of a page of a list of `total` rows: from min(total, offset) up to, not including,
// min(total, min(total, offset) + limit).
struct PageWindow {
    std::size_t begin = 0;
    std::size_t end = 0;
};
PageWindow page_window(std::size_t total, std::uint64_t offset, std::uint64_t limit);

// The page envelope {"total", "offset", "limit", "items"}: only the rows of the window become
// track objects (without lyrics); "offset" and "limit" echo the arguments.
Json track_page_json(std::span<const db::Track> rows, std::uint64_t offset, std::uint64_t limit);
Json value_page_json(std::span<const Json> items, std::uint64_t offset, std::uint64_t limit);

// Uses the statistics' duplicate_groups, which the caller fills in.
Json library_stats_json(const db::LibraryStats& stats);

// Five numbers in band order, widened to double; one that is not finite is null. The callers
// clamp first.
Json eq_gains_json(const std::array<float, 5>& gains);

} // namespace fenwa::agent::dispatch
