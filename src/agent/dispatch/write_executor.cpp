/*
 * Runs one agent write by visiting the command's variant with a Writer that holds references to
 * the library connection, the queue and the settings, and sends each command to its helper.
 * Library and playlist helpers build their own WriteOutcome. Queue and settings helpers return a
 * JSON value, which `with` wraps together with the follow-up flags chosen here. A command with no
 * overload reaches the template catch-all and fails as Internal. Nothing here saves, applies or
 * rescans; the flags and lists in the outcome tell the caller what to do.
 */
#include "agent/dispatch/write_executor.hpp"

#include "agent/dispatch/library_writes.hpp"
#include "agent/dispatch/parser.hpp"
#include "agent/dispatch/playlist_writes.hpp"
#include "agent/dispatch/queue_writes.hpp"
#include "agent/dispatch/settings_writes.hpp"

#include <fmt/format.h>

namespace fenwa::agent::dispatch {

namespace {

using Cmd = AgentCommand;

// A value and the follow-up flags of a tool that reports no lists.
AgentResult<WriteOutcome> with(AgentResult<Json> value, bool settings_changed,
                               bool queue_changed) {
    // An error passes through as it is, so a failed tool carries no follow-up flags even when it
    // has already changed something.
    if (!value)
        return std::unexpected(value.error());
    WriteOutcome out;
    out.value = std::move(*value);
    out.settings_changed = settings_changed;
    out.queue_changed = queue_changed;
    return out;
}

// For tools that change only Settings: the caller applies and saves them, but leaves the queue
// rows and the session alone.
AgentResult<WriteOutcome> settings_only(AgentResult<Json> value) {
    return with(std::move(value), true, false);
}

// For tools that change only the queue: the caller refreshes its rows and saves the session, but
// does not apply or save the settings.
AgentResult<WriteOutcome> queue_only(AgentResult<Json> value) {
    return with(std::move(value), false, true);
}

// Holds only references, is built afresh for each call, and must not outlive the objects passed to
// execute_write.
struct Writer {
    db::Connection& library;
    Queue& queue;
    Settings& settings;

    // Library and folders.
    AgentResult<WriteOutcome> operator()(const Cmd::LibrarySetFavorite& c) {
        return set_favorite(library, c);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::LibrarySetRating& c) {
        return set_rating(library, c);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::LibraryAddFolder& c) {
        return add_folder(library, c);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::LibraryRemoveFolder& c) {
        return remove_folder(library, c);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::LibraryRescan&) { return rescan(library); }
    AgentResult<WriteOutcome> operator()(const Cmd::LibraryRemoveTrack& c) {
        return remove_track(library, queue, c);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::LibraryClearMissing&) {
        return clear_missing(library, queue);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::LibraryClearPlayHistory&) {
        return clear_play_history(library);
    }

    // Playlists.
    AgentResult<WriteOutcome> operator()(const Cmd::PlaylistCreate& c) {
        return create_playlist(library, c);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlaylistRename& c) {
        return rename_playlist(library, c);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlaylistDelete& c) {
        return delete_playlist(library, c);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlaylistAddTracks& c) {
        return add_playlist_tracks(library, c);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlaylistRemoveTrack& c) {
        return remove_playlist_track(library, c);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlaylistReorder& c) {
        return reorder_playlist(library, c);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlaylistExport& c) {
        return export_playlist(library, c);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlaylistImport& c) {
        return import_playlist(c);
    }

    // The queue.
    AgentResult<WriteOutcome> operator()(const Cmd::QueueAdd& c) {
        return queue_only(queue_add(library, queue, c.track_ids, c.play_next));
    }
    AgentResult<WriteOutcome> operator()(const Cmd::QueueRemove& c) {
        return queue_only(queue_remove(queue, c.index));
    }
    AgentResult<WriteOutcome> operator()(const Cmd::QueueMove& c) {
        return queue_only(queue_move(queue, c.from, c.to));
    }
    AgentResult<WriteOutcome> operator()(const Cmd::QueueClear&) {
        return queue_only(queue_clear(queue));
    }
    AgentResult<WriteOutcome> operator()(const Cmd::QueueSaveAsPlaylist& c) {
        // Both flags stay false, so the caller saves neither the settings nor the session after
        // this tool.
        return with(queue_save_as_playlist(library, queue, c.name), false, false);
    }

    // Playback settings.
    AgentResult<WriteOutcome> operator()(const Cmd::PlayerSetVolume& c) {
        return settings_only(set_volume(settings, c.volume, c.muted));
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlayerSetShuffle& c) {
        // Shuffle reports both flags because set_shuffle reorders the queue as well as changing
        // the setting.
        return with(set_shuffle(settings, queue, c.on), true, true);
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlayerSetRepeat& c) {
        return settings_only(set_repeat(settings, queue, c.mode));
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlayerSetEq& c) {
        // set_eq returns an AgentResult, so a NotFound for an unknown preset reaches the client
        // unchanged through `with`.
        return settings_only(set_eq(settings, c.preset, c.gains_db, c.enabled));
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlayerSetCrossfade& c) {
        return settings_only(set_crossfade(settings, c.ms));
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlayerSetPreamp& c) {
        return settings_only(set_preamp(settings, c.db));
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlayerSaveEqPreset& c) {
        return settings_only(save_eq_preset(settings, c.name));
    }
    AgentResult<WriteOutcome> operator()(const Cmd::PlayerDeleteEqPreset& c) {
        return settings_only(delete_eq_preset(settings, c.name));
    }
    AgentResult<WriteOutcome> operator()(const Cmd::AppSetSettings& c) {
        // A value of the wrong type returns here before any flag is set, and the patch leaves the
        // settings and the queue as they were.
        auto patched = apply_settings_patch(settings, queue, c.patch);
        if (!patched)
            return std::unexpected(patched.error());
        WriteOutcome out;
        out.value = std::move(patched->reply);
        // Every successful patch is reported as changing both the settings and the queue, whatever
        // keys it held; only the folder flag depends on the patch's content.
        out.settings_changed = true;
        out.queue_changed = true;
        out.folders_changed = patched->folders_changed;
        return out;
    }

    // The catch-all for variant alternatives that are not writes here. Each such type must declare
    // a static TOOL, which goes into the message: a TOOL of "x" gives "x is not a local write."
    template <class Other> AgentResult<WriteOutcome> operator()(const Other&) {
        return std::unexpected(
            AgentError::internal(fmt::format("{} is not a local write.", Other::TOOL)));
    }
};

} // namespace

AgentResult<WriteOutcome> execute_write(db::Connection& library, Queue& queue, Settings& settings,
                                        AgentCommand command) {
    // The command is taken by value, and std::visit calls exactly one Writer overload, the one for
    // the alternative it holds.
    return std::visit(Writer{library, queue, settings}, command.value);
}

} // namespace fenwa::agent::dispatch
