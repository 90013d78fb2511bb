/*
 * Tests the playlist writes on a library fixture. Each test starts from a four-song playlist whose
 * times are set back to 1. It calls a write, then reads back the titles, the stored positions and
 * updated_at to check the order, the renumbering and that the playlist row was touched.
 * Out-of-range indices and unknown playlists must fail with no rows and change nothing. Two tests
 * run the writes inside the test's own transaction, or under a trigger that refuses the final
 * playlist update, to see which writes open their own transaction and that a failure undoes every
 * step of a write.
 */
#include "db/playlists.hpp"
#include "db/track_writes.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

namespace fenwa::test {
namespace {

// The database message expected when a write tries to begin its own transaction while the test
// holds one open; message() below extracts it for comparison.
constexpr const char* IN_TRANSACTION = "cannot start a transaction within a transaction";

// A playlist of the songs A, B, C, D (track ids 1 to 4) with its times set in the past, so that
// every write that sets `updated_at` shows.
struct PlaylistTest : LibraryFixture {
    // Id of the "Mix" playlist made in SetUp.
    db::PlaylistId playlist = 0;
    // Track ids of A, B, C and D in playlist order; the tests take abcd.back() + 1 as the id of E,
    // which is inserted but left out.
    std::vector<db::TrackId> abcd;

    void SetUp() override {
        // E goes into the library so that a song outside the playlist exists for the add and
        // append tests.
        for (const char* name : {"A", "B", "C", "D", "E"})
            abcd.push_back(insert_track(std::string("/m/") + name + ".mp3", name));
        abcd.pop_back(); // E stays out of the playlist
        playlist = must(db::create_playlist_with_tracks(conn, "Mix", abcd));
        // With both times at 1, any write that stamps updated_at with the current time reads as
        // greater than 1 in updated_at().
        must(conn.execute_batch("UPDATE playlists SET created_at = 1, updated_at = 1"));
    }

