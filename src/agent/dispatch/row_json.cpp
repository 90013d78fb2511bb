/*
 * Turns library rows, list pages, statistics and equalizer gains into the JSON objects agents
 * read. track_view does all the text work for a track (trimming, fallbacks, cutting, path
 * conversion), and track_json only maps the finished view onto keys. Absent optional values become
 * null. Page builders first cut the list to a window with page_window, so only the rows returned
 * are converted.
 */
#include "agent/dispatch/row_json.hpp"

#include "paths/paths.hpp"
#include "search/display.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <cmath>

namespace fenwa::agent::dispatch {

namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";

// An empty optional becomes JSON null instead of dropping the key, so the key is always present.
template <class T> Json optional_number(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// The trimmed text, or the fallback when nothing is left; then cut.
std::string trimmed_or(std::string_view text, std::string_view fallback) {
    // A text of only white space takes the fallback; an artist of "  " becomes db::UNKNOWN_ARTIST.
    std::string_view trimmed = util::trim(text);
    return truncate_text(trimmed.empty() ? fallback : trimmed);
}

// Infinity and NaN have no JSON number form, so they become null.
Json float_json(float value) {
    return std::isfinite(value) ? Json(static_cast<double>(value)) : Json(nullptr);
}

// offset and limit are echoed as given, even past total; total 3 with offset 10 gives empty items
// and offset 10.
Json page_envelope(std::uint64_t total, std::uint64_t offset, std::uint64_t limit, Json items) {
    Json page = Json::object();
    page["total"] = total;
    page["offset"] = offset;
    page["limit"] = limit;
    page["items"] = std::move(items);
    return page;
}

} // namespace

std::string truncate_text(std::string_view text) {
    // pos is a byte index; each loop step moves it past one character, counting at most
    // MAX_TEXT_CHARS of them.
    std::size_t pos = 0;
    for (std::size_t chars = 0; chars < MAX_TEXT_CHARS && pos < text.size(); ++chars)
        util::next_code_point(text, pos);
    // Reaching the end means the text fits: exactly 512 characters come back whole with no mark,
    // while 513 are cut to the first 512.
    if (pos >= text.size())
        return std::string(text);
    std::string out(text.substr(0, pos));
    out += ELLIPSIS;
    return out;
}

std::string truncate_lyrics(std::string_view lyrics) {
    if (lyrics.size() <= MAX_LYRICS_BYTES)
        return std::string(lyrics);
    // A byte limit, unlike truncate_text's character limit. Example: a three-byte character
    // starting at byte 16,383 has a continuation byte at 16,384, so cut steps back to 16,383 and
    // the kept part ends before that character.
    std::size_t cut = MAX_LYRICS_BYTES;
    // A continuation byte at the cut means a character would be split; step back to its start.
    while (cut > 0 && (static_cast<unsigned char>(lyrics[cut]) & 0xC0) == 0x80)
        --cut;
    std::string out(lyrics.substr(0, cut));
    out += ELLIPSIS;
    return out;
}

TrackView track_view(const db::Track& track, bool with_lyrics) {
    TrackView view;
    view.id = track.id;
    // A title of only white space falls back to the file stem of the track's path, cut like any
    // other text.
    std::string_view title = util::trim(track.title);
    view.title =
        title.empty() ? truncate_text(paths::file_stem_string(track.path)) : truncate_text(title);
    view.artist = trimmed_or(track.artist, db::UNKNOWN_ARTIST);
    view.album = trimmed_or(track.album, db::UNKNOWN_ALBUM);
    // album_artist and genre are cut but neither trimmed nor given a fallback, so they may be
    // empty.
    view.album_artist = truncate_text(track.album_artist);
    view.album_key = track.album_key;
    view.track_number = track.track_number;
    view.disc_number = track.disc_number;
    view.genre = truncate_text(track.genre);
    view.year = track.year;
    view.duration_ms = track.duration_ms;
    view.duration = search::format_duration(track.duration_ms);
    view.format = track.format;
    view.favorite = track.favorite;
    view.rating = track.rating;
    view.play_count = track.play_count;
    view.missing = track.missing;
    view.path = util::sanitize_utf8(track.path.native());
    view.file_size = track.file_size;
    view.bitrate = track.bitrate;
    view.sample_rate = track.sample_rate;
    view.channels = track.channels;
    // Lyrics stay unset, not empty, when they are not asked for or not stored; that decides
    // whether track_json writes the key.
    if (with_lyrics && track.lyrics)
        view.lyrics = truncate_lyrics(*track.lyrics);
    return view;
}

Json track_json(TrackView view) {
    Json out = Json::object();
    out["id"] = view.id;
    out["title"] = std::move(view.title);
    out["artist"] = std::move(view.artist);
    out["album"] = std::move(view.album);
    out["album_artist"] = std::move(view.album_artist);
    out["album_key"] = std::move(view.album_key);
    out["track_number"] = optional_number(view.track_number);
    out["disc_number"] = optional_number(view.disc_number);
    out["genre"] = std::move(view.genre);
    out["year"] = optional_number(view.year);
    out["duration_ms"] = optional_number(view.duration_ms);
    out["duration"] = std::move(view.duration);
    out["format"] = std::move(view.format);
    out["favorite"] = view.favorite;
    out["rating"] = view.rating;
    out["play_count"] = view.play_count;
    out["missing"] = view.missing;
    out["path"] = std::move(view.path);
    out["file_size"] = view.file_size;
    out["bitrate"] = optional_number(view.bitrate);
    out["sample_rate"] = optional_number(view.sample_rate);
    out["channels"] = optional_number(view.channels);
    // Unlike the optional numbers, absent lyrics omit the key instead of writing null, so page
    // items never carry it.
    if (view.lyrics)
        out["lyrics"] = std::move(*view.lyrics);
    return out;
}

Json album_summary_json(const db::AlbumRow& album) {
    Json out = Json::object();
    out["album_key"] = album.album_key;
    // The same fallbacks as track_view, so an album summary and its tracks show the same title and
    // artist.
    out["title"] = trimmed_or(album.album, db::UNKNOWN_ALBUM);
    out["artist"] = trimmed_or(album.artist, db::UNKNOWN_ARTIST);
    out["year"] = optional_number(album.year);
    out["track_count"] = album.track_count;
    return out;
}

Json artist_item_json(const db::ArtistRow& artist) {
    Json out = Json::object();
    // The name goes out as stored, neither trimmed nor cut.
    out["name"] = artist.name;
    out["album_count"] = artist.album_count;
    out["track_count"] = artist.track_count;
    return out;
}

Json genre_item_json(const db::GenreRow& genre) {
    Json out = Json::object();
    // Only an exactly empty genre takes the fallback; white space is kept, and the name is not
    // cut.
    out["genre"] = genre.genre.empty() ? std::string("Unknown genre") : genre.genre;
    out["track_count"] = genre.track_count;
    return out;
}

Json folder_item_json(const db::Folder& folder) {
    Json out = Json::object();
    out["id"] = folder.id;
    out["path"] = util::sanitize_utf8(folder.path.native());
    return out;
}

Json playlist_item_json(const db::PlaylistSummary& playlist) {
    Json out = Json::object();
    out["id"] = playlist.id;
    out["name"] = truncate_text(playlist.name);
    out["track_count"] = playlist.track_count;
    return out;
}

PageWindow page_window(std::size_t total, std::uint64_t offset, std::uint64_t limit) {
    // Clamping offset first keeps room from underflowing, and adding min(room, limit) keeps end
    // within total even for a huge limit. Example: total 10, offset 8, limit 5 gives begin 8, room
    // 2, end 10; offset 20 gives begin and end 10, an empty page.
    std::uint64_t begin = std::min<std::uint64_t>(total, offset);
    std::uint64_t room = total - begin;
    return {static_cast<std::size_t>(begin),
            static_cast<std::size_t>(begin + std::min(room, limit))};
}

Json track_page_json(std::span<const db::Track> rows, std::uint64_t offset, std::uint64_t limit) {
    // The envelope's total is the whole list size, not the page size.
    PageWindow window = page_window(rows.size(), offset, limit);
    Json items = Json::array();
    for (std::size_t i = window.begin; i < window.end; ++i)
        items.push_back(track_json(track_view(rows[i], false)));
    return page_envelope(rows.size(), offset, limit, std::move(items));
}

Json value_page_json(std::span<const Json> items, std::uint64_t offset, std::uint64_t limit) {
    PageWindow window = page_window(items.size(), offset, limit);
    Json page_items = Json::array();
    for (std::size_t i = window.begin; i < window.end; ++i)
        page_items.push_back(items[i]);
    return page_envelope(items.size(), offset, limit, std::move(page_items));
}

Json library_stats_json(const db::LibraryStats& stats) {
    Json out = Json::object();
    out["tracks"] = stats.tracks;
    out["missing"] = stats.missing;
    out["duplicate_groups"] = stats.duplicate_groups;
    out["albums"] = stats.albums;
    out["artists"] = stats.artists;
    out["total_ms"] = stats.total_ms;
    out["total_bytes"] = stats.total_bytes;
    out["duration"] = search::format_duration(stats.total_ms);
    return out;
}

Json eq_gains_json(const std::array<float, 5>& gains) {
    Json out = Json::array();
    for (float gain : gains)
        out.push_back(float_json(gain));
    return out;
}

} // namespace fenwa::agent::dispatch
