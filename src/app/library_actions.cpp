/*
 * Carries out the library, view and editing actions: apply_library_action visits the action's
 * variant and passes each kind to a helper or a short inline branch. Most helpers write to the
 * database first and return with an error toast when that fails. On success they patch the
 * in-memory copies that would otherwise show old data (loaded tracks, now playing, queue group
 * keys, inspector), set dirty flags such as view_rows_dirty or duplicates_dirty so those parts are
 * rebuilt later, and report with a toast.
 */
#include "app/library_actions.hpp"

#include "app/app.hpp"
#include "app/artwork_cache.hpp"
#include "app/open_paths.hpp"
#include "app/playback.hpp"
#include "app/reconcile.hpp"
#include "app/save.hpp"
#include "app/scans.hpp"
#include "app/view_state.hpp"
#include "app/watch.hpp"
#include "artwork/artwork.hpp"
#include "db/lists.hpp"
#include "db/lookup.hpp"
#include "db/overrides.hpp"
#include "db/scan_writes.hpp"
#include "db/track_writes.hpp"
#include "search/album_key.hpp"
#include "search/display.hpp"
#include "util/unicode.hpp"

#include <algorithm>

namespace fenwa::app {

namespace {

using ui::ToastKind;

void toast(App& app, ToastKind kind, std::string text) {
    notify(app, kind, std::move(text));
}

void toast_error(App& app, const AppError& error) {
    notify(app, ToastKind::Error, error::user_message(error));
}

} // namespace

// A dialog that returned nothing counts as a cancel unless the dialog service recorded why it
// could not open, so a plain cancel stays silent.
void tell_if_no_dialog(App& app) {
    if (auto reason = app.dialogs->unavailable_reason())
        notify(app, ui::ToastKind::Error, *reason);
}

namespace {

// Singular only for exactly one: 1 gives "1 song", while 0 and 2 give "0 songs" and "2 songs".
std::string songs(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " song" : " songs");
}

// The new value is the inverse of the stored one, so the row is read first; a failed read or a
// track no longer present does nothing and shows no toast. Only now_playing is patched in memory,
// and view_rows_dirty rebuilds the rows.
void toggle_favourite(App& app, db::TrackId id) {
    auto row = db::track_by_id(app.db, id);
    if (!row || !*row)
        return;
    const bool favourite = !(*row)->favorite;
    if (auto set = db::set_favorite(app.db, id, favourite); !set) {
        toast_error(app, set.error());
        return;
    }
    if (app.now_playing && app.now_playing->id == id)
        app.now_playing->favorite = favourite;
    app.view_rows_dirty = true;
    std::string title = search::display_title(**row);
    toast(app, ToastKind::Info,
          favourite ? "\u201c" + title + "\u201d added to favourites"
                    : "\u201c" + title + "\u201d removed from favourites");
}

void set_rating(App& app, db::TrackId id, std::uint8_t stars) {
    // Clamps before writing, so a request for 7 stars stores 5, and the same 5 goes to app.tracks
    // and now_playing.
    stars = std::min<std::uint8_t>(stars, 5);
    if (auto set = db::set_rating(app.db, id, stars); !set) {
        toast_error(app, set.error());
        return;
    }
    // Patched in place so the list shows the new rating without a reload; a track not loaded there
    // changes only in the database.
    auto row = std::find_if(app.tracks.begin(), app.tracks.end(),
                            [&](const db::Track& t) { return t.id == id; });
    if (row != app.tracks.end())
        row->rating = stars;
    if (app.now_playing && app.now_playing->id == id)
        app.now_playing->rating = stars;
    app.view_rows_dirty = true;
}

void back(App& app) {
    // The view being left, taken before the pop. reset_view_state is always handed it, even when
    // the history is empty and the view stays the same.
    View kept = app.ui.view;
    if (!app.ui.view_history.empty()) {
        app.ui.view = std::move(app.ui.view_history.back());
        app.ui.view_history.pop_back();
        app.ui.selected_track.reset();
        app.ui.view_changed_at = app.clock.now();
    }
    reset_view_state(app.ui, app.duplicates, kept);
    app.view_rows_dirty = true;
}

void add_folder(App& app) {
    // A picked folder goes to open_paths. No answer means either a cancel or a missing dialog, and
    // tell_if_no_dialog tells them apart.
    if (auto folder = app.dialogs->pick_folder("Choose a folder of music")) {
        open_paths(app, {*folder});
        return;
    }
    tell_if_no_dialog(app);
}

void add_files(App& app) {
    auto files = app.dialogs->pick_audio_files("");
    if (!files.empty()) {
        open_paths(app, files);
        return;
    }
    tell_if_no_dialog(app);
}

void remove_folder(App& app, std::int64_t folder) {
    // The folder watcher is started again only after the database removal succeeds.
    if (auto removed = db::remove_folder(app.db, folder); !removed) {
        toast_error(app, removed.error());
        return;
    }
    app.view_rows_dirty = true;
    start_folder_watcher(app);
    toast(app, ToastKind::Info, "Folder no longer watched \u2014 its songs stay in your library");
}

void remove_from_library(App& app, db::TrackId id) {
    if (auto removed = db::delete_track(app.db, id); !removed) {
        toast_error(app, removed.error());
        return;
    }
    app.view_rows_dirty = true;
    app.duplicates_dirty = true;
    if (app.ui.inspector_track == id) {
        app.ui.inspector_track.reset();
        app.ui.inspector_row.reset();
    }
    forget_track(app, id);
    toast(app, ToastKind::Info, "Removed from your library \u2014 the file itself was kept");
}

void remove_missing(App& app) {
    auto removed = db::delete_missing_tracks(app.db);
    if (!removed) {
        toast_error(app, removed.error());
        return;
    }
    const std::uint32_t n = *removed;
    app.view_rows_dirty = true;
    app.duplicates_dirty = true;
    // The whole selection is cleared because it may name deleted tracks; the queue rows are
    // reloaded and the session saved for the same reason.
    app.ui.selection.clear();
    reload_queue_rows(app);
    save_settings_and_session(app);
    toast(app, ToastKind::Success,
          "Removed " + std::to_string(n) + " missing " + (n == 1 ? "song" : "songs"));
}

void reset_play_counts(App& app) {
    auto reset = db::reset_play_history(app.db);
    if (!reset) {
        toast_error(app, reset.error());
        return;
    }
    app.view_rows_dirty = true;
    toast(app, ToastKind::Success, "Reset play counts for " + songs(*reset));
}

// Clears the on-disk cache first, and if that fails nothing else happens. Otherwise it drops the
// displayed covers, marks songs with a picture for re-reading and starts a scan over every track's
// path, so covers are rebuilt from the files. A failed mark or an unreadable track list gives an
// error toast and no scan, yet health_dirty is set on every path past the first step.
void clear_artwork_cache(App& app) {
    if (auto cleared = artwork::clear_cache(); !cleared) {
        toast(app, ToastKind::Error, "Couldn't clear artwork: " + cleared.error().to_string());
        return;
    }
    forget_artwork_display(app);
    auto marked = mark_artwork_for_rescan(app.db);
    if (!marked) {
        toast(app, ToastKind::Error,
              "Couldn't rebuild covers: " + error::user_message(marked.error()));
    } else if (auto rows = db::list_tracks(app.db, SortColumn::Title, false); !rows) {
        // An unreadable library is not an empty one: scanning nothing would only hide it.
        toast_error(app, rows.error());
    } else {
        std::vector<std::filesystem::path> paths;
        paths.reserve(rows->size());
        for (auto& t : *rows)
            paths.push_back(std::move(t.path));
        start_scan(app, std::move(paths), false);
        toast(app, ToastKind::Success, "Artwork cache cleared; rebuilding covers");
    }
    app.health_dirty = true;
}

// A missing track or a failed read does nothing. A folder that cannot be opened is only logged at
// debug level, with no toast.
void show_in_folder(App& app, db::TrackId id) {
    auto row = db::track_by_id(app.db, id);
    if (!row || !*row)
        return;
    auto folder = (*row)->path.parent_path();
    if (auto opened = app.shell->open_folder(folder); !opened)
        FENWA_DEBUG(LOG_TARGET, "couldn't show the song's folder", log::err(opened.error()));
}

void edit_song(App& app, db::TrackId id) {
    auto row = db::track_by_id(app.db, id);
    // A read error and a track that is gone get different messages: the first shows the error's
    // own wording, the second a fixed text.
    if (!row) {
        toast_error(app, row.error());
        return;
    }
    if (!*row) {
        toast(app, ToastKind::Error, "This song is no longer in your library.");
        return;
    }
    open_metadata_editor(app, ui::palette::MetadataEditor::for_song(**row));
}

// An empty group still opens the editor, with nothing in it. Without a subtitle, the first track's
// trimmed album is used, or "Unknown album" when it is blank: EditAlbum relies on this, while
// EditArtist passes the artist.
void edit_group(App& app, Result<std::vector<db::Track>> rows, std::string_view heading,
                std::optional<std::string> subtitle) {
    if (!rows) {
        toast_error(app, rows.error());
        return;
    }
    if (rows->empty()) {
        open_metadata_editor(app, std::nullopt);
        return;
    }
    if (!subtitle) {
        auto album = util::trim(rows->front().album);
        subtitle = album.empty() ? std::string("Unknown album") : std::string(album);
    }
    open_metadata_editor(
        app, ui::palette::MetadataEditor::for_tracks(*rows, true, heading, std::move(*subtitle)));
}

void save_tag_edits(App& app, Action::SaveTagEdits& edit) {
    std::optional<db::Track> old;
    // The first edited track is loaded before saving so that view_after_edit can compare it before
    // and after, and swap in the view it returns.
    if (!edit.track_ids.empty())
        old = load_track(app.db, edit.track_ids.front());
    auto saved = db::save_metadata_override(app.db, edit.track_ids, edit.patch);
    if (!saved) {
        // On failure an open editor is not reset and shows the error inside; a toast is used only
        // when no editor is open.
        if (app.ui.metadata_editor)
            app.ui.metadata_editor->error = error::user_message(saved.error());
        else
            toast_error(app, saved.error());
        return;
    }
    app.ui.metadata_editor.reset();
    if (!edit.track_ids.empty())
        if (auto fresh = load_track(app.db, edit.track_ids.front()))
            if (auto next = view_after_edit(app.ui.view, old, *fresh))
                app.ui.view = std::move(*next);
    app.view_rows_dirty = true;
    app.duplicates_dirty = true;
    app.last_palette_query.clear();
    // Group keys come from artist names, which the edit may have changed, so every queued id is
    // keyed again.
    queue::set_group_keys(app.queue, group_keys_for_ids(app.db, app.queue.ids));
    app.media_shown.reset();
    app.tray.shown.reset();
    if (app.now_playing) {
        // now_playing is replaced by the saved row; when the read fails, the old copy stays.
        auto row = db::track_by_id(app.db, app.now_playing->id);
        if (row && *row)
            app.now_playing = std::move(**row);
    }
    std::optional<std::string> key;
    // The engine gets the album key only when that key names an album, otherwise none. A failure
    // is logged and toasted, and the success toast still follows.
    if (app.now_playing && search::album_key_has_album(app.now_playing->album_key))
        key = app.now_playing->album_key;
    if (auto set = app.engine->set_current_album_key(std::move(key)); !set) {
        FENWA_WARN(LOG_TARGET, "couldn't refresh prepared audio after metadata edit",
                   log::err(set.error()));
        toast_error(app, set.error());
    }
    toast(app, ToastKind::Success, "Updated " + songs(*saved));
}

} // namespace

