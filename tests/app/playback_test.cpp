/*
 * Tests playback through the PlaybackTest fixture. Actions go in through rig.frame or act, and
 * play_for pulls audio in 10 ms pieces with a frame after each. The tests then check now_playing,
 * the play counts stored in the db, the queue state, the engine position and the toasts. They
 * cover queue advance and counting each start once, the skip walk over missing files, seek failure
 * notices, previous/next/repeat/shuffle, re-preparing the upcoming song, the enqueue texts and
 * duration saturation. Two table tests check artist_group_key and upcoming_track_id without the
 * rig.
 */
#include "playback_fixture.hpp"

#include "db/track_writes.hpp"

#include <cmath>

namespace fenwa::test {
namespace {

// Each song lasts one second. A start is counted when the song begins, not when it ends.
TEST_F(PlaybackTest, PlayFromIndexThenTheQueueAdvancesAndCountsEachStartOnce) {
    auto a = song("A"), b = song("B"), c = song("C");
    rig.frame({Action{Action::PlayFromIndex{{a, b, c}, 0}}});
    EXPECT_EQ(now_playing_id(), a);
    EXPECT_TRUE(app().playing);
    EXPECT_EQ(plays(a), 1u);
    EXPECT_EQ(plays(b), 0u);

    // One second of A, then B follows gaplessly on the same player.
    play_for(1100ms);
    EXPECT_EQ(now_playing_id(), b);
    EXPECT_EQ(plays(b), 1u);
    play_for(1000ms);
    EXPECT_EQ(now_playing_id(), c);
    EXPECT_EQ(plays(c), 1u);
    // C ends with nothing after it: the song stays shown, playback stops, nothing is counted.
    play_for(1500ms);
    EXPECT_FALSE(app().playing);
    EXPECT_EQ(now_playing_id(), c);
    // The queue's current entry is cleared, while now_playing still shows C.
    EXPECT_FALSE(app().queue.current.has_value());
    EXPECT_EQ(plays(a), 1u);
    EXPECT_EQ(plays(b), 1u);
    EXPECT_EQ(plays(c), 1u);
}

TEST_F(PlaybackTest, CrossfadeStartCountsTheIncomingSong) {
    // With gapless off and a 400 ms crossfade, B starts fading in before A's one-second end, so by
    // 700 ms B is shown and already counted.
    app().engine->gapless = false;
    app().engine->crossfade = 400ms;
    auto a = song("A"), b = song("B");
    rig.frame({Action{Action::PlayFromIndex{{a, b}, 0}}});
    play_for(700ms);
    EXPECT_TRUE(app().engine->crossfading());
    EXPECT_EQ(now_playing_id(), b);
    EXPECT_EQ(plays(b), 1u);
    EXPECT_EQ(plays(a), 1u);
}

TEST_F(PlaybackTest, DoubleClickPushingPlayFromIndexTwiceCountsOnce) {
    auto a = song("A"), b = song("B");
    // Two identical PlayFromIndex actions in the same frame count A only once.
    rig.frame({Action{Action::PlayFromIndex{{a, b}, 0}}, Action{Action::PlayFromIndex{{a, b}, 0}}});
    EXPECT_EQ(plays(a), 1u);
    EXPECT_EQ(now_playing_id(), a);
    // A later deliberate click starts it again.
    rig.advance(2s);
    rig.frame({Action{Action::PlayFromIndex{{a, b}, 0}}});
    EXPECT_EQ(plays(a), 2u);
}

TEST_F(PlaybackTest, SkipWalkTriesAtMostFiveMoreAndSaysSoOnce) {
    struct Case {
        std::size_t entries;
        RepeatMode repeat;
        std::string toast;
    };
    // With 10 entries on repeat all the walk reports 6: the first song plus at most five more.
    // Shorter queues stop at their end, and a single entry gets the per-song message.
    const Case cases[] = {
        {1, RepeatMode::Off, "\u201CS0\u201D is no longer where it was on disk."},
        {3, RepeatMode::Off,
         "Couldn't play the next 3 songs. Check that their files are still available."},
        {10, RepeatMode::All,
         "Couldn't play the next 6 songs. Check that their files are still available."},
        // Repeat one never retries the failed song: it walks as with repeat off.
        {2, RepeatMode::One,
         "Couldn't play the next 2 songs. Check that their files are still available."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        std::vector<db::TrackId> ids;
        for (std::size_t i = 0; i < c.entries; ++i)
            ids.push_back(gone("S" + std::to_string(i)));
        app().queue.repeat = c.repeat;
        queue::replace(app().queue, ids, 0, rig.clock);
        app().ui.toasts.clear();
        // The walk starts from ids[0], which the queue already has as its current entry.
        app::play_current_or_skip(app(), ids[0]);
        ASSERT_EQ(toast_texts(), std::vector<std::string>{c.toast});
        EXPECT_EQ(app().ui.toasts[0].kind, ui::ToastKind::Error);
        EXPECT_FALSE(app().playing);
    }
}

TEST_F(PlaybackTest, SkipWalkThatReachesAPlayableSong) {
    auto bad1 = gone("Bad one"), bad2 = gone("Bad two"), good = song("Good");
    queue::replace(app().queue, {bad1, good}, 0, rig.clock);
    // One missing song followed by a playable one names the missing song and says it skipped.
    app::play_current_or_skip(app(), bad1);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"\u201CBad one\u201D is no longer where it "
                                                      "was on disk. Skipped to the next song."});
    EXPECT_EQ(now_playing_id(), good);

