/*
 * Wraps an audio source in a multi-band equaliser. Each read pulls interleaved samples from the
 * input and runs every sample through its channel's cascade of biquad sections, clamps it to the
 * configured limit, and feeds peak levels to the analyser tap. Gains and the on/off switch are
 * polled from the shared EqParams on every sample; a change recomputes coefficients while keeping
 * filter history, and a change of rate or channel count also clears that history. The loop is
 * compiled with and without FMA, and a CPU check at load time picks one.
 */
#include "eq/eq_source.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace fenwa {

namespace eq {

namespace {

constexpr float Q_DIVISOR = 1.8f; // 2 x Q with Q = 0.9
constexpr float IDENTITY_BELOW_DB = 0.05f;
constexpr float REBUILD_ABOVE_DB = 0.0001f;

} // namespace

Biquad band_coefficients(float rate, float centre_hz, float gain_db) {
    Biquad q;
    // The centre is kept between 20 Hz and 0.45 of the rate, below Nyquist: at 48000 Hz a 30000 Hz
    // band moves to 21600 Hz.
    float centre = std::max(20.0f, std::min(0.45f * rate, centre_hz));
    float w0 = centre * 6.2831855f / rate;
    float s = std::sin(w0);
    float c = std::cos(w0);
    // dB over 40 gives the square root of the linear gain, which is split between numerator and
    // denominator: +6 dB gives a of about 1.41, so the centre is boosted by a squared, about 2.
    float a = std::pow(10.0f, gain_db / 40.0f);
    float alpha = s / Q_DIVISOR;
    float b0 = 1.0f + alpha * a;
    float b1 = -2.0f * c;
    float b2 = 1.0f - alpha * a;
    float a0 = 1.0f + alpha / a;
    float a1 = -2.0f * c;
    float a2 = 1.0f - alpha / a;
    if (std::fabs(gain_db) < IDENTITY_BELOW_DB || std::fabs(a0) < 1.1920929e-7f)
        return q;
    q.b0 = b0 / a0;
    q.b1 = b1 / a0;
    q.b2 = b2 / a0;
    q.a1 = a1 / a0;
    q.a2 = a2 / a0;
    return q;
}

void update_coefficients(EqSource& source, float rate, const Gains& gains, bool enabled) {
    if (source.channels_ == 0)
        return;
    std::size_t n = std::min<std::size_t>(source.channels_, EqSource::MAX_CHANNELS);
    // A rate that is NaN, infinite or below 1 Hz can't place the bands, so every section becomes
    // the identity.
    if (!std::isfinite(rate) || rate < 1.0f) {
        for (std::size_t ch = 0; ch < n; ++ch)
            for (auto& section : source.sections_[ch])
                section.set_identity();
        return;
    }
    std::array<Biquad, EqParams::BANDS> bands;
    for (std::size_t i = 0; i < EqParams::BANDS; ++i)
        bands[i] = band_coefficients(rate, BAND_HZ[i], enabled ? gains[i] : 0.0f);
    // All channels share one set of coefficients, and only the five coefficients are copied, so
    // each channel's past samples carry on across a gain change.
    for (std::size_t ch = 0; ch < n; ++ch) {
        for (std::size_t i = 0; i < EqParams::BANDS; ++i) {
            Biquad& section = source.sections_[ch][i];
            section.b0 = bands[i].b0;
            section.b1 = bands[i].b1;
            section.b2 = bands[i].b2;
            section.a1 = bands[i].a1;
            section.a2 = bands[i].a2;
        }
    }
}

} // namespace eq

EqSource::EqSource(audio::SourcePtr input, std::shared_ptr<EqParams> params,
                   std::shared_ptr<AnalyserTap> analyser)
    : input_(std::move(input)), params_(std::move(params)), analyser_(std::move(analyser)) {
    channels_ = input_->channels();
    rate_ = input_->sample_rate();
    channel_ = 0;
    for (std::size_t i = 0; i < EqParams::BANDS; ++i)
        gains_db_[i] = params_->gain(i);
    enabled_ = params_->is_enabled();
    for (auto& channel : sections_)
        for (auto& section : channel) {
            section.set_identity();
            section.clear_state();
        }
    eq::update_coefficients(*this, static_cast<float>(rate_), gains_db_, enabled_);
    // Interleaved samples per second, saturated to 32 bits, then divided by 60, so a block is
    // about a sixtieth of a second: 44100 Hz stereo gives 88200 / 60 = 1470 samples.
    std::uint64_t per_second = static_cast<std::uint64_t>(rate_) * channels_;
    auto saturated = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(per_second, std::numeric_limits<std::uint32_t>::max()));
    block_len_ = saturated / 60;
    if (block_len_ <= 64)
        block_len_ = 64;
    bin_len_ = block_len_ / BINS;
    reset_analyser();
    tap_cleared_ = false;
}

void EqSource::reset_analyser() {
    peaks_.fill(0.0f);
    bin_ = 0;
    bin_pos_ = 0;
    block_pos_ = 0;
}

void EqSource::rebuild(std::uint32_t rate, const eq::Gains& gains, bool enabled) {
    rate_ = rate;
    gains_db_ = gains;
    enabled_ = enabled;
    eq::update_coefficients(*this, static_cast<float>(rate), gains, enabled);
}

