// Decoding plus the equalizer per format, in seconds of audio per CPU-second ("x_realtime"),
// and the equalizer alone at 48 kHz stereo as a share of one core ("core_percent").

#include "engine/build_source.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace fenwa;
namespace fs = std::filesystem;

// Length of the generated corpus in seconds; it reaches ffmpeg's `d=` option as an int, so any
// fractional part would be dropped.
constexpr double SECONDS = 30.0;

// One benchmarked format: `name` becomes the benchmark name suffix, `file` is the file name inside
// the corpus directory, and `codec` is spliced verbatim into the ffmpeg command line.
struct Format {
    const char* name;
    const char* file;
    const char* codec;
};

const std::vector<Format> FORMATS = {
    {"flac", "a.flac", "-c:a flac"},
    {"mp3", "a.mp3", "-c:a libmp3lame -b:a 256k"},
    {"aac_m4a", "a.m4a", "-c:a aac -b:a 192k"},
    {"alac_m4a", "b.m4a", "-c:a alac"},
    {"vorbis", "a.ogg", "-c:a libvorbis -q:a 6"},
    {"wav", "a.wav", "-c:a pcm_s16le"},
};

// Deletes the corpus directory when static objects are destroyed at process exit, ignoring removal
// errors through the error_code; an empty path means no corpus was built.
struct RemoveOnExit {
    fs::path dir;
    ~RemoveOnExit() {
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
};

// Thirty seconds of a rich stereo signal (chords with noise), made once per run.
const fs::path& corpus() {
    // Constructed before `dir`, so it is destroyed after it and still holds its own copy of the
    // path then.
    static RemoveOnExit cleanup;
    static const fs::path dir = [] {
        // The process id in the name keeps concurrent runs from writing into the same directory.
        fs::path d = fs::temp_directory_path() / ("fenwa-bench-engine-" + std::to_string(getpid()));
        fs::create_directories(d);
        cleanup.dir = d;
        std::string source =
            "aevalsrc='0.3*sin(220*2*PI*t)+0.2*sin(277*2*PI*t)+0.15*sin(3300*2*PI*t)+0.05*(random("
            "0)-0.5)"
            "|0.3*sin(330*2*PI*t)+0.2*sin(415*2*PI*t)+0.1*sin(5200*2*PI*t)+0.05*(random(1)-0.5)'"
            ":s=44100:d=" +
            std::to_string(static_cast<int>(SECONDS));
        // Every format encodes the same lavfi expression, so formats differ only in codec; any
        // ffmpeg failure aborts the run rather than benchmarking a missing file.
        for (const auto& f : FORMATS) {
            std::string cmd = "ffmpeg -nostdin -y -loglevel error -f lavfi -i \"" + source + "\" " +
                              f.codec + " '" + (d / f.file).string() + "'";
            if (std::system(cmd.c_str()) != 0)
                std::abort();
        }
        return d;
    }();
    return dir;
}

void decode_all(benchmark::State& state, const Format& format, bool eq_on) {
    auto path = corpus() / format.file;
    // The same five gains are used for both variants; only `eq_on` differs between the eq_on and
    // eq_off benchmarks.
    auto params = eq::new_params(eq_on, {4.0f, 2.0f, 0.0f, -1.0f, -2.0f});
    auto tap = std::make_shared<AnalyserTap>();
    // Room for 4096 frames of up to eight interleaved channels, since each read asks for 4096
    // frames whatever the file's channel count.
    std::vector<float> buf(4096 * 8);
    double audio_seconds = 0;
    for (auto _ : state) {
        // The source is rebuilt from position zero on every iteration, so opening the file is
        // timed along with decoding the whole of it.
        auto source = engine::build_source(path, audio::Duration(0), params, tap);
        if (!source) {
            state.SkipWithError("open failed");
            return;
        }
        std::size_t frames = 0;
        for (;;) {
            // A read returning zero frames marks end of stream.
            std::size_t got = (*source)->read(buf.data(), 4096);
            if (got == 0)
                break;
            frames += got;
        }
        benchmark::DoNotOptimize(buf.data());
        // Frames over the file's rate, e.g. 1,323,000 frames at 44100 Hz add 30 seconds.
        audio_seconds += static_cast<double>(frames) / (*source)->sample_rate();
    }
    // As a rate, the total audio seconds are divided by the measured time, giving seconds of audio
    // per second spent.
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}

// Forty-eight kHz stereo from memory, so that only the equalizer source is measured.
class MemorySource final : public audio::Source {
public:
    // Keeps only a reference, so the vector must outlive the source; here it lives across all
    // iterations.
    explicit MemorySource(const std::vector<float>& samples) : samples_(samples) {}
    std::size_t read(float* out, std::size_t frames) override {
        // Remaining frames are remaining floats over two; once `pos_` reaches the end this is
        // zero, which the caller reads as end of stream.
        std::size_t n = std::min(frames, (samples_.size() - pos_) / 2);
        std::copy_n(samples_.begin() + static_cast<long>(pos_), n * 2, out);
        pos_ += n * 2;
        return n;
    }
    // Fixed at 48 kHz stereo to match the two-floats-per-frame layout that read assumes.
    std::uint32_t sample_rate() const override { return 48000; }
    std::uint16_t channels() const override { return 2; }

private:
    const std::vector<float>& samples_;
    std::size_t pos_ = 0;
};

void BM_EqualizerAlone(benchmark::State& state) {
    const bool eq_on = state.range(0) != 0;
    // Ten seconds of 48 kHz stereo: 48000 × 2 × 10 = 960,000 floats.
    std::vector<float> samples(48000 * 2 * 10);
    std::uint32_t seed = 1;
    for (float& s : samples) {
        // A linear congruential generator with a fixed seed gives the same input every run; the
        // top 24 bits over 2^24 fall in [0, 1), shifted to [-0.5, 0.5).
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    auto params = eq::new_params(eq_on, {6.0f, -3.0f, 2.0f, 4.0f, -5.0f});
    auto tap = std::make_shared<AnalyserTap>();
    std::vector<float> buf(1024 * 2);
    double audio_seconds = 0;
    for (auto _ : state) {
        // A new MemorySource per iteration starts again at position zero, so each iteration
        // processes all ten seconds.
        EqSource source(std::make_unique<MemorySource>(samples), params, tap);
        std::size_t frames = 0;
        while (std::size_t got = source.read(buf.data(), 1024))
            frames += got;
        benchmark::DoNotOptimize(buf.data());
        audio_seconds += static_cast<double>(frames) / 48000.0;
    }
    // For core_percent, kInvert turns the rate into time over (audio_seconds / 100): 10 s of audio
    // processed in 0.05 s gives 0.05 / 0.1 = 0.5 percent.
    state.counters["x_realtime"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
    // CPU share of one core while playing in real time.
    state.counters["core_percent"] = benchmark::Counter(
        audio_seconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Argument 1 runs the equalizer and 0 bypasses it, so the gap between the two shows the filter's
// own cost.
BENCHMARK(BM_EqualizerAlone)->Arg(1)->Arg(0)->ArgName("eq_on")->Unit(benchmark::kMillisecond);

// Registers two benchmarks per format at static initialisation; the lambda captures the Format by
// value, and the int return exists only so the call can initialise a global.
int register_formats() {
    for (const auto& f : FORMATS) {
        for (bool eq_on : {true, false})
            benchmark::RegisterBenchmark(
                (std::string("BM_Decode/") + f.name + (eq_on ? "/eq_on" : "/eq_off")).c_str(),
                [f, eq_on](benchmark::State& s) { decode_all(s, f, eq_on); })
                ->Unit(benchmark::kMillisecond);
    }
    return 0;
}
// Initialising this global runs the registration before BENCHMARK_MAIN's main starts.
const int registered = register_formats();

} // namespace

BENCHMARK_MAIN();
