#include "app/presentation.hpp"

#include "app/app.hpp"
#include "app/playback.hpp"
#include "artwork/artwork.hpp"
#include "fsutil/fsutil.hpp"
#include "paths/paths.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <span>
#include <system_error>

#include <sys/stat.h>

namespace fenwa::main {
// The program's icon picture, compiled in; the window icon uses it too.
std::span<const unsigned char> icon_png();
} // namespace fenwa::main

namespace fenwa::app {

namespace {

constexpr std::string_view PROGRAM_NAME = "Fenwa Music";
// File name of the fallback cover inside paths::artwork_dir().
constexpr std::string_view DEFAULT_COVER = "smtc-default-cover.png";

// Tooltips this long or longer are shortened.
constexpr std::size_t TOOLTIP_LIMIT_UNITS = 121;
// Units kept before the "...": 117 plus the three dots makes 120, below the 121-unit limit.
constexpr std::size_t TOOLTIP_KEPT_UNITS = 117;

// Zero and negative durations give 0; otherwise the nanoseconds are truncated, so 2.9 s counts as
// 2.
std::uint64_t whole_seconds(std::chrono::nanoseconds d) {
    if (d.count() <= 0)
        return 0;
    return static_cast<std::uint64_t>(d.count()) / 1'000'000'000ULL;
}

// Code points above the Basic Multilingual Plane take a surrogate pair in UTF-16.
std::size_t utf16_units(char32_t c) {
    return c >= 0x10000 ? 2 : 1;
}

bool can_stat(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The icon is written only when no regular file is found, so later calls reuse the file. A check
// that errors also counts as missing. The result is none when the write fails.
std::optional<std::string> default_cover_url() {
    const std::filesystem::path cover = paths::artwork_dir() / DEFAULT_COVER;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(cover, ec)) {
        auto png = main::icon_png();
        auto bytes = std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
        if (!fsutil::write_atomic(cover, bytes))
            return std::nullopt;
    }
    return file_url(cover);
}

// 0 nothing loaded, 1 paused, 2 playing: the badge the icon shows.
int badge_code(bool loaded, bool playing) {
    if (!loaded)
        return 0;
    return playing ? 2 : 1;
}

} // namespace

// The title is trimmed first, so a title of only spaces also falls back to the file stem.
std::string shown_title(const db::Track& track) {
    auto title = util::trim(track.title);
    if (title.empty())
        return paths::file_stem_string(track.path);
    return std::string(title);
}

std::string shown_artist(const db::Track& track) {
    auto artist = util::trim(track.artist);
    return artist.empty() ? std::string("Unknown artist") : std::string(artist);
}

std::string shown_album(const db::Track& track) {
    auto album = util::trim(track.album);
    return album.empty() ? std::string("Unknown album") : std::string(album);
}

std::chrono::nanoseconds presented_position(const App& app) {
    return app.engine->has_current_player() ? app.engine->position() : std::chrono::nanoseconds(0);
}

// Walks the sanitized text once, adding up UTF-16 units and keeping the byte offset after the last
// code point that still fits in 117 units, so the cut never splits a character. For example, 130
// ASCII characters give their first 117 and "...", while 120 stay whole.
std::string fit_tray_tooltip(std::string_view text) {
    const std::string clean = util::sanitize_utf8(text);
    const std::string_view all(clean);
    std::size_t units = 0;
    std::size_t keep_bytes = 0;
    std::size_t pos = 0;
    while (pos < all.size()) {
        auto c = util::next_code_point(all, pos);
        const std::size_t w = c ? utf16_units(*c) : 1;
        units += w;
        if (units <= TOOLTIP_KEPT_UNITS)
            keep_bytes = pos;
    }
    if (units < TOOLTIP_LIMIT_UNITS)
        return clean;
    return std::string(all.substr(0, keep_bytes)) + "...";
}

// Encodes the native bytes one by one, so a space becomes %20 and a UTF-8 é becomes %C3%A9.
std::optional<std::string> file_url(const std::filesystem::path& path) {
    if (!path.is_absolute())
        return std::nullopt;
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path.native()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 0x0F];
        }
    }
    return url;
}

// A track's own cover is used only when its file can be stat'ed; otherwise, or with no track, the
// default cover is used.
std::optional<std::string> media_cover_url(const std::optional<db::Track>& track) {
    if (track && track->artwork_hash) {
        auto cover = artwork::full_path(*track->artwork_hash);
        if (can_stat(cover))
            return file_url(cover);
    }
    return default_cover_url();
}

