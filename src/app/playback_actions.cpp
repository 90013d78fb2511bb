/*
 * Carries out every playback Action from the window, tray, media keys and other senders against
 * the queue and engine in App. apply_playback_action picks the handler by variant type, and most
 * handlers set queue_rows_dirty, and sometimes view_rows_dirty, so the lists get rebuilt.
 * queue.group_keys is kept in step with queue.ids by every path here that adds, moves or removes
 * an entry. play_current_entry is also called from os_events, which is why it is not in the
 * anonymous namespace.
 */
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/playback.hpp"
#include "app/save.hpp"
#include "app/view_state.hpp"
#include "db/lists.hpp"
#include "db/lookup.hpp"
#include "queue/shuffle.hpp"

#include <algorithm>
#include <cmath>

namespace fenwa::app {

namespace {

using std::chrono::nanoseconds;

// Two identical PlayFromIndex actions this close together are one double click, not a
// deliberate restart.
constexpr std::chrono::milliseconds DOUBLE_PUSH_WINDOW{500};

void toast(App& app, ui::ToastKind kind, std::string text) {
    notify(app, kind, std::move(text));
}

// Toasts only on failure; a success says nothing.
void report(App& app, const PlayResult& result) {
    if (!result)
        toast(app, ui::ToastKind::Error, result.error());
}

// The id at the queue's current play position, when that position is valid.
std::optional<db::TrackId> current_id(const App& app) {
    if (auto play = queue::valid_current(app.queue))
        return queue::id_at_play(app.queue, *play);
    return std::nullopt;
}

// The negated comparison sends NaN to zero as well as negatives.
float clamp01(float v) {
    if (!(v >= 0.0f))
        return 0.0f;
    return std::min(v, 1.0f);
}

// A failed lookup and a song without an artist both get the key of the empty artist.
std::uint64_t artist_key_of(App& app, db::TrackId id) {
    auto artist = db::track_artist(app.db, id);
    if (artist && *artist)
        return artist_group_key(**artist);
    return artist_group_key({});
}

bool queue_view(const App& app) {
    return app.ui.view.is<View::Queue>();
}

// With a song loaded: a pause, then a resume. When the engine can't resume, the queue's current id
// is played again from the start, or the loaded song's id when the queue has no valid current.
// With nothing loaded, the queue is played, or else the whole shown track list from its first
// song.
void toggle_play(App& app) {
    if (app.now_playing) {
        if (app.playing) {
            app.engine->pause();
            app.playing = false;
            return;
        }
        if (app.engine->resume()) {
            app.playing = true;
            return;
        }
        db::TrackId id = current_id(app).value_or(app.now_playing->id);
        report(app, play_track(app, id));
        return;
    }
    if (!app.queue.ids.empty()) {
        play_current_entry(app);
        return;
    }
    if (!app.tracks.empty()) {
        std::vector<db::TrackId> ids;
        ids.reserve(app.tracks.size());
        for (const auto& t : app.tracks)
            ids.push_back(t.id);
        db::TrackId start = ids.front();
        report(app, play_tracks(app, std::move(ids), start));
    }
}

void previous(App& app) {
    // More than three seconds into a song, Previous restarts it instead of going back.
    if (app.engine->position() > std::chrono::seconds(3)) {
        seek_to(app, nanoseconds(0));
        return;
    }
    auto remembered = current_id(app);
    auto prev = queue::previous(app.queue);
    // When there is no earlier entry, or the step lands on the same song, the current song
    // restarts from zero.
    if (!prev || prev == remembered) {
        seek_to(app, nanoseconds(0));
        return;
    }
    report(app, play_track(app, *prev));
    app.queue_rows_dirty = true;
}

void play_from_index(App& app, Action::PlayFromIndex& a) {
    // An index past the list is ignored.
    if (a.index >= a.track_ids.size())
        return;
    auto now = app.clock.now();
    // A repeat of the same list and index within 500 ms is ignored only while that exact song is
    // still playing and current; two clicks 300 ms apart on a song that failed to start still
    // retry.
    if (app.last_play_from_index && app.last_play_from_index->ids == a.track_ids &&
        app.last_play_from_index->index == a.index &&
        now - app.last_play_from_index->at < DOUBLE_PUSH_WINDOW && app.playing && app.now_playing &&
        app.now_playing->id == a.track_ids[a.index] && current_id(app) == a.track_ids[a.index]) {
        return;
    }
    app.last_play_from_index = App::LastPlayFromIndex{a.track_ids, a.index, now};
    queue::set_group_keys(app.queue, group_keys_for_ids(app.db, a.track_ids));
    queue::replace(app.queue, std::move(a.track_ids), a.index, app.clock);
    app.queue_rows_dirty = true;
    play_current_entry(app);
}

// The caller guarantees ids is not empty; the starting song is picked at random from the list.
void shuffle_and_play(App& app, std::vector<db::TrackId> ids) {
    queue::set_shuffle(app.queue, true, app.clock);
    app.settings.shuffle = true;
    std::size_t i = queue::random_index(ids.size(), app.clock);
    db::TrackId start = ids[i];
    report(app, play_tracks(app, std::move(ids), start));
}

void shuffle_library(App& app) {
    // Every track in the library, listed by title.
    auto rows = db::list_tracks(app.db, SortColumn::Title, false);
    if (!rows) {
        // A library that can't be read is not an empty one.
        toast(app, ui::ToastKind::Error, error::user_message(rows.error()));
        return;
    }
    if (rows->empty()) {
        toast(app, ui::ToastKind::Error, "There is no music in your library yet.");
        return;
    }
    std::vector<db::TrackId> ids;
    ids.reserve(rows->size());
    for (const auto& t : *rows)
        ids.push_back(t.id);
    queue::set_shuffle(app.queue, true, app.clock);
    app.settings.shuffle = true;
    std::size_t i = queue::random_index(ids.size(), app.clock);
    db::TrackId start = ids[i];
    auto result = play_tracks(app, std::move(ids), start);
    if (!result) {
        toast(app, ui::ToastKind::Error, result.error());
        return;
    }
    toast(app, ui::ToastKind::Success, "Shuffling your whole library");
}

void enqueue_tracks(App& app, const std::vector<db::TrackId>& ids) {
    auto keys = group_keys_for_ids(app.db, ids);
    bool had_current = queue::valid_current(app.queue).has_value();
    std::optional<std::size_t> first_play;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Keys, ids and order grow together; the new entries are appended to the end of order even
        // under shuffle. With 4 entries in order, the first added song gets play position 4.
        app.queue.group_keys.push_back(keys[i]);
        app.queue.ids.push_back(ids[i]);
        if (!first_play)
            first_play = app.queue.order.size();
        app.queue.order.push_back(app.queue.ids.size() - 1);
    }
    // When the queue had no valid current, it now points at the first added song, so the next play
    // starts there.
    if (!had_current && first_play)
        app.queue.current = first_play;
    app.queue_rows_dirty = true;
    std::size_t n = ids.size();
    toast(app, ui::ToastKind::Success,
          "Added " + std::to_string(n) + (n == 1 ? " song" : " songs") + " to the queue");
}

void play_next(App& app, db::TrackId id) {
    // The target is the list index just after the current entry's, or the end when there is no
    // valid current entry.
    std::size_t target = app.queue.ids.size();
    if (auto play = queue::valid_current(app.queue);
        play && app.queue.order[*play] < app.queue.ids.size())
        target = app.queue.order[*play] + 1;
    // The new key is appended, then moved to the target index, so it sits where insert_next is
    // given the song.
    app.queue.group_keys.push_back(artist_key_of(app, id));
    queue::move_group_key(app.queue, app.queue.group_keys.size() - 1, target);
    queue::insert_next(app.queue, id);
    app.queue_rows_dirty = true;
    toast(app, ui::ToastKind::Success, "Playing next");
}

void remove_queue_item(App& app, std::size_t position) {
    bool was_current = false;
    // Position is an index into ids, so it is compared with the list index of the current play
    // position. This is checked before removal, when the index still refers to the same entry.
    if (auto play = queue::valid_current(app.queue))
        was_current = app.queue.order[*play] == position;
    // The key is erased first, while position still points at the entry being removed.
    if (position < app.queue.group_keys.size())
        app.queue.group_keys.erase(app.queue.group_keys.begin() +
                                   static_cast<std::ptrdiff_t>(position));
    queue::remove_at(app.queue, position);
    app.queue_rows_dirty = true;
    if (queue_view(app))
        app.view_rows_dirty = true;
    if (!was_current)
        return;
    // After the current song is removed, whatever the queue now points at plays; with nothing
    // left, the engine stops.
    if (auto next = current_id(app)) {
        report(app, play_track(app, *next));
    } else {
        app.engine->stop();
        app.playing = false;
    }
}

} // namespace

