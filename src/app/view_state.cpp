/*
 * Page switching and per-page reset logic. `navigate` keeps the back history and hands the old
 * page to `reset_view_state`. The rest are helpers that derive a page after an edit, open the
 * metadata editor, name and create playlists, check the window size and queue toasts. Every toast
 * goes through `notify` and then `push_toast`, which caps the list.
 */
#include "app/view_state.hpp"

#include "app/app.hpp"
#include "db/lookup.hpp"
#include "db/playlists.hpp"
#include "error/error.hpp"

#include <cmath>

namespace fenwa::ui {

void navigate(app::App& app, View view) {
    if (view == app.ui.view)
        return;
    // The old page is copied before `view` is moved in, so the reset below can compare against it.
    View old = app.ui.view;
    bool deeper = view.is<View::Artist>() || view.is<View::Album>() || view.is<View::Genre>();
    if (deeper) {
        app.ui.view_history.push_back(old);
        // The oldest entry goes first, so the history never holds more than VIEW_HISTORY_MAX
        // pages.
        if (app.ui.view_history.size() > VIEW_HISTORY_MAX)
            app.ui.view_history.erase(app.ui.view_history.begin());
    } else {
        app.ui.view_history.clear();
    }
    app.ui.view = std::move(view);
    app.ui.selected_track.reset();
    app.ui.view_changed_at = app.clock.now();
    // The equal case already returned above, so this call always clears the selection.
    app::reset_view_state(app.ui, app.duplicates, old);
}

void push_toast(app::App& app, Toast toast) {
    auto& toasts = app.ui.toasts;
    // A loop rather than a single erase, so a list already over TOAST_MAX is trimmed back too.
    while (toasts.size() >= TOAST_MAX)
        toasts.erase(toasts.begin());
    toasts.push_back(std::move(toast));
}

} // namespace fenwa::ui

namespace fenwa::app {

void reset_view_state(UiState& ui, std::vector<db::DuplicateGroup>& duplicates, const View& old) {
    // Guards callers that pass an unchanged page; selection and duplicate groups are kept then.
    if (old == ui.view)
        return;
    ui.selection.clear();
    if (!ui.view.is<View::Duplicates>())
        duplicates.clear();
}

std::optional<View> view_after_edit(const View& view, const std::optional<db::Track>& before,
                                    const db::Track& after) {
    if (!before)
        return std::nullopt;
    if (auto* artist = view.get_if<View::Artist>()) {
        // The page follows the song only when the song matched it before the edit and no longer
        // does. Artist is checked before album artist: if both were "A" and the edit changes only
        // the artist to "B", the result is Artist "B".
        if (before->artist == artist->name && after.artist != artist->name)
            return View{View::Artist{after.artist}};
        if (before->album_artist == artist->name && after.album_artist != artist->name)
            return View{View::Artist{after.album_artist}};
        return std::nullopt;
    }
    if (auto* album = view.get_if<View::Album>()) {
        if (before->album_key == album->key && after.album_key != album->key)
            return View{View::Album{after.album_key}};
        return std::nullopt;
    }
    if (auto* genre = view.get_if<View::Genre>()) {
        if (before->genre == genre->name && after.genre != genre->name)
            return View{View::Genre{after.genre}};
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<db::Track> load_track(db::Connection& db, db::TrackId id) {
    auto row = db::track_by_id(db, id);
    // A read error becomes none. A missing song is already none inside the lookup's result.
    if (!row)
        return std::nullopt;
    return std::move(*row);
}

void open_metadata_editor(App& app, std::optional<ui::palette::MetadataEditor> editor) {
    if (!editor) {
        notify(app, ui::ToastKind::Error, "These songs are no longer in your library.");
        return;
    }
    // Clears the inspector, the selection, the palette and the shortcut sheet so the editor is the
    // only overlay left.
    app.ui.inspector_track.reset();
    app.ui.inspector_row.reset();
    app.ui.selection.clear();
    app.ui.palette_open = false;
    app.ui.shortcuts_open = false;
    app.ui.metadata_editor = std::move(editor);
}

std::string next_playlist_name(const std::vector<db::PlaylistSummary>& playlists) {
    // Ends after at most playlists.size()+1 candidates. With "Playlist 1" and "Playlist 2" taken,
    // it returns "Playlist 3".
    for (std::uint64_t n = 1;; ++n) {
        std::string name = "Playlist " + std::to_string(n);
        bool taken = false;
        for (const auto& p : playlists)
            if (p.name == name) {
                taken = true;
                break;
            }
        if (!taken)
            return name;
    }
}

void create_playlist_with_tracks(App& app, std::vector<db::TrackId> ids) {
    std::string name = next_playlist_name(app.playlists);
    auto created = db::create_playlist_with_tracks(app.db, name, ids);
    if (!created) {
        notify(app, ui::ToastKind::Error, error::user_message(created.error()));
        return;
    }
    // The page switch comes first, then the rename dialog opens on the new playlist's id with the
    // generated name filled in.
    ui::navigate(app, View{View::Playlist{*created}});
    app.ui.playlist_name_dialog = PlaylistNameDialog{*created, std::move(name)};
    app.view_rows_dirty = true;
}

std::optional<std::pair<float, float>> viewport_inner_size(const WindowCommands& window) {
    auto size = window.inner_size();
    if (!size)
        return std::nullopt;
    auto [w, h] = *size;
    // Sizes of 1 or less on either side are rejected; for example (800, 1) gives none.
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 1.0f) || !(h > 1.0f))
        return std::nullopt;
    return size;
}

void notify(App& app, ui::ToastKind kind, std::string message) {
    auto toast = ui::Toast::create(std::move(message), app.clock);
    toast.kind = kind;
    ui::push_toast(app, std::move(toast));
}

} // namespace fenwa::app
