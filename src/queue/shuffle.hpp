#pragma once

// The play order's random source and the two shuffles. The generator is reseeded from the wall
// clock for every rebuild, so for a given clock reading, list and keys the order is fixed; that
// is what makes a shuffle reproducible in tests.

#include "util/clock.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace fenwa::queue {

// Seed used for a wall clock before 1970.
inline constexpr std::uint64_t PRE_EPOCH_SEED = 0x9E3779B97F4A7C15ULL;

// Knuth's MMIX linear congruential step; every operation wraps modulo 2^64.
struct ShuffleRng {
    static constexpr std::uint64_t MULTIPLIER = 6364136223846793005ULL;

    std::uint64_t state = 0;

    std::uint64_t step() {
        state = state * MULTIPLIER + 1;
        return state;
    }
    // One step, then the top 64 bits of state x bound: a value below `bound` (bound >= 1),
    // deliberately without rejection of the slightly biased values.
    std::uint64_t below(std::uint64_t bound) { return high_product(step(), bound); }

    static std::uint64_t high_product(std::uint64_t a, std::uint64_t b) {
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
    }
};

// Nanoseconds since 1970 at 100 ns resolution, wrapped to 64 bits; PRE_EPOCH_SEED before 1970.
std::uint64_t shuffle_seed(util::WallTime now);

// The play order of n entries with `start` first and every other list position after it, in
// ascending order shuffled by Fisher-Yates from the back.
std::vector<std::size_t> plain_shuffle(std::size_t n, std::size_t start, std::uint64_t seed);

// The play order with `start` first and the songs of one group key (one artist) spread apart;
// `keys` holds one key per list position.
std::vector<std::size_t> smart_shuffle(std::size_t start, std::span<const std::uint64_t> keys,
                                       std::uint64_t seed);

// A random index below n; 0 without reading the clock when n is below 2.
std::size_t random_index(std::size_t n, const util::Clock& clock = util::system_clock());

} // namespace fenwa::queue
