/*
 * Checks what happens at the join between two tracks. Gapless joins must reproduce a split tone
 * sample for sample, even across sample rates. The window in which the next track becomes due
 * depends on the gapless, crossfade and smart crossfade settings. Crossfade length and gain are
 * checked, and the fade is shown to move with frames played. An empty file must still end cleanly.
 * Tests ask next_track_due, then hand the next track to advance_when_due or start_crossfade, and
 * read the join back from the pulled samples and the tick results.
 */
#include "engine_fixture.hpp"

#include <cmath>

namespace fenwa::test {
namespace {

// The rate of every tone here and of the manual device.
constexpr std::size_t RATE = 48000;

audio::Duration frames_to_time(std::size_t frames, std::size_t rate = RATE) {
    // Exact nanoseconds for a frame count. For example, 20001 frames at 48 kHz are 20001 × 10^9 /
    // 48000 = 416687500 ns; the multiply is done in 64-bit unsigned first, so no precision is lost
    // before the divide.
    return audio::Duration(static_cast<std::int64_t>(frames * 1'000'000'000ull / rate));
}

// --- Gapless ---------------------------------------------------------------------------------

struct SplitCase {
    // Extension with its dot, the ffmpeg codec options, and whether a decode of the halves must
    // equal the decode of the whole.
    const char* extension;
    std::vector<std::string> codec;
    bool lossless;
};

class GaplessTest : public EngineTest, public ::testing::WithParamInterface<SplitCase> {};

// One continuous tone cut at a sample that lies inside a codec frame, played as two tracks.
TEST_P(GaplessTest, SplitToneComesOutWhole) {
    // 20001 is not a multiple of the mp3 frame size of 1152 samples, so for mp3 the cut falls
    // inside a frame.
    const SplitCase& c = GetParam();
    const std::size_t total = 48000;
    const std::size_t cut = 20001;
    const fs::path whole = dir / "whole.wav";
    // The source is 16-bit PCM so that the two lossless formats can reproduce it exactly.
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2",
            "-c:a", "pcm_s16le", whole.string()});
    auto part = [&](const std::string& name, const std::string& trim) {
        const fs::path path = dir / (name + c.extension);
        std::vector<std::string> args = {"-i", whole.string(), "-af", trim};
        args.insert(args.end(), c.codec.begin(), c.codec.end());
        args.push_back(path.string());
        ffmpeg(args);
        return path;
    };
    const auto first = part("first", "atrim=end_sample=" + std::to_string(cut));
    const auto second = part("second", "atrim=start_sample=" + std::to_string(cut));
    // The reference is the two halves as this decoder gives them, so codec loss does not count as
    // a gap.
    auto expected = decode_all(first);
    const auto tail = decode_all(second);
    ASSERT_EQ(expected.size(), cut * 2);
    ASSERT_EQ(tail.size(), (total - cut) * 2);
    expected.insert(expected.end(), tail.begin(), tail.end());
    if (c.lossless) {
        ASSERT_EQ(expected, decode_all(whole));
    }

    engine.set_volume(1.0f);
    ASSERT_TRUE(engine.play(first, 0ns, std::nullopt, frames_to_time(cut), std::nullopt,
                            "a\x1f"
                            "b"));
    std::vector<TickResult> ticks;
    std::vector<float> out;
    bool handed = false;
    // Pulls 2400 frames past the end, so the tail must be silence. The next track goes in once, as
    // soon as it is due, the way a caller would hand it over.
    for (int step = 0; out.size() < (total + 2400) * 2; ++step) {
        if (!handed && engine.next_track_due()) {
            handed = true;
            ASSERT_TRUE(
                engine.advance_when_due(NextTrack{second, frames_to_time(total - cut), std::nullopt,
                                                  "a\x1f"
                                                  "b"}));
        }
        // Alternating 333 and 1000 frames, further cut by the fixture's slices, puts pull
        // boundaries at many offsets around the join.
        const auto part_out = pull(step % 2 ? 1000 : 333, &ticks);
        out.insert(out.end(), part_out.begin(), part_out.end());
    }
    ASSERT_EQ(std::vector<float>(out.begin(), out.begin() + total * 2), expected);
    EXPECT_EQ(std::vector<float>(out.begin() + total * 2, out.end()),
              std::vector<float>(out.size() - total * 2, 0.0f));
    // The join is reported once as TrackChanged and the end once as TrackEnded, with nothing
    // prepared afterwards.
    EXPECT_EQ(ticks, (std::vector<TickResult>{TickResult::TrackChanged, TickResult::TrackEnded}));
    EXPECT_EQ(engine.current_path(), second);
    EXPECT_EQ(engine.queued(), std::nullopt);
}

// The test name takes the extension without its dot, such as "mp3".
INSTANTIATE_TEST_SUITE_P(
    Formats, GaplessTest,
    ::testing::Values(SplitCase{".wav", {"-c:a", "pcm_s16le"}, true},
                      SplitCase{".flac", {"-c:a", "flac"}, true},
                      SplitCase{".mp3", {"-c:a", "libmp3lame", "-b:a", "320k"}, false}),
    [](const auto& info) { return std::string(info.param.extension + 1); });

TEST_F(EngineTest, GaplessAcrossSampleRatesHasNoHole) {
    // 0.3 s at 44.1 kHz, then the same tone continued at the device's 48 kHz.
    const fs::path first = dir / "first.wav";
    const fs::path second = dir / "second.wav";
    // The second file's tone is shifted by 0.3 s, so it carries on in phase from where the first
    // one stops.
    const std::string late = "0.5*sin(2*PI*440*(t+0.3))";
    ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=44100:d=0.3",
            "-c:a", "pcm_f32le", first.string()});
    ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + late + "|" + late + ":s=48000:d=0.3", "-c:a",
            "pcm_f32le", second.string()});
    engine.set_volume(1.0f);
    ASSERT_TRUE(engine.play(first, 0ns, std::nullopt, 300ms, std::nullopt, std::nullopt));
    // Only 300 ms remain, inside the gapless window, so the next track is due at once.
    ASSERT_TRUE(engine.next_track_due());
    ASSERT_TRUE(engine.advance_when_due(NextTrack{second, 300ms, std::nullopt, std::nullopt}));
    std::vector<TickResult> ticks;
    const auto out = pull(RATE * 7 / 10, &ticks);

    // 0.3 s is 14400 frames; both tracks together fill 2 × 14400 = 28800 output frames.
    const std::size_t boundary = RATE * 3 / 10;
    double worst = 0.0;
    // Channel 0 is compared with an ideal 48 kHz sine, leaving out 64 frames at the start and at
    // the end of the music.
    for (std::size_t f = 64; f < 2 * boundary - 64; ++f) {
        const double want = 0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(f) / RATE);
        worst = std::max(worst, std::abs(out[f * 2] - want));
    }
    // A hole or a doubled stretch at the join would be off by up to the full amplitude.
    EXPECT_LT(worst, 0.02);
    // From 64 frames after the end of the music, up to the end of the 33600 pulled frames, the
    // output must be exact silence.
    for (std::size_t f = 2 * boundary + 64; f < RATE * 7 / 10; ++f)
        ASSERT_EQ(out[f * 2], 0.0f);
    EXPECT_EQ(ticks, (std::vector<TickResult>{TickResult::TrackChanged, TickResult::TrackEnded}));
}

