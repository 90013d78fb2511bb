/*
 * Checks the decoder across a table of formats. ffmpeg encodes every format from one 2.5 s stereo
 * source, and Corpus builds that corpus lazily the first time any test calls Corpus::get(). The
 * parameterized tests check the rate, the channel count, the delivered and reported length, each
 * channel's RMS, and that seeking or sample skipping gives exactly the tail of a full decode.
 * Separate tests cover MP3 gapless length for each MPEG version and channel count, the error texts
 * for unreadable files, truncated files, and a misleading extension.
 */
#include "audio/skip_source.hpp"
#include "engine/decoder.hpp"

#include "support/support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace fenwa::engine {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// 2.5 s at 44.1 kHz plus an odd tail, so that no codec's frame size divides it.
constexpr std::size_t SOURCE_FRAMES = 110'250;
constexpr std::uint32_t SOURCE_RATE = 44'100;

// One row per encoding. Exact rows must decode to exactly SOURCE_FRAMES; the others may give up to
// `slack` more. Rows with seeks false must refuse try_seek.
struct Format {
    const char* name;
    const char* file;
    std::vector<std::string> codec_args;
    // Exact formats decode to the source's length; the others to within `slack` frames more.
    bool exact;
    std::size_t slack = 0;
    // Containers whose timestamps can't place a sample refuse to seek; the skip adaptor serves.
    bool seeks = true;
};

