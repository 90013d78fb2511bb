// Rebuilding the play order of a large queue, as switching shuffle on or starting a shuffled
// library does.

#include "queue/queue.hpp"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using fenwa::Queue;

constexpr std::size_t ENTRIES = 100'000;

// A library-shaped queue: `artists` artists with a skewed number of songs each.
Queue make_queue(std::size_t artists, bool smart) {
    Queue q;
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (std::size_t i = 0; i < ENTRIES; ++i) {
        q.ids.push_back(static_cast<std::int64_t>(i + 1));
        double u = unit(gen);
        auto artist = static_cast<std::uint64_t>(u * u * static_cast<double>(artists));
        q.group_keys.push_back(artist * 0x9E3779B97F4A7C15ULL + 7);
    }
    q.shuffle = true;
    q.smart_shuffle = smart;
    return q;
}

void BM_RebuildOrder(benchmark::State& state, std::size_t artists, bool smart) {
    Queue q = make_queue(artists, smart);
    std::size_t start = 0;
    for (auto _ : state) {
        fenwa::queue::rebuild_order(q, start);
        benchmark::DoNotOptimize(q.order.data());
        start = (start + 7919) % ENTRIES;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ENTRIES));
}

BENCHMARK_CAPTURE(BM_RebuildOrder, plain_shuffle, 2'000, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RebuildOrder, smart_2000_artists, 2'000, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RebuildOrder, smart_20_artists, 20, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RebuildOrder, smart_every_song_own_artist, ENTRIES * 4, true)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