// --- When the next track is due --------------------------------------------------------------

class DueTest : public EngineTest {
protected:
    // A 10 s mono tone shared by all the due tests.
    void SetUp() override { tone = shared_tone(RATE, 1, 10.0); }
    // Plays the 10 s tone from `start` and pulls until `remaining` is left.
    void play_until(audio::Duration start, audio::Duration remaining) {
        // to is how far to play. For example, start 8 s with 1 s left gives 1 s, or 48000 frames.
        ASSERT_TRUE(engine.play(tone, start, std::nullopt, 10s, std::nullopt, std::nullopt));
        const auto to = 10s - remaining - start;
        const auto frames = static_cast<std::size_t>(to.count() * RATE / 1'000'000'000);
        pull(frames);
        // The remaining time must come within 1 µs of the target, about a twentieth of a frame,
        // before the case goes on.
        ASSERT_NEAR(static_cast<double>(engine.remaining()->count()),
                    static_cast<double>(remaining.count()), 1000.0);
    }
    fs::path tone;
};

TEST_F(DueTest, CrossfadeIsDueItsLengthPlus40msBeforeTheEnd) {
    // With a 5 s crossfade, the next track is due once 5040 ms or less remain.
    engine.crossfade = 5000ms;
    play_until(4s, 6s);
    EXPECT_FALSE(engine.next_track_due());
    // 46079 frames leave just over 5040 ms; one more frame makes exactly 5040 ms, and only then is
    // the next track due.
    pull(RATE * 96 / 100 - 1);
    EXPECT_FALSE(engine.next_track_due());
    pull(1);
    EXPECT_EQ(engine.remaining(), 5040ms);
    EXPECT_TRUE(engine.next_track_due());
    // Paused, or already prepared: nothing is due.
    engine.pause();
    EXPECT_FALSE(engine.next_track_due());
    // While paused, advance_when_due succeeds but starts no fade; after resume the same call
    // starts it.
    ASSERT_TRUE(engine.advance_when_due(NextTrack{tone, 10s, std::nullopt, std::nullopt}));
    EXPECT_FALSE(engine.crossfading());
    ASSERT_TRUE(engine.resume());
    ASSERT_TRUE(engine.advance_when_due(NextTrack{tone, 10s, std::nullopt, std::nullopt}));
    EXPECT_TRUE(engine.crossfading());
    EXPECT_FALSE(engine.next_track_due());
    EXPECT_EQ(engine.fade_length(), 5000ms);
    // Starting the fade is reported as a track change at the next tick, and only once.
    EXPECT_EQ(engine.tick(), TickResult::TrackChanged);
    EXPECT_EQ(engine.tick(), TickResult::Idle);
}

TEST_F(DueTest, GaplessIsDueAt1500msInclusive) {
    struct Case {
        bool gapless;
        audio::Duration crossfade;
        audio::Duration left;
        bool due;
    };
    // Gapless alone is due at 1500 ms or less, and one frame more is not. Without gapless or
    // crossfade nothing is due. A 1 s crossfade is due at 1040 ms and, even with gapless on, not
    // at 1100 ms.
    const Case cases[] = {
        {true, 0ms, 1500ms, true},     {true, 0ms, frames_to_time(RATE * 3 / 2 + 1), false},
        {false, 0ms, 1500ms, false},   {false, 0ms, 100ms, false},
        {false, 1000ms, 1040ms, true}, {true, 1000ms, 1100ms, false},
    };
    // Each case plays the tone again, replacing the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left.count());
        engine.gapless = c.gapless;
        engine.crossfade = c.crossfade;
        play_until(8s, c.left);
        EXPECT_EQ(engine.next_track_due(), c.due);
    }
}

