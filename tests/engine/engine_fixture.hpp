#pragma once

// What the engine's tests share: a manual output, a clock moved by hand and audio files made
// with ffmpeg at test time.

#include "audio/manual_backend.hpp"
#include "engine/decoder.hpp"
#include "engine/engine.hpp"
#include "support/support.hpp"
#include "util/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace fenwa::test {

using namespace std::chrono_literals;

// A sine tone file; float WAV unless the extension says otherwise.
inline fs::path make_tone(const TempDir& dir, const std::string& name, int rate, int channels,
                          double secs, int hz = 440) {
    const fs::path path = dir / name;
    std::vector<std::string> args = {"-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=" + std::to_string(hz) + ":sample_rate=" +
                                         std::to_string(rate) + ":duration=" + std::to_string(secs),
                                     "-ac",
                                     std::to_string(channels)};
    if (path.extension() == ".wav") {
        args.push_back("-c:a");
        args.push_back("pcm_f32le");
    }
    args.push_back(path.string());
    ffmpeg(args);
    return path;
}

// The same tone file for every test of the program that asks for it, made once: ffmpeg's start-up
// is most of what these tests cost.
inline fs::path shared_tone(int rate, int channels, double secs) {
    static TempDir dir;
    static std::map<std::string, fs::path> made;
    const std::string name =
        std::to_string(rate) + "-" + std::to_string(channels) + "-" + std::to_string(secs) + ".wav";
    auto found = made.find(name);
    if (found != made.end())
        return found->second;
    const fs::path path = make_tone(dir, name, rate, channels, secs);
    made.emplace(name, path);
    return path;
}

// Every sample of a file as the decoder gives it, from `start` on.
inline std::vector<float> decode_all(const fs::path& path, audio::Duration start = 0ns) {
    auto decoder = engine::open_decoder(path);
    EXPECT_TRUE(decoder.has_value());
    if (!decoder)
        return {};
    if (start > 0ns) {
        EXPECT_TRUE((*decoder)->try_seek(start).has_value());
    }
    std::vector<float> out;
    std::vector<float> buf(4096 * 8);
    for (;;) {
        const std::size_t ch = (*decoder)->channels();
        if (ch == 0)
            break;
        const std::size_t n = (*decoder)->read(buf.data(), 4096);
        if (n == 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n * ch));
    }
    return out;
}

inline std::vector<float> scaled(std::vector<float> v, float factor) {
    for (float& x : v)
        x *= factor;
    return v;
}

inline std::string audio_text(const AppError& e) {
    auto* audio = e.get_if<AppError::Audio>();
    return audio ? audio->text : "(not an audio error)";
}

class EngineTest : public ::testing::Test {
protected:
    explicit EngineTest(audio::ManualBackend::Config config = {})
        : backend(std::make_shared<audio::ManualBackend>(std::move(config))),
          engine(clock, backend) {}

    // Pulls `frames` frames in uneven slices, ticking and moving the clock between slices as
    // the frame loop would.
    std::vector<float> pull(std::size_t frames, std::vector<TickResult>* ticks = nullptr) {
        const std::size_t slices[] = {480, 1024, 7, 800, 2048, 333};
        const std::size_t channels = backend->open_format()->channels;
        std::vector<float> out;
        std::size_t i = 0;
        while (out.size() < frames * channels) {
            const std::size_t n = std::min(slices[i++ % 6], frames - out.size() / channels);
            const auto part = backend->pull(n);
            out.insert(out.end(), part.begin(), part.end());
            clock.advance(std::chrono::milliseconds(n * 1000 / 48000));
            if (ticks) {
                const TickResult r = engine.tick();
                if (r != TickResult::Idle)
                    ticks->push_back(r);
            }
        }
        return out;
    }

    TempDir dir;
    util::TestClock clock;
    std::shared_ptr<audio::ManualBackend> backend;
    Engine engine;
};

} // namespace fenwa::test
