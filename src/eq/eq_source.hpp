#pragma once

// The engine's own audio source: every sample of a track passes through the five-band peaking
// equalizer, the output clamp and the level analyser on its way to the output layer. It runs
// on the audio thread: nothing here allocates, locks or logs once it is built.

#include "audio/source.hpp"
#include "eq/params.hpp"
#include "visual/analyser_tap.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace fenwa {

class EqSource;
namespace eq {
using Gains = std::array<float, EqParams::BANDS>;
void update_coefficients(EqSource& source, float rate, const Gains& gains, bool enabled);
} // namespace eq

// One filter section; coefficients already divided by a0.
struct Biquad {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    void set_identity() { b0 = 1.0f, b1 = b2 = a1 = a2 = 0.0f; }
    void clear_state() { x1 = x2 = y1 = y2 = 0.0f; }
};

class EqSource final : public audio::Source {
public:
    // Channels beyond this count are not equalized: the whole stream then passes unfiltered.
    static constexpr std::size_t MAX_CHANNELS = 8;
    static constexpr std::size_t BINS = AnalyserTap::BINS;

    EqSource(audio::SourcePtr input, std::shared_ptr<EqParams> params,
             std::shared_ptr<AnalyserTap> analyser);

    std::size_t read(float* out, std::size_t frames) override;
    std::uint32_t sample_rate() const override { return input_->sample_rate(); }
    std::uint16_t channels() const override { return input_->channels(); }
    std::optional<audio::Duration> total_duration() const override {
        return input_->total_duration();
    }
    // Moves the input only; the filters keep their state.
    std::expected<void, std::string> try_seek(audio::Duration position) override {
        return input_->try_seek(position);
    }

    // One interleaved sample through the whole chain; nothing at the end of the input. For
    // callers that pull sample by sample; `read` is the fast path.
    std::optional<float> next_sample();

    const Biquad& section(std::size_t channel, std::size_t band) const {
        return sections_[channel][band];
    }
    std::uint32_t block_len() const { return block_len_; }
    std::uint32_t bin_len() const { return bin_len_; }

private:
    friend void eq::update_coefficients(EqSource&, float, const eq::Gains&, bool);

    // Runs the samples of one read (all in the given input format) through the chain.
    void process_block(float* samples, std::size_t count, std::uint32_t rate,
                       std::uint16_t channels);
    // The same body compiled twice: with fused multiply-add instructions where the processor
    // has them, and with the library's exact fmaf elsewhere. Both round identically.
    void process_block_fma(float* samples, std::size_t count, std::uint32_t rate,
                           std::uint16_t channels);
    void process_block_plain(float* samples, std::size_t count, std::uint32_t rate,
                             std::uint16_t channels);
    template <int Variant>
    void process_block_body(float* samples, std::size_t count, std::uint32_t rate,
                            std::uint16_t channels);
    void rebuild(std::uint32_t rate, const eq::Gains& gains, bool enabled);
    void reset_analyser();

    audio::SourcePtr input_;
    std::shared_ptr<EqParams> params_;
    std::shared_ptr<AnalyserTap> analyser_;
    std::uint32_t channels_ = 0;
    std::uint32_t channel_ = 0;
    std::array<std::array<Biquad, EqParams::BANDS>, MAX_CHANNELS> sections_{};
    std::uint32_t rate_ = 0;
    eq::Gains gains_db_{};
    bool enabled_ = false;
    std::array<float, BINS> peaks_{};
    std::uint32_t bin_ = 0;
    std::uint32_t bin_pos_ = 0;
    std::uint32_t bin_len_ = 0;
    std::uint32_t block_pos_ = 0;
    std::uint32_t block_len_ = 0;
    bool tap_cleared_ = false;
    // Single-sample pulls read one frame at a time through this buffer.
    std::array<float, 256> pull_{};
    std::size_t pull_pos_ = 0;
    std::size_t pull_len_ = 0;
};

namespace eq {

// Rebuilds the coefficients of every equalized channel for `rate` and the gains (0 dB for all
// bands while `enabled` is false); filter states are left alone.
void update_coefficients(EqSource& source, float rate, const Gains& gains, bool enabled);

// One interleaved sample of `source` through the whole chain; nothing at the end.
inline std::optional<float> next_sample(EqSource& source) { return source.next_sample(); }

// The coefficient set of one peaking band (identity below 0.05 dB).
Biquad band_coefficients(float rate, float centre_hz, float gain_db);

} // namespace eq
} // namespace fenwa