// With no library length, remaining is unknown, so the next track is never due and handing one
// over queues nothing.
TEST_F(DueTest, NothingIsDueWithoutALibraryDuration) {
    ASSERT_TRUE(engine.play(tone, 9900ms, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_FALSE(engine.next_track_due());
    ASSERT_TRUE(engine.advance_when_due(NextTrack{tone, 10s, std::nullopt, std::nullopt}));
    EXPECT_FALSE(engine.gapless_queued());
}

TEST_F(DueTest, FailedPreparationLeavesPlaybackAndStaysDue) {
    play_until(8s, 1s);
    // The missing file fails to open. The current track keeps playing and stays due, so the caller
    // can try again.
    auto failed = engine.advance_when_due(NextTrack{dir / "gone.wav", 1s, std::nullopt, {}});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(audio_text(failed.error()).starts_with("couldn't open "));
    EXPECT_FALSE(engine.gapless_queued());
    EXPECT_TRUE(engine.next_track_due());
    EXPECT_EQ(engine.current_path(), tone);
}

TEST_F(DueTest, SmartCrossfadeJoinsOneAlbumGaplessly) {
    struct Case {
        const char* current;
        std::optional<std::string> next;
        bool gapless;
    };
    // A gapless join needs both keys present, equal, and with a separator followed by a non-blank
    // part. A blank part, a different part, a missing next key or no separator all crossfade.
    const Case cases[] = {
        {"artist\x1f"
         "album",
         "artist\x1f"
         "album",
         true},
        {"artist\x1f  ", "artist\x1f  ", false},
        {"artist\x1f"
         "album",
         "artist\x1f"
         "other",
         false},
        {"artist\x1f"
         "album",
         std::nullopt, false},
        {"no separator", "no separator", false},
    };
    engine.crossfade = 2000ms;
    engine.gapless = false;
    engine.smart_crossfade = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        ASSERT_TRUE(engine.play(tone, 8s, std::nullopt, 10s, std::nullopt, c.current));
        ASSERT_TRUE(engine.advance_when_due(NextTrack{tone, 10s, std::nullopt, c.next}));
        EXPECT_EQ(engine.gapless_queued(), c.gapless);
        EXPECT_EQ(engine.crossfading(), !c.gapless);
    }
}

// Playing from 8 s until 1 s is left puts the position at 9 s.
TEST_F(DueTest, AlbumKeyChangeDropsThePreparedTrackWithoutMovingPosition) {
    play_until(8s, 1s);
    ASSERT_TRUE(engine.advance_when_due(NextTrack{tone, 10s, std::nullopt, std::nullopt}));
    ASSERT_TRUE(engine.gapless_queued());
    // Changing the album key drops the prepared gapless track; the position stays and the next
    // track is due again.
    ASSERT_TRUE(engine.set_current_album_key("x\x1fy"));
    EXPECT_FALSE(engine.gapless_queued());
    EXPECT_EQ(engine.position(), 9s);
    EXPECT_EQ(engine.current_album_key(), "x\x1fy");
    EXPECT_TRUE(engine.next_track_due());
}

// --- Crossfade -------------------------------------------------------------------------------

TEST_F(DueTest, FadeLengthIsTheShortestOfSettingRemainingAndNextLength) {
    struct Case {
        audio::Duration left;
        std::optional<audio::Duration> next;
        audio::Duration fade;
    };
    // The fade takes the shortest of the 8 s setting, the time left and the next track's length.
    // An unknown next length does not shorten it, and a zero one makes it zero.
    const Case cases[] = {
        {3s, 10s, 3s},
        {3s, 2s, 2s},
        {9s, std::nullopt, 8s},
        {9s, 0s, 0s},
    };
    engine.crossfade = 8000ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left.count());
        ASSERT_TRUE(engine.play(tone, 10s - c.left, 2.0f, 10s, std::nullopt, std::nullopt));
        ASSERT_TRUE(engine.start_crossfade(tone, -4.0f, c.next, std::nullopt));
        EXPECT_EQ(engine.fade_length(), c.fade);
        // The fading player keeps the outgoing track's +2 dB, while the engine's current gain
        // becomes the incoming -4 dB.
        EXPECT_FLOAT_EQ(engine.fading_replaygain_factor(), engine::replaygain_factor(2.0f));
        EXPECT_FLOAT_EQ(engine.replaygain_factor(), engine::replaygain_factor(-4.0f));
        EXPECT_EQ(engine.current_replaygain(), -4.0f);
    }
}