// Built once on first call. Entry 3 is the FLAC row, and the error tests below pick it by that
// index.
const std::vector<Format>& formats() {
    static const std::vector<Format> list = {
        {"wav_s16", "a.wav", {"-c:a", "pcm_s16le"}, true},
        {"wav_f32", "b.wav", {"-c:a", "pcm_f32le"}, true},
        {"aiff", "c.aiff", {"-c:a", "pcm_s16be"}, true},
        {"flac", "d.flac", {"-c:a", "flac"}, true},
        {"alac_m4a", "e.m4a", {"-c:a", "alac"}, true},
        {"vorbis_ogg", "f.ogg", {"-c:a", "libvorbis", "-q:a", "4"}, true},
        {"mp3_lame", "g.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, true},
        {"aac_m4a", "h.m4a", {"-c:a", "aac", "-b:a", "160k", "-aac_pns", "0"}, true},
        // iTunes-style: no edit list, priming and length in the iTunSMPB tag (0x1AEAA frames).
        {"aac_itunes",
         "l.m4a",
         {"-c:a", "aac", "-aac_pns", "0", "-use_editlist", "0", "-movflags", "use_metadata_tags",
          "-metadata", "iTunSMPB= 00000000 00000400 00000000 000000000001AEAA"},
         true},
        // Without the LAME header nothing tells the encoder's delay and filler.
        {"mp3_plain",
         "m.mp3",
         {"-c:a", "libmp3lame", "-b:a", "192k", "-write_xing", "0"},
         false,
         3000},
        {"flac_mka", "i.mka", {"-c:a", "flac"}, true, 0, false},
        {"pcm_caf", "j.caf", {"-c:a", "pcm_s24le"}, true},
        // IMA ADPCM codes whole blocks; the last one is filled up.
        {"adpcm_wav", "k.wav", {"-c:a", "adpcm_ima_wav"}, false, 2048, false},
    };
    return list;
}

// Every file of the table, made once for the whole program from one stereo source with a
// different tone per channel.
class Corpus {
public:
    // A function-local static: it is built on the first call, its files are reused by every later
    // test, and its TempDir lives until the program ends.
    static Corpus& get() {
        static Corpus corpus;
        return corpus;
    }
    std::filesystem::path path(const Format& f) const { return dir_ / f.file; }
    const TempDir& dir() const { return dir_; }

private:
    // atrim cuts the generated tone to exactly SOURCE_FRAMES. Each format is then encoded from
    // that float WAV with its own codec arguments into its file name.
    Corpus() {
        auto source = dir_ / "source.wav";
        test::ffmpeg({"-f", "lavfi", "-i",
                      "aevalsrc=0.6*sin(440*2*PI*t)|0.4*sin(1250*2*PI*t+0.3):s=44100", "-af",
                      "atrim=end_sample=" + std::to_string(SOURCE_FRAMES), "-c:a", "pcm_f32le",
                      source.string()});
        for (const auto& f : formats()) {
            std::vector<std::string> args = {"-i", source.string()};
            args.insert(args.end(), f.codec_args.begin(), f.codec_args.end());
            args.push_back(path(f).string());
            test::ffmpeg(args);
        }
    }
    TempDir dir_;
};

// Reads 1000 frames at a time; the frame count times the channel count gives the samples to keep.
// A read of zero frames means the end.
std::vector<float> read_all(audio::Source& source) {
    std::vector<float> out;
    std::vector<float> buf(1000 * 8);
    for (;;) {
        std::uint16_t ch = source.channels();
        std::size_t got = source.read(buf.data(), 1000);
        if (got == 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(got * ch));
    }
    return out;
}

// On failure this records a non-fatal failure with the error text and returns null, so callers
// must still check the result before using it.
std::unique_ptr<Decoder> open_ok(const std::filesystem::path& path, DecoderOptions options = {}) {
    auto d = open_decoder(path, options);
    if (!d) {
        ADD_FAILURE() << error::display_app_error(d.error());
        return nullptr;
    }
    return std::move(*d);
}

class DecoderFormats : public ::testing::TestWithParam<Format> {};

TEST_P(DecoderFormats, DecodesToTheSourceLengthAtItsOwnRateAndChannels) {
    const Format& f = GetParam();
    auto d = open_ok(Corpus::get().path(f));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->sample_rate(), SOURCE_RATE);
    EXPECT_EQ(d->channels(), 2);
    auto samples = read_all(*d);
    // Samples are interleaved stereo, so every two samples make one frame.
    std::size_t frames = samples.size() / 2;
    if (f.exact)
        EXPECT_EQ(frames, SOURCE_FRAMES);
    else
        EXPECT_TRUE(frames >= SOURCE_FRAMES && frames <= SOURCE_FRAMES + f.slack) << frames;
    ASSERT_TRUE(d->total_duration().has_value());
    // Turns the reported duration into frames: seconds times 44,100.
    const double reported =
        std::chrono::duration<double>(*d->total_duration()).count() * SOURCE_RATE;
    if (f.exact) {
        // What is delivered, to the frame: neither the encoder's delay nor its filler.
        EXPECT_NEAR(reported, static_cast<double>(frames), 0.5);
    } else {
        // The allowance is 0.05 s, which is 2,205 frames.
        EXPECT_NEAR(reported, static_cast<double>(frames), 0.05 * SOURCE_RATE);
    }
    // The signal itself comes through, each channel in its place: the tones' RMS levels are
    // 0.6 and 0.4 over the square root of 2.
    for (int c = 0; c < 2; ++c) {
        double sum = 0;
        for (std::size_t i = static_cast<std::size_t>(c); i < samples.size(); i += 2)
            sum += static_cast<double>(samples[i]) * samples[i];
        // The sum is divided by SOURCE_FRAMES rather than the frames delivered, so extra filler
        // frames change the result only slightly. The targets are about 0.424 and 0.283.
        double rms = std::sqrt(sum / static_cast<double>(SOURCE_FRAMES));
        EXPECT_NEAR(rms, (c == 0 ? 0.6 : 0.4) / std::sqrt(2.0), 0.02) << "channel " << c;
    }
    // Reading again after the end must still return zero frames.
    EXPECT_EQ(d->read(samples.data(), 10), 0u) << "the end stays the end";
}

