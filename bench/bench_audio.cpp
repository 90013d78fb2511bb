// The output layer's device callback: one pass of the mixer over a device buffer of 1024 frames
// at 48 kHz stereo (21.3 ms of sound). "buffer_percent" is the pass's time as a share of the
// buffer's duration; the goal is under 5.
//
// Run: scripts/bench.sh audio

#include "audio/mixer.hpp"
#include "eq/eq_source.hpp"
#include "eq/params.hpp"
#include "visual/analyser_tap.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace fenwa;

// 1024 frames at 48,000 Hz is 1024 / 48,000 ≈ 21.3 ms. The output buffer holds 2,048 interleaved
// floats.
constexpr std::size_t DEVICE_FRAMES = 1024;
constexpr audio::Format DEVICE{48000, 2};

// An endless tone from a precomputed second, so that the pass measures mixing, not sin().
class LoopSource final : public audio::Source {
public:
    // One second of interleaved stereo at the source rate. Tones of 440 and 550 Hz complete a
    // whole number of cycles in a second, so the loop has no jump.
    LoopSource(std::uint32_t rate, double hz) : rate_(rate) {
        samples_.resize(static_cast<std::size_t>(rate) * 2);
        for (std::size_t f = 0; f < rate; ++f) {
            const auto v = static_cast<float>(
                0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(f) / rate));
            samples_[f * 2] = v;
            samples_[f * 2 + 1] = v;
        }
    }
    // Always fills every frame it is asked for and wraps pos_ at one second, so the source never
    // ends.
    std::size_t read(float* out, std::size_t frames) override {
        for (std::size_t f = 0; f < frames; ++f) {
            out[f * 2] = samples_[pos_ * 2];
            out[f * 2 + 1] = samples_[pos_ * 2 + 1];
            if (++pos_ == rate_)
                pos_ = 0;
        }
        return frames;
    }
    std::uint32_t sample_rate() const override { return rate_; }
    std::uint16_t channels() const override { return 2; }

private:
    std::vector<float> samples_;
    std::uint32_t rate_;
    std::size_t pos_ = 0;
};

audio::SourcePtr make_source(std::uint32_t rate, double hz, bool equalized,
                             const std::shared_ptr<EqParams>& eq,
                             const std::shared_ptr<AnalyserTap>& tap) {
    // With the equalizer on, the tone is wrapped in an EqSource. Every source shares the same
    // parameters and tap.
    audio::SourcePtr source = std::make_unique<LoopSource>(rate, hz);
    if (equalized)
        source = std::make_unique<EqSource>(std::move(source), eq, tap);
    return source;
}

// Arguments: players (1 or 2), source rate, equalizer on (0/1).
void BM_MixerPass(benchmark::State& state) {
    const auto players = static_cast<int>(state.range(0));
    const auto rate = static_cast<std::uint32_t>(state.range(1));
    const bool equalized = state.range(2) != 0;
    auto eq = eq::new_params(true, {4.0f, 2.0f, 0.0f, -1.0f, -2.0f});
    auto tap = std::make_shared<AnalyserTap>();

    auto mixer = std::make_shared<audio::Mixer>(DEVICE, DEVICE_FRAMES);
    std::vector<audio::PlayerPtr> held;
    for (int i = 0; i < players; ++i) {
        // At the 44,100 Hz rate a player's source differs from the device's 48,000 Hz.
        auto player = mixer->create_player(false);
        // Different volumes for the two players, so the mix has to scale each one.
        player->set_volume(i == 0 ? 0.6f : 0.4f);
        player->append(make_source(rate, 440.0 + 110.0 * i, equalized, eq, tap));
        held.push_back(std::move(player));
    }
    std::vector<float> out(DEVICE_FRAMES * DEVICE.channels);
    // The pass before the clock starts gets the first-call work out of the measurement.
    mixer->render(out.data(), DEVICE_FRAMES); // warm the converters up
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        mixer->render(out.data(), DEVICE_FRAMES);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // For example, 100 µs per pass over 21.33 ms of sound gives a buffer_percent of about 0.47.
    const double buffer_seconds = static_cast<double>(DEVICE_FRAMES) / DEVICE.sample_rate;
    state.counters["buffer_percent"] =
        elapsed / static_cast<double>(state.iterations()) / buffer_seconds * 100.0;
    // Releases the players before collect() runs on the mixer.
    held.clear();
    mixer->collect();
}

BENCHMARK(BM_MixerPass)
    ->ArgNames({"players", "rate", "eq"})
    ->Args({1, 48000, 0})
    ->Args({1, 44100, 0})
    ->Args({2, 48000, 0})
    ->Args({2, 44100, 0})
    ->Args({2, 44100, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
