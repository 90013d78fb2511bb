/*
 * Turns a saved download into a library track and a playlist entry. `import_download` first scans
 * the saved file into the library on its own, so the track stays even if the playlist step fails.
 * It then opens a new connection and, inside one immediate transaction, looks up the track by the
 * path key of the saved file, picks the target playlist (the chosen one, else an existing or newly
 * made "YouTube Downloads"), and appends the track unless it is already there. Every database or
 * scan error goes through `library_error`, so the caller gets the app's display text.
 */
#include "download/library_import.hpp"

#include "db/connection.hpp"
#include "db/playlists.hpp"
#include "db/scan_writes.hpp"
#include "paths/paths.hpp"
#include "scan/scan.hpp"

#include <algorithm>

namespace fenwa::download {

namespace {

// Wraps the app's display text for a database or scan error as a download error.
DownloadError library_error(const AppError& error) {
    return message(error::display_app_error(error));
}

} // namespace

// The pointer points into `rows`, so it is valid only while that storage lives; it is nullptr when
// no name matches.
const db::PlaylistSummary* is_downloads_playlist(std::span<const db::PlaylistSummary> rows) {
    auto it = std::find_if(rows.begin(), rows.end(),
                           [](const auto& row) { return row.name == DOWNLOADS_PLAYLIST; });
    return it == rows.end() ? nullptr : &*it;
}

DlResult<std::pair<std::int64_t, std::int64_t>>
import_download(const std::filesystem::path& library_db, const std::filesystem::path& saved,
                std::optional<std::int64_t> playlist) {
    const std::filesystem::path roots[] = {saved};
    auto summary = scan::scan_blocking(library_db, roots, false);
    if (!summary)
        return std::unexpected(library_error(summary.error()));
    // A scan that succeeds but could not read the file still fails the import, because the track
    // lookup below depends on it.
    if (summary->unreadable > 0)
        return std::unexpected(message("The audio file couldn't be indexed."));
    // From here on the song is in the library, whatever happens to the playlist.

    auto connection = db::open(library_db);
    if (!connection)
        return std::unexpected(library_error(connection.error()));
    // Immediate: a deferred read-then-write would fail at once under WAL when another
    // connection commits between the reads and the first write.
    auto transaction = db::Transaction::begin(*connection, db::TransactionKind::Immediate);
    if (!transaction)
        return std::unexpected(library_error(transaction.error()));

    // The track is looked up by the path key of `saved`; a successful query with no row gives the
    // "wasn't found" error below.
    auto fingerprint = db::track_fingerprint(*connection, paths::path_key(saved));
    if (!fingerprint)
        return std::unexpected(library_error(fingerprint.error()));
    if (!*fingerprint)
        return std::unexpected(message("The downloaded song wasn't found after import"));
    const std::int64_t track = (*fingerprint)->id;

    auto rows = db::list_playlists(*connection);
    if (!rows)
        return std::unexpected(library_error(rows.error()));
    // Zero is only a placeholder: every branch below either sets a real id or returns.
    std::int64_t target = 0;
    // A chosen playlist must still be in the listing, since it may have been deleted after the
    // page was shown; the song stays in the library either way.
    if (playlist) {
        bool found = std::any_of(rows->begin(), rows->end(),
                                 [&](const auto& row) { return row.id == *playlist; });
        if (!found)
            return std::unexpected(
                message("The selected playlist was deleted. The song is available in Songs."));
        target = *playlist;
    } else if (const auto* existing = is_downloads_playlist(*rows)) {
        target = existing->id;
    } else {
        // Made inside the open transaction, after the listing showed no row with this name.
        auto created = db::create_playlist(*connection, DOWNLOADS_PLAYLIST);
        if (!created)
            return std::unexpected(library_error(created.error()));
        target = *created;
    }

    auto tracks = db::playlist_tracks(*connection, target);
    if (!tracks)
        return std::unexpected(library_error(tracks.error()));
    // Duplicate guard: importing the same file twice leaves a single entry, and the ids are still
    // returned.
    bool present = std::any_of(tracks->begin(), tracks->end(),
                               [&](const auto& row) { return row.id == track; });
    if (!present) {
        auto appended = db::append_playlist_track(*connection, target, track);
        if (!appended)
            return std::unexpected(library_error(appended.error()));
    }
    auto committed = transaction->commit();
    if (!committed)
        return std::unexpected(library_error(committed.error()));
    // For example, track 42 added to a newly made playlist 7 returns {42, 7}.
    return std::pair{track, target};
}

} // namespace fenwa::download
