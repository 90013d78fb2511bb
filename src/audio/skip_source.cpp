/*
 * Implements SkipSource's discarding and two frame/time conversions done in 128-bit arithmetic.
 * The constructor reads and throws away frames in 4096-frame chunks until the skip time is used
 * up, and recounts what is left at the new rate whenever a short read signals a format change.
 */
#include "audio/skip_source.hpp"

#include <algorithm>
#include <vector>

namespace fenwa::audio {

namespace {

// floor(ns x rate / 1e9) without overflow for any duration and rate.
std::uint64_t frames_in(Duration time, std::uint32_t rate) {
    if (time.count() <= 0)
        return 0;
    // Widened to 128 bits so nanoseconds times rate cannot overflow before the division.
    auto product = static_cast<unsigned __int128>(time.count()) * rate;
    return static_cast<std::uint64_t>(product / 1'000'000'000u);
}

// The time that `frames` frames last at `rate`, rounded down.
Duration time_of(std::uint64_t frames, std::uint32_t rate) {
    // Only called with a rate the constructor has already checked is nonzero.
    auto ns = static_cast<unsigned __int128>(frames) * 1'000'000'000u / rate;
    return Duration(static_cast<Duration::rep>(ns));
}

} // namespace

SkipSource::SkipSource(SourcePtr input, Duration skip) : input_(std::move(input)) {
    constexpr std::size_t CHUNK = 4096;
    std::vector<float> scratch;
    Duration left = skip;
    while (left.count() > 0) {
        std::uint32_t rate = input_->sample_rate();
        std::uint16_t channels = input_->channels();
        if (rate == 0 || channels == 0)
            return;
        // E.g. 1.5 s at 44100 Hz gives 66150 frames to drop.
        std::uint64_t todo = frames_in(left, rate);
        if (todo == 0)
            return;
        scratch.resize(CHUNK * channels);
        std::uint64_t dropped = 0;
        bool short_read = false;
        while (dropped < todo) {
            auto ask = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, todo - dropped));
            std::size_t got = input_->read(scratch.data(), ask);
            dropped += got;
            if (got < ask) {
                short_read = true;
                break;
            }
        }
        if (!short_read)
            return;
        // A format change right after zero frames loops again with the same time left.
        if (dropped == 0 && input_->sample_rate() == rate && input_->channels() == channels)
            return; // the end of the stream
        // E.g. 22050 frames dropped at 44100 Hz take 0.5 s off.
        left -= time_of(dropped, rate);
    }
}

} // namespace fenwa::audio