Result<std::uint32_t> mark_artwork_for_rescan(db::Connection& db) {
    // The mark is an mtime of -1 on each row that has an artwork hash; the count is the
    // statement's changed rows, passed through db::count_u32.
    auto stmt = db.prepare("UPDATE tracks SET mtime = -1 WHERE artwork_hash IS NOT NULL");
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto ran = stmt->run(); !ran)
        return std::unexpected(ran.error());
    return db::count_u32(db.changes());
}

void apply_library_action(App& app, Action& action) {
    // Branches on the held kind at compile time; kinds without a branch here are only logged at
    // debug level.
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Action::ToggleFavourite>) {
                toggle_favourite(app, a.track_id);
            } else if constexpr (std::is_same_v<A, Action::Navigate>) {
                ui::navigate(app, std::move(a.view));
                app.view_rows_dirty = true;
            } else if constexpr (std::is_same_v<A, Action::Back>) {
                back(app);
            } else if constexpr (std::is_same_v<A, Action::SetSort>) {
                // The sort is written to both the live UI state and the settings, and the settings
                // are saved at once.
                app.ui.sort = a.column;
                app.settings.sort = a.column;
                app.view_rows_dirty = true;
                save_settings(app);
            } else if constexpr (std::is_same_v<A, Action::ToggleSortDescending>) {
                // Flips the UI's flag and copies the result, so the settings follow the UI even if
                // the two had drifted apart.
                app.ui.sort_desc = !app.ui.sort_desc;
                app.settings.sort_desc = app.ui.sort_desc;
                app.view_rows_dirty = true;
                save_settings(app);
            } else if constexpr (std::is_same_v<A, Action::FocusSearch>) {
                ui::navigate(app, View{View::Search{}});
                app.ui.focus_search = true;
                app.view_rows_dirty = true;
            } else if constexpr (std::is_same_v<A, Action::SearchFor>) {
                app.ui.search_text = std::move(a.text);
                ui::navigate(app, View{View::Search{}});
                app.view_rows_dirty = true;
            } else if constexpr (std::is_same_v<A, Action::AddFolder>) {
                add_folder(app);
            } else if constexpr (std::is_same_v<A, Action::AddFiles>) {
                add_files(app);
            } else if constexpr (std::is_same_v<A, Action::RemoveFolder>) {
                remove_folder(app, a.folder_id);
            } else if constexpr (std::is_same_v<A, Action::Rescan>) {
                rescan_all(app, false);
            } else if constexpr (std::is_same_v<A, Action::RemoveMissing>) {
                remove_missing(app);
            } else if constexpr (std::is_same_v<A, Action::ClearArtworkCache>) {
                clear_artwork_cache(app);
            } else if constexpr (std::is_same_v<A, Action::ResetPlayCounts>) {
                reset_play_counts(app);
            } else if constexpr (std::is_same_v<A, Action::ShowInFolder>) {
                show_in_folder(app, a.track_id);
            } else if constexpr (std::is_same_v<A, Action::SetRating>) {
                set_rating(app, a.track_id, a.stars);
            } else if constexpr (std::is_same_v<A, Action::ShowSongInfo>) {
                app.ui.inspector_track = a.track_id;
                // load_track's result is stored as it comes, so the inspector may hold the id with
                // no row when the load gives nothing.
                app.ui.inspector_row = load_track(app.db, a.track_id);
            } else if constexpr (std::is_same_v<A, Action::EditSong>) {
                edit_song(app, a.track_id);
            } else if constexpr (std::is_same_v<A, Action::EditAlbum>) {
                edit_group(app, db::tracks_for_album(app.db, a.album_key), "Edit album details",
                           std::nullopt);
            } else if constexpr (std::is_same_v<A, Action::EditArtist>) {
                edit_group(app, db::tracks_for_artist(app.db, a.artist), "Edit artist details",
                           a.artist);
            } else if constexpr (std::is_same_v<A, Action::SaveTagEdits>) {
                save_tag_edits(app, a);
            } else if constexpr (std::is_same_v<A, Action::RemoveFromLibrary>) {
                remove_from_library(app, a.track_id);
            } else {
                FENWA_DEBUG(LOG_TARGET, "action not carried out yet",
                            log::text("kind", action::name_of(action)));
            }
        },
        action.value);
}

} // namespace fenwa::app
