#pragma once

// Sources made in memory for the output layer's tests.

#include "audio/source.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace fenwa::test {

// Plays a fixed list of interleaved samples; optionally switches to a second format part way.
class VectorSource final : public audio::Source {
public:
    VectorSource(std::vector<float> samples, std::uint32_t rate, std::uint16_t channels)
        : samples_(std::move(samples)), rate_(rate), channels_(channels) {}

    // From frame `at` on, the samples are in `rate`/`channels`.
    void switch_format_at(std::size_t at, std::uint32_t rate, std::uint16_t channels) {
        switch_at_ = at;
        next_rate_ = rate;
        next_channels_ = channels;
    }

    std::size_t read(float* out, std::size_t frames) override {
        std::size_t done = 0;
        while (done < frames) {
            if (switch_at_ && frame_ == *switch_at_) {
                if (done > 0)
                    return done;
                rate_ = next_rate_;
                channels_ = next_channels_;
                switch_at_.reset();
            }
            if (pos_ + channels_ > samples_.size())
                break;
            std::copy_n(samples_.begin() + pos_, channels_, out + done * channels_);
            pos_ += channels_;
            ++frame_;
            ++done;
        }
        return done;
    }
    std::uint32_t sample_rate() const override { return rate_; }
    std::uint16_t channels() const override { return channels_; }

private:
    std::vector<float> samples_;
    std::uint32_t rate_;
    std::uint16_t channels_;
    std::size_t pos_ = 0;
    std::size_t frame_ = 0;
    std::optional<std::size_t> switch_at_;
    std::uint32_t next_rate_ = 0;
    std::uint16_t next_channels_ = 0;
};

// `frames` frames of a sine of `hz` at `amplitude`, the same value in every channel, starting
// at phase frame `first`.
inline std::vector<float> sine(std::size_t frames, std::uint32_t rate, std::uint16_t channels,
                               double hz = 440.0, double amplitude = 0.5, std::size_t first = 0) {
    std::vector<float> out;
    out.reserve(frames * channels);
    for (std::size_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(first + f) / rate;
        const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * t));
        for (std::uint16_t c = 0; c < channels; ++c)
            out.push_back(v);
    }
    return out;
}

inline audio::SourcePtr vector_source(std::vector<float> samples, std::uint32_t rate,
                                      std::uint16_t channels) {
    return std::make_unique<VectorSource>(std::move(samples), rate, channels);
}

} // namespace fenwa::test