void play_current_entry(App& app) {
    if (auto id = current_id(app)) {
        report(app, play_track(app, *id));
        return;
    }
    // With no valid current entry, the queue restarts from its first song.
    if (app.queue.ids.empty())
        return;
    std::size_t start = 0;
    // Under shuffle, the start is the play position whose list index is 0. With order [2, 0, 1]
    // that is position 1, so the list's first song plays first.
    if (app.queue.shuffle) {
        auto it = std::find(app.queue.order.begin(), app.queue.order.end(), std::size_t{0});
        start = it == app.queue.order.end()
                    ? 0
                    : static_cast<std::size_t>(it - app.queue.order.begin());
    }
    app.queue.current = start;
    if (auto id = queue::id_at_play(app.queue, start))
        report(app, play_track(app, *id));
}

void apply_playback_action(App& app, Action& action) {
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Action::TogglePlay>) {
                toggle_play(app);
            } else if constexpr (std::is_same_v<A, Action::Next>) {
                // Next never repeats one song; with nothing after the current entry, playback
                // stops.
                RepeatMode mode =
                    app.queue.repeat == RepeatMode::One ? RepeatMode::Off : app.queue.repeat;
                if (auto id = queue::advance(app.queue, mode)) {
                    play_current_or_skip(app, *id);
                } else {
                    app.engine->stop();
                    app.playing = false;
                }
                app.queue_rows_dirty = true;
            } else if constexpr (std::is_same_v<A, Action::Previous>) {
                previous(app);
            } else if constexpr (std::is_same_v<A, Action::SeekFraction>) {
                if (app.now_playing && app.now_playing->duration_ms) {
                    // The fraction is clamped to 0..1 first; for a 200000 ms song, a fraction of
                    // 0.25 seeks to 50 seconds.
                    double seconds = static_cast<double>(*app.now_playing->duration_ms) / 1000.0 *
                                     static_cast<double>(clamp01(a.fraction));
                    seek_to(app, duration_from_seconds(seconds));
                } else {
                    toast(app, ui::ToastKind::Error,
                          "This file doesn't say how long it is, so it can't be scrubbed.");
                }
            } else if constexpr (std::is_same_v<A, Action::SeekBy>) {
                auto pos = app.engine->position();
                // Position is split into whole seconds plus a fractional part; only targets below
                // zero are clamped here.
                auto whole = std::chrono::duration_cast<std::chrono::seconds>(pos);
                float now = static_cast<float>(whole.count()) +
                            static_cast<float>((pos - whole).count()) / 1e9f;
                double target = static_cast<double>(now) + static_cast<double>(a.seconds);
                seek_to(app, duration_from_seconds(std::max(target, 0.0)));
            } else if constexpr (std::is_same_v<A, Action::SetVolume>) {
                float v = clamp01(a.volume);
                app.settings.volume = v;
                // Setting a volume always lifts mute.
                app.settings.muted = false;
                app.engine->set_volume(v);
            } else if constexpr (std::is_same_v<A, Action::ToggleMute>) {
                app.settings.muted = !app.settings.muted;
                // Muting sends zero to the engine but keeps the stored volume, so unmuting
                // restores it.
                app.engine->set_volume(app.settings.muted ? 0.0f : clamp01(app.settings.volume));
            } else if constexpr (std::is_same_v<A, Action::ToggleShuffle>) {
                bool on = !app.queue.shuffle;
                queue::set_shuffle(app.queue, on, app.clock);
                app.settings.shuffle = on;
                app.queue_rows_dirty = true;
                toast(app, ui::ToastKind::Info, on ? "Shuffle on" : "Shuffle off");
            } else if constexpr (std::is_same_v<A, Action::CycleRepeat>) {
                RepeatMode before = app.queue.repeat;
                // The mode cycles Off, All, One and back to Off; the toast names the new mode.
                RepeatMode after = before == RepeatMode::Off   ? RepeatMode::All
                                   : before == RepeatMode::All ? RepeatMode::One
                                                               : RepeatMode::Off;
                app.queue.repeat = after;
                app.settings.repeat = after;
                toast(app, ui::ToastKind::Info,
                      before == RepeatMode::Off   ? "Repeat all"
                      : before == RepeatMode::All ? "Repeat song"
                                                  : "Repeat off");
            } else if constexpr (std::is_same_v<A, Action::Stop>) {
                // Stop halts the engine but keeps the song shown and the queue as they are.
                app.engine->stop();
                app.playing = false;
            } else if constexpr (std::is_same_v<A, Action::SetPreamp>) {
                // The preamp is clamped to -6..12 dB, and a non-finite value becomes 0 dB.
                float db = std::isfinite(a.db) ? std::clamp(a.db, -6.0f, 12.0f) : 0.0f;
                app.settings.preamp_db = db;
                app.engine->set_preamp(db);
                save_settings_unless_dragging(app);
            } else if constexpr (std::is_same_v<A, Action::SetMaxVolume>) {
                float v = clamp01(a.volume);
                app.settings.max_volume = v;
                app.engine->set_max_volume(v);
                save_settings_unless_dragging(app);
            } else if constexpr (std::is_same_v<A, Action::PlayTracks>) {
                report(app, play_tracks(app, std::move(a.track_ids), a.start_id));
            } else if constexpr (std::is_same_v<A, Action::PlayFromIndex>) {
                play_from_index(app, a);
            } else if constexpr (std::is_same_v<A, Action::ShuffleTracks>) {
                if (!a.track_ids.empty())
                    shuffle_and_play(app, std::move(a.track_ids));
            } else if constexpr (std::is_same_v<A, Action::ShuffleLibrary>) {
                shuffle_library(app);
            } else if constexpr (std::is_same_v<A, Action::EnqueueTrack>) {
                // The key is pushed before the id, so the two stay the same length.
                app.queue.group_keys.push_back(artist_key_of(app, a.track_id));
                queue::push(app.queue, a.track_id);
                app.queue_rows_dirty = true;
                toast(app, ui::ToastKind::Success, "Added to the queue");
            } else if constexpr (std::is_same_v<A, Action::EnqueueTracks>) {
                enqueue_tracks(app, a.track_ids);
            } else if constexpr (std::is_same_v<A, Action::PlayNext>) {
                play_next(app, a.track_id);
            } else if constexpr (std::is_same_v<A, Action::JumpToQueueItem>) {
                if (auto id = queue::jump_to(app.queue, a.position)) {
                    report(app, play_track(app, *id));
                    app.queue_rows_dirty = true;
                }
            } else if constexpr (std::is_same_v<A, Action::RemoveQueueItem>) {
                remove_queue_item(app, a.position);
            } else if constexpr (std::is_same_v<A, Action::MoveQueueItem>) {
                // The key moves with the same from and to as the song, keeping the two in step.
                queue::move_group_key(app.queue, a.from, a.to);
                queue::move_track(app.queue, a.from, a.to);
                app.queue_rows_dirty = true;
            } else if constexpr (std::is_same_v<A, Action::ClearQueue>) {
                // Clearing empties all four queue fields but leaves the engine playing whatever
                // song it has.
                app.queue.group_keys.clear();
                app.queue.ids.clear();
                app.queue.order.clear();
                app.queue.current.reset();
                app.queue_rows_dirty = true;
                if (queue_view(app))
                    app.view_rows_dirty = true;
                toast(app, ui::ToastKind::Info, "Queue cleared");
            } else if constexpr (std::is_same_v<A, Action::SaveQueueAsPlaylist>) {
                if (app.queue.ids.empty())
                    toast(app, ui::ToastKind::Error, "The queue is empty \u2014 nothing to save.");
                else
                    create_playlist_with_tracks(app, app.queue.ids);
            }
        },
        action.value);
}

} // namespace fenwa::app
