/*
 * Turns a mixed list of paths into library work. Each path is classed as a folder, an audio file
 * or an M3U playlist, and anything else is skipped. A playlist contributes its audio entries to
 * the scan and is queued whole in app.pending_playlist_imports. Folders are stored in the
 * database, then one scan over the folders and files is started, followed by the folder watcher.
 */
#include "app/open_paths.hpp"

#include "app/app.hpp"
#include "app/scans.hpp"
#include "app/view_state.hpp"
#include "app/watch.hpp"
#include "db/scan_writes.hpp"
#include "error/error.hpp"
#include "m3u/m3u.hpp"
#include "paths/paths.hpp"
#include "util/unicode.hpp"

#include <system_error>

namespace fenwa::app {

namespace {

// Folds only A to Z, so other bytes must match exactly; for example "M3U" equals "m3u", but
// strings of different lengths never match.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Any error from the file system, such as a path that doesn't exist, counts as not a folder.
bool is_folder(const std::filesystem::path& path) {
    std::error_code ec;
    // Follows links: a link to a folder is opened as that folder.
    return std::filesystem::is_directory(path, ec) && !ec;
}

} // namespace

// Examples: "mix.M3U8" gives the extension "M3U8" and passes; ".m3u" has its only dot at index
// zero and fails; "mix." gives an empty extension and fails.
bool is_playlist_file(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "..")
        return false;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string_view ext = std::string_view(name).substr(dot + 1);
    // An extension that isn't valid UTF-8 is refused before it is compared.
    if (!util::is_valid_utf8(ext))
        return false;
    return ascii_iequals(ext, "m3u") || ascii_iequals(ext, "m3u8");
}

void open_paths(App& app, const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> files;
    for (const auto& path : paths) {
        if (is_folder(path)) {
            folders.push_back(path);
            continue;
        }
        // Folders are tested first, so a folder whose name ends in an audio extension is still
        // scanned as a folder.
        if (paths::is_audio_file(path)) {
            files.push_back(path);
            continue;
        }
        if (!is_playlist_file(path))
            continue;
        // A playlist that can't be read shows an error toast and contributes nothing, but the
        // remaining paths are still handled.
        auto entries = m3u::read_playlist(path);
        if (!entries) {
            notify(app, ui::ToastKind::Error, error::user_message(entries.error()));
            continue;
        }
        // Only entries that look like audio files are scanned, while the import keeps every entry
        // the playlist listed.
        for (const auto& entry : *entries)
            if (paths::is_audio_file(entry))
                files.push_back(entry);
        app.pending_playlist_imports.push_back(
            PendingPlaylistImport{paths::file_stem_string(path), std::move(*entries)});
    }
    // Imports queued by earlier calls also count as something to do, so this call can start a scan
    // even when it contributed nothing itself.
    if (folders.empty() && files.empty() && app.pending_playlist_imports.empty()) {
        notify(app, ui::ToastKind::Error, "Nothing there that Fenwa Music can play.");
        return;
    }
    // A folder that can't be stored is only logged and is still scanned below.
    for (const auto& folder : folders)
        if (auto added = db::add_folder(app.db, folder); !added)
            FENWA_WARN(LOG_TARGET, "add folder", log::err(added.error()));
    // The scan roots list the folders first, then the loose files and playlist entries.
    std::vector<std::filesystem::path> roots = std::move(folders);
    roots.insert(roots.end(), files.begin(), files.end());
    start_scan(app, std::move(roots), false);
    // The watcher is started after the folders have been stored.
    start_folder_watcher(app);
}

} // namespace fenwa::app
