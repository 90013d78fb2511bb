/*
 * Carries out the playlist actions the user triggers. apply_playlist_action sends each playlist
 * alternative of Action to a helper that calls the db layer, reports the outcome as a toast and
 * sets app.view_rows_dirty so the shown rows are rebuilt. Removal and undo both read the
 * playlist's ordered track ids with playlist_item_ids, edit that vector and write it back whole
 * with set_playlist_tracks inside an immediate transaction. A removal's toast carries a
 * RestoreToPlaylist action as its undo, which puts the song back at its old position. Export turns
 * the playlist's name into a file stem with playlist_file_stem and writes the rows as an .m3u8
 * file.
 */
#include "app/app.hpp"
#include "app/library_actions.hpp"
#include "app/open_paths.hpp"
#include "app/view_state.hpp"
#include "db/lookup.hpp"
#include "db/playlists.hpp"
#include "m3u/m3u.hpp"
#include "search/display.hpp"
#include "util/unicode.hpp"

#include <algorithm>

namespace fenwa::app {

namespace {

using ui::ToastKind;

// Limit, in characters, that util::truncate_chars applies to the suggested export file stem.
constexpr std::size_t STEM_MAX_CHARS = 80;

void toast(App& app, ToastKind kind, std::string text) {
    notify(app, kind, std::move(text));
}

void toast_error(App& app, const AppError& error) {
    notify(app, ToastKind::Error, error::user_message(error));
}

// True for the printable characters listed and for every control code up to 0x1F;
// playlist_file_stem turns each of them into '-', so a playlist named AC/DC: Live is suggested as
// AC-DC- Live.
bool refused_in_file_names(char32_t c) {
    switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
        return true;
    default:
        return c <= 0x1F;
    }
}

// A name that trims to nothing is refused before the database is touched. The dialog's pending
// name is reset only after a successful rename, so a failed rename keeps what was typed.
void rename_playlist(App& app, Action::RenamePlaylist& a) {
    auto name = util::trim(a.name);
    if (name.empty()) {
        toast(app, ToastKind::Error, "A playlist needs a name.");
        return;
    }
    if (auto renamed = db::rename_playlist(app.db, a.playlist_id, name); !renamed) {
        toast_error(app, renamed.error());
        return;
    }
    app.ui.playlist_name_dialog.name.reset();
    app.view_rows_dirty = true;
}

// When the deleted playlist is the one on screen, the view moves to the playlist list so it never
// shows a playlist that is gone.
void delete_playlist(App& app, db::PlaylistId id) {
    if (auto deleted = db::delete_playlist(app.db, id); !deleted) {
        toast_error(app, deleted.error());
        return;
    }
    if (auto* shown = app.ui.view.get_if<View::Playlist>(); shown && shown->id == id)
        ui::navigate(app, View{View::Playlists{}});
    app.view_rows_dirty = true;
    toast(app, ToastKind::Info, "Playlist deleted");
}

// add_playlist_tracks returns how many tracks it inserted; for a single track, a count of zero
// means nothing was added, and the user is told the song is already there.
void add_to_playlist(App& app, db::PlaylistId playlist, db::TrackId track) {
    auto added = db::add_playlist_tracks(app.db, playlist, std::span(&track, 1));
    if (!added) {
        toast_error(app, added.error());
        return;
    }
    if (*added == 0) {
        toast(app, ToastKind::Info, "Already in that playlist");
        return;
    }
    app.view_rows_dirty = true;
    toast(app, ToastKind::Success, "Added to playlist");
}

// The returned count picks the wording: 1 gives "Added 1 song to the playlist" and 3 gives "Added
// 3 songs to the playlist". Unlike the single-track path, a count of zero still takes the success
// toast.
void add_tracks_to_playlist(App& app, db::PlaylistId playlist,
                            const std::vector<db::TrackId>& tracks) {
    auto added = db::add_playlist_tracks(app.db, playlist, tracks);
    if (!added) {
        toast_error(app, added.error());
        return;
    }
    app.view_rows_dirty = true;
    toast(app, ToastKind::Success,
          "Added " + std::to_string(*added) + (*added == 1 ? " song" : " songs") +
              " to the playlist");
}

// Removes the item only while it still holds the song the user pointed at: the list on screen
// may be older than the library (an agent's edit, a reload), and the wrong song must not go.
enum class Removal { Removed, Moved };

// Returns Moved without writing when position is past the end or holds a different id, leaving the
// transaction uncommitted. For example, with ids [7, 9, 4], position 1 and expected 9, the list
// becomes [7, 4]; with expected 4, nothing changes.
Result<Removal> remove_expected_item(db::Connection& db, db::PlaylistId playlist,
                                     std::size_t position, db::TrackId expected) {
    auto transaction = db::Transaction::begin(db, db::TransactionKind::Immediate);
    if (!transaction)
        return std::unexpected(transaction.error());
    auto ids = playlist_item_ids(db, playlist);
    if (!ids)
        return std::unexpected(ids.error());
    if (position >= ids->size() || (*ids)[position] != expected)
        return Removal::Moved;
    ids->erase(ids->begin() + static_cast<std::ptrdiff_t>(position));
    if (auto set = db::set_playlist_tracks(db, playlist, *ids); !set)
        return std::unexpected(set.error());
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(committed.error());
    return Removal::Removed;
}

// On Moved the rows are still marked dirty, so the screen shows the current order before the user
// tries again. On success the toast names the song by its display title, or "song" when the lookup
// fails or finds nothing. Its undo restores the same track at the same position.
void remove_from_playlist(App& app, const Action::RemoveFromPlaylist& a) {
    auto removed = remove_expected_item(app.db, a.playlist_id, a.position, a.track_id);
    if (!removed) {
        toast_error(app, removed.error());
        return;
    }
    if (*removed == Removal::Moved) {
        app.view_rows_dirty = true;
        toast(app, ToastKind::Error,
              "That song has moved in the playlist, so nothing was removed. Please try again.");
        return;
    }
    std::string name = "song";
    if (auto row = db::track_by_id(app.db, a.track_id); row && *row)
        name = search::display_title(**row);
    app.view_rows_dirty = true;
    auto t = ui::Toast::create("Removed \u201c" + name + "\u201d", app.clock);
    t.kind = ToastKind::Info;
    t.undo = std::make_unique<Action>(
        Action{Action::RestoreToPlaylist{a.playlist_id, a.track_id, a.position}});
    ui::push_toast(app, std::move(t));
}

// Clamps the old position to the current length, so the song is appended when the playlist has
// since shrunk: restoring at position 5 into a 3-item list inserts at index 3. The commit's result
// is the function's result.
Result<void> restore_item(db::Connection& db, const Action::RestoreToPlaylist& a) {
    auto transaction = db::Transaction::begin(db, db::TransactionKind::Immediate);
    if (!transaction)
        return std::unexpected(transaction.error());
    auto ids = playlist_item_ids(db, a.playlist_id);
    if (!ids)
        return std::unexpected(ids.error());
    const std::size_t at = std::min(a.position, ids->size());
    ids->insert(ids->begin() + static_cast<std::ptrdiff_t>(at), a.track_id);
    if (auto set = db::set_playlist_tracks(db, a.playlist_id, *ids); !set)
        return std::unexpected(set.error());
    return transaction->commit();
}

void restore_to_playlist(App& app, const Action::RestoreToPlaylist& a) {
    if (auto restored = restore_item(app.db, a); !restored) {
        toast_error(app, restored.error());
        return;
    }
    app.view_rows_dirty = true;
    toast(app, ToastKind::Success, "Restored to the playlist");
}

// A picked file goes through open_paths, like files opened any other way; when the picker returns
// nothing, tell_if_no_dialog is called instead.
void import_playlist(App& app) {
    if (auto file = app.dialogs->pick_playlist("")) {
        open_paths(app, {*file});
        return;
    }
    tell_if_no_dialog(app);
}

// An empty playlist is refused before the save dialog opens. The suggested name comes from the
// cached app.playlists entry, or "playlist" when the id isn't there, and is passed through
// playlist_file_stem with ".m3u8" added.
void export_playlist(App& app, db::PlaylistId id) {
    auto rows = db::playlist_tracks(app.db, id);
    if (!rows) {
        // A playlist that can't be read is not an empty one.
        toast_error(app, rows.error());
        return;
    }
    if (rows->empty()) {
        toast(app, ToastKind::Error, "That playlist is empty.");
        return;
    }
    std::string name = "playlist";
    for (const auto& p : app.playlists)
        if (p.id == id) {
            name = p.name;
            break;
        }
    auto target = app.dialogs->save_playlist("", playlist_file_stem(name) + ".m3u8");
    if (!target) {
        tell_if_no_dialog(app);
        return;
    }
    if (auto written = m3u::write_playlist(*target, *rows); !written) {
        toast_error(app, written.error());
        return;
    }
    toast(app, ToastKind::Success, "Playlist saved");
}

} // namespace