    // The titles joined in the order playlist_tracks returns them, so "ABCD" checks the whole
    // order at once; an id of 0 means the fixture playlist.
    std::string titles(db::PlaylistId id = 0) {
        std::string out;
        for (const auto& t : must(db::playlist_tracks(conn, id ? id : playlist)))
            out += t.title;
        return out;
    }
    // Reads the stored positions straight from the table, so gaps stay visible: after B's track is
    // deleted this gives "023", which titles() would hide.
    std::string positions() {
        std::string out;
        auto stmt = must(conn.prepare(
            "SELECT position FROM playlist_tracks WHERE playlist_id = ?1 ORDER BY position"));
        must(stmt.bind_i64(1, playlist));
        while (must(stmt.step()))
            out += std::to_string(stmt.row().int64(0));
        return out;
    }
    std::int64_t updated_at() {
        // count() reads back the single integer of this one-row query, here the timestamp itself.
        return count("SELECT updated_at FROM playlists WHERE id = " + std::to_string(playlist));
    }
    // A write to `playlists` fails from now on: the last statement of every item write.
    void fail_touches() {
        // A TEMP trigger exists only on this connection and aborts every UPDATE of playlists, so
        // each write's item changes run and only its last step fails.
        must(conn.execute_batch("CREATE TEMP TRIGGER fail_touch BEFORE UPDATE ON playlists "
                                "BEGIN SELECT RAISE(ABORT, 'touch refused'); END;"));
    }
    static std::string message(const AppError& e) {
        // Database errors are compared by their raw text so that IN_TRANSACTION and "FOREIGN KEY"
        // can be matched; other errors fall back to their display text.
        auto* db = e.get_if<AppError::Database>();
        return db ? db->error.message : error::display_app_error(e);
    }
};

TEST_F(PlaylistTest, MovingPutsTheItemAtTheTargetIndexAndRenumbers) {
    struct Move {
        std::uint64_t from, to;
        const char* order;
    };
    // Each case gives from, to and the expected order: {0, 2} takes A out of ABCD, leaving BCD,
    // and puts it at index 2 to give BCAD. {1, 1} keeps the order but must still touch updated_at.
    const Move cases[] = {{0, 2, "BCAD"}, {3, 0, "DABC"}, {1, 1, "ABCD"}, {0, 3, "BCDA"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        // Each case restores ABCD and resets updated_at so that no case depends on the one before.
        must(db::set_playlist_tracks(conn, playlist, abcd));
        must(conn.execute_batch("UPDATE playlists SET updated_at = 1"));
        must(db::move_playlist_item(conn, playlist, c.from, c.to));
        EXPECT_EQ(titles(), c.order);
        EXPECT_EQ(positions(), "0123");
        EXPECT_GT(updated_at(), 1);
    }
}

// Index 4 is one past the last item of a four-item playlist, and 999 is a playlist id that doesn't
// exist.
TEST_F(PlaylistTest, IndicesOutOfRangeFailWithNoRowsAndChangeNothing) {
    EXPECT_TRUE(db::move_playlist_item(conn, playlist, 4, 0).error().is_no_rows());
    EXPECT_TRUE(db::move_playlist_item(conn, playlist, 0, 4).error().is_no_rows());
    EXPECT_TRUE(db::remove_playlist_item(conn, playlist, 4).error().is_no_rows());
    EXPECT_TRUE(db::move_playlist_item(conn, 999, 0, 0).error().is_no_rows());
    EXPECT_TRUE(db::remove_playlist_item(conn, 999, 0).error().is_no_rows());
    EXPECT_EQ(titles(), "ABCD");
    EXPECT_EQ(updated_at(), 1);
    // Autocommit again shows that no failed write left a transaction open.
    EXPECT_TRUE(conn.is_autocommit());
}

TEST_F(PlaylistTest, RemovingReturnsTheTrackAndClosesTheGap) {
    // Index 1 holds B; its track id comes back, and C and D move down to positions 1 and 2.
    EXPECT_EQ(must(db::remove_playlist_item(conn, playlist, 1)), abcd[1]);
    EXPECT_EQ(titles(), "ACD");
    EXPECT_EQ(positions(), "012");
    EXPECT_GT(updated_at(), 1);
}

TEST_F(PlaylistTest, AddingSkipsSongsAlreadyThereAndRepeatsInTheList) {
    // The list holds E twice and A once, yet one item is added: repeats within the list and songs
    // already in the playlist are both skipped.
    auto e = abcd.back() + 1;
    std::vector<db::TrackId> ids{e, e, abcd[0]};
    EXPECT_EQ(must(db::add_playlist_tracks(conn, playlist, ids)), 1u);
    EXPECT_EQ(titles(), "ABCDE");
    EXPECT_EQ(positions(), "01234");

    must(conn.execute_batch("UPDATE playlists SET updated_at = 1"));
    // Adding only songs already there returns 0 but still touches updated_at.
    EXPECT_EQ(must(db::add_playlist_tracks(conn, playlist, abcd)), 0u);
    EXPECT_GT(updated_at(), 1);

    must(conn.execute_batch("UPDATE playlists SET updated_at = 1"));
    // An empty list returns 0 without touching the row, but an unknown playlist still fails with
    // no rows even when the list is empty.
    EXPECT_EQ(must(db::add_playlist_tracks(conn, playlist, std::vector<db::TrackId>{})), 0u);
    EXPECT_EQ(updated_at(), 1);
    EXPECT_TRUE(
        db::add_playlist_tracks(conn, 999, std::vector<db::TrackId>{}).error().is_no_rows());
}

TEST_F(PlaylistTest, AppendingTwiceGivesTwoItemsAfterTheHighestPosition) {
    // Removing D leaves positions 0, 1 and 2; moving C to 7 makes a gap, so the appends land at 8
    // and 9, after the highest position rather than after the item count.
    must(db::delete_track(conn, abcd[3])); // leaves positions 0,1,2
    must(conn.execute_batch("UPDATE playlist_tracks SET position = 7 WHERE position = 2"));
    must(db::append_playlist_track(conn, playlist, abcd[0]));
    must(db::append_playlist_track(conn, playlist, abcd[0]));
    EXPECT_EQ(titles(), "ABCAA");
    EXPECT_EQ(positions(), "01789");
    EXPECT_GT(updated_at(), 1);
}

TEST_F(PlaylistTest, ReplacingStoresTheListAsGivenAndRefusesAMissingPlaylist) {
    // Unlike add, replace keeps repeats and the order as given: C, C, A.
    std::vector<db::TrackId> ids{abcd[2], abcd[2], abcd[0]};
    must(db::set_playlist_tracks(conn, playlist, ids));
    EXPECT_EQ(titles(), "CCA");
    EXPECT_EQ(positions(), "012");
    must(conn.execute_batch("UPDATE playlists SET updated_at = 1"));
    must(db::set_playlist_tracks(conn, playlist, std::vector<db::TrackId>{}));
    EXPECT_EQ(titles(), "");
    EXPECT_GT(updated_at(), 1);
    // The refused replace on 999 inserts nothing, so the table stays as empty as the previous
    // replace left it.
    EXPECT_TRUE(db::set_playlist_tracks(conn, 999, ids).error().is_no_rows());
    EXPECT_EQ(count("SELECT COUNT(*) FROM playlist_tracks"), 0);
}

TEST_F(PlaylistTest, ADeletedSongLeavesAGapUntilTheNextRewrite) {
    // Deleting B's track leaves positions 0, 2 and 3; a move counts indices by order, so index 2
    // is D, and the rewrite renumbers everything from 0.
    must(db::delete_track(conn, abcd[1]));
    EXPECT_EQ(titles(), "ACD");
    EXPECT_EQ(positions(), "023");
    must(db::move_playlist_item(conn, playlist, 2, 0));
    EXPECT_EQ(titles(), "DAC");
    EXPECT_EQ(positions(), "012");
}

TEST_F(PlaylistTest, CreateRenameAndDelete) {
    auto before = db::unix_now();
    // The name is stored as given, with its leading and trailing spaces.
    auto id = must(db::create_playlist(conn, "  Road trip "));
    EXPECT_EQ(count("SELECT name = '  Road trip ' FROM playlists WHERE id = " + std::to_string(id)),
              1);
    // created_at is taken at creation, at or after `before`, unlike the 1 that SetUp wrote into
    // the other playlist.
    EXPECT_GE(count("SELECT created_at FROM playlists WHERE id = " + std::to_string(id)), before);
    must(db::rename_playlist(conn, playlist, "Renamed"));
    EXPECT_EQ(
        count("SELECT name = 'Renamed' FROM playlists WHERE id = " + std::to_string(playlist)), 1);
    EXPECT_GT(updated_at(), 1);
    must(db::delete_playlist(conn, playlist));
    // Deleting the only playlist that had items also removes all of its items.
    EXPECT_EQ(count("SELECT COUNT(*) FROM playlist_tracks"), 0);
    EXPECT_TRUE(db::delete_playlist(conn, playlist).error().is_no_rows());
    EXPECT_TRUE(db::rename_playlist(conn, playlist, "x").error().is_no_rows());
    // Reading the items of a deleted playlist gives an empty list rather than a no-rows error.
    EXPECT_TRUE(must(db::playlist_tracks(conn, playlist)).empty());
    auto empty = must(db::create_playlist_with_tracks(conn, "Empty", std::vector<db::TrackId>{}));
    EXPECT_TRUE(must(db::playlist_tracks(conn, empty)).empty());
}

TEST_F(PlaylistTest, InsideTheCallersTransactionOnlyAppendAndReplaceRun) {
    // The test holds an exclusive transaction. Add, move, remove and create fail when they try to
    // begin their own, while append and replace run inside it.
    must(conn.execute_batch("BEGIN EXCLUSIVE"));
    EXPECT_EQ(message(db::add_playlist_tracks(conn, playlist, abcd).error()), IN_TRANSACTION);
    EXPECT_EQ(message(db::move_playlist_item(conn, playlist, 0, 1).error()), IN_TRANSACTION);
    EXPECT_EQ(message(db::remove_playlist_item(conn, playlist, 0).error()), IN_TRANSACTION);
    EXPECT_EQ(message(db::create_playlist_with_tracks(conn, "x", abcd).error()), IN_TRANSACTION);
    must(db::append_playlist_track(conn, playlist, abcd[0]));
    must(db::set_playlist_tracks(conn, playlist, std::vector<db::TrackId>{abcd[3]}));
    // Still the caller's transaction: nothing was committed behind its back.
    EXPECT_FALSE(conn.is_autocommit());
    // Rolling back undoes both the append and the replace, so ABCD comes back.
    must(conn.execute_batch("ROLLBACK"));
    EXPECT_EQ(titles(), "ABCD");
}

TEST_F(PlaylistTest, AWriteThatFailsHalfWayLeavesThePlaylistAsItWas) {
    // 404 names no track, so the third insert breaks the foreign key after two items have gone in.
    std::vector<db::TrackId> with_unknown_last{abcd[3], abcd[2], 404};
    // A foreign-key failure on the last insert.
    auto set = db::set_playlist_tracks(conn, playlist, with_unknown_last);
    ASSERT_FALSE(set.has_value());
    EXPECT_NE(message(set.error()).find("FOREIGN KEY"), std::string::npos);
    auto created = db::create_playlist_with_tracks(conn, "New", with_unknown_last);
    ASSERT_FALSE(created.has_value());
    // The failed create leaves no new playlist row; only Mix remains.
    EXPECT_EQ(count("SELECT COUNT(*) FROM playlists"), 1);
    EXPECT_EQ(titles(), "ABCD");

    // Every item write ends by touching the playlist row; refusing that undoes the items too.
    fail_touches();
    // The result is tested as a bool, so each call only has to fail; titles, positions and
    // autocommit then show every item change was undone.
    auto e = abcd.back() + 1;
    EXPECT_FALSE(db::add_playlist_tracks(conn, playlist, std::vector<db::TrackId>{e}));
    EXPECT_FALSE(db::move_playlist_item(conn, playlist, 0, 3));
    EXPECT_FALSE(db::remove_playlist_item(conn, playlist, 0));
    EXPECT_FALSE(db::append_playlist_track(conn, playlist, e));
    EXPECT_FALSE(db::set_playlist_tracks(conn, playlist, std::vector<db::TrackId>{e}));
    EXPECT_EQ(titles(), "ABCD");
    EXPECT_EQ(positions(), "0123");
    EXPECT_TRUE(conn.is_autocommit());
}

} // namespace
} // namespace fenwa::test
