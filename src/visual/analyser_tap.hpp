#pragma once

// The level analyser's shared record: the audio thread publishes 24 peak levels into it and the
// user interface reads them every frame, both without a lock.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace fenwa {

struct AnalyserTap {
    static constexpr std::size_t BINS = 24;

    // Each level is a float kept as its bit pattern in a 32-bit cell, so that a reader always
    // sees one whole published value, never a torn one. All bits 0 is the level 0.0.
    std::array<std::atomic<std::uint32_t>, BINS> bins{};
    // Raised after each publish of all 24 bins.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> enabled{true};

    static_assert(sizeof(float) == sizeof(std::uint32_t));
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

    void store_bin(std::size_t index, float value) {
        bins[index].store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed);
    }
    float load_bin(std::size_t index) const {
        return std::bit_cast<float>(bins[index].load(std::memory_order_relaxed));
    }

    // Writes all bins, then raises the generation so that a reader who sees the new generation
    // also sees these bins.
    void publish(const std::array<float, BINS>& levels) {
        for (std::size_t i = 0; i < BINS; ++i)
            store_bin(i, levels[i]);
        generation.fetch_add(1, std::memory_order_release);
    }
};

} // namespace fenwa