TEST_F(DueTest, FadeOutStepsPerTickAndHoldsWhilePaused) {
    engine.crossfade = 2000ms;
    engine.set_volume(0.5f);
    // 2040 ms left with a 2 s crossfade is exactly the due point, so the fade gets its full
    // length.
    play_until(7s, 2040ms);
    ASSERT_TRUE(engine.advance_when_due(NextTrack{tone, 10s, 6.0f, std::nullopt}));
    ASSERT_EQ(engine.fade_length(), 2000ms);
    const float full = engine.effective_volume(1.0f);
    EXPECT_FLOAT_EQ(*engine.fading_player_volume(), full);
    EXPECT_EQ(engine.tick(), TickResult::TrackChanged);

    // 500 ms of frames are pulled without moving the clock; the fade still advances to 500 ms, and
    // the outgoing volume falls in a straight line to 1 − 500/2000 = 0.75.
    backend->pull(RATE / 2);
    EXPECT_EQ(engine.tick(), TickResult::Idle);
    EXPECT_EQ(engine.fade_elapsed(), 500ms);
    EXPECT_FLOAT_EQ(*engine.fading_player_volume(), 0.75f * full);

    engine.pause();
    // While paused, the output is silent. Neither the frames pulled nor a second on the clock move
    // the fade.
    EXPECT_EQ(backend->pull(RATE / 2), std::vector<float>(RATE, 0.0f));
    clock.advance(1s);
    EXPECT_EQ(engine.tick(), TickResult::Idle);
    EXPECT_FLOAT_EQ(*engine.fading_player_volume(), 0.75f * full);
    EXPECT_EQ(engine.fade_elapsed(), 500ms);

    ASSERT_TRUE(engine.resume());
    // Another second of frames brings the fade to 1500 ms, giving a volume of 0.25.
    backend->pull(RATE);
    engine.tick();
    EXPECT_FLOAT_EQ(*engine.fading_player_volume(), 0.25f * full);
    // At 2000 ms the fade finishes: the fading player is dropped, the fade length goes back to
    // zero, and the current player uses the incoming +6 dB.
    backend->pull(RATE / 2);
    EXPECT_EQ(engine.tick(), TickResult::Idle);
    EXPECT_FALSE(engine.crossfading());
    EXPECT_FALSE(engine.has_fading_player());
    EXPECT_EQ(engine.fade_length(), 0ns);
    EXPECT_FLOAT_EQ(*engine.current_player_volume(),
                    engine.effective_volume(engine::replaygain_factor(6.0f)));
}

