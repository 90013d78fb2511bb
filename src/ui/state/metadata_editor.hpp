#pragma once

// The working state of the metadata editor: the songs being edited and one field per detail,
// each remembering the text it started with and whether the songs disagreed on it.

#include "db/track.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::ui::palette {

struct EditField {
    std::string text;
    std::string initial;
    // The songs disagree on this value: both texts start empty and the input shows a hint.
    bool mixed = false;
    // In a several-song editor: the user ticked this field to be written to every song.
    bool apply = false;

    // The first song's text when every song has exactly the same (bytes, case and spaces
    // count), else an empty mixed field. No songs: an empty field.
    static EditField text_from_tracks(std::span<const db::Track> tracks,
                                      const std::function<std::string_view(const db::Track&)>& of);
    // The same over the decimal text of a number, an absent number reading as "".
    static EditField
    number_from_tracks(std::span<const db::Track> tracks,
                       const std::function<std::optional<std::uint32_t>(const db::Track&)>& of);
};

struct MetadataEditor {
    std::vector<db::TrackId> track_ids;
    std::string heading;
    std::string subtitle;
    EditField title;
    EditField artist;
    EditField album;
    EditField album_artist;
    EditField genre;
    EditField year;
    EditField track_number;
    EditField disc_number;
    EditField lyrics;
    // The message of a failed save, shown in place of the sheet's other status texts.
    std::optional<std::string> error;
    // Different for every editor made, so two editors never share their widgets' state.
    std::uint64_t id_salt = 0;
    bool multi = false;
    bool first_frame = true;

    static MetadataEditor for_tracks(std::span<const db::Track> tracks, bool multi,
                                     std::string_view heading, std::string subtitle);
    // One song, "Edit song details", the trimmed title (else the file's name) as subtitle.
    static MetadataEditor for_song(const db::Track& track);
};

std::string_view track_title_of(const db::Track& t);
std::string_view track_artist_of(const db::Track& t);
std::string_view track_album_of(const db::Track& t);
std::string_view track_album_artist_of(const db::Track& t);
std::string_view track_genre_of(const db::Track& t);
std::optional<std::uint32_t> track_year_of(const db::Track& t);
std::optional<std::uint32_t> track_number_of(const db::Track& t);
std::optional<std::uint32_t> track_disc_of(const db::Track& t);
// Absent lyrics read as the empty text.
std::string_view track_lyrics_of(const db::Track& t);

} // namespace fenwa::ui::palette
