#include "playback_fixture.hpp"

#include "app/repaint.hpp"
#include "settings/settings.hpp"

namespace fenwa::test {
namespace {

class RepaintTest : public PlaybackTest {
protected:
    // The delay the last frame asked for, with every request of that frame counted.
    std::chrono::milliseconds frame_delay() {
        rig.ctx.repaint.reset();
        rig.frame();
        EXPECT_TRUE(rig.ctx.repaint.has_value());
        return rig.ctx.repaint.value_or(0ms);
    }
    // Plays a one-second song with another behind it: the next is queued gaplessly at once.
    void play_into_gapless_hand_over() {
        rig.frame({Action{Action::PlayFromIndex{{song("A"), song("B")}, 0}}});
        rig.frame();
        ASSERT_TRUE(app().engine->gapless_queued());
    }
};

TEST_F(RepaintTest, CadenceTableRowByRow) {
    // Row 5: nothing going on.
    EXPECT_EQ(app::repaint_delay(app()), 1000ms);
    // Row 4: a sleep timer.
    app().sleep_deadline = rig.clock.now() + 1h;
    EXPECT_EQ(app::repaint_delay(app()), 500ms);
    // Row 3: a scan, before the sleep timer.
    app().scan_status = "Scanning";
    EXPECT_EQ(app::repaint_delay(app()), 200ms);
    // Row 2: playing, before the scan.
    rig.frame({Action{Action::PlayFromIndex{{song("Long", 5.0)}, 0}}});
    ASSERT_TRUE(app().playing);
    ASSERT_FALSE(app().engine->gapless_queued());
    EXPECT_EQ(app::repaint_delay(app()), 120ms);
    // Row 1: a gapless hand-over waiting in the output.
    app().scan_status.reset();
    app().sleep_deadline.reset();
    play_into_gapless_hand_over();
    EXPECT_EQ(app::repaint_delay(app()), 16ms);
}

TEST_F(RepaintTest, ACrossfadeRunsAtFullRate) {
    app().engine->gapless = false;
    app().engine->crossfade = 400ms;
    rig.frame({Action{Action::PlayFromIndex{{song("A"), song("B")}, 0}}});
    play_for(700ms);
    ASSERT_TRUE(app().engine->crossfading());
    EXPECT_EQ(app::repaint_delay(app()), 16ms);
}

TEST_F(RepaintTest, AHandOverLeftPendingByAPauseDoesNotSpin) {
    play_into_gapless_hand_over();
    rig.frame({Action{Action::TogglePlay{}}});
    ASSERT_FALSE(app().playing);
    ASSERT_TRUE(app().engine->gapless_queued());
    EXPECT_EQ(app::repaint_delay(app()), 1000ms);
}

TEST_F(RepaintTest, TheEarliestRequestOfTheFrameWins) {
    app().settings.sleep_fade_secs = 8;
    rig.frame({Action{Action::PlayFromIndex{{song("Long", 5.0)}, 0}}});
    EXPECT_EQ(frame_delay(), 120ms);
    // The sleep fade asks for 50 ms, sooner than playback's 120 ms.
    app().sleep_deadline = rig.clock.now() + 4s;
    EXPECT_EQ(frame_delay(), 50ms);
}

// The window host's loop as the test clock sees it: draw a frame, sleep for as long as the frame
// asked, again. Returns the frames drawn in `span`.
std::size_t frames_in(AppRig& rig, std::chrono::seconds span) {
    const util::Instant end = rig.clock.now() + span;
    std::size_t frames = 0;
    while (rig.clock.now() < end) {
        rig.ctx.repaint.reset();
        rig.frame();
        ++frames;
        rig.advance(rig.ctx.repaint.value_or(std::chrono::milliseconds(0)));
    }
    return frames;
}

TEST_F(RepaintTest, APausedWindowWakesAtMostOnceASecond) {
    rig.frame({Action{Action::PlayFromIndex{{song("A"), song("B")}, 0}}});
    rig.frame();
    rig.frame({Action{Action::TogglePlay{}}});
    ASSERT_FALSE(app().playing);
    EXPECT_LE(frames_in(rig, 30s), 30u);

    // Stopped with nothing loaded, the same.
    rig.frame({Action{Action::Stop{}}});
    EXPECT_LE(frames_in(rig, 30s), 30u);

    // Playing wakes about eight times a second.
    rig.frame({Action{Action::PlayFromIndex{{song("C", 5.0)}, 0}}});
    EXPECT_EQ(frames_in(rig, 3s), 25u);
}

TEST_F(RepaintTest, AutosaveRunsOnlyAfterMoreThanEightSeconds) {
    auto saved_volume = [] { return settings::load_settings().volume; };
    const float before = saved_volume();
    app().settings.volume = 0.25f;

    rig.advance(8s);
    rig.frame();
    EXPECT_EQ(saved_volume(), before);

    rig.advance(1ns);
    rig.frame();
    EXPECT_EQ(saved_volume(), 0.25f);
    EXPECT_TRUE(fs::exists(rig.data / "session.json"));

    // The next one counts from this save.
    app().settings.volume = 0.5f;
    rig.advance(8s);
    app::autosave(app());
    EXPECT_EQ(saved_volume(), 0.25f);
    rig.advance(1ns);
    app::autosave(app());
    EXPECT_EQ(saved_volume(), 0.5f);
}

} // namespace
} // namespace fenwa::test
