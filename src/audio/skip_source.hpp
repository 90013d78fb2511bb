#pragma once

#include "audio/source.hpp"

namespace fenwa::audio {

// Starts a source part-way in by decoding and discarding its beginning; used where the decoder
// can't seek. The discarding happens in the constructor, off the audio thread.
class SkipSource final : public Source {
public:
    // Drops floor(time x rate / 1e9) frames at the rate in force; when the format changes on the
    // way, the time of what was dropped so far is taken off and the rest is counted at the new
    // rate. Stops early at the end of the stream.
    SkipSource(SourcePtr input, Duration skip);

    std::size_t read(float* out, std::size_t frames) override { return input_->read(out, frames); }
    std::uint32_t sample_rate() const override { return input_->sample_rate(); }
    std::uint16_t channels() const override { return input_->channels(); }
    std::optional<Duration> total_duration() const override { return input_->total_duration(); }
    std::expected<void, std::string> try_seek(Duration position) override {
        return input_->try_seek(position);
    }

private:
    SourcePtr input_;
};

} // namespace fenwa::audio
