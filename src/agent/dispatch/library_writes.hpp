#pragma once

// The agent tools that change the library's tracks and its watched folders.

#include "agent/dispatch/command.hpp"
#include "agent/dispatch/write_executor.hpp"

namespace fenwa::agent::dispatch {

AgentResult<WriteOutcome> set_favorite(db::Connection& library,
                                       const AgentCommand::LibrarySetFavorite& command);
// Ratings above 5 are stored and replied as 5.
AgentResult<WriteOutcome> set_rating(db::Connection& library,
                                     const AgentCommand::LibrarySetRating& command);
// Watches a folder that exists and is no system folder, by its canonical path, and asks for it
// to be scanned; a folder watched already gives its existing id.
AgentResult<WriteOutcome> add_folder(db::Connection& library,
                                     const AgentCommand::LibraryAddFolder& command);
// The folder's tracks stay in the library.
AgentResult<WriteOutcome> remove_folder(db::Connection& library,
                                        const AgentCommand::LibraryRemoveFolder& command);
// Every watched folder and every loose file as scan roots.
AgentResult<WriteOutcome> rescan(db::Connection& library);
// Removes the row and every queue entry of the track.
AgentResult<WriteOutcome> remove_track(db::Connection& library, Queue& queue,
                                       const AgentCommand::LibraryRemoveTrack& command);
// Deletes the rows of missing files and drops the queue entries that lost their row.
AgentResult<WriteOutcome> clear_missing(db::Connection& library, Queue& queue);
AgentResult<WriteOutcome> clear_play_history(db::Connection& library);

// The system's canonical form of a path that exists (relative paths are taken from the working
// directory), or PathRefused "That path does not exist.".
AgentResult<std::filesystem::path> canonical_existing(const std::filesystem::path& path);

} // namespace fenwa::agent::dispatch
