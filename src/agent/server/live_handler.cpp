/*
 * Handles commands for the running server on a connection thread. Each command passes, in order, a
 * stop check and a check of destructive tools against the user's switch. It is then either
 * answered here as a read, using a fresh library connection and freshly loaded settings, or sent
 * to the player through ask_player. The set of local reads is a fixed table of variant indices
 * computed at compile time.
 */
#include "agent/server/live_handler.hpp"

#include "agent/dispatch/parser.hpp"
#include "agent/dispatch/read_executor.hpp"
#include "agent/tools/tools.hpp"
#include "db/connection.hpp"
#include "error/error.hpp"
#include "paths/paths.hpp"
#include "settings/settings.hpp"
#include "util/log.hpp"

#include <array>
#include <utility>

namespace fenwa::agent::server {

namespace {

constexpr std::string_view TARGET = "fenwa_music::agent::server";

// Finds the variant index of T by building a default T into the variant at compile time, so T must
// be default- and constexpr-constructible.
template <class T> constexpr std::size_t index_of() {
    return AgentCommand::Variant(T{}).index();
}

using Cmd = AgentCommand;
// The reads that need only the library and settings. Since the entries are recomputed from the
// types, reordering the variant's alternatives keeps the table correct.
constexpr std::array<std::size_t, 16> LIVE_READS = {
    index_of<Cmd::PlayerListDevices>(),   index_of<Cmd::LibrarySearch>(),
    index_of<Cmd::LibraryGetTrack>(),     index_of<Cmd::LibraryListTracks>(),
    index_of<Cmd::LibraryListAlbums>(),   index_of<Cmd::LibraryListArtists>(),
    index_of<Cmd::LibraryListGenres>(),   index_of<Cmd::LibraryAlbumTracks>(),
    index_of<Cmd::LibraryArtistTracks>(), index_of<Cmd::LibraryGenreTracks>(),
    index_of<Cmd::LibraryStats>(),        index_of<Cmd::LibraryDuplicates>(),
    index_of<Cmd::LibraryFolders>(),      index_of<Cmd::PlaylistList>(),
    index_of<Cmd::PlaylistGet>(),         index_of<Cmd::AppInfo>(),
};

// Opens the library anew on each call, so no connection is shared between connection threads.
// Player state is filled with neutral values (position and duration 0, nothing playing, an empty
// queue), so a read listed here must not depend on playback; player_running only reflects whether
// a player link exists.
AgentResult<Json> live_read(const LiveHandlerRefs& refs, const AgentCommand& command) {
    auto library = db::open(paths::library_db_file());
    if (!library) {
        FENWA_WARN(TARGET, "agent open db", log::err(library.error()));
        // The database error goes only to the log; the client sees a generic message.
        return std::unexpected(AgentError::internal("Couldn't open the library."));
    }
    const Settings settings = settings::load_settings();
    const Queue queue;
    dispatch::ReadContext context{
        .position_ms = 0,
        .duration_ms = 0,
        .now_playing = nullptr,
        .library = *library,
        .queue = queue,
        .settings = settings,
        .player_running = refs.player.has_value(),
        .playing = false,
    };
    return dispatch::execute_read(context, command);
}

} // namespace

// A linear scan over the 16 indices.
bool is_live_read(const AgentCommand& command) {
    for (std::size_t index : LIVE_READS)
        if (command.index() == index)
            return true;
    return false;
}

AgentResult<Json> handle_command(const LiveHandlerRefs& refs, AgentCommand command) {
    // Checked first, so once stopping nothing runs, not even reads.
    if (refs.stop.load())
        return std::unexpected(AgentError::internal("Agent integration was disabled."));
    // A command without a tool spec skips the destructive check.
    const ToolSpec* spec = tools::find_tool(dispatch::tool_name(command));
    // The switch is read on every call, so turning it off affects the very next command.
    if (spec && spec->destructive && !refs.allow_destructive.load())
        return std::unexpected(AgentError::destructive_disabled());
    if (is_live_read(command))
        return live_read(refs, command);
    // Without a link there is no player to wait for, so commands that are not reads fail at once.
    if (!refs.player)
        return std::unexpected(AgentError::player_required());
    return ask_player(*refs.player, std::move(command));
}

} // namespace fenwa::agent::server