// Position is compared in whole seconds, so steady playback sends at most about once per second.
// With nothing loaded the id is 0 and same_song ignores it. Metadata goes out only on a song
// change, titled with the program name when nothing is loaded. media_shown is updated even when
// there are no controls.
void update_media_controls(App& app) {
    const bool loaded = app.now_playing.has_value();
    const db::TrackId id = loaded ? app.now_playing->id : 0;
    const std::chrono::nanoseconds position = presented_position(app);
    const MediaShown now{loaded, id, whole_seconds(position), app.playing};
    const MediaShown shown = app.media_shown.value_or(MediaShown{});
    const bool same_song = loaded == shown.loaded && (!loaded || id == shown.track_id);
    if (same_song && now.playing == shown.playing && now.position_secs == shown.position_secs)
        return;

    if (app.media.controls && app.media.controls->exists()) {
        if (!same_song) {
            MediaMetadata metadata;
            if (loaded) {
                const db::Track& t = *app.now_playing;
                metadata.title = shown_title(t);
                metadata.artist = shown_artist(t);
                metadata.album = shown_album(t);
                if (t.duration_ms)
                    metadata.duration = duration_from_ms(*t.duration_ms);
            } else {
                metadata.title = std::string(PROGRAM_NAME);
                metadata.artist = std::string();
                metadata.album = std::string();
            }
            metadata.cover_url = media_cover_url(app.now_playing);
            app.media.controls->set_metadata(metadata);
        }
        MediaPlayback playback;
        if (loaded) {
            playback.status =
                app.playing ? MediaPlayback::Status::Playing : MediaPlayback::Status::Paused;
            playback.position = position;
        }
        app.media.controls->set_playback(playback);
    }
    app.media_shown = now;
}

// A running scan comes before playback: with a known file count it shows done out of found, capped
// at found, else an indeterminate bar. Otherwise a playing song shows whole seconds; 95 s into a
// 240500 ms song gives 95 of 240.
void update_taskbar_progress(App& app) {
    ProgressKind kind = ProgressKind::None;
    std::uint64_t completed = 0;
    std::uint64_t total = 0;
    if (app.scan_status) {
        total = app.scan_found;
        if (total > 0) {
            kind = ProgressKind::Normal;
            completed = std::min<std::uint64_t>(app.scan_done, total);
        } else {
            kind = ProgressKind::Indeterminate;
        }
    } else {
        std::uint64_t length = 0;
        if (app.now_playing && app.now_playing->duration_ms)
            length = *app.now_playing->duration_ms / 1000;
        if (app.playing && length > 0) {
            kind = ProgressKind::Normal;
            completed = std::min(whole_seconds(presented_position(app)), length);
            total = length;
        }
    }

    TaskbarState& bar = app.taskbar;
    // With no taskbar list the last_* fields are not updated, so the first send after one appears
    // is never skipped.
    if (!bar.list)
        return;
    if (kind == bar.last_kind && completed == bar.last_completed && total == bar.last_total)
        return;
    bar.list->set_progress(kind, completed, total);
    bar.last_kind = kind;
    bar.last_completed = completed;
    bar.last_total = total;
}

// Returns early when the icon is missing, leaving tray.shown untouched. The tooltip is reset on
// any song or play-state change, but set_status runs only when the badge code differs, so
// switching songs while playing keeps badge 2 and skips it.
void update_tray(App& app) {
    if (!app.tray.icon || !app.tray.icon->exists())
        return;
    const bool loaded = app.now_playing.has_value();
    const db::TrackId id = loaded ? app.now_playing->id : 0;
    const TrayState::Shown shown = app.tray.shown.value_or(TrayState::Shown{});
    if (app.playing == shown.playing && loaded == shown.loaded && (!loaded || shown.track_id == id))
        return;

    std::string tooltip(PROGRAM_NAME);
    if (loaded) {
        const db::Track& t = *app.now_playing;
        tooltip = std::string(app.playing ? "Playing" : "Paused") + ": " + shown_title(t) + " - " +
                  shown_artist(t);
    }
    app.tray.icon->set_tooltip(fit_tray_tooltip(tooltip));
    if (badge_code(loaded, app.playing) != badge_code(shown.loaded, shown.playing))
        app.tray.icon->set_status(loaded, app.playing);

    TrayState::Shown next;
    next.loaded = loaded;
    if (loaded)
        next.track_id = id;
    next.playing = app.playing;
    app.tray.shown = next;
}

} // namespace fenwa::app
