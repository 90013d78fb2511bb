/*
 * Tests an equaliser source that runs each channel of an audio source through five biquad band
 * sections, clamps the result, and feeds peak levels to an analyser tap. VectorSource supplies
 * fixed interleaved samples, possibly in several formats one after another. Chain builds the
 * shared parameter record, the tap and the EqSource together, then pulls frames through in blocks
 * of at most 512. Changes made through `params` or the tap between reads are picked up by the next
 * read, which is the order most tests rely on. The tests cover the coefficients against a
 * reference table, clamping, non-finite values, rebuild rules, format changes, the analyser's
 * block and bin sizes, and the presets.
 */
#include "eq/eq_source.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace fenwa {
namespace {

// Plays given samples in one or more formats; a read never crosses a segment.
class VectorSource final : public audio::Source {
public:
    // One format's run of interleaved samples; its length is taken in whole frames of `channels`
    // values.
    struct Segment {
        std::uint32_t rate;
        std::uint16_t channels;
        std::vector<float> samples;
    };
    explicit VectorSource(std::vector<Segment> segments) : segments_(std::move(segments)) {}
    VectorSource(std::uint32_t rate, std::uint16_t channels, std::vector<float> samples)
        : VectorSource(std::vector<Segment>{{rate, channels, std::move(samples)}}) {}

    // Returns at most what is left of the current segment, so a format change only ever happens
    // between reads. Example: 4000 stereo frames are 8000 samples, so a read of 512 frames moves
    // `pos_` by 1024. Once the last segment ends, every read returns 0.
    std::size_t read(float* out, std::size_t frames) override {
        if (seg_ >= segments_.size())
            return 0;
        const Segment& s = segments_[seg_];
        // The remaining samples divided by the channel count gives whole frames left; any trailing
        // partial frame is never read.
        std::size_t n = std::min(frames, (s.samples.size() - pos_) / s.channels);
        std::copy_n(s.samples.begin() + static_cast<long>(pos_), n * s.channels, out);
        pos_ += n * s.channels;
        // Moving on as soon as a segment is used up means `sample_rate()` and `channels()` already
        // report the next format before the read that returns it.
        if (pos_ >= s.samples.size()) {
            ++seg_;
            pos_ = 0;
        }
        return n;
    }
    std::uint32_t sample_rate() const override {
        // The index is capped at the last segment, so after the end the last format is still
        // reported.
        return segments_[std::min(seg_, segments_.size() - 1)].rate;
    }
    std::uint16_t channels() const override {
        return segments_[std::min(seg_, segments_.size() - 1)].channels;
    }

private:
    std::vector<Segment> segments_;
    std::size_t seg_ = 0;
    std::size_t pos_ = 0;
};

// Keeps shared handles to the parameters and the tap, so a test can change gains, the on/off
// switch, the limit or the tap after construction and see the effect on the next read.
struct Chain {
    std::shared_ptr<EqParams> params;
    std::shared_ptr<AnalyserTap> tap = std::make_shared<AnalyserTap>();
    std::unique_ptr<EqSource> source;

    Chain(std::unique_ptr<audio::Source> input, bool enabled, eq::Gains gains)
        : params(eq::new_params(enabled, gains)) {
        source = std::make_unique<EqSource>(std::move(input), params, tap);
    }
    Chain(std::uint32_t rate, std::uint16_t channels, std::vector<float> samples, bool enabled,
          eq::Gains gains)
        : Chain(std::make_unique<VectorSource>(rate, channels, std::move(samples)), enabled,
                gains) {}