TEST_F(DueTest, CrossfadeMixesTheFadedInTrackWithTheFadingOne) {
    const fs::path quiet = dir / "dc.wav";
    // A constant 0.5 mono signal makes the mix easy to read: outgoing plus incoming times its
    // fade-in share.
    ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.5:s=48000:d=1", "-c:a", "pcm_f32le", quiet.string()});
    engine.crossfade = 1000ms;
    engine.set_volume(1.0f);
    ASSERT_TRUE(engine.play(quiet, 0ns, std::nullopt, 1s, std::nullopt, std::nullopt));
    ASSERT_TRUE(engine.start_crossfade(quiet, std::nullopt, 1s, std::nullopt));
    // The outgoing track still at full volume (no tick yet), the incoming one rising by sample.
    const auto out = backend->pull(RATE / 2);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    // A quarter of a second into a 1 s fade, the incoming track is at 0.25, so the sample is 0.5 +
    // 0.125.
    EXPECT_NEAR(out[(RATE / 4) * 2], 0.5f + 0.5f * 0.25f, 1e-4);
    EXPECT_NEAR(out[(RATE / 2 - 1) * 2], 0.5f + 0.5f * 0.5f, 1e-4);
}

// --- End of a track --------------------------------------------------------------------------

// The decoder refuses a file without a single frame, so the shortest track that plays is one
// frame long; the player is done with it at the first pull.
// A file with almost nothing in it, or with a header and no samples at all, still plays: it is
// reported as ended once, and no sooner than 250 ms after it started.
TEST_F(EngineTest, NearlyOrWhollyEmptyFileEndsAtTheFirstTickAfter250ms) {
    struct Case {
        const char* name;
        const char* end_sample;
    };
    // One file keeps a single frame and the other keeps none.
    for (const Case& c : {Case{"one-frame.wav", "1"}, Case{"no-frames.wav", "0"}}) {
        SCOPED_TRACE(c.name);
        const fs::path empty = dir / c.name;
        ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=0.1", "-af",
                std::string("atrim=end_sample=") + c.end_sample, "-c:a", "pcm_f32le",
                empty.string()});
        auto played =
            engine.play(empty, 0ns, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(played) << audio_text(played.error());
        // The file is used up by this first pull, yet the end is not reported before 250 ms on the
        // clock.
        backend->pull(480);
        EXPECT_EQ(engine.tick(), TickResult::Idle);
        // 249 ms is still too soon; at 250 ms the end is reported, then Idle, and the track cannot
        // be resumed.
        clock.advance(249ms);
        EXPECT_EQ(engine.tick(), TickResult::Idle);
        clock.advance(1ms);
        EXPECT_EQ(engine.tick(), TickResult::TrackEnded);
        EXPECT_EQ(engine.tick(), TickResult::Idle);
        EXPECT_FALSE(engine.resume());
    }
}

TEST_F(EngineTest, GaplessWithoutAPlayerFailsAndCrossfadeWithoutOutputFails) {
    const auto tone = shared_tone(RATE, 2, 0.2);
    // Nothing is playing, so there is no player to append to, and the call fails with this text.
    auto appended = engine.append_gapless(tone, std::nullopt, 200ms, std::nullopt);
    ASSERT_FALSE(appended);
    EXPECT_EQ(audio_text(appended.error()), "no audio device is available");

    backend->config().open_error = "gone";
    // The failed switch leaves no output, so a crossfade has nowhere to play and fails with the
    // same text.
    ASSERT_FALSE(engine.switch_output_device(std::nullopt));
    auto crossfaded = engine.start_crossfade(tone, std::nullopt, 200ms, std::nullopt);
    ASSERT_FALSE(crossfaded);
    EXPECT_EQ(audio_text(crossfaded.error()), "no audio device is available");
}

} // namespace
} // namespace fenwa::test