    app().ui.toasts.clear();
    queue::replace(app().queue, {bad1, bad2, good}, 0, rig.clock);
    // Two missing songs before the playable one switch to the counting message.
    app::play_current_or_skip(app(), bad1);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Skipped 2 songs that couldn't be played."});
}

TEST_F(PlaybackTest, EmptyQueueSkipWalkTriesTheOneSong) {
    auto bad = gone("Lost");
    // With an empty queue only the given id is tried.
    app::play_current_or_skip(app(), bad);
    EXPECT_EQ(toast_texts(),
              std::vector<std::string>{"\u201CLost\u201D is no longer where it was on disk."});
    app().ui.toasts.clear();
    // An id with no row gives its own message rather than a missing-file one.
    app::play_current_or_skip(app(), 424242);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Couldn't find that song."});
}

TEST_F(PlaybackTest, SeekFailureNoticeAtExactlyTheThirdFailure) {
    const std::string notice = "Fenwa Music is having trouble moving within this track.";
    auto count_notices = [&] {
        std::size_t n = 0;
        for (auto& t : toast_texts())
            n += t == notice;
        return n;
    };
    // With nothing loaded every seek fails. The notice appears at the third failure and is not
    // repeated at the fourth.
    for (int i = 1; i <= 4; ++i) {
        app::seek_to(app(), 1s);
        EXPECT_EQ(count_notices(), i >= 3 ? 1u : 0u) << i;
    }
    auto a = song("A", 2.0);
    ASSERT_TRUE(app::play_track(app(), a).has_value());
    app::seek_to(app(), 500ms);
    // A successful seek resets the failure count to zero.
    EXPECT_EQ(app().seek_failures, 0u);
    app().engine->stop();
    for (int i = 1; i <= 3; ++i)
        app::seek_to(app(), 1s);
    // After the reset, three more failures raise a second notice, making two in all.
    EXPECT_EQ(count_notices(), 2u);
}

TEST_F(PlaybackTest, PreviousRestartsAfterThreeSecondsAndGoesBackBefore) {
    auto a = song("A", 5.0), b = song("B", 5.0);
    // Playback starts at index 1, which is B.
    rig.frame({Action{Action::PlayFromIndex{{a, b}, 1}}});
    play_for(3500ms);
    // After 3.5 s, past the three-second mark, Previous restarts B instead of going back.
    act(Action{Action::Previous{}});
    EXPECT_EQ(now_playing_id(), b);
    EXPECT_LT(app().engine->position(), 100ms);

    play_for(2000ms);
    act(Action{Action::Previous{}});
    EXPECT_EQ(now_playing_id(), a);
    // Going back to A is A's first start, so it counts once.
    EXPECT_EQ(plays(a), 1u);

    // The first song with repeat off: its previous entry is itself, so it restarts.
    play_for(2000ms);
    // At 2 s on the first entry, with repeat off, Previous restarts A and does not count another
    // play.
    act(Action{Action::Previous{}});
    EXPECT_EQ(now_playing_id(), a);
    EXPECT_EQ(plays(a), 1u);
    EXPECT_LT(app().engine->position(), 100ms);
}

TEST_F(PlaybackTest, NextWithRepeatOneMovesOnAndStopsAtTheEnd) {
    auto a = song("A"), b = song("B");
    // Repeat one does not hold Next on the same song. Next from the last entry stops playback.
    app().queue.repeat = RepeatMode::One;
    rig.frame({Action{Action::PlayFromIndex{{a, b}, 0}}});
    act(Action{Action::Next{}});
    EXPECT_EQ(now_playing_id(), b);
    act(Action{Action::Next{}});
    EXPECT_FALSE(app().playing);
}

TEST_F(PlaybackTest, ShuffleAndRepeatToastsFollowTheModeBeforeTheChange) {
    act(Action{Action::ToggleShuffle{}});
    act(Action{Action::ToggleShuffle{}});
    act(Action{Action::CycleRepeat{}});
    act(Action{Action::CycleRepeat{}});
    // Each toast names the mode the toggle produced. Repeat cycles from Off to All, then One, then
    // back to Off.
    EXPECT_EQ(toast_texts(),
              (std::vector<std::string>{"Shuffle on", "Shuffle off", "Repeat all", "Repeat song"}));
    EXPECT_EQ(app().queue.repeat, RepeatMode::One);
    act(Action{Action::CycleRepeat{}});
    EXPECT_EQ(last_toast(), "Repeat off");
    // The setting follows the queue's repeat mode.
    EXPECT_EQ(app().settings.repeat, RepeatMode::Off);
}

TEST_F(PlaybackTest, ChangingTheNextSongWhileOneIsPreparedRestartsInPlace) {
    // A lasts 1.2 s, so after 300 ms B is already prepared for a gapless start.
    auto a = song("A", 1.2), b = song("B"), c = song("C");
    rig.frame({Action{Action::PlayFromIndex{{a, b}, 0}}});
    play_for(300ms);
    ASSERT_TRUE(app().engine->gapless_queued());
    // Adding at the end leaves the next song alone.
    act(Action{Action::EnqueueTrack{c}});
    EXPECT_TRUE(app().engine->gapless_queued());
    EXPECT_EQ(last_toast(), "Added to the queue");

    auto before = app().engine->position();
    act(Action{Action::PlayNext{c}});
    // PlayNext changes the upcoming song, so the prepared one is dropped. A keeps playing from
    // within 20 ms of where it was.
    EXPECT_FALSE(app().engine->gapless_queued());
    EXPECT_EQ(now_playing_id(), a);
    EXPECT_GE(app().engine->position(), before - 20ms);
    EXPECT_EQ(app::upcoming_track_id(app().queue), c);
    // The next frame prepares the new upcoming song.
    rig.frame();
    ASSERT_TRUE(app().engine->queued().has_value());
    EXPECT_EQ(app().engine->queued()->path, db::track_by_id(app().db, c)->value().path);
}

TEST_F(PlaybackTest, ShuffleLibraryReportsOnlyWhatHappened) {
    // Every start fails: the error alone, no "Shuffling" success.
    auto x = gone("X");
    act(Action{Action::ShuffleLibrary{}});
    EXPECT_EQ(toast_texts(),
              std::vector<std::string>{"\u201CX\u201D is no longer where it was on disk."});

    app().ui.toasts.clear();
    // Deleting X leaves A as the only track in the library.
    ASSERT_TRUE(db::delete_track(app().db, x));
    song("A");
    act(Action{Action::ShuffleLibrary{}});
    EXPECT_EQ(last_toast(), "Shuffling your whole library");
    EXPECT_TRUE(app().queue.shuffle);

    // A library that can't be read is not an empty one.
    app().ui.toasts.clear();
    // Renaming the table makes the library query fail. The error must not be reported as an empty
    // library.
    ASSERT_TRUE(app().db.execute_batch("ALTER TABLE tracks RENAME TO tracks_away"));
    act(Action{Action::ShuffleLibrary{}});
    ASSERT_EQ(app().ui.toasts.size(), 1u);
    EXPECT_NE(last_toast(), "There is no music in your library yet.");
    EXPECT_EQ(app().ui.toasts[0].kind, ui::ToastKind::Error);
}

TEST_F(PlaybackTest, EmptyLibraryShuffleSaysSo) {
    act(Action{Action::ShuffleLibrary{}});
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"There is no music in your library yet."});
}

