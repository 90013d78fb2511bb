/*
 * Runs agent commands when no player is present. It opens the library and settings, restores the
 * saved queue, then for each command chooses the read or the write executor by the command's
 * variant index. After a write it performs the follow-ups the outcome asks for, in a fixed order:
 * save settings, rescan, import playlists, save the session. It stops at the first failure. The
 * queue, settings and connection live in one OfflineState passed by reference, so each step sees
 * what the one before it changed. Library and file errors are mostly turned into AgentErrors
 * through db_error.
 */
#include "agent/dispatch/offline.hpp"

#include "agent/dispatch/args.hpp"
#include "agent/dispatch/parser.hpp"
#include "agent/dispatch/queue_writes.hpp"
#include "agent/dispatch/read_executor.hpp"
#include "agent/dispatch/write_executor.hpp"
#include "agent/tools/tools.hpp"
#include "db/connection.hpp"
#include "db/lookup.hpp"
#include "db/playlists.hpp"
#include "m3u/m3u.hpp"
#include "paths/paths.hpp"
#include "scan/scan.hpp"
#include "settings/session.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace fenwa::agent::dispatch {

namespace {

using Cmd = AgentCommand;

// Reads T's position from a default-constructed instance held in the variant. This way READS names
// tools by type and needs no hand-kept numbers when the Variant list changes.
template <class T> constexpr std::size_t index_of() {
    return Cmd::Variant(T{}).index();
}

// The tools the read executor answers.
constexpr std::array<std::size_t, 19> READS = {
    index_of<Cmd::PlayerStatus>(),        index_of<Cmd::PlayerListDevices>(),
    index_of<Cmd::QueueGet>(),            index_of<Cmd::LibrarySearch>(),
    index_of<Cmd::LibraryGetTrack>(),     index_of<Cmd::LibraryListTracks>(),
    index_of<Cmd::LibraryListAlbums>(),   index_of<Cmd::LibraryListArtists>(),
    index_of<Cmd::LibraryListGenres>(),   index_of<Cmd::LibraryAlbumTracks>(),
    index_of<Cmd::LibraryArtistTracks>(), index_of<Cmd::LibraryGenreTracks>(),
    index_of<Cmd::LibraryStats>(),        index_of<Cmd::LibraryDuplicates>(),
    index_of<Cmd::LibraryFolders>(),      index_of<Cmd::PlaylistList>(),
    index_of<Cmd::PlaylistGet>(),         index_of<Cmd::AppInfo>(),
    index_of<Cmd::AppGetSettings>(),
};

// Rebuilds the queue from the saved ids first. It then drops ids whose tracks are gone, and only
// then computes artist group keys and the smart order. That way keys and order are built from the
// surviving ids only.
AgentResult<void> restore_session(OfflineState& state) {
    Session session = settings::load_session();
    if (session.queue_ids.empty())
        return {};
    Queue& q = state.queue;
    const std::size_t count = session.queue_ids.size();
    q.ids = std::move(session.queue_ids);
    std::size_t start = 0;
    // The saved count is at least 1 here, because an empty list returned above, so count - 1
    // cannot wrap. An out-of-range index only clamps the start of the order. For example, 7 ids
    // with a saved index of 12 start the order at 6, and the check below then clears current, so a
    // stale index selects nothing.
    if (session.queue_index)
        start = static_cast<std::size_t>(std::min<std::uint64_t>(*session.queue_index, count - 1));
    queue::rebuild_order(q, start);
    if (!session.queue_index || *session.queue_index >= count)
        q.current.reset();

    auto existing = db::existing_track_ids(state.library, q.ids);
    if (!existing)
        return std::unexpected(db_error(std::move(existing.error())));
    queue::retain_ids(q, *existing);
    auto keys = artist_group_keys(state.library, q.ids);
    if (!keys)
        return std::unexpected(std::move(keys.error()));
    queue::set_group_keys(q, std::move(*keys));
    // Switching smart shuffle off and on again makes the queue derive its smart order afresh from
    // the group keys just set.
    if (state.settings.smart_shuffle) {
        queue::set_smart_shuffle(q, false);
        queue::set_smart_shuffle(q, true);
    }
    return {};
}

// This mode never plays, so a saved session starts at the top of a song and paused.
AgentResult<void> save_offline_session(const Queue& q) {
    Session session;
    session.queue_ids = q.ids;
    // What gets saved is a position in ids, not a step in play order: order maps a play step to an
    // ids index. The bound check keeps an order entry beyond ids out of the saved session.
    if (auto current = queue::valid_current(q); current && q.order[*current] < q.ids.size())
        session.queue_index = q.order[*current];
    if (auto saved = settings::save_session(session); !saved)
        return std::unexpected(db_error(std::move(saved.error())));
    return {};
}

AgentResult<void> rescan(OfflineState& state, const std::vector<std::filesystem::path>& roots) {
    // The scan is handed the database file path rather than this state's connection. Afterwards
    // the queue is checked through state.library and loses any track the scan removed, for example
    // with auto_remove_missing on.
    auto scanned = scan::scan_blocking(paths::library_db_file(), roots,
                                       state.settings.auto_remove_missing);
    if (!scanned)
        return std::unexpected(db_error(std::move(scanned.error())));
    auto existing = db::existing_track_ids(state.library, state.queue.ids);
    if (!existing)
        return std::unexpected(db_error(std::move(existing.error())));
    queue::retain_ids(state.queue, *existing);
    return {};
}

AgentResult<void> import_playlist(OfflineState& state, const std::filesystem::path& file) {
    auto entries = m3u::read_playlist(file);
    if (!entries)
        return std::unexpected(db_error(std::move(entries.error())));
    // The playlist's entries are scanned first, with missing-file removal off, so files not yet in
    // the library gain rows that the lookup below can find.
    if (auto scanned = scan::scan_blocking(paths::library_db_file(), *entries, false); !scanned)
        return std::unexpected(db_error(std::move(scanned.error())));

    std::vector<db::TrackId> ids;
    std::span<const std::filesystem::path> remaining(*entries);
    std::optional<AppError> error;
    // Walks the entries one at a time. Entries without a row are skipped, so the playlist keeps
    // the found tracks in file order. A lookup error ends the loop and is returned just after it.
    while (auto step = lookup_library_path(remaining, state.library, error))
        if (auto* row = std::get_if<db::TrackFingerprint>(&*step))
            ids.push_back(row->id);
    if (error)
        return std::unexpected(db_error(std::move(*error)));
    // The playlist is named after the file's stem; for example, "road.m3u" gives "road".
    auto created =
        db::create_playlist_with_tracks(state.library, paths::file_stem_string(file), ids);
    if (!created)
        return std::unexpected(db_error(std::move(created.error())));
    return {};
}

AgentResult<Json> write_with_follow_ups(OfflineState& state, AgentCommand command) {
    auto outcome = execute_write(state.library, state.queue, state.settings, std::move(command));
    if (!outcome)
        return std::unexpected(std::move(outcome.error()));
    if (outcome->settings_changed)
        if (auto saved = settings::save_settings(state.settings); !saved)
            return std::unexpected(db_error(std::move(saved.error())));
    // A rescan can drop queue entries, so it forces a session save even when the write left the
    // queue alone.
    bool save_session = outcome->queue_changed;
    if (outcome->rescan_roots) {
        if (auto done = rescan(state, *outcome->rescan_roots); !done)
            return std::unexpected(std::move(done.error()));
        save_session = true;
    }
    // Imports run after any rescan, one file at a time. A failing file stops the rest, but
    // playlists already created stay.
    if (outcome->import_paths)
        for (const auto& file : *outcome->import_paths)
            if (auto done = import_playlist(state, file); !done)
                return std::unexpected(std::move(done.error()));
    // The session is written last, after every change to the queue in this call, and only when the
    // user keeps sessions.
    if (save_session && state.settings.remember_session)
        if (auto done = save_offline_session(state.queue); !done)
            return std::unexpected(std::move(done.error()));
    return std::move(outcome->value);
}

} // namespace