namespace {

// Variant 1 is instantiated only inside the fma-targeted function, where the builtin can become
// one fused instruction; std::fma rounds the same way without that hardware.
template <int Variant> [[gnu::always_inline]] inline float fused(float a, float b, float c) {
    if constexpr (Variant == 1)
        return __builtin_fmaf(a, b, c);
    else
        return std::fma(a, b, c);
}

// Subnormal, infinite and NaN results become 0 so that decaying recursions stay fast and a bad
// value can't ring forever; an exact zero stays as it is.
[[gnu::always_inline]] inline float flush(float y) {
    // An all-ones exponent means infinity or NaN; a zero exponent with a non-zero mantissa is
    // subnormal, so 1e-40f becomes 0.
    std::uint32_t bits = std::bit_cast<std::uint32_t>(y);
    std::uint32_t exponent = bits & 0x7f800000u;
    if (exponent == 0x7f800000u || (exponent == 0 && (bits & 0x007fffffu) != 0))
        return 0.0f;
    return y;
}

// Decided once at load time, so that the audio thread never meets a guarded static.
const bool HAS_FMA = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") != 0;
}();

} // namespace

template <int Variant>
[[gnu::always_inline]] inline void EqSource::process_block_body(float* samples, std::size_t count,
                                                                std::uint32_t rate,
                                                                std::uint16_t channels) {
    const EqParams& params = *params_;
    AnalyserTap& tap = *analyser_;
    for (std::size_t i = 0; i < count; ++i) {
        float x = samples[i];
        if (!std::isfinite(x))
            x = 0.0f;

        bool force = false;
        // A format change restarts at the first channel, clears every section's history and forces
        // a rebuild, which also records the new rate.
        if (rate != rate_ || channels != channels_) {
            channels_ = channels;
            channel_ = 0;
            for (auto& channel : sections_)
                for (auto& section : channel)
                    section.clear_state();
            force = true;
        }

        eq::Gains gains;
        bool rebuild_now = force;
        // A gain differing by more than 0.0001 dB in any band, or a toggled switch, rebuilds the
        // coefficients before this sample is filtered.
        for (std::size_t b = 0; b < EqParams::BANDS; ++b) {
            gains[b] = params.gain(b);
            if (std::fabs(gains[b] - gains_db_[b]) > 0.0001f)
                rebuild_now = true;
        }
        bool enabled = params.is_enabled();
        if (enabled != enabled_)
            rebuild_now = true;
        if (rebuild_now)
            rebuild(rate, gains, enabled);

        if (enabled_ && channels_ <= MAX_CHANNELS) {
            for (Biquad& q : sections_[channel_]) {
                // Direct form I, y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, built up through nested
                // fused multiply-adds; each band's output is the next band's input.
                float t = fused<Variant>(-q.a1, q.y1, -q.a2 * q.y2);
                t = fused<Variant>(q.b2, q.x2, t);
                t = fused<Variant>(q.b1, q.x1, t);
                float y = flush(fused<Variant>(q.b0, x, t));
                q.x2 = q.x1;
                q.x1 = x;
                q.y2 = q.y1;
                q.y1 = y;
                x = y;
            }
        }

        // channel_ follows the interleaving: for stereo it runs 0, 1, 0, 1, so each sample uses
        // its own channel's sections.
        if (++channel_ >= channels_)
            channel_ = 0;

        float limit = params.limit();
        x = std::min(std::max(x, -limit), limit);

        if (tap.enabled.load(std::memory_order_relaxed)) {
            tap_cleared_ = false;
            peaks_[bin_] = std::max(peaks_[bin_], std::fabs(x));
            if (++bin_pos_ >= bin_len_) {
                bin_pos_ = 0;
                bin_ = (bin_ + 1) % BINS;
            }
            // After block_len_ samples the peaks are published, with any non-finite or negative
            // value sent as 0, and the counters restart.
            if (++block_pos_ >= block_len_) {
                std::array<float, BINS> levels;
                for (std::size_t b = 0; b < BINS; ++b)
                    levels[b] = std::isfinite(peaks_[b]) && peaks_[b] >= 0.0f ? peaks_[b] : 0.0f;
                tap.publish(levels);
                reset_analyser();
            }
        } else if (!tap_cleared_) {
            // When the tap is off, a single all-zero frame is published, and nothing more is
            // published until the tap is on again.
            tap.publish(std::array<float, BINS>{});
            reset_analyser();
            tap_cleared_ = true;
        }

        samples[i] = x;
    }
}

__attribute__((target("fma"))) void EqSource::process_block_fma(float* samples, std::size_t count,
                                                                std::uint32_t rate,
                                                                std::uint16_t channels) {
    process_block_body<1>(samples, count, rate, channels);
}

void EqSource::process_block_plain(float* samples, std::size_t count, std::uint32_t rate,
                                   std::uint16_t channels) {
    process_block_body<0>(samples, count, rate, channels);
}

void EqSource::process_block(float* samples, std::size_t count, std::uint32_t rate,
                             std::uint16_t channels) {
    if (HAS_FMA)
        process_block_fma(samples, count, rate, channels);
    else
        process_block_plain(samples, count, rate, channels);
}

std::size_t EqSource::read(float* out, std::size_t frames) {
    // The frames this read returns are in the format the input reports before it.
    std::uint32_t rate = input_->sample_rate();
    std::uint16_t channels = input_->channels();
    std::size_t got = input_->read(out, frames);
    process_block(out, got * channels, rate, channels);
    return got;
}

std::optional<float> EqSource::next_sample() {
    // The one-frame buffer is refilled only once every sample of it has been handed out, so a
    // stereo input yields left and then right before the next read.
    if (pull_pos_ >= pull_len_) {
        std::uint32_t rate = input_->sample_rate();
        std::uint16_t channels = input_->channels();
        if (channels == 0 || channels > pull_.size() || input_->read(pull_.data(), 1) == 0)
            return std::nullopt;
        process_block(pull_.data(), channels, rate, channels);
        pull_pos_ = 0;
        pull_len_ = channels;
    }
    return pull_[pull_pos_++];
}

} // namespace fenwa