// One entry per item in position order, so a track listed twice appears twice; an unknown playlist
// yields an empty vector. Any prepare, bind, step or column error ends the read with that error.
Result<std::vector<db::TrackId>> playlist_item_ids(db::Connection& db, db::PlaylistId playlist) {
    auto stmt =
        db.prepare("SELECT track_id FROM playlist_tracks WHERE playlist_id = ?1 ORDER BY position");
    if (!stmt)
        return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_i64(1, playlist); !bound)
        return std::unexpected(bound.error());
    std::vector<db::TrackId> ids;
    while (true) {
        auto more = stmt->step();
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            return ids;
        auto id = stmt->row().get_i64(0);
        if (!id)
            return std::unexpected(id.error());
        ids.push_back(*id);
    }
}

// Each refused code point and each undecodable byte becomes '-'. The result is then trimmed,
// stripped of leading and trailing dots, and trimmed again. A name left empty, such as "...",
// becomes "playlist"; any other is cut to STEM_MAX_CHARS characters.
std::string playlist_file_stem(std::string_view name) {
    std::string replaced;
    replaced.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        std::size_t start = pos;
        auto c = util::next_code_point(name, pos);
        if (!c) {
            // Bytes that are not UTF-8 can't be part of a file name the dialog shows.
            replaced.push_back('-');
            // When next_code_point fails without advancing, stepping one byte by hand keeps the
            // loop from stalling on the same byte.
            if (pos == start)
                ++pos;
            continue;
        }
        if (refused_in_file_names(*c))
            replaced.push_back('-');
        else
            replaced.append(name.substr(start, pos - start));
    }
    std::string_view stem = util::trim(replaced);
    while (!stem.empty() && stem.front() == '.')
        stem.remove_prefix(1);
    while (!stem.empty() && stem.back() == '.')
        stem.remove_suffix(1);
    stem = util::trim(stem);
    if (stem.empty())
        return "playlist";
    return std::string(util::truncate_chars(stem, STEM_MAX_CHARS));
}

