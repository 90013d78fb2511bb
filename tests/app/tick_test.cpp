/*
 * Tests preloading of the next queue entry and the sleep timer, on the PlaybackTest fixture, whose
 * song(), gone() and act() helpers add tracks and dispatch actions. The preload cases play a
 * two-entry queue, call preload_next_track directly, then read the engine's queued slot and the
 * captured log. The sleep timer cases set a deadline relative to the rig's clock and call
 * run_sleep_timer once per step. They then check the engine's volume, the requested repaint
 * interval, the playing flag and the toast.
 */
#include "playback_fixture.hpp"

#include "app/frame.hpp"
#include "app/sleep_timer.hpp"
#include "util/log.hpp"

#include <limits>

namespace fenwa::test {
namespace {

// --- Preparing the next song ---------------------------------------------------------------

TEST_F(PlaybackTest, PreloadHandsOverOnlyASongWhoseFileCanBeReached) {
    // Cases differ only in the second queue entry. handed_over and refused together separate a
    // song skipped before reaching the engine from one the engine rejected.
    struct Case {
        const char* name;
        // Makes the second queue entry.
        std::function<db::TrackId()> next;
        bool handed_over;
        // The engine was asked and refused.
        bool refused;
    };
    const Case cases[] = {
        {"present", [&] { return song("Next"); }, true, false},
        // Never handed to the engine, so nothing is refused.
        {"file deleted", [&] { return gone("Gone"); }, false, false},
        {"marked missing",
         [&] {
             auto id = song("Marked");
             // Flags the row as missing directly in the database while its file stays on disk, so
             // only the flag can block the handover.
             auto marked = app().db.execute_once("UPDATE tracks SET missing = 1 WHERE id = " +
                                                 std::to_string(id));
             EXPECT_TRUE(marked.has_value());
             return id;
         },
         false, false},
        {"not audio",
         [&] {
             fs::path junk = rig.data / "junk.flac";
             // Text contents under a .flac name: the file is reachable, so it reaches the engine,
             // which refuses it and logs the failure.
             write_file(junk, "not a song");
             return rig.add_track(junk, "Junk");
         },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every iteration adds fresh tracks, so ids differ from case to case.
        auto first = song("First");
        auto next = c.next();
        act(Action{Action::PlayFromIndex{{first, next}, 0}});
        ASSERT_TRUE(app().playing);
        // A one-second song is inside the gapless lead at once.
        ASSERT_TRUE(app().engine->next_track_due());
        // The capture starts just before the preload, so only lines from this call are checked.
        log::Capture capture;
        app::preload_next_track(app());
        EXPECT_EQ(capture.contains({"couldn't prepare the next song"}), c.refused);
        // The gapless flag and the queued slot agree in every case.
        EXPECT_EQ(app().engine->gapless_queued(), c.handed_over);
        EXPECT_EQ(app().engine->queued().has_value(), c.handed_over);
        if (c.handed_over) {
            auto row = db::track_by_id(app().db, next);
            ASSERT_TRUE(row && *row);
            // The queued item carries the second row's path, so the next entry was prepared, not
            // the current one.
            EXPECT_EQ(app().engine->queued()->path, (*row)->path);
        }
        // Stopping between cases means the next case starts its queue from a stopped engine.
        act(Action{Action::Stop{}});
    }
}

// --- The sleep timer ---------------------------------------------------------------------------

class SleepTimerTest : public PlaybackTest {
protected:
    // The stored volume of 0.8 and an 8-second fade are the starting values; single cases change
    // the fade length.
    void SetUp() override {
        PlaybackTest::SetUp();
        app().settings.volume = 0.8f;
        app().settings.sleep_fade_secs = 8;
    }
    void start_playing() {
        // Nothing pulls samples, so the song stays at its start however the clock moves.
        act(Action{Action::PlayFromIndex{{song("Song", 5.0)}, 0}});
        ASSERT_TRUE(app().playing);
        // The engine volume is set to match the setting, giving the fade a known starting point.
        app().engine->set_volume(0.8f);
    }
    void run() {
        // The repaint request is cleared first, so each run shows only what this call asked for.
        rig.ctx.repaint.reset();
        app::run_sleep_timer(app(), rig.ctx);
    }
    // The deadline is measured on the rig's clock, which moves only through rig.advance.
    void set_left(std::chrono::nanoseconds left) { app().sleep_deadline = rig.clock.now() + left; }
};

// The engine volume is the stored volume times the time left over the fade window, and the window
// is fade_secs capped at 60. For example, 5.5 s left of 8 gives 0.8 × 5.5 / 8 = 0.55. While
// fading, the timer asks for a repaint in 50 ms.
TEST_F(SleepTimerTest, FadesLinearlyOverTheLastSecondsAndAsksForSmoothFrames) {
    start_playing();
    struct Case {
        std::chrono::nanoseconds left;
        std::uint32_t fade_secs;
        float volume; // the engine's volume afterwards
        bool fading;
    };
    const Case cases[] = {
        {5500ms, 8, 0.8f * 5.5f / 8.0f, true},
        // Exactly the fade window left: the fade hasn't begun.
        {8s, 8, 0.8f, false},
        {8s - 1ns, 8, 0.8f * (8.0f - 1e-9f) / 8.0f, true},
        {1ms, 8, 0.8f * 0.001f / 8.0f, true},
        // A fade setting of ten minutes lasts one minute.
        {59500ms, 600, 0.8f * 59.5f / 60.0f, true},
        {61s, 600, 0.8f, false},
        // No fade: the timer only pauses at the deadline.
        {500ms, 0, 0.8f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left.count() << " ns, fade " << c.fade_secs);
        app().settings.sleep_fade_secs = c.fade_secs;
        // Reset each case because the previous case's fade lowered the engine volume.
        app().engine->set_volume(0.8f);
        set_left(c.left);
        run();
        EXPECT_NEAR(app().engine->volume(), c.volume, 1e-5f);
        EXPECT_EQ(rig.ctx.repaint, c.fading ? std::optional(50ms) : std::nullopt);
        EXPECT_TRUE(app().playing);
        // The fade changes only the engine's volume; the stored setting keeps 0.8.
        EXPECT_NEAR(app().settings.volume, 0.8f, 1e-6f);
    }
}

// When muted, the fade starts from zero, so the engine stays at 0 even with 4 s left.
TEST_F(SleepTimerTest, MutedFadesFromSilence) {
    start_playing();
    app().settings.muted = true;
    set_left(4s);
    run();
    EXPECT_EQ(app().engine->volume(), 0.0f);
}

// Runs once unmuted and once muted. The first call falls inside the fade and lowers the volume;
// the second comes at the deadline.
TEST_F(SleepTimerTest, AtTheDeadlinePausesRestoresTheVolumeAndSaysSo) {
    for (bool muted : {false, true}) {
        SCOPED_TRACE(muted);
        start_playing();
        app().settings.muted = muted;
        set_left(2s);
        run();
        ASSERT_LT(app().engine->volume(), 0.8f);
        // Advancing exactly the 2 s left puts the clock on the deadline, which counts as reached.
        rig.advance(2s);
        run();
        EXPECT_FALSE(app().playing);
        EXPECT_TRUE(app().engine->is_paused());
        EXPECT_FALSE(app().sleep_deadline.has_value());
        // The engine goes back to the stored volume, or to 0 when muted.
        EXPECT_EQ(app().engine->volume(), muted ? 0.0f : 0.8f);
        EXPECT_EQ(last_toast(), "Sleep timer \u2014 paused");
        EXPECT_EQ(app().ui.toasts.back().kind, ui::ToastKind::Info);
        app().ui.toasts.clear();
        // Toasts and mute are reset so the next pass starts from the same state.
        app().settings.muted = false;
    }
}

// Paused before the deadline: no fade runs and no repaint is asked for, but reaching the deadline
// still clears it and shows the toast.
TEST_F(SleepTimerTest, ReachedWhilePausedStaysPausedAndStillSaysSo) {
    start_playing();
    act(Action{Action::TogglePlay{}});
    ASSERT_FALSE(app().playing);
    set_left(3s);
    run();
    // Paused: no fade.
    EXPECT_NEAR(app().engine->volume(), 0.8f, 1e-6f);
    EXPECT_FALSE(rig.ctx.repaint.has_value());
    rig.advance(3s);
    run();
    EXPECT_FALSE(app().playing);
    EXPECT_FALSE(app().sleep_deadline.has_value());
    EXPECT_EQ(last_toast(), "Sleep timer \u2014 paused");
}

// 2 minutes give now + 120 s and 0 gives now. The largest uint32 count is about 4.29 billion
// minutes, over 8,000 years, and still lands past a century ahead.
TEST_F(SleepTimerTest, TheLargestCountOfMinutesNeverOverflows) {
    const util::Instant now = rig.clock.now();
    EXPECT_EQ(app::sleep_deadline_after(now, 2), now + 120s);
    EXPECT_EQ(app::sleep_deadline_after(now, 0), now);
    const util::Instant far =
        app::sleep_deadline_after(now, std::numeric_limits<std::uint32_t>::max());
    EXPECT_GT(far, now + std::chrono::hours(24 * 365 * 100));
    // One minute added one second before Instant::max saturates at max instead of wrapping.
    EXPECT_EQ(app::sleep_deadline_after(util::Instant::max() - 1s, 1), util::Instant::max());

    start_playing();
    app().sleep_deadline = far;
    // A deadline that far off leaves playback as it was: full volume and no repaint request.
    run();
    EXPECT_TRUE(app().playing);
    EXPECT_NEAR(app().engine->volume(), 0.8f, 1e-6f);
    EXPECT_FALSE(rig.ctx.repaint.has_value());
}

} // namespace
} // namespace fenwa::test
