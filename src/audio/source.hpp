#pragma once

// The pull-based audio source that decoders, the equalizer and the output layer's adaptors share.
// A source yields interleaved 32-bit float frames at its own sample rate and channel count; the
// output layer's audio thread pulls it and converts to the device format.
//
// Contract for `read` (it runs on the real-time audio thread, so implementations must not
// allocate, take a lock, log or block on anything slower than the file they decode):
// - The frames written by one call are in the format that `sample_rate()` and `channels()`
//   reported just before that call; `out` must hold `frames * channels()` floats.
// - A call returns fewer frames than asked only when the stream ends after them or when the
//   format changes after them; in the second case `sample_rate()`/`channels()` report the new
//   format afterwards. So a player can hand over to the next queued source at the exact frame
//   where this one returned short with no format change and its next read returns 0.
// - 0 means the end: every later call returns 0 as well. A source with `channels() == 0` is at
//   its end.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace fenwa::audio {

using Duration = std::chrono::nanoseconds;

class Source {
public:
    virtual ~Source() = default;

    // Fills `out` with up to `frames` interleaved frames; returns the count written (see above).
    virtual std::size_t read(float* out, std::size_t frames) = 0;

    virtual std::uint32_t sample_rate() const = 0;
    virtual std::uint16_t channels() const = 0;

    // The whole length of the stream from its beginning, when known.
    virtual std::optional<Duration> total_duration() const { return std::nullopt; }

    // Moves to `position` from the beginning of the stream. On failure the text says why, and
    // the position is unspecified: the caller drops the source. Not for the audio thread.
    virtual std::expected<void, std::string> try_seek(Duration position) {
        (void)position;
        return std::unexpected(std::string("seeking is not supported"));
    }
};

using SourcePtr = std::unique_ptr<Source>;

} // namespace fenwa::audio
