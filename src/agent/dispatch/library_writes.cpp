/*
 * Carries out the agent tools that change library rows or watched folders, each turning one parsed
 * command into a WriteOutcome whose value is the JSON reply. Database failures go through
 * db_error, and bad paths become PathRefused before anything is written. Beside the reply, an
 * outcome carries follow-up requests for the caller: roots to rescan, and flags saying the folder
 * list or the queue changed. The offline executor acts on these after the call. Functions that
 * touch the in-memory queue do so only after their database write succeeded, so a failed delete
 * leaves the queue untouched.
 */
#include "agent/dispatch/library_writes.hpp"

#include "agent/dispatch/args.hpp"
#include "agent/path_safety.hpp"
#include "db/lists.hpp"
#include "db/lookup.hpp"
#include "db/scan_writes.hpp"
#include "db/track_writes.hpp"

#include <algorithm>
#include <system_error>

namespace fenwa::agent::dispatch {

namespace fs = std::filesystem;

namespace {

// Builds an outcome with only the reply set; every follow-up field keeps WriteOutcome's default.
// Callers that need a follow-up set it on the returned value.
WriteOutcome reply(Json value) {
    WriteOutcome out;
    out.value = std::move(value);
    return out;
}

} // namespace

AgentResult<fs::path> canonical_existing(const fs::path& path) {
    std::error_code ec;
    // An empty path is refused without calling fs::canonical. The error_code form of canonical
    // sets ec instead of throwing when the path or a parent does not exist. Both cases end in the
    // same refusal text.
    fs::path canonical = path.empty() ? fs::path() : fs::canonical(path, ec);
    if (path.empty() || ec)
        return std::unexpected(AgentError::path_refused("That path does not exist."));
    return canonical;
}

AgentResult<WriteOutcome> set_favorite(db::Connection& library,
                                       const AgentCommand::LibrarySetFavorite& command) {
    if (auto done = db::set_favorite(library, command.id, command.favorite); !done)
        return std::unexpected(db_error(std::move(done.error())));
    return reply({{"id", command.id}, {"favorite", command.favorite}});
}

AgentResult<WriteOutcome> set_rating(db::Connection& library,
                                     const AgentCommand::LibrarySetRating& command) {
    // The rating is clamped again here, so the uint8 cast only ever sees 0..5. For example, 9
    // becomes 5, and the reply reports the stored 5 rather than the requested value.
    const auto rating = static_cast<std::uint8_t>(std::min<std::uint32_t>(command.rating, 5));
    if (auto done = db::set_rating(library, command.id, rating); !done)
        return std::unexpected(db_error(std::move(done.error())));
    return reply({{"id", command.id}, {"rating", rating}});
}

AgentResult<WriteOutcome> add_folder(db::Connection& library,
                                     const AgentCommand::LibraryAddFolder& command) {
    // Canonicalising first makes symlinked, relative and '..' spellings of one folder give the
    // same stored path. It also means the directory and system-folder tests below judge the real
    // target.
    auto folder = canonical_existing(command.path);
    if (!folder)
        return std::unexpected(folder.error());
    std::error_code ec;
    // The error_code form returns false on failure, so an entry that cannot be examined is refused
    // like a plain file.
    if (!fs::is_directory(*folder, ec))
        return std::unexpected(AgentError::path_refused("That path is not a folder."));
    // The root and the system's own trees would pull the whole system into the library.
    if (security::is_system_folder(*folder))
        return std::unexpected(AgentError::path_refused(
            "Fenwa Music will not add a system folder to your library."));
    auto id = db::add_folder(library, *folder);
    if (!id)
        return std::unexpected(db_error(std::move(id.error())));
    WriteOutcome out = reply({{"id", *id}, {"path", db::path_text(*folder)}});
    // Only the new root is queued for scanning, not every watched folder.
    out.rescan_roots = std::vector<fs::path>{*folder};
    out.folders_changed = true;
    return out;
}

AgentResult<WriteOutcome> remove_folder(db::Connection& library,
                                        const AgentCommand::LibraryRemoveFolder& command) {
    if (auto done = db::remove_folder(library, command.id); !done)
        return std::unexpected(db_error(std::move(done.error())));
    WriteOutcome out = reply({{"removed", command.id}});
    out.folders_changed = true;
    return out;
}

AgentResult<WriteOutcome> rescan(db::Connection& library) {
    auto roots = db::scan_roots(library);
    if (!roots)
        return std::unexpected(db_error(std::move(roots.error())));
    // With no roots a scan would do nothing, so the client gets a hint instead of a reply claiming
    // a scan started.
    if (roots->empty())
        return std::unexpected(AgentError::invalid_params("Add a music folder first."));
    WriteOutcome out = reply({{"scanning", true}});
    out.rescan_roots = std::move(*roots);
    return out;
}

AgentResult<WriteOutcome> remove_track(db::Connection& library, Queue& queue,
                                       const AgentCommand::LibraryRemoveTrack& command) {
    if (auto done = db::delete_track(library, command.id); !done)
        return std::unexpected(db_error(std::move(done.error())));
    // This runs only once the row delete succeeded; if the delete fails, the queue still holds the
    // track.
    queue::remove_id(queue, command.id);
    WriteOutcome out = reply({{"removed", command.id}});
    out.queue_changed = true;
    return out;
}

AgentResult<WriteOutcome> clear_missing(db::Connection& library, Queue& queue) {
    auto removed = db::delete_missing_tracks(library);
    if (!removed)
        return std::unexpected(db_error(std::move(removed.error())));
    // The code does not try to match what was deleted. It asks which queued ids still have a row
    // and keeps only those, which also drops duplicate queue entries of a removed track.
    auto kept = db::existing_track_ids(library, queue.ids);
    if (!kept)
        return std::unexpected(db_error(std::move(kept.error())));
    queue::retain_ids(queue, *kept);
    WriteOutcome out = reply({{"removed", *removed}});
    out.queue_changed = true;
    return out;
}

AgentResult<WriteOutcome> clear_play_history(db::Connection& library) {
    auto reset = db::reset_play_history(library);
    if (!reset)
        return std::unexpected(db_error(std::move(reset.error())));
    return reply({{"reset", *reset}});
}

} // namespace fenwa::agent::dispatch
