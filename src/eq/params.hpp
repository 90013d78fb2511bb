#pragma once

// The equalizer's parameters, shared between the engine on the UI thread and every equalizer
// source on the audio thread, and the table of built-in curves.

#include "settings/types.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace fenwa {

// Each value is its own atomic cell, read and written relaxed: the audio thread may see a mix
// of old and new gains for one sample and simply rebuilds again on the next. No lock anywhere.
struct EqParams {
    static constexpr std::size_t BANDS = 5;

    // Floats kept as their bit patterns.
    std::array<std::atomic<std::uint32_t>, BANDS> gains_db{};
    std::atomic<std::uint32_t> output_limit{std::bit_cast<std::uint32_t>(1.0f)};
    std::atomic<bool> enabled{false};

    float gain(std::size_t band) const {
        return std::bit_cast<float>(gains_db[band].load(std::memory_order_relaxed));
    }
    void set_gain(std::size_t band, float db) {
        gains_db[band].store(std::bit_cast<std::uint32_t>(db), std::memory_order_relaxed);
    }
    float limit() const {
        return std::bit_cast<float>(output_limit.load(std::memory_order_relaxed));
    }
    void set_limit(float value) {
        output_limit.store(std::bit_cast<std::uint32_t>(value), std::memory_order_relaxed);
    }
    bool is_enabled() const { return enabled.load(std::memory_order_relaxed); }
    void set_enabled(bool on) { enabled.store(on, std::memory_order_relaxed); }
};

namespace eq {

using Gains = std::array<float, EqParams::BANDS>;

// Nominal centres of the five bands, lowest first.
inline constexpr std::array<float, EqParams::BANDS> BAND_HZ = {60.0f, 250.0f, 1000.0f, 4000.0f,
                                                               12000.0f};

// A gain that is not finite becomes 0, then -12..+12 dB.
float sanitize_gain(float db);

// Gains sanitized as above, output limit 1.0.
std::shared_ptr<EqParams> new_params(bool enabled, const Gains& gains);

// The built-in curves in the order the settings page lists them.
const std::vector<EqPreset>& builtin_presets();

// The gains of the built-in curve whose name matches, ignoring the case of ASCII letters.
std::optional<Gains> preset_gains(std::string_view name);

} // namespace eq
} // namespace fenwa
