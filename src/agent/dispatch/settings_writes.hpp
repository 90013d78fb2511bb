#pragma once

// The agent tools that change playback settings, the equalizer presets and the settings patch.
// They change only the Settings value in memory and, for shuffle and repeat, the Queue; they
// never touch the audio engine or a file. The caller applies the settings and saves them, and
// reports the follow-ups even when a call changed nothing.

#include "agent/error.hpp"
#include "agent/json.hpp"
#include "queue/queue.hpp"
#include "settings/settings.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::agent::dispatch {

// A built-in preset first (ASCII case ignored), else the first custom preset in stored order
// whose name equals `name` ignoring ASCII case. The name is not trimmed.
std::optional<std::array<float, 5>> find_eq_preset(const std::vector<EqPreset>& custom,
                                                   std::string_view name);

// A volume above 1 is read as a percentage; the result is clamped to 0..1.
Json set_volume(Settings& settings, std::optional<float> volume, std::optional<bool> muted);
// Keeps the current song current (and first, when shuffling) when it is inside the play order.
Json set_shuffle(Settings& settings, Queue& queue, bool on);
Json set_repeat(Settings& settings, Queue& queue, RepeatMode mode);
// NotFound, with nothing changed, when `preset` names no preset. Given gains replace the
// preset's; a given `enabled` wins over the switching on that a preset brings.
AgentResult<Json> set_eq(Settings& settings, const std::optional<std::string>& preset,
                         const std::optional<std::array<float, 5>>& gains_db,
                         std::optional<bool> enabled);
Json set_crossfade(Settings& settings, std::uint32_t ms);
Json set_preamp(Settings& settings, float db);
// Saves the current gains under the trimmed name, replacing (and moving to the end) a preset of
// exactly that name.
AgentResult<Json> save_eq_preset(Settings& settings, std::string_view name);
// Removes the presets of exactly that name, case and white space included.
Json delete_eq_preset(Settings& settings, std::string_view name);

struct SettingsPatch {
    Json reply;
    // Folder watching was switched on or off, so the watcher must follow.
    bool folders_changed = false;
};

// Applies a patch object all or nothing: its keys are walked in byte order on a copy, and the
// first value of the wrong type fails the call with settings and queue unchanged. Unknown keys,
// and "agent_enabled" and "agent_allow_destructive" among them, are ignored: an agent can never
// widen its own rights. Then the queue follows shuffle, repeat and smart shuffle.
AgentResult<SettingsPatch> apply_settings_patch(Settings& settings, Queue& queue,
                                                const Json& patch);

} // namespace fenwa::agent::dispatch