TEST_P(DecoderFormats, SeekAndSkipGiveTheSamplesOfAFullDecode) {
    const Format& f = GetParam();
    auto full_decoder = open_ok(Corpus::get().path(f));
    ASSERT_TRUE(full_decoder);
    auto full = read_all(*full_decoder);
    for (auto t :
         {0ns, audio::Duration(50ms), audio::Duration(1234567us), audio::Duration(2490ms)}) {
        // Converts the time to whole frames, rounding down, then to samples. For example,
        // 1,234,567 µs times 44,100 gives 54,444.4 frames, so 54,444 frames or 108,888 samples.
        std::size_t offset = static_cast<std::size_t>(static_cast<unsigned __int128>(t.count()) *
                                                      SOURCE_RATE / 1'000'000'000u) *
                             2;
        std::vector<float> expected(full.begin() + static_cast<long>(offset), full.end());

        auto seeked = open_ok(Corpus::get().path(f));
        ASSERT_TRUE(seeked);
        // Formats that seek must reach exactly the tail of the full decode, and the others must
        // refuse.
        auto r = seeked->try_seek(t);
        if (f.seeks) {
            ASSERT_TRUE(r.has_value()) << r.error();
            auto got = read_all(*seeked);
            ASSERT_EQ(got.size(), expected.size()) << "seek to " << t.count() << " ns";
            EXPECT_TRUE(got == expected) << "seek to " << t.count() << " ns";
        } else {
            EXPECT_FALSE(r.has_value()) << "seek to " << t.count() << " ns";
        }

        // With seeking turned off, try_seek must always fail. SkipSource over a fresh decoder must
        // then discard up to t and give the same tail.
        auto unseekable = open_ok(Corpus::get().path(f), DecoderOptions{.allow_seek = false});
        ASSERT_TRUE(unseekable);
        EXPECT_FALSE(unseekable->try_seek(t).has_value());
        auto fresh = open_ok(Corpus::get().path(f), DecoderOptions{.allow_seek = false});
        audio::SkipSource skipped(std::move(fresh), t);
        EXPECT_TRUE(read_all(skipped) == expected) << "skip " << t.count() << " ns";
    }
}

// 10 s is past the 2.5 s source. Whether by seek or by skip, reading afterwards must give nothing.
TEST_P(DecoderFormats, StartingPastTheEndGivesNothing) {
    auto d = open_ok(Corpus::get().path(GetParam()));
    ASSERT_TRUE(d);
    if (GetParam().seeks) {
        ASSERT_TRUE(d->try_seek(10s).has_value());
        EXPECT_TRUE(read_all(*d).empty());
    } else {
        audio::SkipSource skipped(std::move(d), 10s);
        EXPECT_TRUE(read_all(skipped).empty());
    }
}

// Each instance is named after the row's name.
INSTANTIATE_TEST_SUITE_P(All, DecoderFormats, ::testing::ValuesIn(formats()),
                         [](const auto& info) { return std::string(info.param.name); });

// The LAME tag lies where the MPEG version and the channel count put it.
TEST(DecoderGapless, Mp3LengthIsWhatIsDeliveredForEveryVersionAndChannelCount) {
    TempDir dir;
    // 48 and 44.1 kHz are MPEG-1 rates, 22.05 kHz is MPEG-2 and 8 kHz is MPEG-2.5, each tried in
    // mono and where listed in stereo.
    const std::pair<int, int> cases[] = {{48000, 2}, {44100, 1}, {22050, 2}, {22050, 1}, {8000, 1}};
    for (const auto& [rate, channels] : cases) {
        const auto path =
            dir / (std::to_string(rate) + "-" + std::to_string(channels) + ".mp3");
        SCOPED_TRACE(path.filename().string());
        test::ffmpeg({"-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=1.3",
                      "-ac", std::to_string(channels), "-c:a", "libmp3lame", path.string()});
        auto d = open_ok(path);
        ASSERT_TRUE(d);
        ASSERT_TRUE(d->total_duration());
        const double reported = std::chrono::duration<double>(*d->total_duration()).count() * rate;
        const auto frames = read_all(*d).size() / static_cast<std::size_t>(channels);
        // For example, at 48 kHz, 1.3 s is 62,400 frames, and the decode must land within 32 of
        // that.
        EXPECT_NEAR(static_cast<double>(frames), rate * 1.3, 32.0);
        EXPECT_NEAR(reported, static_cast<double>(frames), 0.5);
    }
}

TEST(DecoderErrors, UnreadableOrNonAudioFilesGiveTheAudioErrorTexts) {
    const auto& corpus = Corpus::get();
    TempDir dir;
    auto flac = test::read_file(corpus.path(formats()[3]));
    struct Case {
        const char* name;
        const char* content;
        std::string bytes;
        const char* prefix;
    };
    // A case with neither content nor bytes gets no file, except folder.flac, which becomes a
    // directory. Both must fail at open, and the rest must fail at decode.
    const std::vector<Case> cases = {
        {"missing.flac", nullptr, "", "couldn't open "},
        {"folder.flac", nullptr, "", "couldn't open "},
        {"empty.mp3", "", "", "couldn't decode "},
        {"notes.txt", "This is a shopping list, not a song.\n", "", "couldn't decode "},
        {"fake.mp3", "<html><body>404</body></html>", "", "couldn't decode "},
        {"head.flac", nullptr, flac.substr(0, 30), "couldn't decode "},
        {"picture.png", nullptr, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "couldn't decode "},
    };
    for (const auto& c : cases) {
        auto path = dir / c.name;
        if (std::string_view(c.name) == "folder.flac")
            std::filesystem::create_directory(path);
        else if (c.content)
            test::write_file(path, c.content);
        else if (!c.bytes.empty())
            test::write_file(path, c.bytes);
        auto d = open_decoder(path);
        ASSERT_FALSE(d.has_value()) << c.name;
        auto* audio = d.error().get_if<AppError::Audio>();
        ASSERT_NE(audio, nullptr) << c.name;
        // rfind at position 0 returning 0 means the text starts with the prefix, then the path,
        // then ": ".
        EXPECT_EQ(audio->text.rfind(c.prefix + path.string() + ": ", 0), 0u) << audio->text;
    }
}

TEST(DecoderErrors, AFileCutShortPlaysWhatItHolds) {
    const auto& corpus = Corpus::get();
    TempDir dir;
    for (const auto& f : formats()) {
        auto bytes = test::read_file(corpus.path(f));
        auto path = dir / f.file;
        // Keeps the first 60 percent of the bytes. The decoder must then give fewer than 110,250
        // frames but more than 36,750.
        test::write_file(path, std::string_view(bytes).substr(0, bytes.size() * 6 / 10));
        auto d = open_decoder(path);
        // When opening fails, it must still fail with the audio error.
        if (!d) {
            // MP4 keeps its index at the end: without it nothing can be played.
            EXPECT_TRUE(d.error().is<AppError::Audio>()) << f.name;
            continue;
        }
        auto samples = read_all(**d);
        EXPECT_LT(samples.size() / 2, SOURCE_FRAMES) << f.name;
        EXPECT_GT(samples.size() / 2, SOURCE_FRAMES / 3) << f.name;
    }
}

TEST(DecoderErrors, TheExtensionOnlyHintsAndTheContentDecides) {
    const auto& corpus = Corpus::get();
    TempDir dir;
    // The name claims MP3 with an uppercase extension, but the bytes are FLAC, and the whole
    // source must still decode.
    auto path = dir / "mislabelled.MP3";
    test::write_file(path, test::read_file(corpus.path(formats()[3])));
    auto d = open_ok(path);
    ASSERT_TRUE(d);
    EXPECT_EQ(read_all(*d).size() / 2, SOURCE_FRAMES);
}

} // namespace
} // namespace fenwa::engine
