/*
 * Applies the ramp by scaling the inner source's frames in place after each read. Position is kept
 * as `elapsed_` (time before the last rate change) plus `frames_` counted at the current rate, so
 * a rate change mid-stream continues the ramp without a jump.
 */
#include "audio/fade_in.hpp"

namespace fenwa::audio {

FadeIn::FadeIn(SourcePtr inner, Duration length) : inner_(std::move(inner)), length_(length) {}

std::size_t FadeIn::read(float* out, std::size_t frames) {
    const std::uint32_t rate = inner_->sample_rate();
    const std::uint16_t channels = inner_->channels();
    const std::size_t n = inner_->read(out, frames);
    if (n == 0 || channels == 0 || rate == 0)
        return n;
    // On a rate change, the frames played at the old rate are folded into `elapsed_`; for example,
    // 48000 frames at 48000 Hz add 1 s.
    if (rate != rate_) {
        if (rate_ != 0)
            elapsed_ += Duration(static_cast<Duration::rep>(frames_ * 1'000'000'000ull / rate_));
        frames_ = 0;
        rate_ = rate;
    }
    const double length_frames = static_cast<double>(length_.count()) * rate / 1e9;
    const double start_frames = static_cast<double>(elapsed_.count()) * rate / 1e9;
    // Past the end of the ramp, or with a length of zero or less, frames pass through unscaled and
    // are only counted.
    if (length_.count() <= 0 || start_frames + static_cast<double>(frames_) >= length_frames) {
        frames_ += n;
        return n;
    }
    for (std::size_t f = 0; f < n; ++f) {
        const double at = start_frames + static_cast<double>(frames_ + f);
        if (at >= length_frames)
            break;
        // Gain is the frame's place within the ramp; for example, a 1 s fade at 48000 Hz gives
        // frame 12000 a gain of 0.25.
        const auto gain = static_cast<float>(at / length_frames);
        float* frame = out + f * channels;
        for (std::uint16_t c = 0; c < channels; ++c)
            frame[c] *= gain;
    }
    frames_ += n;
    return n;
}

std::expected<void, std::string> FadeIn::try_seek(Duration position) {
    auto result = inner_->try_seek(position);
    if (result) {
        // The ramp follows the stream's position so a seek lands on the matching gain.
        elapsed_ = position;
        frames_ = 0;
        rate_ = inner_->sample_rate();
    }
    return result;
}

} // namespace fenwa::audio