    // Reads `frames` frames (everything when 0) through the chain.
    std::vector<float> run(std::size_t frames = 0) {
        std::vector<float> out;
        // Room for 512 frames of up to 16 channels.
        std::vector<float> buf(512 * 16);
        std::size_t done = 0;
        while (frames == 0 || done < frames) {
            // The channel count is taken before each read so that it matches the frames the read
            // returns, even across a format change.
            std::uint16_t ch = source->channels();
            // Example: `run(735)` reads 512 frames, then 223. With 0 it keeps reading 512 at a
            // time until a read returns nothing.
            std::size_t want = frames == 0 ? 512 : std::min<std::size_t>(512, frames - done);
            std::size_t got = source->read(buf.data(), want);
            if (got == 0)
                break;
            out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(got * ch));
            done += got;
        }
        return out;
    }
    // A snapshot of the tap's 24 published bins.
    std::array<float, 24> bins() const {
        std::array<float, 24> b;
        for (std::size_t i = 0; i < 24; ++i)
            b[i] = tap->load_bin(i);
        return b;
    }
};

// Each channel gets a phase shift of 0.7 radians times its index, so the channels of one frame
// hold different values.
std::vector<float> sine(std::uint32_t rate, std::uint16_t channels, double hz, double amp,
                        std::size_t frames) {
    std::vector<float> s(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint16_t c = 0; c < channels; ++c)
            s[i * channels + c] = static_cast<float>(
                amp * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate + c * 0.7));
    return s;
}

