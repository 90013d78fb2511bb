#pragma once

// Switching pages with the back history, the per-page state a switch resets, keeping an edited
// artist, album or genre page on screen, the toast list, and the small helpers that open the
// metadata editor or make a playlist from songs.

#include "app/model/action/view.hpp"
#include "app/model/ui_state.hpp"
#include "db/connection.hpp"
#include "db/lists.hpp"
#include "db/stats.hpp"
#include "db/track.hpp"
#include "ui/state/metadata_editor.hpp"
#include "ui/state/toast.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fenwa::app {
class App;
class WindowCommands;
} // namespace fenwa::app

namespace fenwa::ui {

// Shows `view`. Opening an artist, album or genre page remembers the page it leaves (at most
// 16); any other page forgets the history. The same page again changes nothing.
void navigate(app::App& app, View view);

// Appends a toast, first dropping the oldest when four are shown.
void push_toast(app::App& app, Toast toast);

} // namespace fenwa::ui

namespace fenwa::app {

// After a page change from `old`: the song table's selection goes, and the duplicate groups
// unless the duplicates page is now shown.
void reset_view_state(UiState& ui, std::vector<db::DuplicateGroup>& duplicates, const View& old);

// The page to show after a song's details were saved, when the edit renamed what the current
// artist, album or genre page shows; none to stay.
std::optional<View> view_after_edit(const View& view, const std::optional<db::Track>& before,
                                    const db::Track& after);

// The row of a song; none when it is gone or can't be read.
std::optional<db::Track> load_track(db::Connection& db, db::TrackId id);

// Opens the editor in place of every other overlay; without one, says the songs are gone.
void open_metadata_editor(App& app, std::optional<ui::palette::MetadataEditor> editor);

// Makes "Playlist {n}" with the songs, shows it and opens its rename dialog.
void create_playlist_with_tracks(App& app, std::vector<db::TrackId> ids);

// The first free "Playlist {n}" among `playlists` (exact bytes, so letter case counts).
std::string next_playlist_name(const std::vector<db::PlaylistSummary>& playlists);

// The window's inner size in points, when it is known, finite and larger than 1 by 1.
std::optional<std::pair<float, float>> viewport_inner_size(const WindowCommands& window);

// A toast of `kind`, made now by the application's clock.
void notify(App& app, ui::ToastKind kind, std::string message);

} // namespace fenwa::app
