/*
 * Drives playback from the UI thread. play_track loads a song's row, checks that its file is still
 * on disk, and hands the path to the engine with gain, duration, output device and album key. It
 * then records the play and marks the dependent views dirty. play_current_or_skip walks the queue
 * through a bounded number of failures and shows a single toast. tick_playback brings the queue
 * and the now-playing row into line with whatever the engine reports each frame. Queue positions
 * are play positions: q.order maps each one to an index into q.ids.
 */
#include "app/playback.hpp"

#include "app/app.hpp"
#include "app/view_state.hpp"
#include "db/lookup.hpp"
#include "db/track_writes.hpp"
#include "error/error.hpp"
#include "search/album_key.hpp"
#include "search/display.hpp"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace fenwa::app {

namespace {

using std::chrono::nanoseconds;

// Every failed start goes through here, so a failure leaves nothing shown as playing.
void stop_playback(App& app) {
    app.engine->stop();
    app.now_playing.reset();
    app.playing = false;
}

bool shows_play_history(const View& view) {
    return view.is<View::Recent>() || view.is<View::MostPlayed>();
}

// Only stat's success counts; a file that exists but can't be read still passes here and fails
// later in the engine.
bool file_reachable(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

void error_toast(App& app, std::string message) {
    notify(app, ui::ToastKind::Error, std::move(message));
}

} // namespace

nanoseconds duration_from_ms(std::uint64_t ms) {
    // MAX_MS is the count of whole milliseconds that fit in the nanosecond range (about 9.2e12); a
    // larger stored value saturates instead of overflowing.
    constexpr std::uint64_t MAX_MS =
        static_cast<std::uint64_t>(nanoseconds::max().count()) / 1'000'000ULL;
    if (ms > MAX_MS)
        return nanoseconds::max();
    return nanoseconds(static_cast<std::int64_t>(ms) * 1'000'000LL);
}

nanoseconds duration_from_seconds(double seconds) {
    // The negated comparison also catches NaN, which fails every comparison.
    if (!(seconds > 0.0))
        return nanoseconds(0);
    double ns = seconds * 1e9;
    // The largest duration is not exactly representable; anything at or past 2^63 saturates.
    if (!(ns < 9223372036854775808.0))
        return nanoseconds::max();
    return nanoseconds(static_cast<std::int64_t>(ns));
}

// Under Off, current 2 of 3 entries gives play position 3, which is past the end, so nothing
// follows. Under All, the same case wraps to position 0. With no current entry, Off and All both
// start at position 0.
std::optional<db::TrackId> upcoming_track_id(const Queue& q) {
    std::size_t n = q.order.size();
    std::optional<std::size_t> p;
    switch (q.repeat) {
    case RepeatMode::Off:
        p = q.current ? *q.current + 1 : 0;
        if (*p >= n)
            return std::nullopt;
        break;
    case RepeatMode::One:
        // One repeats the current entry, so nothing follows when there is none or it lies past the
        // end.
        if (!q.current || *q.current >= n)
            return std::nullopt;
        p = q.current;
        break;
    case RepeatMode::All:
        if (n == 0)
            return std::nullopt;
        p = q.current ? (*q.current + 1) % n : 0;
        break;
    }
    // An order entry that points past ids gives nothing instead of reading out of range.
    std::size_t list_pos = q.order[*p];
    if (list_pos >= q.ids.size())
        return std::nullopt;
    return q.ids[list_pos];
}

PlayResult play_track(App& app, db::TrackId id) {
    auto row = db::track_by_id(app.db, id);
    // A lookup error and a row that doesn't exist both end playback with the same message.
    if (!row || !*row) {
        stop_playback(app);
        return std::unexpected(std::string("Couldn't find that song."));
    }
    db::Track track = std::move(**row);
    if (track.missing || !file_reachable(track.path)) {
        stop_playback(app);
        return std::unexpected("\u201C" + search::display_title(track) +
                               "\u201D is no longer where it was on disk.");
    }
    // Track gain is passed only when ReplayGain is switched on; otherwise the engine gets none.
    std::optional<float> gain = app.settings.replaygain ? track.replaygain_track : std::nullopt;
    std::optional<nanoseconds> duration;
    if (track.duration_ms)
        duration = duration_from_ms(*track.duration_ms);
    std::optional<std::string> album_key;
    // The album key is passed only when it actually names an album.
    if (search::album_key_has_album(track.album_key))
        album_key = track.album_key;
    // Songs always start at position zero on the chosen output device.
    auto played = app.engine->play(track.path, nanoseconds(0), gain, duration,
                                   app.settings.output_device, std::move(album_key));
    if (!played) {
        FENWA_WARN(LOG_TARGET, "play failed", log::err(played.error()),
                   log::display("path", track.path.string()));
        stop_playback(app);
        return std::unexpected(error::user_message(played.error()));
    }
    app.now_playing = std::move(track);
    app.playing = true;
    (void)db::record_play(app.db, id);
    if (shows_play_history(app.ui.view))
        app.view_rows_dirty = true;
    app.stats_dirty = true;
    return {};
}

PlayResult play_tracks(App& app, std::vector<db::TrackId> ids, db::TrackId start) {
    if (ids.empty())
        return std::unexpected(std::string("Choose a song to play first."));
    // Group keys are set from the ids before those ids are moved into the queue.
    queue::set_group_keys(app.queue, group_keys_for_ids(app.db, ids));
    auto it = std::find(ids.begin(), ids.end(), start);
    // A start id that isn't in the list puts the queue at position 0, but the start id itself is
    // still the one passed to play_track.
    std::size_t position = it == ids.end() ? 0 : static_cast<std::size_t>(it - ids.begin());
    queue::replace(app.queue, std::move(ids), position, app.clock);
    app.queue_rows_dirty = true;
    return play_track(app, start);
}

void play_current_or_skip(App& app, db::TrackId id) {
    std::size_t n = app.queue.ids.size();
    // An empty queue tries the one song it was given and no more.
    std::size_t limit = std::min<std::size_t>(n == 0 ? 0 : n - 1, 5);
    std::size_t retries = 0;
    std::optional<std::string> first_error;
    bool played = false;
    for (;;) {
        auto result = play_track(app, id);
        if (result) {
            played = true;
            break;
        }
        if (!first_error)
            first_error = std::move(result.error());
        if (retries >= limit)
            break;
        // Repeat One would only retry the failing song, so the walk advances as if repeat were
        // off.
        RepeatMode mode = app.queue.repeat == RepeatMode::One ? RepeatMode::Off : app.queue.repeat;
        auto next = queue::advance(app.queue, mode);
        if (!next)
            break;
        ++retries;
        id = *next;
    }
    app.queue_rows_dirty = true;
    // One skip repeats the first error with a skip notice; more skips give a count. When nothing
    // played, the count is retries + 1 because the first attempt failed too.
    if (played) {
        if (retries == 1)
            error_toast(app, *first_error + " Skipped to the next song.");
        else if (retries > 1)
            error_toast(app,
                        "Skipped " + std::to_string(retries) + " songs that couldn't be played.");
        return;
    }
    if (retries == 0)
        error_toast(app, first_error.value_or(std::string()));
    else
        error_toast(app, "Couldn't play the next " + std::to_string(retries + 1) +
                             " songs. Check that their files are still available.");
}

// Idle needs no work. TrackEnded means the song ran out, so the queue moves on and the next song
// is started here. Any other result means the engine has already moved on to a song of its own, so
// only the queue and the displayed row are brought into line.
void tick_playback(App& app) {
    TickResult r = app.engine->tick();
    if (r == TickResult::Idle)
        return;
    if (r == TickResult::TrackEnded) {
        auto id = queue::advance(app.queue, app.queue.repeat);
        if (id)
            play_current_or_skip(app, *id);
        else
            app.playing = false;
        return;
    }
    // The queue advances to match the engine; when the queue has nothing next, playback is
    // stopped.
    auto id = queue::advance(app.queue, app.queue.repeat);
    if (!id) {
        stop_playback(app);
        return;
    }
    auto row = db::track_by_id(app.db, *id);
    // A row that loads and isn't marked missing becomes the song shown, keeping the engine's
    // paused state.
    if (row && *row && !(*row)->missing) {
        app.now_playing = std::move(**row);
        app.playing = !app.engine->is_paused();
        (void)db::record_play(app.db, *id);
        if (shows_play_history(app.ui.view))
            app.view_rows_dirty = true;
        app.queue_rows_dirty = true;
        app.stats_dirty = true;
        return;
    }
    // Otherwise the song is started again through the skip walk, and a pause held before is put
    // back afterwards.
    bool paused = app.engine->is_paused();
    play_current_or_skip(app, *id);
    if (paused) {
        app.engine->pause();
        app.playing = false;
    }
}

void seek_to(App& app, nanoseconds position) {
    auto sought = app.engine->seek(position);
    if (sought) {
        // Any success resets the count, so only failures in a row add up.
        app.seek_failures = 0;
        return;
    }
    FENWA_DEBUG(LOG_TARGET, "seek failed", log::err(sought.error()));
    // The count stops at UINT32_MAX, and the notice fires only when the count is exactly 3, so a
    // long run of failures shows it once.
    if (app.seek_failures < UINT32_MAX)
        ++app.seek_failures;
    if (app.seek_failures == 3)
        error_toast(app, "Fenwa Music is having trouble moving within this track.");
}

} // namespace fenwa::app
