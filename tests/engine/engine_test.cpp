/*
 * Checks playback through the engine against what the decoder yields for the same file. Files come
 * from shared_tone or from ffmpeg. Frames are pulled from a hand-driven backend, or from the SDL
 * disk driver. Each expected output is the decoded samples scaled by the engine's effective
 * volume, so any gain, seek or device change shows up as a sample-level mismatch. The groups cover
 * play, pause, seek and stop first. Then come the volume chain, output devices and their failures,
 * gapless length trimming, a missing sound server, and a real SDL output.
 */
#include "engine_fixture.hpp"

#include "audio/sdl_backend.hpp"
#include "util/log.hpp"

#include <cmath>
#include <cstring>
#include <thread>

namespace fenwa::test {
namespace {

using PlayTest = EngineTest;

TEST_F(PlayTest, PulledSamplesAreTheDecodeTimesTheVolumeChain) {
    // Half a second of stereo at 48 kHz is 24000 frames, or 48000 interleaved samples.
    const auto file = shared_tone(48000, 2, 0.5);
    const auto decoded = decode_all(file);
    ASSERT_EQ(decoded.size(), 48000u);

    // With volume 0.5, a 3 dB preamp and -6 dB ReplayGain, the player's volume must equal
    // effective_volume of the ReplayGain factor, so all three links of the chain are checked at
    // once.
    engine.set_volume(0.5f);
    engine.set_preamp(3.0f);
    // The arguments are path, start offset, ReplayGain, library length, device name and album key.
    ASSERT_TRUE(engine.play(file, 0ns, -6.0f, 500ms, std::nullopt, std::nullopt));
    const float gain = engine.effective_volume(engine::replaygain_factor(-6.0f));
    EXPECT_FLOAT_EQ(*engine.current_player_volume(), gain);

    // Pulls 1000 frames past the track's 24000, so the last 2000 samples show what the output
    // gives once the track is exhausted: plain zeros.
    const auto out = pull(24000 + 1000);
    const auto expected = scaled(decoded, gain);
    ASSERT_EQ(std::vector<float>(out.begin(), out.begin() + 48000), expected);
    for (std::size_t i = 48000; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f);

    // TrackEnded is reported exactly once; the next tick is Idle, and after the end resume and
    // seek both fail as if nothing had been played.
    EXPECT_EQ(engine.current_player_queued(), 0u);
    EXPECT_EQ(engine.tick(), TickResult::TrackEnded);
    EXPECT_EQ(engine.tick(), TickResult::Idle);
    EXPECT_FALSE(engine.resume());
    EXPECT_FALSE(engine.track_active());
    auto seek = engine.seek(100ms);
    ASSERT_FALSE(seek);
    EXPECT_EQ(audio_text(seek.error()), "nothing is playing");
}

TEST_F(PlayTest, PauseSilencesAndFreezesPositionAndSeekWhilePausedStaysSilent) {
    const auto file = shared_tone(48000, 2, 1.0);
    ASSERT_TRUE(engine.play(file, 0ns, std::nullopt, 1s, std::nullopt, std::nullopt));
    // 4800 frames at 48 kHz are 100 ms.
    pull(4800);
    EXPECT_EQ(engine.position(), 100ms);

    engine.pause();
    EXPECT_TRUE(engine.is_paused());
    // While paused, the output is all zeros and the position does not move.
    EXPECT_EQ(pull(4800), std::vector<float>(9600, 0.0f));
    EXPECT_EQ(engine.position(), 100ms);

    // A seek while paused moves the position without unpausing; remaining is the stated 1 s length
    // minus 600 ms.
    ASSERT_TRUE(engine.seek(600ms));
    EXPECT_TRUE(engine.is_paused());
    EXPECT_EQ(engine.position(), 600ms);
    EXPECT_EQ(engine.remaining(), 400ms);
    EXPECT_EQ(pull(4800), std::vector<float>(9600, 0.0f));
    EXPECT_EQ(engine.position(), 600ms);

    ASSERT_TRUE(engine.resume());
    // After resuming, the next 4800 frames must match a fresh decode that starts at 600 ms, so the
    // seek reached the decoder and not only the reported position.
    const auto out = pull(4800);
    const auto from = scaled(decode_all(file, 600ms), engine.effective_volume(1.0f));
    ASSERT_EQ(out, std::vector<float>(from.begin(), from.begin() + 9600));
    EXPECT_EQ(engine.position(), 700ms);
}

TEST_F(PlayTest, SeekPastTheEndIsClampedAndRemainingNeverGoesNegative) {
    const auto file = shared_tone(48000, 2, 1.0);
    ASSERT_TRUE(engine.play(file, 0ns, std::nullopt, 500ms, std::nullopt, std::nullopt));
    // The seek target is clamped to the stated 500 ms length. The file itself runs a full second,
    // so pulling 100 ms more carries the position to 600 ms while remaining stops at zero.
    ASSERT_TRUE(engine.seek(5s));
    EXPECT_EQ(engine.position(), 500ms);
    pull(4800);
    EXPECT_EQ(engine.position(), 600ms);
    EXPECT_EQ(engine.remaining(), 0ns);

    // Without a library length, remaining has nothing to count down from and is empty.
    ASSERT_TRUE(engine.play(file, 0ns, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(engine.remaining(), std::nullopt);
}

TEST_F(PlayTest, StartPausedPlayerNeverSoundsUntilResumed) {
    const auto file = shared_tone(48000, 2, 1.0);
    // The last argument starts the track paused at 250 ms; it is active but sends only zeros until
    // resume.
    ASSERT_TRUE(
        engine.play(file, 250ms, std::nullopt, 1s, std::nullopt, std::nullopt, /*paused*/ true));
    EXPECT_TRUE(engine.is_paused());
    EXPECT_TRUE(engine.track_active());
    EXPECT_EQ(pull(2400), std::vector<float>(4800, 0.0f));
    EXPECT_EQ(engine.position(), 250ms);
    ASSERT_TRUE(engine.resume());
    const auto from = scaled(decode_all(file, 250ms), engine.effective_volume(1.0f));
    // 100 frames are 200 samples, taken from a decode that starts at 250 ms.
    EXPECT_EQ(pull(100), std::vector<float>(from.begin(), from.begin() + 200));
}

TEST_F(PlayTest, FailedPlayLeavesThePreviousTrackPlaying) {
    const auto file = shared_tone(48000, 2, 1.0);
    ASSERT_TRUE(engine.play(file, 0ns, std::nullopt, 1s, std::nullopt,
                            "a\x1f"
                            "b"));
    // 480 frames move the first track to 10 ms before the failing plays.
    pull(480);
    const auto missing = dir / "missing.flac";
    auto failed = engine.play(missing, 0ns, std::nullopt, 1s, std::nullopt, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(audio_text(failed.error()).starts_with("couldn't open " + missing.string()))
        << audio_text(failed.error());

    auto garbage = dir / "garbage.mp3";
    // 4096 bytes of one letter give the decoder nothing to read, so the failure comes from
    // decoding, after the file opened.
    write_file(garbage, std::string(4096, 'x'));
    failed = engine.play(garbage, 0ns, std::nullopt, 1s, std::nullopt, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(audio_text(failed.error()).starts_with("couldn't decode " + garbage.string()))
        << audio_text(failed.error());

    // Neither failed play touched the running track: path, position and the next samples, 960 to
    // 1920, match the same point of a fresh decode.
    EXPECT_EQ(engine.current_path(), file);
    EXPECT_EQ(engine.position(), 10ms);
    const auto out = pull(480);
    const auto decoded = scaled(decode_all(file), engine.effective_volume(1.0f));
    EXPECT_EQ(out, std::vector<float>(decoded.begin() + 960, decoded.begin() + 1920));
}

TEST_F(PlayTest, StopKeepsTheTrackFieldsButEndsPlayback) {
    const auto file = shared_tone(48000, 2, 1.0);
    // Stop ends the player, leaves the engine paused at zero, and keeps the path and album key.
    // Resume then fails, the output is silent and tick reports nothing.
    ASSERT_TRUE(engine.play(file, 0ns, 2.0f, 1s, std::nullopt, "k"));
    engine.stop();
    EXPECT_FALSE(engine.track_active());
    EXPECT_FALSE(engine.has_current_player());
    EXPECT_TRUE(engine.is_paused());
    EXPECT_EQ(engine.position(), 0ns);
    EXPECT_EQ(engine.current_path(), file);
    EXPECT_EQ(engine.current_album_key(), "k");
    EXPECT_FALSE(engine.resume());
    EXPECT_EQ(pull(480), std::vector<float>(960, 0.0f));
    EXPECT_EQ(engine.tick(), TickResult::Idle);
}

// --- Volume chain ----------------------------------------------------------------------------

TEST(VolumeChain, ReplayGainFactor) {
    // ReplayGain in dB becomes 10^(gain/20), clamped to [0.1, 8]. For example -6 dB gives 10^-0.3,
    // about 0.501, and +20 dB would be 10 but is held at 8. An absent, NaN or infinite gain gives
    // 1.
    struct Case {
        std::optional<float> gain;
        float factor;
    };
    const Case cases[] = {
        {std::nullopt, 1.0f}, {0.0f, 1.0f},  {-6.0f, std::pow(10.0f, -0.3f)},
        {-30.0f, 0.1f},       {30.0f, 8.0f}, {20.0f, 8.0f},
        {-20.0f, 0.1f},       {NAN, 1.0f},   {INFINITY, 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(engine::replaygain_factor(c.gain), c.factor)
            << (c.gain ? std::to_string(*c.gain) : "none");
}

// Gets the fixture's manual backend and a fresh engine for the clamp table.
class VolumeTableTest : public EngineTest {};

TEST_F(VolumeTableTest, SettersClampAndThePlayerFollows) {
    const auto file = shared_tone(48000, 2, 1.0);
    // A track must be playing so that each setter's effect can be read back from the player's
    // volume.
    ASSERT_TRUE(engine.play(file, 0ns, std::nullopt, 1s, std::nullopt, std::nullopt));
    struct Case {
        float volume, preamp, cap;
        std::optional<float> replaygain;
        float stored_volume, stored_preamp, stored_cap, effective;
    };
    const float six_db = std::pow(10.0f, 6.0f / 20.0f);
    // Volume is clamped to [0, 1] with NaN as 0, the preamp to [-6, 12] dB with NaN as 0, and the
    // cap to at most 1 with NaN as 1. Effective volume is volume × ReplayGain factor × preamp
    // factor, capped. For example, volume 0.5 with +30 dB (factor 8) gives 4, held at the cap of
    // 1.
    const Case cases[] = {
        {0.8f, 0.0f, 1.0f, std::nullopt, 0.8f, 0.0f, 1.0f, 0.8f},
        {1.5f, 0.0f, 1.0f, std::nullopt, 1.0f, 0.0f, 1.0f, 1.0f},
        {NAN, 0.0f, 1.0f, std::nullopt, 0.0f, 0.0f, 1.0f, 0.0f},
        {-1.0f, 0.0f, 1.0f, std::nullopt, 0.0f, 0.0f, 1.0f, 0.0f},
        // The cap wins over the preamp's 1.995.
        {1.0f, 6.0f, 0.5f, std::nullopt, 1.0f, 6.0f, 0.5f, 0.5f},
        {0.25f, 6.0f, 1.0f, std::nullopt, 0.25f, 6.0f, 1.0f, 0.25f * six_db},
        {1.0f, 20.0f, 1.0f, -30.0f, 1.0f, 12.0f, 1.0f, 0.1f * std::pow(10.0f, 0.6f)},
        {0.1f, -10.0f, 1.0f, 30.0f, 0.1f, -6.0f, 1.0f, 0.8f * std::pow(10.0f, -0.3f)},
        {0.5f, NAN, NAN, 30.0f, 0.5f, 0.0f, 1.0f, 1.0f},
        {0.5f, 0.0f, 2.0f, std::nullopt, 0.5f, 0.0f, 1.0f, 0.5f},
    };
    // The settings carry over from one case to the next, so every case sets all four.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.preamp << " " << c.cap);
        engine.set_volume(c.volume);
        engine.set_preamp(c.preamp);
        engine.set_max_volume(c.cap);
        engine.set_replaygain(c.replaygain);
        EXPECT_FLOAT_EQ(engine.volume(), c.stored_volume);
        EXPECT_FLOAT_EQ(engine.preamp_db(), c.stored_preamp);
        EXPECT_FLOAT_EQ(engine.max_volume(), c.stored_cap);
        EXPECT_FLOAT_EQ(*engine.current_player_volume(), c.effective);
    }
}

// --- Output devices --------------------------------------------------------------------------

audio::ManualBackend::Config two_devices() {
    // An entry with no name stands for a device whose name could not be read; all three share the
    // 48 kHz stereo format.
    audio::ManualBackend::Config config;
    config.devices = {
        {"Speakers", {48000, 2}}, {std::nullopt, {48000, 2}}, {"Headphones", {48000, 2}}};
    return config;
}

class DeviceTest : public EngineTest {
protected:
    DeviceTest() : EngineTest(two_devices()) {}
};

TEST_F(DeviceTest, NamesLeaveOutUnreadableOnes) {
    // The unnamed middle entry is left out of the names. After construction, the open output has
    // an empty device name, the same as the later default opens in this file.
    EXPECT_EQ(engine::output_device_names(*backend),
              (std::vector<std::string>{"Speakers", "Headphones"}));
    EXPECT_EQ(backend->open_device_name(), "");
}

TEST_F(DeviceTest, NamedDeviceOpensItAndAnUnknownNameOpensTheDefault) {
    ASSERT_TRUE(engine.switch_output_device("Headphones"));
    EXPECT_EQ(backend->open_device_name(), "Headphones");
    // Names match exactly: a case mismatch, like no name, falls back to the default device.
    ASSERT_TRUE(engine.switch_output_device("headphones"));
    EXPECT_EQ(backend->open_device_name(), "");
    ASSERT_TRUE(engine.switch_output_device(std::nullopt));
    EXPECT_EQ(backend->open_device_name(), "");
    // An open output is kept whatever the name.
    const auto opens = backend->open_count();
    // ensure_output keeps an already open output even when a different device is named, so the
    // open count stays the same.
    ASSERT_TRUE(engine.ensure_output("Speakers"));
    EXPECT_EQ(backend->open_count(), opens);
}

TEST_F(DeviceTest, SwitchWhilePlayingContinuesAtTheSamePosition) {
    const auto file = shared_tone(48000, 2, 1.0);
    ASSERT_TRUE(engine.play(file, 0ns, std::nullopt, 1s, std::nullopt, "a\x1fz"));
    // 14400 frames, or 300 ms.
    pull(4800 * 3);
    ASSERT_TRUE(engine.switch_output_device("Speakers"));
    EXPECT_EQ(backend->open_device_name(), "Speakers");
    EXPECT_EQ(engine.position(), 300ms);
    EXPECT_FALSE(engine.is_paused());
    EXPECT_EQ(engine.current_album_key(), "a\x1fz");
    const auto decoded = scaled(decode_all(file), engine.effective_volume(1.0f));
    // After the switch, the output continues with frames 14400 onward, samples 28800 to 38400 of
    // the decode, with no gap or repeat.
    EXPECT_EQ(pull(4800), std::vector<float>(decoded.begin() + 28800, decoded.begin() + 38400));
}

TEST_F(DeviceTest, SwitchWhilePausedRestartsPausedAndWhileStoppedOnlyReopens) {
    const auto file = shared_tone(48000, 2, 1.0);
    ASSERT_TRUE(engine.play(file, 0ns, std::nullopt, 1s, std::nullopt, std::nullopt));
    pull(4800);
    engine.pause();
    // Switching while paused brings the track back on the new device, still paused at 100 ms and
    // silent.
    ASSERT_TRUE(engine.switch_output_device("Headphones"));
    EXPECT_TRUE(engine.is_paused());
    EXPECT_TRUE(engine.track_active());
    EXPECT_EQ(engine.position(), 100ms);
    EXPECT_EQ(pull(4800), std::vector<float>(9600, 0.0f));

    engine.stop();
    // After stop there is no player to carry over, so the switch only reopens the output.
    ASSERT_TRUE(engine.switch_output_device("Speakers"));
    EXPECT_EQ(backend->open_device_name(), "Speakers");
    EXPECT_FALSE(engine.has_current_player());
    EXPECT_FALSE(engine.track_active());
}

TEST_F(DeviceTest, FailedSwitchLeavesNoOutputAndTheNextPlayOpensOne) {
    const auto file = shared_tone(48000, 2, 0.5);
    ASSERT_TRUE(engine.play(file, 0ns, std::nullopt, 500ms, std::nullopt, std::nullopt));
    // Every open now fails with this text, so the switch closes the old output and has none to
    // replace it. The track is dropped with it.
    backend->config().open_error = "device vanished";
    auto switched = engine.switch_output_device("Speakers");
    ASSERT_FALSE(switched);
    EXPECT_EQ(audio_text(switched.error()), "device vanished");
    EXPECT_FALSE(engine.has_output());
    EXPECT_FALSE(engine.has_current_player());
    EXPECT_FALSE(engine.track_active());

    backend->config().open_error.reset();
    // Once opens work again, a play that names a device opens that device itself.
    ASSERT_TRUE(engine.play(file, 0ns, std::nullopt, 500ms, "Headphones", std::nullopt));
    EXPECT_EQ(backend->open_device_name(), "Headphones");
}

// The library measures a gapless file with the encoder's delay and filler in it; the engine goes
// by what the decoder delivers, so the remaining time ends with the music and a fade fits it.
TEST_F(EngineTest, GaplessFilesGoByTheLengthTheDecoderDelivers) {
    // Each entry is a file name and the ffmpeg codec options that make it.
    const std::pair<const char*, std::vector<std::string>> formats[] = {
        {"lame.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"edit_list.m4a", {"-c:a", "aac", "-b:a", "160k"}},
    };
    // A second of music, and what a tag reader makes of such files: delay and filler included.
    const auto music = 1s;
    // The stated length includes the encoder's delay and filler. The assertions expect remaining
    // to follow the decoded second, and a 2 s crossfade to shrink to that second.
    const auto measured = 1045ms;
    for (const auto& [name, codec] : formats) {
        SCOPED_TRACE(name);
        const fs::path file = dir / name;
        std::vector<std::string> args = {
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2"};
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back(file.string());
        ffmpeg(args);
        // The decoder delivers exactly one second of stereo, 96000 samples, whatever the container
        // says.
        ASSERT_EQ(decode_all(file).size(), 48000u * 2);

        // Each pass stops the track and sets the crossfade back to zero, so the next format starts
        // from plain playback.
        ASSERT_TRUE(engine.play(file, 0ns, std::nullopt, measured, std::nullopt, std::nullopt));
        EXPECT_EQ(engine.remaining(), music);
        engine.crossfade = 2s;
        ASSERT_TRUE(engine.start_crossfade(file, std::nullopt, measured, std::nullopt));
        EXPECT_EQ(engine.fade_length(), music);
        EXPECT_EQ(engine.remaining(), music);
        engine.stop();
        engine.crossfade = 0s;
    }
    // A stated length shorter than the file still holds.
    ASSERT_TRUE(engine.play(dir / "lame.mp3", 0ns, std::nullopt, 700ms, std::nullopt,
                            std::nullopt));
    // When the stated length is shorter than what decodes, the stated length wins.
    EXPECT_EQ(engine.remaining(), 700ms);
}

// A device plugged in between the engine's listing and its opening: it takes the front of the
// list, so every device that was listed moves one place down.
class PluggedAfterListing final : public audio::Backend {
public:
    // Wraps the manual backend, which stays shared with the test so the test can read which device
    // really opened.
    explicit PluggedAfterListing(std::shared_ptr<audio::ManualBackend> inner)
        : inner_(std::move(inner)) {}
    audio::OutResult<std::vector<std::optional<std::string>>> list_devices() override {
        // The listing is taken before the new device goes in, so the engine's copy of the list is
        // stale by one place.
        auto listed = inner_->list_devices();
        auto& devices = inner_->config().devices;
        devices.insert(devices.begin(), {"USB headset", {44100, 2}});
        return listed;
    }
    audio::OutResult<audio::OutputPtr> open_default() override { return inner_->open_default(); }
    audio::OutResult<audio::OutputPtr> open_device(const std::string& name) override {
        return inner_->open_device(name);
    }

private:
    std::shared_ptr<audio::ManualBackend> inner_;
};

// If the engine opened by list index, "Speakers" would land on the 44.1 kHz headset; the format
// check catches that.
TEST(DevicePlugged, ANamedDeviceIsOpenedByItsNameNotItsPlaceInTheList) {
    util::TestClock clock;
    auto manual = std::make_shared<audio::ManualBackend>(two_devices());
    Engine engine(clock, std::make_shared<PluggedAfterListing>(manual));
    ASSERT_TRUE(engine.switch_output_device("Speakers"));
    EXPECT_EQ(manual->open_device_name(), "Speakers");
    EXPECT_EQ(manual->open_format(), (audio::Format{48000, 2}));
    ASSERT_TRUE(engine.switch_output_device("Headphones"));
    EXPECT_EQ(manual->open_device_name(), "Headphones");
}

audio::ManualBackend::Config no_devices() {
    // Listing and opening both fail, as they would with no sound server at all.
    audio::ManualBackend::Config config;
    config.devices.clear();
    config.list_error = "no sound server";
    config.open_error = "no sound server";
    return config;
}

TEST(NoDevices, EngineStartsWithoutOutputAndPlayReportsTheError) {
    log::Capture capture;
    TempDir dir;
    util::TestClock clock;
    auto backend = std::make_shared<audio::ManualBackend>(no_devices());
    // Construction does not fail; it logs a warning with the backend's error and leaves the engine
    // without output.
    Engine engine(clock, backend);
    EXPECT_FALSE(engine.has_output());
    EXPECT_TRUE(capture.contains(
        {"WARN", "fenwa_music::engine", "audio output not available yet", "no sound server"}));
    EXPECT_TRUE(engine::output_device_names(*backend).empty());

    const auto file = shared_tone(48000, 2, 0.2);
    auto played = engine.play(file, 0ns, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(played);
    // With no device named, the error names the speakers and adds the backend's text. The user
    // message speaks of the file, not the device.
    EXPECT_EQ(audio_text(played.error()), "couldn't open the speakers: no sound server");
    EXPECT_EQ(error::user_message(played.error()),
              "Fenwa Music couldn't play this file. The file may be damaged or use an "
              "unsupported audio format.");
    // With a device named, the backend's error comes through unchanged.
    played = engine.play(file, 0ns, std::nullopt, std::nullopt, "Speakers", std::nullopt);
    ASSERT_FALSE(played);
    EXPECT_EQ(audio_text(played.error()), "no sound server");
    // With no output, tick, resume and seek all report that nothing is playing.
    EXPECT_EQ(engine.tick(), TickResult::Idle);
    EXPECT_FALSE(engine.resume());
    EXPECT_FALSE(engine.seek(1s));
}

// --- Through SDL -----------------------------------------------------------------------------

TEST(SdlEngine, DiskDriverWritesTheTrackTimesTheVolume) {
    TempDir dir;
    const auto raw = dir / "out.raw";
    // The disk driver writes the mixed output as raw samples to the named file, with no delay
    // between buffers.
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv target("SDL_DISKAUDIOFILE", raw.string());
    ScopedEnv delay("SDL_DISKAUDIODELAY", "0");
    util::SystemClock clock;
    // A tone on top of a constant, so its first sample stands out from the silence before. Made
    // before the device opens: the disk driver writes silence as fast as it can until then.
    const fs::path file = dir / "tone.wav";
    ffmpeg({"-f", "lavfi", "-i", "aevalsrc=0.3+0.2*sin(2*PI*440*t):s=48000:d=0.1", "-ac", "2",
            "-c:a", "pcm_f32le", file.string()});
    // The expected samples are computed while the engine is alive, since effective_volume is read
    // from it.
    const auto decoded = decode_all(file);
    std::vector<float> expected;
    {
        // The engine is destroyed at the end of this block, before the file is read.
        Engine engine(clock, audio::make_sdl_backend());
        ASSERT_TRUE(engine.has_output());
        ASSERT_EQ(engine.output()->format(), (audio::Format{48000, 2}));
        expected = scaled(decoded, engine.effective_volume(1.0f));
        ASSERT_TRUE(engine.play(file, 0ns, std::nullopt, 100ms, std::nullopt, std::nullopt));
        // The system clock runs here, so ticks keep going until the track is reported ended, or
        // for 10 s at most.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (engine.tick() != TickResult::TrackEnded &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    const std::string bytes = read_file(raw);
    std::vector<float> written(bytes.size() / sizeof(float));
    // Any bytes past the last whole float are ignored.
    std::memcpy(written.data(), bytes.data(), written.size() * sizeof(float));
    // Leading exact zeros are the silence written before playback; the tone's 0.3 offset makes its
    // first sample nonzero.
    std::size_t start = 0;
    while (start < written.size() && written[start] == 0.0f)
        ++start;
    ASSERT_LE(start + expected.size(), written.size());
    EXPECT_EQ(
        std::vector<float>(written.begin() + static_cast<std::ptrdiff_t>(start),
                           written.begin() + static_cast<std::ptrdiff_t>(start + expected.size())),
        expected);
}

TEST(SdlEngine, WithoutAnAudioDriverTheEngineReportsAndCarriesOn) {
    // An unknown driver name makes SDL fail to start, which the engine must survive just as it
    // survives a missing device.
    ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    log::Capture capture;
    TempDir dir;
    util::SystemClock clock;
    auto backend = audio::make_sdl_backend();
    Engine engine(clock, backend);
    EXPECT_FALSE(engine.has_output());
    EXPECT_TRUE(capture.contains({"audio output not available yet"}));
    EXPECT_TRUE(engine::output_device_names(*backend).empty());
    const auto file = shared_tone(48000, 2, 0.2);
    auto played = engine.play(file, 0ns, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(played);
    EXPECT_TRUE(audio_text(played.error()).starts_with("couldn't open the speakers: "))
        << audio_text(played.error());
    // With no working driver, switching to a named device fails as well, and ticking stays idle.
    EXPECT_FALSE(engine.switch_output_device("Speakers"));
    EXPECT_EQ(engine.tick(), TickResult::Idle);
}

} // namespace
} // namespace fenwa::test
