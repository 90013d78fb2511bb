/*
 * Tests how the play queue and now-playing state are brought back in line with the library.
 * retain_queue_in_library trims the queue to a given set of rows. It drops a queued gapless
 * hand-over only when the next song changes, and it stops playback only when the playing track is
 * gone from the database. forget_track removes one song and moves on to the following one. Failed
 * library queries give empty rows plus a single unreadable-library toast.
 */
#include "app/reconcile.hpp"

#include "db/track_writes.hpp"
#include "playback_fixture.hpp"

namespace fenwa::test {
namespace {

class ReconcileTest : public PlaybackTest {
protected:
    // Reads each id back from the database to stand in for the rows the library currently lists;
    // each id must exist, since the lookup result is dereferenced directly.
    std::vector<db::Track> rows_of(std::initializer_list<db::TrackId> ids) {
        std::vector<db::Track> rows;
        for (auto id : ids)
            rows.push_back(db::track_by_id(app().db, id)->value());
        return rows;
    }
};

// A is 1.2 s long, so after 300 ms B is already queued gaplessly. Keeping rows a and b drops c,
// but B still follows A, so the hand-over stays.
TEST_F(ReconcileTest, RestartsOnlyWhenTheNextSongChanges) {
    auto a = song("A", 1.2), b = song("B"), c = song("C");
    rig.frame({Action{Action::PlayFromIndex{{a, b, c}, 0}}});
    play_for(300ms);
    ASSERT_TRUE(app().engine->gapless_queued());
    app::retain_queue_in_library(app(), rows_of({a, b}));
    EXPECT_EQ(app().queue.ids, (std::vector<db::TrackId>{a, b}));
    EXPECT_TRUE(app().engine->gapless_queued());

    // With rows a and c, the song after A becomes C, so the queued hand-over to B is dropped while
    // A keeps playing.
    queue::replace(app().queue, {a, b, c}, 0, rig.clock);
    app::retain_queue_in_library(app(), rows_of({a, c}));
    EXPECT_FALSE(app().engine->gapless_queued());
    EXPECT_EQ(now_playing_id(), a);
    EXPECT_TRUE(app().playing);
}

TEST_F(ReconcileTest, PlaybackStopsOnlyWhenThePlayingRowIsGone) {
    auto a = song("A"), b = song("B");
    rig.frame({Action{Action::PlayFromIndex{{a, b}, 0}}});
    // Still in the library, only not among the rows: it plays on.
    app::retain_queue_in_library(app(), rows_of({b}));
    EXPECT_EQ(now_playing_id(), a);
    EXPECT_TRUE(app().playing);
    // The current index is cleared because A left the queue, yet now_playing still holds A.
    EXPECT_FALSE(app().queue.current.has_value());

    // Only once A is deleted from the database does reconciling stop playback.
    ASSERT_TRUE(db::delete_track(app().db, a));
    app::retain_queue_in_library(app(), rows_of({b}));
    EXPECT_FALSE(app().now_playing.has_value());
    EXPECT_FALSE(app().playing);

    // No rows at all empties the queue.
    app::retain_queue_in_library(app(), {});
    EXPECT_TRUE(app().queue.ids.empty());
}

TEST_F(ReconcileTest, ForgetTrackPlaysTheFollowingSongOrStops) {
    auto a = song("A"), b = song("B");
    rig.frame({Action{Action::PlayFromIndex{{a, b}, 0}}});
    // Pausing first shows that forget_track starts the following song whatever the play state was.
    act(Action{Action::TogglePlay{}});
    ASSERT_FALSE(app().playing);
    // Two listed rows, so the check below sees one removed (2 to 1).
    app().queue_rows = rows_of({a, b});
    app::forget_track(app(), a);
    // The following song starts even though the player was paused.
    EXPECT_EQ(now_playing_id(), b);
    EXPECT_TRUE(app().playing);
    EXPECT_EQ(app().queue_rows.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(rig.data / "session.json"));

    // B is the last song, so nothing follows and playback stops.
    app::forget_track(app(), b);
    EXPECT_FALSE(app().playing);
    EXPECT_FALSE(app().now_playing.has_value());

    // Neither queued nor listed: nothing changes and nothing is saved.
    std::filesystem::remove(rig.data / "session.json");
    app::forget_track(app(), 999);
    EXPECT_FALSE(std::filesystem::exists(rig.data / "session.json"));
}

TEST_F(ReconcileTest, LibraryNoticeOncePerStretch) {
    // A failed query yields no rows and raises `failed`. The notice toasts once until
    // library_notice_shown is cleared, then toasts again (1, then 2).
    bool failed = false;
    auto rows = app::take_query_result<db::Track>(
        "list_tracks", std::unexpected(AppError(DbError{1, "boom"})), failed);
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(failed);
    app::toast_library_unreadable(app());
    app::toast_library_unreadable(app());
    EXPECT_EQ(toast_texts(), std::vector<std::string>{std::string(app::LIBRARY_UNREADABLE_NOTICE)});
    app().library_notice_shown = false;
    app::toast_library_unreadable(app());
    EXPECT_EQ(app().ui.toasts.size(), 2u);
}

} // namespace
} // namespace fenwa::test