// Reference coefficients, computed outside this code with every step rounded to single
// precision (sine and cosine correctly rounded), for gains 6, -3.5, 0.04, 12 and -12 dB.
struct Reference {
    // Each row gives the rate and the band index that its five coefficients belong to.
    std::uint32_t rate;
    std::size_t band;
    std::array<float, 5> coeffs; // b0 b1 b2 a1 a2
};
// Three rates with five bands each. Band 2's gain of 0.04 dB is below the 0.05 dB threshold, so
// its rows are the identity section.
const std::vector<Reference> REFERENCE = {
    {44100,
     0,
     {1.003334999e+00f, -1.993225336e+00f, 9.899632335e-01f, -1.993225336e+00f, 9.932982326e-01f}},
    {44100,
     1,
     {9.921635389e-01f, -1.951504827e+00f, 9.605799317e-01f, -1.951504827e+00f, 9.527434707e-01f}},
    {44100, 2, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {44100,
     3,
     {1.389356256e+00f, -1.463972092e+00f, 3.494247794e-01f, -1.463972092e+00f, 7.387810349e-01f}},
    {44100,
     4,
     {6.081392169e-01f, 1.320122033e-01f, 3.452399671e-01f, 1.320122033e-01f, -4.662076011e-02f}},
    {48000,
     0,
     {1.003064871e+00f, -1.993779659e+00f, 9.907762408e-01f, -1.993779659e+00f, 9.938411117e-01f}},
    {48000,
     1,
     {9.927862287e-01f, -1.955450535e+00f, 9.637119770e-01f, -1.955450535e+00f, 9.564981461e-01f}},
    {48000, 2, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {48000,
     3,
     {1.364302993e+00f, -1.520384789e+00f, 3.912861049e-01f, -1.520384789e+00f, 7.555891871e-01f}},
    {48000,
     4,
     {6.063315868e-01f, 4.146248500e-08f, 3.422195017e-01f, 4.146248500e-08f, -5.144900084e-02f}},
    {22050,
     0,
     {1.006647468e+00f, -1.986351490e+00f, 9.799943566e-01f, -1.986351490e+00f, 9.866418242e-01f}},
    {22050,
     1,
     {9.846980572e-01f, -1.902885556e+00f, 9.230262041e-01f, -1.902885556e+00f, 9.077243209e-01f}},
    {22050, 2, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {22050,
     3,
     {1.601876974e+00f, -6.668449044e-01f, -5.675921682e-03f, -6.668449044e-01f, 5.962010622e-01f}},
    // The 12 kHz band sits at 0.45 x 22050 = 9922.5 Hz.
    {22050,
     4,
     {8.089463115e-01f, 1.416802764e+00f, 6.807684302e-01f, 1.416802764e+00f, 4.897146821e-01f}},
};
// One gain per band, in band order, matching the gains the reference table was built for.
constexpr eq::Gains REFERENCE_GAINS = {6.0f, -3.5f, 0.04f, 12.0f, -12.0f};

// Only the coefficients, so comparisons ignore the section's filter state.
std::array<float, 5> coeffs_of(const Biquad& q) {
    return {q.b0, q.b1, q.b2, q.a1, q.a2};
}

TEST(EqCoefficients, MatchTheReferenceTablesOnEveryChannel) {
    for (const auto& ref : REFERENCE) {
        // Ten frames of three channels; every channel must carry the same coefficients, within
        // 4e-7 of the reference.
        Chain chain(ref.rate, 3, std::vector<float>(30, 0.0f), true, REFERENCE_GAINS);
        for (std::size_t ch = 0; ch < 3; ++ch) {
            auto got = coeffs_of(chain.source->section(ch, ref.band));
            for (std::size_t k = 0; k < 5; ++k)
                EXPECT_NEAR(got[k], ref.coeffs[k], 4e-7)
                    << ref.rate << " Hz band " << ref.band << " coeff " << k << " ch " << ch;
        }
    }
}

// A centre at or above the cap is moved down to 0.45 of the rate, so at 8000 Hz both 4 kHz and 12
// kHz land on 3600 Hz. A centre below the cap, like 1000 Hz, is left where it is.
TEST(EqCoefficients, BandCentresStayBelowNyquist) {
    // At 8 kHz the 4 kHz and 12 kHz bands both sit at 3600 Hz.
    EXPECT_EQ(coeffs_of(eq::band_coefficients(8000.0f, 4000.0f, 5.0f)),
              coeffs_of(eq::band_coefficients(8000.0f, 12000.0f, 5.0f)));
    EXPECT_EQ(coeffs_of(eq::band_coefficients(8000.0f, 3600.0f, 5.0f)),
              coeffs_of(eq::band_coefficients(8000.0f, 12000.0f, 5.0f)));
    EXPECT_NE(coeffs_of(eq::band_coefficients(8000.0f, 1000.0f, 5.0f)),
              coeffs_of(eq::band_coefficients(8000.0f, 12000.0f, 5.0f)));
}

// Gains with a magnitude under 0.05 dB give the identity section, and 0.05 dB itself does not.
TEST(EqCoefficients, IdentityUnderTheThresholdAndForUnusableRates) {
    const Biquad identity;
    for (float g : {0.0f, 0.0499f, -0.0499f})
        EXPECT_EQ(coeffs_of(eq::band_coefficients(44100.0f, 1000.0f, g)), coeffs_of(identity)) << g;
    EXPECT_NE(coeffs_of(eq::band_coefficients(44100.0f, 1000.0f, 0.05f)), coeffs_of(identity));

    Chain chain(44100, 2, std::vector<float>(4, 0.0f), true, {6, 6, 6, 6, 6});
    for (float rate :
         {0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // Building for 44100 Hz first gives real coefficients, so the next call must replace them
        // with the identity rather than keep the old ones.
        eq::update_coefficients(*chain.source, 44100.0f, {6, 6, 6, 6, 6}, true);
        eq::update_coefficients(*chain.source, rate, {6, 6, 6, 6, 6}, true);
        for (std::size_t band = 0; band < 5; ++band)
            EXPECT_EQ(coeffs_of(chain.source->section(1, band)), coeffs_of(identity)) << rate;
    }
}

TEST(EqFilter, PassesSamplesBitExactWhenOffOrFlat) {
    auto input = sine(44100, 2, 440.0, 0.8, 4000);
    // Index 17 is frame 8, channel 1 of the stereo input.
    input[17] = 1.5f; // beyond full scale: clamped
    input[18] = -3.0f;
    auto clamped = input;
    for (float& v : clamped)
        v = std::min(std::max(v, -1.0f), 1.0f);
    struct Case {
        const char* name;
        bool enabled;
        eq::Gains gains;
    };
    const std::vector<Case> cases = {
        {"off with strong gains", false, {12, -12, 12, -12, 12}},
        {"on, all zero", true, {0, 0, 0, 0, 0}},
        {"on, all under the threshold", true, {0.049f, -0.049f, 0.01f, -0.03f, 0.0f}},
    };
    for (const auto& c : cases) {
        Chain chain(44100, 2, input, c.enabled, c.gains);
        // Exact vector equality: with the filter off or flat, output must equal the clamped input
        // bit for bit.
        EXPECT_TRUE(chain.run() == clamped) << c.name;
    }
}

// The factors are 10^(12/20) = 3.981 and 10^(-12/20) = 0.2512. An amplitude of 0.05 keeps even the
// x3.98 output near 0.2, well below the clamp.
TEST(EqFilter, BoostsAndCutsTheBandAroundItsCentre) {
    // Steady-state level of a 1 kHz tone through the 1 kHz band: +12 dB is x3.98, -12 dB x0.25;
    // a 60 Hz boost leaves it nearly alone.
    struct Case {
        eq::Gains gains;
        double factor;
    };
    for (const auto& c : std::vector<Case>{
             {{0, 0, 12, 0, 0}, 3.981}, {{0, 0, -12, 0, 0}, 0.2512}, {{12, 0, 0, 0, 0}, 1.0}}) {
        Chain chain(48000, 1, sine(48000, 1, 1000.0, 0.05, 48000), true, c.gains);
        auto out = chain.run();
        float peak = 0;
        // Only the second half of the one-second tone is measured, after the filter has settled;
        // the tolerance is 3% of the factor.
        for (std::size_t i = out.size() / 2; i < out.size(); ++i)
            peak = std::max(peak, std::fabs(out[i]));
        EXPECT_NEAR(peak / 0.05, c.factor, c.factor * 0.03) << c.gains[0] << " " << c.gains[2];
    }
}

// The default limit is 1.0, so the first 0.9 passes. After `set_limit(0.5)` the very next sample
// is clamped, which shows the limit is not cached across reads.
TEST(EqFilter, ClampsToTheOutputLimitReadOnEverySample) {
    Chain chain(44100, 1, std::vector<float>(200, 0.9f), false, {});
    auto first = chain.run(100);
    chain.params->set_limit(0.5f);
    auto second = chain.run(100);
    EXPECT_EQ(first.front(), 0.9f);
    EXPECT_EQ(second.front(), 0.5f);
}

TEST(EqFilter, NonFiniteValuesBecomeZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    {
        // Input that is not finite is replaced before filtering.
        Chain chain(44100, 1, {0.25f, nan, inf, -inf, 0.25f}, false, {});
        EXPECT_EQ(chain.run(), (std::vector<float>{0.25f, 0.0f, 0.0f, 0.0f, 0.25f}));
    }
    {
        // A gain that is not a number, written straight into the shared record, makes every
        // coefficient NaN: every section's output is flushed to 0 rather than passed on.
        auto params = eq::new_params(true, {});
        // `set_gain` writes the raw value and skips the clamping that `new_params` applies.
        params->set_gain(2, nan);
        EqSource source(std::make_unique<VectorSource>(44100, 1, std::vector<float>(64, 0.5f)),
                        params, std::make_shared<AnalyserTap>());
        std::vector<float> out(64);
        ASSERT_EQ(source.read(out.data(), 64), 64u);
        for (float v : out)
            EXPECT_EQ(v, 0.0f);
    }
    {
        // A section whose output overflows to infinity gives 0, and the rest of the chain
        // stays finite.
        std::vector<float> big(64, 3.0e38f);
        Chain chain(44100, 1, big, true, {12, 12, 12, 12, 12});
        for (float v : chain.run())
            EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(EqFilter, SubnormalResultsAreFlushedAfterEverySection) {
    // A tiny impulse decays through the recursion; no section state may ever hold a subnormal.
    std::vector<float> input(20000, 0.0f);
    // 1e-30 is a normal float; over 20000 samples the decay passes through the subnormal range,
    // which the filter state must never keep.
    input[0] = 1e-30f;
    Chain chain(44100, 1, input, true, {12, -12, 12, -12, 12});
    chain.run();
    for (std::size_t band = 0; band < 5; ++band) {
        const Biquad& q = chain.source->section(0, band);
        for (float v : {q.x1, q.x2, q.y1, q.y2})
            EXPECT_NE(std::fpclassify(v), FP_SUBNORMAL) << band;
    }
}

TEST(EqRebuild, GainChangesRebuildOnlyBeyondATenThousandthOfADecibel) {
    struct Case {
        float delta;
        bool rebuilds;
    };
    // The threshold is a ten-thousandth of a decibel: 0.00005 dB is ignored, while ±0.001 dB
    // rebuilds.
    for (const auto& c : std::vector<Case>{{0.00005f, false}, {0.001f, true}, {-0.001f, true}}) {
        Chain chain(44100, 2, sine(44100, 2, 100, 0.5, 1000), true, {3, 3, 3, 3, 3});
        // Ten frames so the sections are built at 3 dB before the gain moves; then one frame for
        // the change to be seen.
        chain.run(10);
        auto before = coeffs_of(chain.source->section(0, 1));
        chain.params->set_gain(1, 3.0f + c.delta);
        chain.run(1);
        // Both channels are checked, so a rebuild covers every channel and not just the first.
        EXPECT_EQ(coeffs_of(chain.source->section(0, 1)) != before, c.rebuilds) << c.delta;
        EXPECT_EQ(coeffs_of(chain.source->section(1, 1)) != before, c.rebuilds) << c.delta;
    }
}

TEST(EqRebuild, SwitchingOffKeepsTheStatesAndSwitchingOnReusesThem) {
    Chain chain(44100, 1, sine(44100, 1, 100, 0.5, 2000), true, {6, 6, 6, 6, 6});
    // 500 frames fill the section states with non-zero values.
    chain.run(500);
    Biquad kept = chain.source->section(0, 0);
    chain.params->set_enabled(false);
    chain.run(1);
    // While off the coefficients become the identity, but the states stay as they were.
    EXPECT_EQ(coeffs_of(chain.source->section(0, 0)), coeffs_of(Biquad{}));
    EXPECT_EQ(chain.source->section(0, 0).y1, kept.y1) << "states stay while off";
    EXPECT_EQ(chain.source->section(0, 0).x1, kept.x1);
    chain.params->set_enabled(true);
    chain.run(1);
    EXPECT_NE(coeffs_of(chain.source->section(0, 0)), coeffs_of(Biquad{}));
    // After one new sample the old `x1` has moved into `x2`, which shows the old state carried on
    // instead of being reset.
    EXPECT_EQ(chain.source->section(0, 0).x2, kept.x1) << "the old state carried on";
}

TEST(EqRebuild, AFormatChangeClearsEveryStateAtItsFirstSample) {
    std::vector<VectorSource::Segment> segments = {
        {44100, 2, sine(44100, 2, 300, 0.5, 600)},
        {22050, 1, std::vector<float>(50, 0.25f)},
    };
    // 600 stereo frames at 44100 Hz, then 50 mono frames at 22050 Hz.
    Chain chain(std::make_unique<VectorSource>(segments), true, {6, 6, 6, 6, 6});
    // Exactly 600 frames, so the next read is the first sample of the new format.
    chain.run(600);
    EXPECT_NE(chain.source->section(1, 0).y1, 0.0f);
    auto at_44k = coeffs_of(chain.source->section(0, 4));
    std::vector<float> one(1);
    ASSERT_EQ(chain.source->read(one.data(), 1), 1u);
    const Biquad& q = chain.source->section(0, 0);
    // `x1` holds only the new 0.25 input and the older history is zero, so the states were cleared
    // before that sample was filtered.
    EXPECT_EQ(q.x1, 0.25f);
    EXPECT_EQ(q.x2, 0.0f);
    EXPECT_EQ(q.y2, 0.0f);
    EXPECT_EQ(chain.source->section(1, 0).y1, 0.0f) << "the channel no longer in use is cleared";
    // At 22050 Hz the 12 kHz band moves down to 9922.5 Hz, so its coefficients must differ from
    // the 44100 Hz ones.
    EXPECT_NE(coeffs_of(chain.source->section(0, 4)), at_44k) << "rebuilt for 22050 Hz";
}

// Ten channels with strong gains come out unchanged.
TEST(EqFilter, MoreThanEightChannelsPassUnfiltered) {
    auto input = sine(48000, 10, 500, 0.5, 300);
    Chain chain(48000, 10, input, true, {12, 12, 12, 12, 12});
    EXPECT_TRUE(chain.run() == input);
}

TEST(EqFilter, SampleBySamplePullingMatchesBlockReads) {
    auto input = sine(44100, 2, 700, 0.7, 3000);
    Chain blocks(44100, 2, input, true, {4, 2, 0, -1, -2});
    auto expected = blocks.run();
    Chain single(44100, 2, input, true, {4, 2, 0, -1, -2});
    std::vector<float> got;
    // Pulls one value at a time until `next_sample` returns none; the result must equal the block
    // reads exactly.
    while (auto s = eq::next_sample(*single.source))
        got.push_back(*s);
    EXPECT_TRUE(got == expected);
}

TEST(Analyser, BlockAndBinSizesFollowTheRate) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint32_t block, bin;
    };
    // The block is rate x channels / 60 samples, with a floor of 64, and a bin is the block
    // divided by 24, rounded down. Example: 44100 x 2 / 60 = 1470 and 1470 / 24 = 61; 1000 x 1 /
    // 60 is under 64, so 64 and 2. The last case uses a rate whose product with the channel count
    // does not fit in 32 bits.
    for (const auto& c : std::vector<Case>{{44100, 2, 1470, 61},
                                           {48000, 2, 1600, 66},
                                           {48000, 1, 800, 33},
                                           {1000, 1, 64, 2},
                                           {4'000'000'000u, 2, 71582788, 2982616}}) {
        Chain chain(c.rate, c.channels, std::vector<float>(c.channels, 0.0f), false, {});
        EXPECT_EQ(chain.source->block_len(), c.block) << c.rate;
        EXPECT_EQ(chain.source->bin_len(), c.bin) << c.rate;
    }
}

TEST(Analyser, PublishesPeaksPerSliceAndFoldsTheTailIntoTheFirstBins) {
    struct Case {
        std::uint32_t rate;
        std::size_t block, bin, tail;
    };
    // The tail is the block minus 24 bins: 1470 - 24 x 61 = 6 and 1600 - 24 x 66 = 16.
    for (const auto& c : std::vector<Case>{{44100, 1470, 61, 6}, {48000, 1600, 66, 16}}) {
        // Slice k holds the level k/100 (negative on odd samples: peaks are magnitudes); the
        // tail after the 24th slice is louder than anything and lands in bin 0.
        std::vector<float> block(c.block);
        for (std::size_t i = 0; i < c.block; ++i) {
            std::size_t slice = i / c.bin;
            float level = slice < 24 ? static_cast<float>(slice) / 100.0f : 0.9f;
            block[i] = (i % 2) ? -level : level;
        }
        auto input = block;
        // Ten extra samples so the source has not run out when the block completes.
        input.insert(input.end(), block.begin(), block.begin() + 10);
        Chain chain(c.rate, 2, input, false, {});
        // The block is counted in stereo samples, so half of it in frames less one leaves the
        // block one frame short.
        chain.run(c.block / 2 - 1);
        EXPECT_EQ(chain.tap->generation.load(), 0u) << "nothing before a whole block";
        chain.run(1);
        EXPECT_EQ(chain.tap->generation.load(), 1u);
        auto bins = chain.bins();
        // Bin 0 takes the tail's 0.9, which beats slice 0's level of zero.
        EXPECT_EQ(bins[0], 0.9f) << c.rate;
        for (std::size_t k = 1; k < 24; ++k)
            EXPECT_EQ(bins[k], static_cast<float>(k) / 100.0f) << c.rate << " bin " << k;
    }
}

TEST(Analyser, SwitchingOffClearsOnceAndOnStartsAFreshBlock) {
    Chain chain(44100, 2, std::vector<float>(1470 * 4, 0.5f), false, {});
    // 735 stereo frames make one whole 1470-sample block, so the bins hold 0.5.
    chain.run(735);
    ASSERT_EQ(chain.bins()[3], 0.5f);
    chain.tap->enabled = false;
    chain.run(1);
    auto generation = chain.tap->generation.load();
    for (float b : chain.bins())
        EXPECT_EQ(b, 0.0f);
    // Written straight into the tap to show that the bins are cleared only once at the switch.
    chain.tap->store_bin(5, 0.25f); // cleared once only, not on every sample
    chain.run(300);
    EXPECT_EQ(chain.bins()[5], 0.25f);
    EXPECT_EQ(chain.tap->generation.load(), generation);
    chain.tap->enabled = true;
    // 734 frames would complete a block if the count had continued from before the switch; only
    // the 735th frame publishes.
    chain.run(734);
    EXPECT_EQ(chain.tap->generation.load(), generation) << "a block counts from the switch";
    chain.run(1);
    EXPECT_EQ(chain.tap->generation.load(), generation + 1);
}

// Gains are clamped to ±12 dB, non-finite gains become 0, and the limit starts at 1.0.
TEST(EqParamsTest, NewParamsSanitizeTheGains) {
    auto params = eq::new_params(true, {20.0f, -20.0f, std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(), 4.5f});
    EXPECT_TRUE(params->is_enabled());
    EXPECT_EQ(params->limit(), 1.0f);
    EXPECT_EQ(params->gain(0), 12.0f);
    EXPECT_EQ(params->gain(1), -12.0f);
    EXPECT_EQ(params->gain(2), 0.0f);
    EXPECT_EQ(params->gain(3), 0.0f);
    EXPECT_EQ(params->gain(4), 4.5f);
}

TEST(EqPresets, LookUpIgnoresAsciiCaseOnly) {
    struct Case {
        const char* name;
        std::optional<eq::Gains> gains;
    };
    // Only ASCII case is ignored; extra or leading spaces and the empty name find nothing.
    const std::vector<Case> cases = {
        {"BASS BOOST", eq::Gains{6, 3, 0, 0, 0}},
        {"bass boost", eq::Gains{6, 3, 0, 0, 0}},
        {"Bass  boost", std::nullopt},
        {"flat", eq::Gains{0, 0, 0, 0, 0}},
        {"wARM", eq::Gains{4, 2, 0, -1, -2}},
        {"Bright", eq::Gains{-1, -1, 0, 3, 4.5f}},
        {"VOCAL", eq::Gains{-2, 0, 3.5f, 2, 0}},
        {" Flat", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eq::preset_gains(c.name), c.gains) << c.name;
    // There are five built-in presets, and the fifth is spelled "Bass boost".
    ASSERT_EQ(eq::builtin_presets().size(), 5u);
    EXPECT_EQ(eq::builtin_presets()[4].name, "Bass boost");
}

} // namespace
} // namespace fenwa
