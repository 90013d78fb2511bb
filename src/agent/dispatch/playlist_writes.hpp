#pragma once

// The agent tools that change playlists, export them as M3U8 files and hand playlist files over
// for import, and the name of a new playlist.

#include "agent/dispatch/command.hpp"
#include "agent/dispatch/write_executor.hpp"
#include "error/error.hpp"

#include <optional>
#include <string>

namespace fenwa::agent::dispatch {

// The library's playlists are read first, so a failing library fails the call even when a name
// is given. Then: the trimmed name when one is given and not blank (it may repeat an existing
// name), else the first "Playlist N" (N = 1, 2, ...) that no playlist bears exactly.
AgentResult<std::string> unique_playlist_name(db::Connection& library,
                                              const std::optional<std::string>& name);

// The failure to write an exported playlist file: logged ("agent export") and turned into
// AgentError::Internal "Couldn't write the playlist file.".
AgentError export_failed(const AppError& error);

AgentResult<WriteOutcome> create_playlist(db::Connection& library,
                                          const AgentCommand::PlaylistCreate& command);
AgentResult<WriteOutcome> rename_playlist(db::Connection& library,
                                          const AgentCommand::PlaylistRename& command);
AgentResult<WriteOutcome> delete_playlist(db::Connection& library,
                                          const AgentCommand::PlaylistDelete& command);
AgentResult<WriteOutcome> add_playlist_tracks(db::Connection& library,
                                              const AgentCommand::PlaylistAddTracks& command);
AgentResult<WriteOutcome> remove_playlist_track(db::Connection& library,
                                                const AgentCommand::PlaylistRemoveTrack& command);
AgentResult<WriteOutcome> reorder_playlist(db::Connection& library,
                                           const AgentCommand::PlaylistReorder& command);
// Writes the playlist as M3U8 where the export checks allow, through the checked folder's
// descriptor, so nothing swapped into the path after the check is written through.
AgentResult<WriteOutcome> export_playlist(db::Connection& library,
                                          const AgentCommand::PlaylistExport& command);
// Checks the file (it exists, is a regular file, ends in .m3u or .m3u8) and hands its canonical
// path over for import; nothing is read from it here.
AgentResult<WriteOutcome> import_playlist(const AgentCommand::PlaylistImport& command);

} // namespace fenwa::agent::dispatch