TEST_F(PlaybackTest, EnqueueAndPlayNextTexts) {
    auto a = song("A"), b = song("B"), c = song("C");
    act(Action{Action::EnqueueTracks{{a}}});
    EXPECT_EQ(last_toast(), "Added 1 song to the queue");
    // Enqueuing into an empty queue makes the first added song current.
    EXPECT_EQ(app().queue.current, std::optional<std::size_t>(0));
    act(Action{Action::EnqueueTracks{{b, c, a}}});
    EXPECT_EQ(last_toast(), "Added 3 songs to the queue");
    // Duplicates are kept, since a appears twice, and group_keys has one key per queue entry.
    EXPECT_EQ(app().queue.ids, (std::vector<db::TrackId>{a, b, c, a}));
    EXPECT_EQ(app().queue.group_keys.size(), 4u);

    // A fresh Queue checks PlayNext when nothing is queued.
    app().queue = Queue{};
    act(Action{Action::PlayNext{b}});
    EXPECT_EQ(app().queue.ids, std::vector<db::TrackId>{b});
    EXPECT_EQ(last_toast(), "Playing next");
}

TEST_F(PlaybackTest, SeekActionsClampAndSaturate) {
    // With nothing playing there is no length, so a fractional seek is refused with a toast.
    act(Action{Action::SeekFraction{0.5f}});
    EXPECT_EQ(last_toast(), "This file doesn't say how long it is, so it can't be scrubbed.");
    auto a = song("A", 5.0);
    rig.frame({Action{Action::PlayFromIndex{{a}, 0}}});
    play_for(4000ms);
    // Seeking back ten seconds from about four seconds clamps to the start.
    act(Action{Action::SeekBy{-10}});
    EXPECT_LT(app().engine->position(), 50ms);
    // A fraction above 1 clamps to the end of the five-second song.
    act(Action{Action::SeekFraction{2.0f}});
    EXPECT_GE(app().engine->position(), 4900ms);

    // Values too large for nanoseconds saturate at the maximum instead of overflowing. NaN and
    // negative seconds give zero.
    EXPECT_EQ(app::duration_from_ms(UINT64_MAX), std::chrono::nanoseconds::max());
    EXPECT_EQ(app::duration_from_seconds(1e300), std::chrono::nanoseconds::max());
    EXPECT_EQ(app::duration_from_seconds(NAN), 0ns);
    EXPECT_EQ(app::duration_from_seconds(-1.0), 0ns);
}

