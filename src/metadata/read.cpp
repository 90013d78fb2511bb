/*
 * Builds a TrackMetadata for one file from what read_tag_file returns: audio properties, and every
 * tag the file carries. The format and the file-name stem are set before anything is read, so a
 * failed read still gives a usable entry. One tag supplies all text, number and lyrics fields: the
 * first one whose kind matches primary_tag_kind for the file type, or else the first tag found. A
 * picture is looked for in that tag first, then in every tag in turn. The clock is used only to
 * bound the accepted tag year.
 */
#include "metadata/metadata.hpp"

#include "metadata/tag_files.hpp"
#include "paths/paths.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace fenwa::metadata {

namespace {

constexpr std::string_view TARGET = "fenwa_music::metadata";

// The pointer refers into the tag's own map and stays valid only as long as that tag does.
const std::string* item(const ReadTag& tag, const char* key) {
    auto it = tag.items.find(key);
    return it == tag.items.end() ? nullptr : &it->second;
}

// TagLib gives a track or disc number with its total as "7/12"; the number is the part before.
std::optional<std::uint32_t> number_item(const ReadTag& tag, const char* key) {
    const std::string* text = item(tag, key);
    if (!text)
        return std::nullopt;
    std::string_view value = *text;
    // "7/12" gives "7"; a text with no slash is passed through whole.
    if (auto slash = value.find('/'); slash != std::string_view::npos)
        value = value.substr(0, slash);
    return parse_tag_number(value);
}

std::optional<std::uint32_t> year_item(const ReadTag& tag, const util::Clock& clock) {
    // The recording date is preferred; the year item is used only when there is no recording date.
    const std::string* text = item(tag, RECORDING_DATE);
    if (!text)
        text = item(tag, YEAR);
    if (!text)
        return std::nullopt;
    auto year = parse_date_year(*text);
    if (!year)
        return std::nullopt;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(clock.wall_now().time_since_epoch())
            .count();
    const std::int64_t max_year = max_tag_year(now);
    // If the clock's current year is Y, years 1000 to Y+2 pass; anything else is dropped and
    // logged at debug level.
    if (*year < 1000 || *year > max_year) {
        FENWA_DEBUG(TARGET, "ignoring out-of-range tag year", log::num("year", *year),
                    log::num("max_year", max_year));
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*year);
}

// The front cover among the pictures of usable size, else the first of them.
const TagPicture* pick_picture(const ReadTag& tag) {
    const TagPicture* first = nullptr;
    for (const TagPicture& p : tag.pictures) {
        // Empty pictures and those over PICTURE_LIMIT are skipped, which keeps a stored picture
        // between 1 byte and 8 MiB.
        if (p.data.isEmpty() || p.data.size() > PICTURE_LIMIT)
            continue;
        // A front cover wins even when another usable picture came before it.
        if (p.type == FRONT_COVER)
            return &p;
        if (!first)
            first = &p;
    }
    return first;
}

void apply_tag(TrackMetadata& out, const ReadTag& tag, const util::Clock& clock) {
    // A title that is only white space leaves the file-name stem in place.
    if (const std::string* title = item(tag, TITLE); title && !util::trim(*title).empty())
        out.title = clean_tag_text(*title, TEXT_LIMIT);
    const std::pair<const char*, std::string*> texts[] = {{ARTIST, &out.artist},
                                                          {ALBUM, &out.album},
                                                          {ALBUM_ARTIST, &out.album_artist},
                                                          {GENRE, &out.genre}};
    // Unlike the title, these fields take the tag's text even when it cleans down to an empty
    // string.
    for (auto [key, field] : texts)
        if (const std::string* text = item(tag, key))
            *field = clean_tag_text(*text, TEXT_LIMIT);

    out.track_number = number_item(tag, TRACK_NUMBER);
    out.disc_number = number_item(tag, DISC_NUMBER);
    out.year = year_item(tag, clock);
    // A gain text that doesn't parse leaves the field empty, not zero.
    if (const std::string* gain = item(tag, REPLAYGAIN_TRACK_GAIN))
        out.replaygain_track = parse_gain(*gain);

    // The LYRICS item is preferred over UNSYNCED_LYRICS.
    const std::string* lyrics = item(tag, LYRICS);
    if (!lyrics)
        lyrics = item(tag, UNSYNCED_LYRICS);
    if (lyrics && !util::trim(*lyrics).empty())
        out.lyrics = clean_tag_text(*lyrics, LYRICS_LIMIT);
}

// The audio facts use 0 for a value TagLib did not supply, so zero becomes "not known".
std::optional<std::uint32_t> nonzero(std::uint32_t v) {
    return v ? std::optional(v) : std::nullopt;
}

} // namespace

TrackMetadata read_track_metadata(const std::filesystem::path& path, const util::Clock& clock) {
    TrackMetadata out;
    // Both are set before the read so that the failure path below still returns a format and a
    // title.
    out.format = file_format(path);
    out.title = paths::file_stem_string(path);

    auto file = read_tag_file(path, out.format);
    if (!file) {
        FENWA_WARN(TARGET, "metadata probe failed", log::text("path", path),
                   log::display("error", file.error()));
        return out;
    }

    if (file->audio.duration_ms > 0)
        out.duration_ms = file->audio.duration_ms;
    // MP4 bit rate comes from the box walk in mp4_audio_bitrate rather than from TagLib.
    if (file->type == FileType::Mp4)
        out.bitrate = mp4_audio_bitrate(path, file->audio.duration_ms);
    else
        out.bitrate = nonzero(file->audio.bitrate);
    out.sample_rate = nonzero(file->audio.sample_rate);
    // Counts above 255 can't fit the uint8_t field and are left unset.
    if (file->audio.channels > 0 && file->audio.channels <= 255)
        out.channels = static_cast<std::uint8_t>(file->audio.channels);

    const TagKind primary = primary_tag_kind(file->type);
    const ReadTag* chosen = nullptr;
    for (const ReadTag& tag : file->tags)
        if (tag.kind == primary) {
            chosen = &tag;
            break;
        }
    if (!chosen && !file->tags.empty())
        chosen = &file->tags.front();
    // A file with no tags keeps its stem title and gets only its audio properties.
    if (!chosen)
        return out;
    apply_tag(out, *chosen, clock);

    const TagPicture* picture = pick_picture(*chosen);
    // Walks all tags in order, the chosen one included, until one gives a usable picture.
    for (auto it = file->tags.begin(); !picture && it != file->tags.end(); ++it)
        picture = pick_picture(*it);
    if (picture)
        out.picture = std::vector<std::uint8_t>(picture->data.begin(), picture->data.end());
    return out;
}

} // namespace fenwa::metadata
