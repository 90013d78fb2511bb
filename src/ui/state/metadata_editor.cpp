/*
 * Builds the state of the metadata editor for one or more tracks. Each field is filled by
 * `EditField::text_from_tracks` or `number_from_tracks` with one of the track accessor functions.
 * Each field holds the tracks' shared value, or is flagged mixed when they disagree. A
 * process-wide counter gives every editor a distinct id salt.
 */
#include "ui/state/metadata_editor.hpp"

#include "paths/paths.hpp"
#include "util/unicode.hpp"

#include <atomic>

namespace fenwa::ui::palette {

namespace {

// Relaxed ordering suffices: the counter only needs distinct values, not ordering with other
// memory.
std::atomic<std::uint64_t> g_editors_made{0};

std::string number_text(std::optional<std::uint32_t> n) {
    // An absent number becomes an empty string, so tracks with no value match each other but not a
    // track with a number.
    return n ? std::to_string(*n) : std::string();
}

EditField same_or_mixed(std::span<const db::Track> tracks,
                        const std::function<std::string(const db::Track&)>& of) {
    EditField field;
    // With no tracks the field keeps its default state.
    if (tracks.empty())
        return field;
    std::string first = of(tracks.front());
    for (const auto& t : tracks.subspan(1)) {
        // The first difference sets `mixed` and returns at once, leaving `text` and `initial` at
        // their defaults.
        if (of(t) != first) {
            field.mixed = true;
            return field;
        }
    }
    field.text = first;
    // `initial` keeps the starting text beside the editable `text`.
    field.initial = std::move(first);
    return field;
}

} // namespace

EditField EditField::text_from_tracks(std::span<const db::Track> tracks,
                                      const std::function<std::string_view(const db::Track&)>& of) {
    // The view is copied into an owned string at once, so it is only read while the track is still
    // in scope.
    return same_or_mixed(tracks, [&](const db::Track& t) { return std::string(of(t)); });
}

EditField EditField::number_from_tracks(
    std::span<const db::Track> tracks,
    const std::function<std::optional<std::uint32_t>(const db::Track&)>& of) {
    return same_or_mixed(tracks, [&](const db::Track& t) { return number_text(of(t)); });
}

MetadataEditor MetadataEditor::for_tracks(std::span<const db::Track> tracks, bool multi,
                                          std::string_view heading, std::string subtitle) {
    MetadataEditor e;
    e.track_ids.reserve(tracks.size());
    for (const auto& t : tracks)
        e.track_ids.push_back(t.id);
    // Adding 1 makes the first editor's n equal 1, so no two editors in the process share n.
    std::uint64_t n = g_editors_made.fetch_add(1, std::memory_order_relaxed) + 1;
    // Spread the counter over the id space so that salts of consecutive editors differ in many
    // bits, as toolkit ids derived from them then do.
    e.id_salt = (n * 0x9E3779B97F4A7C15ULL) ^ 0x6D65746164617461ULL;
    e.heading = std::string(heading);
    e.subtitle = std::move(subtitle);
    e.title = EditField::text_from_tracks(tracks, track_title_of);
    e.artist = EditField::text_from_tracks(tracks, track_artist_of);
    e.album = EditField::text_from_tracks(tracks, track_album_of);
    e.album_artist = EditField::text_from_tracks(tracks, track_album_artist_of);
    e.genre = EditField::text_from_tracks(tracks, track_genre_of);
    e.year = EditField::number_from_tracks(tracks, track_year_of);
    e.track_number = EditField::number_from_tracks(tracks, track_number_of);
    e.disc_number = EditField::number_from_tracks(tracks, track_disc_of);
    e.lyrics = EditField::text_from_tracks(tracks, track_lyrics_of);
    e.multi = multi;
    e.first_frame = true;
    return e;
}

MetadataEditor MetadataEditor::for_song(const db::Track& track) {
    // The subtitle is the trimmed title, or the file stem when the title is blank.
    std::string subtitle(util::trim(track.title));
    if (subtitle.empty())
        subtitle = paths::file_stem_string(track.path);
    return for_tracks(std::span<const db::Track>(&track, 1), false, "Edit song details",
                      std::move(subtitle));
}

std::string_view track_title_of(const db::Track& t) {
    return t.title;
}
std::string_view track_artist_of(const db::Track& t) {
    return t.artist;
}
std::string_view track_album_of(const db::Track& t) {
    return t.album;
}
std::string_view track_album_artist_of(const db::Track& t) {
    return t.album_artist;
}
std::string_view track_genre_of(const db::Track& t) {
    return t.genre;
}
std::optional<std::uint32_t> track_year_of(const db::Track& t) {
    return t.year;
}
std::optional<std::uint32_t> track_number_of(const db::Track& t) {
    return t.track_number;
}
std::optional<std::uint32_t> track_disc_of(const db::Track& t) {
    return t.disc_number;
}
std::string_view track_lyrics_of(const db::Track& t) {
    // A track without lyrics yields an empty view, which the editor's field treats like empty
    // text.
    return t.lyrics ? std::string_view(*t.lyrics) : std::string_view();
}

} // namespace fenwa::ui::palette