TEST_F(PlaybackTest, RemovingTheCurrentQueueItemAtTheEndStops) {
    auto a = song("A"), b = song("B");
    // Playback starts at B, the last entry, so removing it leaves nothing after it and playback
    // stops.
    rig.frame({Action{Action::PlayFromIndex{{a, b}, 1}}});
    act(Action{Action::RemoveQueueItem{1}});
    EXPECT_FALSE(app().playing);
    EXPECT_EQ(app().queue.ids, std::vector<db::TrackId>{a});
}

TEST(GroupKeyTest, GoldenKeys) {
    // SipHash-1-3 under the zero key of the hashed byte sequence, computed with another
    // implementation.
    struct Case {
        std::string_view artist;
        std::uint64_t key;
    };
    const Case cases[] = {
        {"", 0xbd60acb658c79e45ULL},
        {"The Beatles", 0xcd4571c9ec0ad25aULL},
        {"  the\tBEATLES\u3000", 0xcd4571c9ec0ad25aULL},
        {"AC/DC", 0x268817a5c8dcbb0dULL},
        {"BJÖRK", 0xa6cc27432a402b9bULL},
        {"\u039F\u0394\u039F\u03A3 Band", 0x13bc6827c3f083caULL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::artist_group_key(c.artist), c.key) << c.artist;
    // Punctuation is not folded into a space, so these two names get different keys.
    EXPECT_NE(app::artist_group_key("AC DC"), app::artist_group_key("AC/DC"));
}

TEST(UpcomingTest, Table) {
    struct Case {
        std::vector<std::size_t> order;
        std::optional<std::size_t> current;
        RepeatMode repeat;
        std::optional<db::TrackId> upcoming;
    };
    // ids are 10, 20, 30 at list positions 0, 1, 2.
    const Case cases[] = {
        {{0, 1, 2}, std::nullopt, RepeatMode::Off, 10},
        {{0, 1, 2}, 0, RepeatMode::Off, 20},
        {{0, 1, 2}, 2, RepeatMode::Off, std::nullopt},
        {{2, 0, 1}, 0, RepeatMode::Off, 10},
        {{0, 1, 2}, 1, RepeatMode::One, 20},
        {{0, 1, 2}, std::nullopt, RepeatMode::One, std::nullopt},
        {{0, 1, 2}, 2, RepeatMode::All, 10},
        {{}, std::nullopt, RepeatMode::All, std::nullopt},
        {{0, 7}, 0, RepeatMode::Off, std::nullopt},
    };
    // current indexes into order, and order indexes into ids. For example, order {2,0,1} with
    // current 0 makes the upcoming song order[1] = 0, which is id 10. Repeat one repeats the
    // current song, repeat all wraps from the last entry to order[0], and an order entry of 7,
    // outside the ids, gives no upcoming song.
    for (const auto& c : cases) {
        Queue q;
        q.ids = {10, 20, 30};
        q.order = c.order;
        q.current = c.current;
        q.repeat = c.repeat;
        EXPECT_EQ(app::upcoming_track_id(q), c.upcoming);
    }
}

} // namespace
} // namespace fenwa::test
