#pragma once

#include "audio/source.hpp"

namespace fenwa::audio {

// Wraps a source so that its gain rises linearly from 0 at its first frame to 1 after
// `length`, then stays at 1. The ramp is counted in the source's own frames, so it is exact
// whatever the device's timing.
class FadeIn final : public Source {
public:
    FadeIn(SourcePtr inner, Duration length);

    std::size_t read(float* out, std::size_t frames) override;
    std::uint32_t sample_rate() const override { return inner_->sample_rate(); }
    std::uint16_t channels() const override { return inner_->channels(); }
    std::optional<Duration> total_duration() const override { return inner_->total_duration(); }
    std::expected<void, std::string> try_seek(Duration position) override;

private:
    SourcePtr inner_;
    Duration length_;
    Duration elapsed_{0};
    // Frames played at the current rate since `elapsed_` was last brought up to date.
    std::uint64_t frames_ = 0;
    std::uint32_t rate_ = 0;
};

} // namespace fenwa::audio
