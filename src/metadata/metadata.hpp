#pragma once

// Tags and audio properties of one audio file, as the library stores, searches and shows them.

#include "util/clock.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa {

struct TrackMetadata {
    std::string title; // never empty in practice: the file name's stem when untagged
    std::string artist;
    std::string album;
    std::string album_artist;
    std::string genre;
    std::optional<std::uint32_t> track_number;
    std::optional<std::uint32_t> disc_number;
    std::optional<std::uint32_t> year;
    std::optional<std::uint64_t> duration_ms;
    std::string format;                   // lower-case extension, such as "mp3"
    std::optional<std::uint32_t> bitrate; // kbit/s
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint8_t> channels;
    std::optional<float> replaygain_track; // dB
    std::optional<std::string> lyrics;
    std::optional<std::vector<std::uint8_t>> picture; // 1 byte to 8 MiB

    bool operator==(const TrackMetadata&) const = default;
};

namespace metadata {

inline constexpr std::size_t TEXT_LIMIT = 1024;
inline constexpr std::size_t LYRICS_LIMIT = 65536;
inline constexpr std::size_t PICTURE_LIMIT = 8 * 1024 * 1024;
inline constexpr std::uint32_t MP4_BOX_BUDGET = 65536;

// Never fails: a file the tag reader can't read gives the stem as title and the extension as
// format, and a WARN in the log. `clock` gives the wall time that bounds the tag year.
TrackMetadata read_track_metadata(const std::filesystem::path& path,
                                  const util::Clock& clock = util::system_clock());

// White space removed at both ends, then cut after `limit` characters.
std::string clean_tag_text(std::string_view text, std::size_t limit);

struct Mp4BoxHeader {
    std::uint64_t payload = 0; // offset of the box's content
    std::uint64_t end = 0;     // offset just past the box
    std::array<char, 4> type{};
};

// The header of the box at `offset`, which must end by `parent_end`. Every call spends one of
// `budget`, so that a damaged file can't keep the walk going.
std::optional<Mp4BoxHeader> read_mp4_box_header(std::FILE* file, std::uint64_t offset,
                                                std::uint64_t parent_end, std::uint32_t& budget);

// Kbit/s of the sound track of an MP4 file from its media data size and the duration; nothing
// when the file is not a single sound track or the duration is 0.
std::optional<std::uint32_t> mp4_audio_bitrate(const std::filesystem::path& path,
                                               std::uint64_t duration_ms);

// The value rules, also used on their own.

// An optional "+", then decimal digits only, at most 4294967295.
std::optional<std::uint32_t> parse_tag_number(std::string_view text);
// "-6.5 dB", "+3dB", "-2.25": the gain in dB when finite.
std::optional<float> parse_gain(std::string_view text);
// The four-digit year at the start of a date text (white space in front skipped).
std::optional<int> parse_date_year(std::string_view text);
// The latest accepted tag year for a wall-clock time in Unix seconds: the current year plus 2.
std::int64_t max_tag_year(std::int64_t unix_seconds);
// The lower-case extension of the file name; empty when there is none.
std::string file_format(const std::filesystem::path& path);

} // namespace metadata
} // namespace fenwa
