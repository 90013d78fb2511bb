#pragma once

// The `Track` record, the column list every track query selects, the row reader with its
// row-skip rule, and the clamps and clock that stored values go through.

#include "db/sqlite.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::db {

using TrackId = std::int64_t;

// One row of `tracks`, in the order of TRACK_COLUMNS.
struct Track {
    TrackId id = 0;
    std::filesystem::path path;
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
    std::string format;
    std::optional<std::string> artwork_hash;
    std::optional<float> replaygain_track;
    std::int64_t date_added = 0;
    std::optional<std::int64_t> last_played;
    std::uint32_t play_count = 0;
    bool favorite = false;
    bool missing = false;
    std::uint64_t file_size = 0;
    std::uint8_t rating = 0;
    std::optional<std::string> lyrics;
    std::optional<std::uint32_t> bitrate;
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint8_t> channels;

    Track clone() const { return *this; }
    bool operator==(const Track&) const = default;
};

// Every query that produces `Track` rows selects exactly these columns in this order.
inline constexpr std::string_view TRACK_COLUMNS =
    "id, path, title, artist, album, album_artist, album_key, track_number,\n"
    " disc_number, genre, year, duration_ms, format, artwork_hash, replaygain_track, date_added,\n"
    " last_played, play_count, favorite, missing, file_size, rating, lyrics, bitrate, "
    "sample_rate,\n"
    " channels";

inline constexpr std::string_view LOG_TARGET = "fenwa_music::db";

// Ids are bound in pieces of at most this many parameters.
inline constexpr std::size_t ID_CHUNK = 512;

// Reads the 26 columns of the current row by position.
Result<Track> track_from_row(const Row& row);

// Stored integers narrowed to unsigned types; out-of-range values are clamped with a DEBUG
// event naming the field.
std::uint32_t clamp_u32(std::int64_t value, std::string_view field);
std::uint64_t clamp_u64(std::int64_t value, std::string_view field);

// Whole seconds since 1970-01-01 UTC; 0 before 1970.
std::int64_t unix_now();
std::int64_t unix_seconds(util::WallTime time);

// The row-skip rule: rows that can't be mapped are skipped and counted; a failing step counts
// as one skipped row and ends the rows. One WARN "skipped unparseable rows" at the end when
// anything was skipped. Never fails.
// `reserve` sizes the list up front when the caller knows about how many rows come.
template <class T, class Map>
std::vector<T> collect_rows(Statement& rows, std::string_view label, Map&& map,
                            std::size_t reserve = 0);

std::vector<Track> collect_tracks(Statement& rows, std::string_view label);

// One step of a strict collection: the next mapped track, nothing at the end, or the first
// failure (of the step or of the mapping).
Result<std::optional<Track>> track_rows_next(Statement& rows);

// Logs the row-skip warning (used by `collect_rows`).
void warn_skipped_rows(std::string_view label, std::size_t skipped, const AppError& first);

template <class T, class Map>
std::vector<T> collect_rows(Statement& rows, std::string_view label, Map&& map,
                            std::size_t reserve) {
    std::vector<T> out;
    out.reserve(reserve);
    std::size_t skipped = 0;
    std::optional<AppError> first;
    for (;;) {
        auto has_row = rows.step();
        if (!has_row) {
            ++skipped;
            if (!first)
                first = has_row.error();
            rows.reset();
            break;
        }
        if (!*has_row)
            break;
        Result<T> mapped = map(rows.row());
        if (mapped) {
            out.push_back(std::move(*mapped));
        } else {
            ++skipped;
            if (!first)
                first = mapped.error();
        }
    }
    if (skipped > 0)
        warn_skipped_rows(label, skipped, *first);
    return out;
}

} // namespace fenwa::db
