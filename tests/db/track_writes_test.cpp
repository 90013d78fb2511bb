/*
 * Checks the single-track writes (rating, favourite, play recording, history reset and deletion),
 * what each does for an id with no row, and how deletion reaches playlists. Every check reads the
 * row back through track_by_id.
 */
#include "db/lookup.hpp"
#include "db/playlists.hpp"
#include "db/track_writes.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

namespace fenwa::test {
namespace {

using TrackWritesTest = LibraryFixture;

// Throws instead of failing an expectation, so a test stops as soon as the row it checks is gone.
db::Track track(db::Connection& conn, db::TrackId id) {
    auto t = must(db::track_by_id(conn, id));
    if (!t)
        throw std::runtime_error("track is gone");
    return *t;
}

TEST_F(TrackWritesTest, RatingsAreLimitedToFive) {
    auto id = insert_track("/m/a.mp3");
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {3, 3}, {9, 5}, {255, 5}, {5, 5}, {0, 0}};
    // Ratings above 5, up to 255, are stored as 5; values from 0 to 5 are stored as given.
    for (auto [given, stored] : cases) {
        must(db::set_rating(conn, id, given));
        EXPECT_EQ(count("SELECT rating FROM tracks"), stored) << int(given);
    }
}

TEST_F(TrackWritesTest, FavouriteCanBeSetToItsCurrentValue) {
    auto id = insert_track("/m/a.mp3");
    // Writing the current value again must succeed, not report no rows.
    for (bool value : {true, true, false, false}) {
        must(db::set_favorite(conn, id, value));
        EXPECT_EQ(track(conn, id).favorite, value);
    }
}

TEST_F(TrackWritesTest, WritesToAnUnknownIdFailWithNoRowsExceptRecordingAPlay) {
    insert_track("/m/a.mp3");
    EXPECT_TRUE(db::set_rating(conn, 42, 3).error().is_no_rows());
    EXPECT_TRUE(db::set_favorite(conn, 42, true).error().is_no_rows());
    EXPECT_TRUE(db::delete_track(conn, 42).error().is_no_rows());
    // record_play is the only write here that succeeds for an unknown id.
    EXPECT_TRUE(db::record_play(conn, 42).has_value());
    // The existing row's counters and flags stay zero, so none of the calls touched it.
    EXPECT_EQ(count("SELECT play_count + rating + favorite FROM tracks"), 0);
    EXPECT_EQ(error::display_app_error(db::delete_track(conn, 42).error()),
              "database error: Query returned no rows");
}

TEST_F(TrackWritesTest, PlaysAreCountedAndHistoryResetOnlyTouchesPlayedSongs) {
    auto a = insert_track("/m/a.mp3");
    auto b = insert_track("/m/b.mp3");
    insert_track("/m/c.mp3");
    auto before = db::unix_now();
    must(db::record_play(conn, a));
    EXPECT_EQ(track(conn, a).play_count, 1u);
    ASSERT_TRUE(track(conn, a).last_played.has_value());
    EXPECT_GE(*track(conn, a).last_played, before);
    EXPECT_LE(*track(conn, a).last_played, db::unix_now());
    must(db::record_play(conn, a));
    must(db::record_play(conn, b));
    EXPECT_EQ(track(conn, a).play_count, 2u);

    // Only a and b were played, so the first reset counts 2 rows and the second counts 0.
    EXPECT_EQ(must(db::reset_play_history(conn)), 2u);
    EXPECT_EQ(must(db::reset_play_history(conn)), 0u);
    EXPECT_EQ(track(conn, a).play_count, 0u);
    EXPECT_FALSE(track(conn, a).last_played.has_value());
}

TEST_F(TrackWritesTest, DeletingATrackRemovesItFromEveryPlaylistAndOnlyOnce) {
    auto a = insert_track("/m/a.mp3");
    auto b = insert_track("/m/b.mp3");
    // a appears twice in playlist one.
    std::vector<db::TrackId> items{a, b, a};
    auto p1 = must(db::create_playlist_with_tracks(conn, "one", items));
    auto p2 = must(db::create_playlist_with_tracks(conn, "two", std::vector<db::TrackId>{a}));
    must(db::delete_track(conn, a));
    // Both entries for a are gone, leaving only b.
    EXPECT_EQ(must(db::playlist_tracks(conn, p1)).size(), 1u);
    EXPECT_TRUE(must(db::playlist_tracks(conn, p2)).empty());
    // A second delete finds no row.
    EXPECT_TRUE(db::delete_track(conn, a).error().is_no_rows());
    EXPECT_FALSE(must(db::track_by_id(conn, a)).has_value());
}

} // namespace
} // namespace fenwa::test
