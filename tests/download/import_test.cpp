/*
 * Tests how a downloaded file joins the music library through import_download, which takes the
 * library database path, the saved file and an optional chosen playlist, and returns a pair of
 * track id and playlist id or an error. The fixture writes one m4a file into a temporary folder
 * and opens its own connection to the same database, so each test can read playlists and tracks
 * back through db calls after an import. The cases cover the default playlist found by exact name
 * or created when absent, a repeated import, a chosen playlist, a chosen playlist that was
 * deleted, and a file the scan rejects.
 */
#include "download/library_import.hpp"

#include "db/db.hpp"
#include "download_fixture.hpp"
#include "paths/paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace fenwa::download {
namespace {

using namespace test;

class ImportDownload : public ::testing::Test {
protected:
    // The audio file is written before the database is opened. EXPECT_TRUE is used here because
    // gtest's fatal assertions can't return out of a constructor.
    ImportDownload() {
        make_m4a(dir_ / "music/Song [dQw4w9WgXcQ].m4a");
        auto opened = db::open(library_);
        EXPECT_TRUE(opened);
        connection_ = std::move(*opened);
    }

    std::vector<std::string> playlist_names() {
        std::vector<std::string> names;
        auto rows = db::list_playlists(connection_).value();
        for (const auto& row : rows)
            names.push_back(row.name);
        return names;
    }
    std::vector<std::int64_t> playlist_track_ids(std::int64_t playlist) {
        std::vector<std::int64_t> ids;
        auto tracks = db::playlist_tracks(connection_, playlist).value();
        for (const auto& track : tracks)
            ids.push_back(track.id);
        return ids;
    }

    // dir_ must stay declared first, because library_ and saved_ are built from it and members are
    // initialised in declaration order.
    ft::TempDir dir_;
    fs::path library_ = dir_ / "library.db";
    // The same path the constructor writes, so tests can pass it straight to import_download.
    fs::path saved_ = dir_ / "music/Song [dQw4w9WgXcQ].m4a";
    db::Connection connection_;
};

TEST_F(ImportDownload, AddsTheSongToANewDownloadsPlaylistOnce) {
    auto first = import_download(library_, saved_, std::nullopt);
    ASSERT_TRUE(first) << first.error().full_text();
    auto [track, playlist] = *first;
    EXPECT_EQ(playlist_names(), std::vector<std::string>{"YouTube Downloads"});
    EXPECT_EQ(playlist_track_ids(playlist), std::vector<std::int64_t>{track});
    auto row = db::track_by_id(connection_, track).value();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->path, saved_);

    // A second import of the same path returns the identical pair and leaves the playlist with its
    // single entry, so repeating an import adds neither a track nor a playlist row.
    auto again = import_download(library_, saved_, std::nullopt);
    ASSERT_TRUE(again) << again.error().full_text();
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(playlist_track_ids(playlist), std::vector<std::int64_t>{track});
}

TEST_F(ImportDownload, MatchesTheDownloadsPlaylistNameExactly) {
    // Both names exist before the import. Only the exact, case-sensitive match may receive the
    // song.
    auto lower = db::create_playlist(connection_, "youtube downloads").value();
    auto exact = db::create_playlist(connection_, "YouTube Downloads").value();
    auto imported = import_download(library_, saved_, std::nullopt);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->second, exact);
    EXPECT_TRUE(playlist_track_ids(lower).empty());

    // With the exact-name playlist deleted, the import creates a new one instead of falling back
    // to the case-insensitive match. That leaves two playlists whose names differ only in case.
    ASSERT_TRUE(db::delete_playlist(connection_, exact));
    auto recreated = import_download(library_, saved_, std::nullopt);
    ASSERT_TRUE(recreated);
    EXPECT_NE(recreated->second, lower);
    auto names = playlist_names();
    // Sorted because the test does not rely on the order list_playlists returns.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"YouTube Downloads", "youtube downloads"}));
}

TEST_F(ImportDownload, UsesTheChosenPlaylist) {
    auto chosen = db::create_playlist(connection_, "Road trip").value();
    auto imported = import_download(library_, saved_, chosen);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->second, chosen);
    EXPECT_EQ(playlist_names(), std::vector<std::string>{"Road trip"});
}

TEST_F(ImportDownload, ADeletedChoiceKeepsTheSongAndMakesNoPlaylist) {
    auto gone = db::create_playlist(connection_, "Gone").value();
    ASSERT_TRUE(db::delete_playlist(connection_, gone));
    // The error comes after the track is indexed: the fingerprint for the path's key exists even
    // though no playlist row was made.
    auto imported = import_download(library_, saved_, gone);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().full_text(),
              "The selected playlist was deleted. The song is available in Songs.");
    EXPECT_TRUE(playlist_names().empty());
    EXPECT_TRUE(db::track_fingerprint(connection_, paths::path_key(saved_)).value());
}

TEST_F(ImportDownload, AFileTheScanCannotReadIsNotIndexed) {
    // The scan refuses a name that is not valid UTF-8.
    const auto odd = dir_ / "music/Song \xff [dQw4w9WgXcQ].m4a";
    // A byte-for-byte copy of the valid file, so only the name differs from a file that imports.
    fs::copy_file(saved_, odd);
    auto imported = import_download(library_, odd, std::nullopt);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().full_text(), "The audio file couldn't be indexed.");
}

// is_downloads_playlist returns a pointer to the first row whose name matches exactly, or nullptr.
// Row 0 differs only in case, rows 1 and 2 both match, so id 2 is expected. A span holding row 0
// alone has no match.
TEST(IsDownloadsPlaylist, FindsTheFirstExactName) {
    std::vector<db::PlaylistSummary> rows(3);
    rows[0].id = 1;
    rows[0].name = "YouTube downloads";
    rows[1].id = 2;
    rows[1].name = "YouTube Downloads";
    rows[2].id = 3;
    rows[2].name = "YouTube Downloads";
    ASSERT_NE(is_downloads_playlist(rows), nullptr);
    EXPECT_EQ(is_downloads_playlist(rows)->id, 2);
    EXPECT_EQ(is_downloads_playlist(std::span(rows).first(1)), nullptr);
}

} // namespace
} // namespace fenwa::download
