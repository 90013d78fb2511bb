// The costs every module pays through the shared helpers: an event below the log filter, a
// formatted log line, lower-casing for keys and sorting, and a channel hand-over.

#include "util/channel.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

namespace {

using namespace fenwa;

void BM_EventBelowTheFilter(benchmark::State& state) {
    // Nothing installed: the level test alone decides.
    for (auto _ : state)
        FENWA_DEBUG("fenwa_music::db", "row", log::text("path", "/music/a.mp3"));
}
BENCHMARK(BM_EventBelowTheFilter);

void BM_FormatLine(benchmark::State& state) {
    for (auto _ : state) {
        auto line = log::format_line(1'772'874'304'017'250, log::Level::Warn, "fenwa_music::scan",
                                     "skipped unreadable file",
                                     {log::text("path", "/home/u/Music/Band/Album/01 Song.flac"),
                                      log::display("error", "I/O error: Permission denied")});
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_FormatLine);

void BM_ToLower(benchmark::State& state, std::string text) {
    for (auto _ : state) {
        auto lower = util::to_lower(text);
        benchmark::DoNotOptimize(lower);
    }
}
BENCHMARK_CAPTURE(BM_ToLower, ascii, std::string("The Very Best Of The Band - Greatest Hits"));
BENCHMARK_CAPTURE(BM_ToLower, unicode, std::string("ΤΑ ΚΑΛΎΤΕΡΑ ΤΡΑΓΟΎΔΙΑ - Björk Guðmundsdóttir"));

void BM_ChannelHandOver(benchmark::State& state) {
    auto [tx, rx] = util::bounded<int>(96);
    std::thread consumer([rx = std::move(rx)]() mutable {
        while (rx.recv()) {
        }
    });
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(tx.send(++i));
    { auto gone = std::move(tx); }
    consumer.join();
}
BENCHMARK(BM_ChannelHandOver);

} // namespace

BENCHMARK_MAIN();
