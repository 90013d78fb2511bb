#include "audio/skip_source.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace fenwa::audio {
namespace {

using namespace std::chrono_literals;

// A stream made of segments of different formats; every sample holds its own running index so
// that the test sees exactly where reading resumed.
class SegmentSource final : public Source {
public:
    struct Segment {
        std::uint32_t rate;
        std::uint16_t channels;
        std::size_t frames;
    };
    explicit SegmentSource(std::vector<Segment> segments) : segments_(std::move(segments)) {}

    std::size_t read(float* out, std::size_t frames) override {
        if (seg_ >= segments_.size())
            return 0;
        const Segment& s = segments_[seg_];
        std::size_t n = std::min(frames, s.frames - pos_);
        for (std::size_t i = 0; i < n * s.channels; ++i)
            out[i] = static_cast<float>(index_++);
        pos_ += n;
        if (pos_ == s.frames) {
            ++seg_;
            pos_ = 0;
        }
        return n;
    }
    std::uint32_t sample_rate() const override {
        return seg_ < segments_.size() ? segments_[seg_].rate : segments_.back().rate;
    }
    std::uint16_t channels() const override {
        return seg_ < segments_.size() ? segments_[seg_].channels : segments_.back().channels;
    }

private:
    std::vector<Segment> segments_;
    std::size_t seg_ = 0;
    std::size_t pos_ = 0;
    std::size_t index_ = 0;
};

float first_sample_after(std::vector<SegmentSource::Segment> segments, Duration skip) {
    SkipSource source(std::make_unique<SegmentSource>(std::move(segments)), skip);
    std::vector<float> buf(8 * 16);
    std::size_t got = source.read(buf.data(), 1);
    return got == 0 ? -1.0f : buf[0];
}

TEST(SkipSource, DropsWholeFramesCountedAtTheRateInForce) {
    struct Case {
        const char* name;
        std::vector<SegmentSource::Segment> segments;
        Duration skip;
        float first;
    };
    const std::vector<Case> cases = {
        {"nothing to skip", {{1000, 2, 100}}, 0ms, 0.0f},
        // 10.9 ms at 1 kHz is 10 whole frames of two samples.
        {"partial frame rounds down", {{1000, 2, 100}}, 10900us, 20.0f},
        {"skip longer than a read chunk", {{48000, 1, 20000}}, 250ms, 12000.0f},
        // 30 frames (30 ms) of stereo at 1 kHz, then 20 ms more at 2 kHz mono = 40 frames.
        {"format change on the way", {{1000, 2, 30}, {2000, 1, 100}}, 50ms, 100.0f},
        {"skip past the end", {{1000, 2, 10}}, 1s, -1.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_sample_after(c.segments, c.skip), c.first) << c.name;
}

} // namespace
} // namespace fenwa::audio
