/*
 * Turns raw gain values into shared equalizer parameters and finds the built-in curves by name.
 * new_params passes each band through sanitize_gain, so a new parameter set holds only finite
 * gains within -12..+12 dB, with the output limit at 1.0.
 */
#include "eq/params.hpp"

#include <algorithm>
#include <cmath>

namespace fenwa::eq {

float sanitize_gain(float db) {
    // The NaN case must be handled here, since std::clamp returns a NaN unchanged. Infinities are
    // caught too, giving 0 rather than ±12.
    if (!std::isfinite(db))
        return 0.0f;
    // For example, 15 dB becomes 12 and -20 becomes -12.
    return std::clamp(db, -12.0f, 12.0f);
}

std::shared_ptr<EqParams> new_params(bool enabled, const Gains& gains) {
    auto params = std::make_shared<EqParams>();
    for (std::size_t i = 0; i < EqParams::BANDS; ++i)
        params->set_gain(i, sanitize_gain(gains[i]));
    params->set_limit(1.0f);
    params->set_enabled(enabled);
    return params;
}

const std::vector<EqPreset>& builtin_presets() {
    static const std::vector<EqPreset> presets = {
        {"Flat", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},       {"Warm", {4.0f, 2.0f, 0.0f, -1.0f, -2.0f}},
        {"Bright", {-1.0f, -1.0f, 0.0f, 3.0f, 4.5f}},   {"Vocal", {-2.0f, 0.0f, 3.5f, 2.0f, 0.0f}},
        {"Bass boost", {6.0f, 3.0f, 0.0f, 0.0f, 0.0f}},
    };
    return presets;
}

std::optional<Gains> preset_gains(std::string_view name) {
    // Only ASCII A-Z is folded, so "bass BOOST" finds "Bass boost", while any other byte must
    // match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const auto& preset : builtin_presets()) {
        if (preset.name.size() == name.size() &&
            std::equal(name.begin(), name.end(), preset.name.begin(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
            return preset.gains_db;
    }
    return std::nullopt;
}

} // namespace fenwa::eq
