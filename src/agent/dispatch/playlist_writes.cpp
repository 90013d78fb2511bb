/*
 * Carries out the agent's playlist tools. Each function takes the library connection and one
 * parsed command, makes a single library write, and wraps the JSON answer in a WriteOutcome.
 * Export is the exception: it lists folders, checks the path, reads the tracks and writes a file.
 * Library failures pass through db_error, while a failure to render or write the file is logged
 * and reduced to one internal error by export_failed. New playlist names come from
 * unique_playlist_name, which saving the queue also uses. Import never touches the library: it
 * only vets the path and returns it in import_paths for the caller to read.
 */
#include "agent/dispatch/playlist_writes.hpp"

#include "agent/dispatch/args.hpp"
#include "agent/dispatch/library_writes.hpp"
#include "agent/path_safety.hpp"
#include "db/lists.hpp"
#include "db/playlists.hpp"
#include "db/scan_writes.hpp"
#include "m3u/m3u.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

#include <fmt/format.h>
#include <system_error>
#include <unordered_set>

namespace fenwa::agent::dispatch {

namespace fs = std::filesystem;

namespace {

// Target under which export_failed logs the underlying error.
constexpr std::string_view LOG_TARGET = "fenwa_music::agent::dispatch";

// Only the JSON reply is set; the other fields keep their defaults, so import_paths stays empty
// unless a caller fills it, as import_playlist does.
WriteOutcome reply(Json value) {
    WriteOutcome out;
    out.value = std::move(value);
    return out;
}

// Only A to Z are folded, one byte at a time, and every other byte must match exactly. For
// example, "M3U8" equals "m3u8", and strings of different lengths fail before any byte is
// compared.
bool equals_ascii_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The text after the name's last ".", where a name whose only "." leads it has none.
bool is_playlist_file_name(const fs::path& file) {
    const std::string name = file.filename().string();
    const std::size_t dot = name.rfind('.');
    // A name with no dot has no extension, and neither does a name whose last dot is its first
    // byte, such as ".m3u". In "mix.M3U8" the last dot is at 3, which gives "M3U8", and that is
    // accepted.
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string_view extension = std::string_view(name).substr(dot + 1);
    return equals_ascii_case(extension, "m3u") || equals_ascii_case(extension, "m3u8");
}

} // namespace

AgentResult<std::string> unique_playlist_name(db::Connection& library,
                                              const std::optional<std::string>& name) {
    auto playlists = db::list_playlists(library);
    if (!playlists)
        return std::unexpected(db_error(std::move(playlists.error())));
    if (name) {
        std::string_view trimmed = util::trim(*name);
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    // Only exact, case-sensitive matches count as taken, so an existing "playlist 1" does not
    // block "Playlist 1".
    std::unordered_set<std::string> taken;
    for (const auto& playlist : *playlists)
        taken.insert(playlist.name);
    // At most taken.size() names can be taken, so a free candidate is found by N = taken.size() +
    // 1 at the latest. For example, with "Playlist 1" and "Playlist 3" taken, the result is
    // "Playlist 2".
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = fmt::format("Playlist {}", n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

AgentError export_failed(const AppError& error) {
    FENWA_WARN(LOG_TARGET, "agent export", log::err(error));
    return AgentError::internal("Couldn't write the playlist file.");
}

AgentResult<WriteOutcome> create_playlist(db::Connection& library,
                                          const AgentCommand::PlaylistCreate& command) {
    // The playlist and its tracks are created in one library call. The reply's "added" is the
    // number of ids given, repeats included, not a count read back from the library.
    auto name = unique_playlist_name(library, command.name);
    if (!name)
        return std::unexpected(name.error());
    auto id = db::create_playlist_with_tracks(library, *name, command.track_ids);
    if (!id)
        return std::unexpected(db_error(std::move(id.error())));
    return reply({{"id", *id}, {"name", *name}, {"added", command.track_ids.size()}});
}

AgentResult<WriteOutcome> rename_playlist(db::Connection& library,
                                          const AgentCommand::PlaylistRename& command) {
    // A name that is blank after trimming is refused before the library is touched. The trimmed
    // form is what gets stored and reported, so "  Road trip " becomes "Road trip".
    std::string name(util::trim(command.name));
    if (name.empty())
        return std::unexpected(AgentError::invalid_params("A playlist needs a name."));
    if (auto done = db::rename_playlist(library, command.id, name); !done)
        return std::unexpected(db_error(std::move(done.error())));
    return reply({{"id", command.id}, {"name", name}});
}

AgentResult<WriteOutcome> delete_playlist(db::Connection& library,
                                          const AgentCommand::PlaylistDelete& command) {
    if (auto done = db::delete_playlist(library, command.id); !done)
        return std::unexpected(db_error(std::move(done.error())));
    return reply({{"deleted", command.id}});
}

AgentResult<WriteOutcome> add_playlist_tracks(db::Connection& library,
                                              const AgentCommand::PlaylistAddTracks& command) {
    // The count in the reply is the value this library call returns, not the number of ids sent.
    auto added = db::add_playlist_tracks(library, command.id, command.track_ids);
    if (!added)
        return std::unexpected(db_error(std::move(added.error())));
    return reply({{"added", *added}});
}

AgentResult<WriteOutcome> remove_playlist_track(db::Connection& library,
                                                const AgentCommand::PlaylistRemoveTrack& command) {
    // This code checks neither the index range nor whether the playlist exists; whatever the
    // library call refuses comes back as a library error.
    if (auto done = db::remove_playlist_item(library, command.id, command.index); !done)
        return std::unexpected(db_error(std::move(done.error())));
    return reply({{"removed_index", command.index}});
}

AgentResult<WriteOutcome> reorder_playlist(db::Connection& library,
                                           const AgentCommand::PlaylistReorder& command) {
    if (auto done = db::move_playlist_item(library, command.id, command.from, command.to); !done)
        return std::unexpected(db_error(std::move(done.error())));
    return reply({{"from", command.from}, {"to", command.to}});
}

AgentResult<WriteOutcome> export_playlist(db::Connection& library,
                                          const AgentCommand::PlaylistExport& command) {
    // The library folders are gathered first because check_export_path judges the target against
    // them. The playlist's tracks are read only after the path has passed.
    auto folders = db::list_folders(library);
    if (!folders)
        return std::unexpected(db_error(std::move(folders.error())));
    std::vector<fs::path> library_folders;
    for (auto& folder : *folders)
        library_folders.push_back(std::move(folder.path));

    auto target = security::check_export_path(command.path, library_folders);
    if (!target)
        return std::unexpected(AgentError::path_refused(std::move(target.error())));

    auto tracks = db::playlist_tracks(library, command.id);
    if (!tracks)
        return std::unexpected(db_error(std::move(tracks.error())));
    // An empty playlist is refused before anything is written, so no file is created at the
    // target.
    if (tracks->empty())
        return std::unexpected(AgentError::invalid_params("That playlist is empty."));

    // Rendering and writing both go through export_failed, so the caller gets the same internal
    // error whichever step fails; the details reach only the log.
    auto text = m3u::playlist_text(*tracks);
    if (!text)
        return std::unexpected(export_failed(text.error()));
    if (auto written = security::write_export(*target, *text); !written)
        return std::unexpected(export_failed(written.error()));
    // The reported path is the one held by the checked target, not the command's raw text.
    return reply({{"path", db::path_text(target->path)}});
}

AgentResult<WriteOutcome> import_playlist(const AgentCommand::PlaylistImport& command) {
    // The later checks run on the path canonical_existing returns, and its error is passed on
    // unchanged.
    auto file = canonical_existing(command.path);
    if (!file)
        return std::unexpected(file.error());
    std::error_code ec;
    // The error_code overload does not throw. A filesystem error makes it return false, which
    // gives the same refusal as a missing file.
    if (!fs::is_regular_file(*file, ec))
        return std::unexpected(AgentError::path_refused("That playlist file does not exist."));
    if (!is_playlist_file_name(*file))
        return std::unexpected(
            AgentError::path_refused("Playlists have to be .m3u or .m3u8 files."));
    // The same path goes both into the reply and into import_paths.
    WriteOutcome out = reply({{"imported", db::path_text(*file)}});
    out.import_paths = std::vector<fs::path>{*file};
    return out;
}

} // namespace fenwa::agent::dispatch