// Each Action alternative is matched at compile time; alternatives with no branch here are only
// logged at debug level.
void apply_playlist_action(App& app, Action& action) {
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Action::NewPlaylist>) {
                // NewPlaylist creates an empty playlist, while NewPlaylistFromTracks moves its ids
                // into the new one.
                create_playlist_with_tracks(app, {});
            } else if constexpr (std::is_same_v<A, Action::NewPlaylistFromTracks>) {
                create_playlist_with_tracks(app, std::move(a.track_ids));
            } else if constexpr (std::is_same_v<A, Action::RenamePlaylist>) {
                rename_playlist(app, a);
            } else if constexpr (std::is_same_v<A, Action::DeletePlaylist>) {
                delete_playlist(app, a.playlist_id);
            } else if constexpr (std::is_same_v<A, Action::AddToPlaylist>) {
                add_to_playlist(app, a.playlist_id, a.track_id);
            } else if constexpr (std::is_same_v<A, Action::AddTracksToPlaylist>) {
                add_tracks_to_playlist(app, a.playlist_id, a.track_ids);
            } else if constexpr (std::is_same_v<A, Action::RemoveFromPlaylist>) {
                remove_from_playlist(app, a);
            } else if constexpr (std::is_same_v<A, Action::RestoreToPlaylist>) {
                restore_to_playlist(app, a);
            } else if constexpr (std::is_same_v<A, Action::MovePlaylistItem>) {
                // A successful reorder only marks the rows dirty, with no toast; a failure shows
                // the error.
                if (auto moved = db::move_playlist_item(app.db, a.playlist_id, a.from, a.to);
                    !moved)
                    toast_error(app, moved.error());
                else
                    app.view_rows_dirty = true;
            } else if constexpr (std::is_same_v<A, Action::ExportPlaylist>) {
                export_playlist(app, a.playlist_id);
            } else if constexpr (std::is_same_v<A, Action::ImportPlaylist>) {
                import_playlist(app);
            } else {
                FENWA_DEBUG(LOG_TARGET, "action not carried out yet",
                            log::text("kind", action::name_of(action)));
            }
        },
        action.value);
}

} // namespace fenwa::app
