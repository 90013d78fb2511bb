/*
 * Tests the scan writes. upsert_track inserts or refreshes a row found by path or path key, laying
 * any stored metadata override over the scanned tags while keeping play history. The file also
 * tests the fingerprint read back by key, folder key bounds, marking and deleting missing files,
 * and the watched-folder list. scanned() fills every tag with a fixed value and track() reads a
 * row back by id. Several tests add TEMP triggers that abort a statement partway, to check that a
 * failed write keeps the rows as they were and leaves no transaction open.
 */
#include "db/lookup.hpp"
#include "db/overrides.hpp"
#include "db/scan_writes.hpp"
#include "db/track_writes.hpp"
#include "fixture.hpp"
#include "search/album_key.hpp"

#include <gtest/gtest.h>

namespace fenwa::test {
namespace {

// A ScannedTrack with every field set and path_key equal to path, so each test changes only what
// it checks; the title defaults to "Song".
db::ScannedTrack scanned(const std::string& path, const std::string& title = "Song") {
    db::ScannedTrack t;
    t.path = path;
    t.path_key = path;
    t.file_size = 1000;
    t.mtime = 1'700'000'000'000'000'000;
    t.duration_ms = 180000;
    t.title = title;
    t.artist = "Artist";
    t.album = "Album";
    t.album_artist = "";
    // Built by search::album_key from the same empty album artist, artist and album as the fields
    // above, so it agrees with the keys compared later.
    t.album_key = search::album_key("", "Artist", "Album");
    t.track_number = 1;
    t.disc_number = 1;
    t.genre = "Rock";
    t.year = 2001;
    t.format = "MP3";
    t.artwork_hash = "00112233445566778899aabbccddeeff";
    t.replaygain_track = -3.5f;
    t.lyrics = "words";
    t.bitrate = 320;
    t.sample_rate = 44100;
    t.channels = 2;
    return t;
}

struct ScanWritesTest : LibraryFixture {
    // Throws when the row is gone, since a helper that returns a value can't stop the test with an
    // assertion.
    db::Track track(db::TrackId id) {
        auto t = must(db::track_by_id(conn, id));
        if (!t)
            throw std::runtime_error("track is gone");
        return *t;
    }
    // Sorted by path so the comparisons don't depend on row order.
    std::vector<std::string> missing_paths() {
        std::vector<std::string> out;
        auto stmt = must(conn.prepare("SELECT path FROM tracks WHERE missing = 1 ORDER BY path"));
        while (must(stmt.step()))
            out.emplace_back(stmt.row().text(0));
        return out;
    }
    std::int64_t rows() { return count("SELECT COUNT(*) FROM tracks"); }
};

TEST_F(ScanWritesTest, ANewFileGetsAFreshRowWithEveryScannedValue) {
    // Taken before the upsert so date_added can be checked to be at least the call time.
    auto before = db::unix_now();
    auto s = scanned("/music/a.mp3");
    auto id = must(db::upsert_track(conn, s));
    auto t = track(id);
    EXPECT_EQ(t.path, s.path);
    EXPECT_EQ(t.title, "Song");
    EXPECT_EQ(t.album_key, s.album_key);
    EXPECT_EQ(t.year, 2001u);
    EXPECT_EQ(t.duration_ms, 180000u);
    EXPECT_EQ(t.replaygain_track, -3.5f);
    EXPECT_EQ(t.channels, 2);
    EXPECT_EQ(t.lyrics, "words");
    EXPECT_GE(t.date_added, before);
    // A new row starts with no rating, plays, favorite or last play.
    EXPECT_EQ(t.rating, 0);
    EXPECT_EQ(t.play_count, 0u);
    EXPECT_FALSE(t.favorite);
    EXPECT_FALSE(t.last_played.has_value());
    // The fingerprint holds the id, size and mtime exactly as scanned.
    EXPECT_EQ(must(db::track_fingerprint(conn, "/music/a.mp3")),
              (db::TrackFingerprint{id, 1000, s.mtime}));
    EXPECT_TRUE(conn.is_autocommit());
}

TEST_F(ScanWritesTest, ARescanRefreshesTagsAndKeepsTheUsersHistory) {
    auto id = must(db::upsert_track(conn, scanned("/music/a.mp3")));
    for (int i = 0; i < 5; ++i)
        must(db::record_play(conn, id));
    must(db::set_rating(conn, id, 4));
    must(db::set_favorite(conn, id, true));
    // The forced times and missing flag let the rescan be seen keeping date_added and last_played
    // while clearing missing.
    must(conn.execute_batch("UPDATE tracks SET date_added = 10, last_played = 20, missing = 1"));

    auto changed = scanned("/music/a.mp3", "New Title");
    changed.file_size = 2000;
    // Optional tags absent from the new scan must clear the stored values, not keep them.
    changed.year.reset();
    changed.lyrics.reset();
    changed.rating = 1; // the scan's rating is for new rows only
    // The same path gives back the same id and no second row.
    EXPECT_EQ(must(db::upsert_track(conn, changed)), id);
    auto t = track(id);
    EXPECT_EQ(t.title, "New Title");
    EXPECT_EQ(t.file_size, 2000u);
    EXPECT_FALSE(t.year.has_value());
    EXPECT_FALSE(t.lyrics.has_value());
    EXPECT_FALSE(t.missing);
    EXPECT_EQ(t.play_count, 5u);
    EXPECT_EQ(t.rating, 4);
    EXPECT_TRUE(t.favorite);
    EXPECT_EQ(t.date_added, 10);
    EXPECT_EQ(t.last_played, 20);
    EXPECT_EQ(rows(), 1);
}

// A linked music folder pointed at another drive: the same path text, a new real place.
TEST_F(ScanWritesTest, TheSamePathUnderANewKeyMovesTheRowAndKeepsTheUsersHistory) {
    auto first = scanned("/music/a.mp3");
    // Path and path_key differ here, unlike in scanned().
    first.path_key = "/drive1/a.mp3";
    auto id = must(db::upsert_track(conn, first));
    for (int i = 0; i < 3; ++i)
        must(db::record_play(conn, id));
    must(db::set_rating(conn, id, 5));
    must(db::set_favorite(conn, id, true));
    MetadataPatch edit;
    edit.title = "Edited";
    must(db::save_metadata_override(conn, std::vector<db::TrackId>{id}, edit));
    must(conn.execute_batch("UPDATE tracks SET date_added = 10, last_played = 20"));

    auto moved = scanned("/music/a.mp3", "Tag Title");
    moved.path_key = "/drive2/a.mp3";
    moved.file_size = 3000;
    // The rescan finds the row by its path although the key changed, so the row moves rather than
    // a second being inserted; the override's title still beats the tag title.
    EXPECT_EQ(must(db::upsert_track(conn, moved)), id);
    auto t = track(id);
    EXPECT_EQ(t.title, "Edited");
    EXPECT_EQ(t.file_size, 3000u);
    EXPECT_EQ(t.play_count, 3u);
    EXPECT_EQ(t.rating, 5);
    EXPECT_TRUE(t.favorite);
    EXPECT_EQ(t.date_added, 10);
    EXPECT_EQ(t.last_played, 20);
    EXPECT_EQ(rows(), 1);
    // The old key no longer finds a fingerprint; the new key finds the same id.
    EXPECT_FALSE(must(db::track_fingerprint(conn, "/drive1/a.mp3")).has_value());
    EXPECT_EQ(must(db::track_fingerprint(conn, "/drive2/a.mp3"))->id, id);
    EXPECT_TRUE(conn.is_autocommit());
}

TEST_F(ScanWritesTest, TheStoredOverrideIsLaidOverTheTagsOnEveryRescan) {
    auto id = must(db::upsert_track(conn, scanned("/music/a.mp3")));
    MetadataPatch edit;
    edit.title = "Intro";
    edit.album_artist = "Various";
    // cleared() makes the override empty the field, which stays empty even though the scan has a
    // year.
    edit.year = Clearable<std::uint32_t>::cleared();
    edit.lyrics = Clearable<std::string>::cleared();
    EXPECT_EQ(must(db::save_metadata_override(conn, std::vector<db::TrackId>{id}, edit)), 1u);

    auto rescan = scanned("/music/a.mp3", "Tag Title");
    rescan.file_size = 5;
    rescan.album = "Other Album";
    rescan.album_key = search::album_key("", "Artist", "Other Album");
    // The override doesn't name the album, so the scanned album comes through, and album_key is
    // rebuilt from the override's album artist "Various" instead of taken from the scan.
    must(db::upsert_track(conn, rescan));
    auto t = track(id);
    EXPECT_EQ(t.title, "Intro");
    EXPECT_EQ(t.album_artist, "Various");
    EXPECT_EQ(t.album, "Other Album");
    EXPECT_FALSE(t.year.has_value());
    EXPECT_FALSE(t.lyrics.has_value());
    EXPECT_EQ(t.album_key, search::album_key("Various", "Artist", "Other Album"));
    EXPECT_EQ(t.file_size, 5u);
}

TEST_F(ScanWritesTest, AnUnreadableOverrideStopsTheUpsertAndLeavesTheRow) {
    auto id = must(db::upsert_track(conn, scanned("/music/a.mp3")));
    // An override whose JSON names title twice is written straight into the table, and the upsert
    // refuses to read it.
    must(conn.execute_batch("INSERT INTO metadata_overrides VALUES (" + std::to_string(id) +
                            ", '{\"title\":\"a\",\"title\":\"b\"}')"));
    log::Capture capture;
    auto result = db::upsert_track(conn, scanned("/music/a.mp3", "Changed"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(error::user_message(result.error()),
              "Saved song details could not be read. The library was not changed.");
    EXPECT_TRUE(capture.contains({"ERROR", "saved metadata override is invalid"}));
    // The old title shows nothing was written, and autocommit shows no transaction was left open.
    EXPECT_EQ(track(id).title, "Song");
    EXPECT_TRUE(conn.is_autocommit());
}

TEST_F(ScanWritesTest, AFailedUpsertLeavesTheRowAndTheCallersTransactionDecides) {
    auto id = must(db::upsert_track(conn, scanned("/music/a.mp3")));
    // Refuses any UPDATE of the title column, which the rescan's new title triggers.
    must(conn.execute_batch("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF title ON tracks "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    EXPECT_FALSE(db::upsert_track(conn, scanned("/music/a.mp3", "Changed")));
    EXPECT_EQ(track(id).title, "Song");
    EXPECT_TRUE(conn.is_autocommit());
    must(conn.execute_batch("DROP TRIGGER temp.refuse"));

    // Inside the caller's transaction the upsert neither commits nor rolls back.
    must(conn.execute_batch("BEGIN IMMEDIATE"));
    must(db::upsert_track(conn, scanned("/music/b.mp3")));
    EXPECT_FALSE(conn.is_autocommit());
    must(conn.execute_batch("ROLLBACK"));
    EXPECT_EQ(rows(), 1);
}

TEST_F(ScanWritesTest, FingerprintsOfUnknownKeysAndNegativeSizes) {
    EXPECT_EQ(must(db::track_fingerprint(conn, "/nowhere.mp3")), std::nullopt);
    auto id = must(db::upsert_track(conn, scanned("/music/a.mp3")));
    // A negative size is clamped to 0 with a WARN naming the key and raw size, while the negative
    // mtime passes through as -3.
    must(conn.execute_batch("UPDATE tracks SET file_size = -7, mtime = -3"));
    log::Capture capture;
    EXPECT_EQ(must(db::track_fingerprint(conn, "/music/a.mp3")), (db::TrackFingerprint{id, 0, -3}));
    EXPECT_TRUE(capture.contains({"WARN", "negative file_size in fingerprint; clamped to 0",
                                  "path_key=\"/music/a.mp3\"", "raw_size=-7"}));
}

TEST(FolderKeyBounds, CoverTheFolderAndEverythingBelowItByWholeComponents) {
    // Each folder gives its key without a trailing slash, key + "/" and key + "0". '0' is the
    // character right after '/', so the strings from key/ up to key0 are exactly those starting
    // with key/, which rules out /music2 and /musicbox. The root keeps "/" for both and ends at
    // "0".
    const std::pair<const char*, db::FolderKeyBounds> cases[] = {
        {"/music", {"/music", "/music/", "/music0"}},
        {"/music/", {"/music", "/music/", "/music0"}},
        {"/Music/Ünï", {"/Music/Ünï", "/Music/Ünï/", "/Music/Ünï0"}},
        {"/", {"/", "/", "0"}},
    };
    for (const auto& [folder, bounds] : cases)
        EXPECT_EQ(db::folder_key_bounds(folder), bounds) << folder;
}

TEST_F(ScanWritesTest, IndexedPathsUnderFoldersKeepComponentsAndCaseApart) {
    // The paths include /music itself, siblings sharing its prefix, /Music differing only in case,
    // and a file already seen.
    for (const char* path : {"/music", "/music/a.mp3", "/music/live/b.mp3", "/music2/c.mp3",
                             "/musicbox/d.mp3", "/Music/e.mp3", "/music/seen.mp3"})
        must(db::upsert_track(conn, scanned(path)));
    std::vector<std::string> folders{"/music", "/music/live"};
    std::vector<std::string> seen{"/music/seen.mp3"};
    // Seen paths are left out, and /music/live/b.mp3 comes back once although it lies under both
    // folders.
    auto found = must(db::indexed_paths_under(conn, folders, seen));
    std::vector<std::string> keys;
    for (auto& [key, path] : found) {
        // The key equals the path because scanned() sets path_key to path.
        EXPECT_EQ(key, path);
        keys.push_back(key);
    }
    // Sorted because the order of the result isn't part of what is checked.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"/music", "/music/a.mp3", "/music/live/b.mp3"}));
}

TEST_F(ScanWritesTest, MissingFilesAreMarkedOnceThenClearedWhenFoundAgain) {
    for (const char* path : {"/music/a.mp3", "/music/gone.mp3", "/other/kept.mp3", "/single.mp3"})
        must(db::upsert_track(conn, scanned(path)));
    auto gone_id = count("SELECT id FROM tracks WHERE path = '/music/gone.mp3'");
    must(db::record_play(conn, gone_id));
    std::vector<std::string> folders{"/music"};
    std::vector<std::string> files{"/single.mp3"};
    std::vector<std::string> present{"/music/a.mp3"};

    // MissingCounts{2, 0}: gone.mp3 under /music and the listed /single.mp3 are newly flagged and
    // nothing is deleted; /other isn't checked, and the second call counts no row twice.
    EXPECT_EQ(must(db::mark_missing(conn, folders, files, present, false)),
              (db::MissingCounts{2, 0}));
    EXPECT_EQ(missing_paths(), (std::vector<std::string>{"/music/gone.mp3", "/single.mp3"}));
    EXPECT_EQ(must(db::mark_missing(conn, folders, files, present, false)),
              (db::MissingCounts{0, 0}));
    // The seen_keys table is left empty after the call.
    EXPECT_EQ(count("SELECT COUNT(*) FROM temp.seen_keys"), 0);

    // The file comes back: the upsert clears the flag and keeps its history.
    must(db::upsert_track(conn, scanned("/music/gone.mp3")));
    EXPECT_EQ(missing_paths(), (std::vector<std::string>{"/single.mp3"}));
    EXPECT_EQ(track(gone_id).play_count, 1u);
}

TEST_F(ScanWritesTest, AutoRemoveDeletesUnseenRowsAndCountsThemOnce) {
    for (const char* path : {"/music/a.mp3", "/music/old.mp3", "/music/new.mp3", "/elsewhere.mp3"})
        must(db::upsert_track(conn, scanned(path)));
    must(conn.execute_batch("UPDATE tracks SET missing = 1 WHERE path IN ('/music/old.mp3', "
                            "'/elsewhere.mp3')"));
    std::vector<std::string> folders{"/music"};
    std::vector<std::string> present{"/music/a.mp3"};
    // MissingCounts{1, 2}: only new.mp3 is newly flagged, since old.mp3 already was, and both are
    // then deleted; /elsewhere.mp3 lies outside the folder, so it keeps its flag.
    EXPECT_EQ(must(db::mark_missing(conn, folders, {}, present, true)), (db::MissingCounts{1, 2}));
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(missing_paths(), (std::vector<std::string>{"/elsewhere.mp3"}));

    // Deletes the remaining flagged row once; a second call finds none.
    EXPECT_EQ(must(db::delete_missing_tracks(conn)), 1u);
    EXPECT_EQ(must(db::delete_missing_tracks(conn)), 0u);
    EXPECT_EQ(rows(), 1);
}

TEST_F(ScanWritesTest, NothingToMarkTouchesNothing) {
    must(db::upsert_track(conn, scanned("/music/a.mp3")));
    std::vector<std::string> present{"/music/a.mp3"};
    // With no folders and no files the call returns zeros without even creating seen_keys.
    EXPECT_EQ(must(db::mark_missing(conn, {}, {}, present, true)), (db::MissingCounts{0, 0}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_temp_schema WHERE name = 'seen_keys'"), 0);
    EXPECT_TRUE(missing_paths().empty());
}

TEST_F(ScanWritesTest, AMarkingThatFailsHalfWayMarksAndDeletesNothing) {
    for (const char* path : {"/music/a.mp3", "/music/b.mp3", "/music/c.mp3"})
        must(db::upsert_track(conn, scanned(path)));
    // c is already missing, so the call would flag b, then delete b and c; the delete trigger
    // aborts, and b's flag is rolled back as well.
    must(conn.execute_batch("UPDATE tracks SET missing = 1 WHERE path = '/music/c.mp3'"));
    // The marking's updates run, then its deletions are refused.
    must(conn.execute_batch("CREATE TEMP TRIGGER refuse BEFORE DELETE ON tracks "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    std::vector<std::string> folders{"/music"};
    EXPECT_FALSE(
        db::mark_missing(conn, folders, {}, std::vector<std::string>{"/music/a.mp3"}, true));
    EXPECT_EQ(missing_paths(), (std::vector<std::string>{"/music/c.mp3"}));
    EXPECT_EQ(rows(), 3);
    EXPECT_TRUE(conn.is_autocommit());
}

TEST_F(ScanWritesTest, WatchedFoldersAndTheFilesAddedOneByOne) {
    auto music = must(db::add_folder(conn, "/music"));
    // Adding the same folder again returns its id instead of a new row.
    EXPECT_EQ(must(db::add_folder(conn, "/music")), music);
    // "/other/" with its trailing slash is a separate folder from /music and gets a new id.
    auto other = must(db::add_folder(conn, "/other/"));
    EXPECT_NE(other, music);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folders"), 2);

    for (const char* path : {"/music/a.mp3", "/music/sub/b.mp3", "/music2/c.mp3", "/other/d.mp3",
                             "/z.mp3", "/a/b.mp3"})
        must(db::upsert_track(conn, scanned(path)));
    // Songs outside every watched folder, by path; /music2/c.mp3 is outside /music because folders
    // match by whole components.
    EXPECT_EQ(must(db::individual_file_paths(conn)),
              (std::vector<std::filesystem::path>{"/a/b.mp3", "/music2/c.mp3", "/z.mp3"}));

    // Removing a folder keeps its songs, which then count as files added one by one; a second
    // removal fails with no rows.
    must(db::remove_folder(conn, music));
    EXPECT_TRUE(db::remove_folder(conn, music).error().is_no_rows());
    EXPECT_EQ(rows(), 6);
    EXPECT_EQ(must(db::individual_file_paths(conn)),
              (std::vector<std::filesystem::path>{"/a/b.mp3", "/music/a.mp3", "/music/sub/b.mp3",
                                                  "/music2/c.mp3", "/z.mp3"}));
}

} // namespace
} // namespace fenwa::test