// A linear search over 19 indexes, matched against the command's variant index.
bool is_read_command(const AgentCommand& command) {
    return std::ranges::find(READS, command.index()) != READS.end();
}

AgentResult<OfflineState> open_offline_state() {
    auto library = db::open(paths::library_db_file());
    if (!library)
        return std::unexpected(db_error(std::move(library.error())));
    OfflineState state{.queue = {},
                       .settings = settings::load_settings(),
                       .library = std::move(*library),
                       .allow_destructive = false};
    // These modes are copied onto the queue before restore_session, so the queue already carries
    // them while the saved order is rebuilt.
    state.queue.shuffle = state.settings.shuffle;
    state.queue.smart_shuffle = state.settings.smart_shuffle;
    state.queue.repeat = state.settings.repeat;
    if (state.settings.remember_session)
        if (auto restored = restore_session(state); !restored)
            return std::unexpected(std::move(restored.error()));
    return state;
}

AgentResult<Json> execute_offline(OfflineState& state, AgentCommand command) {
    // The destructive check comes before the player check. A destructive tool that also needs the
    // player therefore reports the destructive refusal.
    const ToolSpec* spec = tools::find_tool(tool_name(command));
    if (spec && spec->destructive && !state.allow_destructive)
        return std::unexpected(AgentError::destructive_disabled());
    if (spec && spec->needs_player)
        return std::unexpected(AgentError::player_required());
    // A read context with no player: zero position and duration, nothing now playing, and both
    // player flags false.
    if (is_read_command(command))
        return execute_read(ReadContext{.position_ms = 0,
                                        .duration_ms = 0,
                                        .now_playing = nullptr,
                                        .library = state.library,
                                        .queue = state.queue,
                                        .settings = state.settings,
                                        .player_running = false,
                                        .playing = false},
                            command);
    return write_with_follow_ups(state, std::move(command));
}

// Consumes exactly one entry per call by shrinking the caller's span, so repeated calls walk the
// list. Once `error` is set, every later call returns nullopt at once, which ends the caller's
// loop.
std::optional<LookupStep> lookup_library_path(std::span<const std::filesystem::path>& remaining,
                                              db::Connection& library,
                                              std::optional<AppError>& error) {
    if (remaining.empty() || error)
        return std::nullopt;
    const std::filesystem::path& entry = remaining.front();
    remaining = remaining.subspan(1);
    auto row = db::track_fingerprint(library, paths::path_key(entry));
    if (!row) {
        error = std::move(row.error());
        return std::nullopt;
    }
    // A missing row is an ordinary step (NoLibraryRow), not an end, so one unknown file does not
    // stop the walk.
    if (*row)
        return LookupStep{**row};
    return LookupStep{NoLibraryRow{}};
}

} // namespace fenwa::agent::dispatch
