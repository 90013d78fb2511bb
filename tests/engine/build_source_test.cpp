/*
 * Checks that build_source opens an audio file and returns a source that starts at the requested
 * position and passes its samples through the shared EqParams and AnalyserTap. The fixture makes
 * one 1.5 s, 48 kHz stereo tone once per suite, as FLAC and as MP3, in a temp dir that all tests
 * share. Each test reads a source to its end with drain. The tests check three things: that
 * seeking and sample skipping give the same samples as a full decode, that the equalizer and
 * analyser act on the output, and that a missing file gives the audio error.
 */
#include "engine/build_source.hpp"

#include "support/support.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace fenwa::engine {
namespace {

using namespace std::chrono_literals;

// Asks for 1024 frames per read into a buffer sized for up to 8 channels. The frame count returned
// is multiplied by the channel count, which is read again before each read, to get the number of
// samples to keep. A read of zero frames ends the loop.
std::vector<float> drain(audio::Source& source) {
    std::vector<float> out;
    std::vector<float> buf(1024 * 8);
    for (;;) {
        std::uint16_t ch = source.channels();
        std::size_t got = source.read(buf.data(), 1024);
        if (got == 0)
            return out;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(got * ch));
    }
}

class BuildSource : public ::testing::Test {
protected:
    // Runs once for the whole suite. The left channel is a 330 Hz tone at 0.5 and the right a 990
    // Hz tone at 0.3, 1.5 s at 48 kHz, encoded with libmp3lame for .mp3 and flac otherwise.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        for (const char* file : {"tone.flac", "tone.mp3"})
            test::ffmpeg({"-f", "lavfi", "-i",
                          "aevalsrc=0.5*sin(330*2*PI*t)|0.3*sin(990*2*PI*t):s=48000:d=1.5", "-c:a",
                          std::string(file).ends_with(".mp3") ? "libmp3lame" : "flac",
                          (*dir_ / file).string()});
    }
    // Deleting the TempDir after the last test removes the files that SetUpTestSuite made.
    static void TearDownTestSuite() { delete dir_; }

    // Each test gets fresh params and a fresh tap, and the equalizer starts disabled.
    std::shared_ptr<EqParams> params = eq::new_params(false, {});
    std::shared_ptr<AnalyserTap> tap = std::make_shared<AnalyserTap>();
    static test::TempDir* dir_;
};
test::TempDir* BuildSource::dir_ = nullptr;

TEST_F(BuildSource, StartsAtThePositionBySeekOrBySkippingWithTheSameSamples) {
    for (const char* file : {"tone.flac", "tone.mp3"}) {
        auto path = *dir_ / file;
        auto whole = build_source(path, 0ns, params, tap);
        ASSERT_TRUE(whole.has_value());
        auto full = drain(**whole);
        const auto start = audio::Duration(733ms);
        // 733 ms at 48 frames per ms is 35,184 frames, which is 70,368 interleaved stereo samples.
        const std::size_t offset = 733 * 48 * 2;
        std::vector<float> expected(full.begin() + static_cast<long>(offset), full.end());

        struct Case {
            const char* name;
            bool allow_seek;
            audio::Duration start;
            bool logs_fallback;
        };
        // Allowing seek must reach the position without a log entry. Forbidding it must fall back
        // to skipping and log that at DEBUG. A start of zero must neither seek nor log.
        for (const auto& c : std::vector<Case>{{"seek", true, start, false},
                                               {"skip after a failed seek", false, start, true},
                                               {"start at zero never seeks", false, 0ns, false}}) {
            // Collects the log records written while it is in scope.
            log::Capture capture;
            auto source = build_source(path, c.start, params, tap, {.allow_seek = c.allow_seek});
            ASSERT_TRUE(source.has_value()) << c.name;
            auto got = drain(**source);
            if (c.start.count() == 0)
                EXPECT_TRUE(got == full) << file << ": " << c.name;
            else
                EXPECT_TRUE(got == expected) << file << ": " << c.name;
            // The record is matched by level, target, message and error field.
            EXPECT_EQ(capture.contains({"DEBUG", "fenwa_music::engine",
                                        "decoder try_seek failed, using sample skip",
                                        "error=seeking is disabled for this stream"}),
                      c.logs_fallback)
                << file << ": " << c.name;
        }
    }
}

TEST_F(BuildSource, RunsTheDecodedSamplesThroughTheSharedEqualizerAndAnalyser) {
    auto path = *dir_ / "tone.flac";
    auto plain = build_source(path, 0ns, params, tap);
    ASSERT_TRUE(plain.has_value());
    auto flat = drain(**plain);
    EXPECT_GT(tap->generation.load(), 0u);
    EXPECT_NEAR(tap->load_bin(0), 0.5f, 0.02f);

    // Changing the shared params after the first source is built must shape the next source: band
    // 2 gets +12 and the output is limited to 0.25. The output must keep its length, differ from
    // the flat output and stay within ±0.25.
    params->set_enabled(true);
    params->set_gain(2, 12.0f);
    params->set_limit(0.25f);
    auto shaped = build_source(path, 0ns, params, tap);
    ASSERT_TRUE(shaped.has_value());
    auto out = drain(**shaped);
    ASSERT_EQ(out.size(), flat.size());
    EXPECT_NE(out, flat);
    for (float v : out)
        EXPECT_LE(std::abs(v), 0.25f);
}

TEST_F(BuildSource, FailsWithTheAudioErrorAndNoSource) {
    // The start position plays no part here, because opening the file fails first.
    auto missing = build_source(*dir_ / "gone.flac", 1s, params, tap);
    ASSERT_FALSE(missing.has_value());
    auto* audio = missing.error().get_if<AppError::Audio>();
    ASSERT_NE(audio, nullptr);
    // The audio error keeps the path and the OS error text, while the user message stays generic.
    EXPECT_EQ(audio->text, "couldn't open " + (*dir_ / "gone.flac").string() +
                               ": No such file or directory (os error 2)");
    EXPECT_EQ(error::user_message(missing.error()),
              "Fenwa Music couldn't play this file. The file may be damaged or use an unsupported "
              "audio format.");
}

} // namespace
} // namespace fenwa::engine
