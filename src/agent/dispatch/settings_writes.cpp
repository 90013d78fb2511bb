/*
 * Applies agent writes to the settings and, where playback depends on them, to the queue. Each
 * single-purpose setter fits its value, stores it and replies with the keys it touched.
 * apply_settings_patch instead runs a JSON object through a table of per-key handlers that is
 * built once. The patch works on a copy and commits only when every known key succeeds, then
 * brings the queue's shuffle, repeat and smart shuffle into line with the stored settings.
 */
#include "agent/dispatch/settings_writes.hpp"

#include "agent/dispatch/row_json.hpp"
#include "agent/dispatch/settings_json.hpp"
#include "eq/params.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <functional>
#include <unordered_map>

namespace fenwa::agent::dispatch {

namespace {

bool equals_ascii_case(std::string_view a, std::string_view b) {
    // Only A to Z are folded; bytes from 0x80 up must match exactly, so non-ASCII letters compare
    // with case.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

Json float_or_null(float value) {
    return std::isfinite(value) ? Json(static_cast<double>(value)) : Json(nullptr);
}

float fit_volume(float volume) {
    // Values above 1 are read as percentages: 50 gives 0.5, and 150 gives 1.5, which clamps to 1,
    // while exactly 1 stays full volume. A NaN fails both comparisons and passes through, and
    // float_or_null shows it as null in replies.
    if (volume > 1.0f)
        volume /= 100.0f;
    return std::clamp(volume, 0.0f, 1.0f);
}

float fit_preamp(float db) {
    // Infinity and NaN reset the preamp to 0 dB instead of being clamped.
    return std::isfinite(db) ? std::clamp(db, settings::PREAMP_MIN_DB, settings::PREAMP_MAX_DB)
                             : 0.0f;
}

// The repeat names an agent may send: any letter case, white space around allowed.
AgentResult<RepeatMode> repeat_from_text(std::string_view text) {
    std::string_view mode = util::trim(text);
    if (equals_ascii_case(mode, "off"))
        return RepeatMode::Off;
    if (equals_ascii_case(mode, "all"))
        return RepeatMode::All;
    if (equals_ascii_case(mode, "one"))
        return RepeatMode::One;
    return std::unexpected(AgentError::invalid_params("Repeat must be off, all or one."));
}

AgentError not_bool(std::string_view key) {
    return AgentError::invalid_params(fmt::format("'{}' must be true or false.", key));
}

// A JSON number as the 32-bit float the settings hold.
float number_as_float(const Json& value) {
    return static_cast<float>(value.get<double>());
}

using KeyHandler = std::function<AgentResult<void>(Settings&, const Json&)>;

KeyHandler boolean(bool Settings::*field, std::string_view key) {
    // The key is captured as a view; every caller passes a string literal, so it lives as long as
    // the table. JSON 0 or 1 is refused; only true and false are taken.
    return [field, key](Settings& s, const Json& v) -> AgentResult<void> {
        if (!v.is_boolean())
            return std::unexpected(not_bool(key));
        s.*field = v.get<bool>();
        return {};
    };
}

KeyHandler number(float (*fit)(float), float Settings::*field, std::string_view key) {
    // Any JSON number passes, integer or fraction; fit decides the stored value.
    return [fit, field, key](Settings& s, const Json& v) -> AgentResult<void> {
        if (!v.is_number())
            return std::unexpected(
                AgentError::invalid_params(fmt::format("{} must be a number.", key)));
        s.*field = fit(number_as_float(v));
        return {};
    };
}

// A text field that takes only one of its known values; anything else leaves it as it was.
KeyHandler one_of(std::string Settings::*field, std::vector<std::string_view> allowed) {
    // Neither a non-string nor an unlisted value is an error: the key is skipped without a
    // message. Matching is exact, so "Compact" is ignored.
    return [field, allowed = std::move(allowed)](Settings& s, const Json& v) -> AgentResult<void> {
        if (!v.is_string())
            return {};
        const auto& text = v.get_ref<const std::string&>();
        if (std::ranges::find(allowed, std::string_view(text)) != allowed.end())
            s.*field = text;
        return {};
    };
}

const std::unordered_map<std::string_view, KeyHandler>& patch_keys() {
    // Built on first use and kept for the program's life; C++ makes this initialisation
    // thread-safe. Keys with no handler here, such as eq_gains_db, output_device,
    // custom_eq_presets and the two agent_ switches, cannot be changed by a patch.
    static const std::unordered_map<std::string_view, KeyHandler> keys = [] {
        std::unordered_map<std::string_view, KeyHandler> k;
        k["volume"] = number(fit_volume, &Settings::volume, "volume");
        k["preamp_db"] = number(fit_preamp, &Settings::preamp_db, "preamp_db");
        k["max_volume"] = number(
            [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; },
            &Settings::max_volume, "max_volume");
        for (auto [key, field] : std::initializer_list<std::pair<std::string_view, bool Settings::*>>{
                 {"muted", &Settings::muted},
                 {"shuffle", &Settings::shuffle},
                 {"gapless", &Settings::gapless},
                 {"eq_enabled", &Settings::eq_enabled},
                 {"replaygain", &Settings::replaygain},
                 {"smart_crossfade", &Settings::smart_crossfade},
                 {"smart_shuffle", &Settings::smart_shuffle},
                 {"follow_current", &Settings::follow_current},
                 {"visualiser", &Settings::visualiser},
                 {"watch_folders", &Settings::watch_folders},
                 {"auto_remove_missing", &Settings::auto_remove_missing},
                 {"remember_session", &Settings::remember_session},
                 {"restore_playback", &Settings::restore_playback},
                 {"minimize_to_tray", &Settings::minimize_to_tray},
             })
            k[key] = boolean(field, key);
        k["repeat"] = [](Settings& s, const Json& v) -> AgentResult<void> {
            if (!v.is_string())
                return std::unexpected(AgentError::invalid_params("repeat must be a string."));
            auto mode = repeat_from_text(v.get_ref<const std::string&>());
            if (!mode)
                return std::unexpected(mode.error());
            s.repeat = *mode;
            return {};
        };
        k["crossfade_ms"] = [](Settings& s, const Json& v) -> AgentResult<void> {
            // nlohmann reads a non-negative integer as unsigned; a negative one, or any number
            // written with a fraction or exponent, is another kind.
            if (!v.is_number_unsigned())
                return std::unexpected(AgentError::invalid_params(
                    "crossfade_ms must be a non-negative integer."));
            // Taking the minimum in 64 bits before narrowing keeps a huge request from wrapping;
            // it becomes MAX_CROSSFADE_MS.
            s.crossfade_ms = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(v.get<std::uint64_t>(), settings::MAX_CROSSFADE_MS));
            return {};
        };
        k["theme"] = one_of(&Settings::theme, {"snow", "ice"});
        k["accent"] = one_of(&Settings::accent, {"violet", "gold", "rose", "mint", "ice"});
        k["density"] = one_of(&Settings::density, {"compact", "comfortable"});
        return k;
    }();
    return keys;
}

void follow_shuffle(Queue& queue, bool on) {
    queue::set_shuffle(queue, on);
}

} // namespace

std::optional<std::array<float, 5>> find_eq_preset(const std::vector<EqPreset>& custom,
                                                   std::string_view name) {
    // Built-in presets win, so a custom preset with a built-in name is never returned here. Custom
    // names match ignoring ASCII case, and the first in list order wins.
    if (auto gains = eq::preset_gains(name))
        return *gains;
    for (const EqPreset& preset : custom)
        if (equals_ascii_case(preset.name, name))
            return preset.gains_db;
    return std::nullopt;
}

Json set_volume(Settings& settings, std::optional<float> volume, std::optional<bool> muted) {
    // Either part may be absent; the reply always carries both current values, with null for a
    // non-finite volume.
    if (volume)
        settings.volume = fit_volume(*volume);
    if (muted)
        settings.muted = *muted;
    return {{"volume", float_or_null(settings.volume)}, {"muted", settings.muted}};
}

Json set_shuffle(Settings& settings, Queue& queue, bool on) {
    settings.shuffle = on;
    follow_shuffle(queue, on);
    return {{"shuffle", on}};
}

Json set_repeat(Settings& settings, Queue& queue, RepeatMode mode) {
    settings.repeat = mode;
    queue.repeat = mode;
    return {{"repeat", repeat_name(mode)}};
}

AgentResult<Json> set_eq(Settings& settings, const std::optional<std::string>& preset,
                         const std::optional<std::array<float, 5>>& gains_db,
                         std::optional<bool> enabled) {
    // Order matters: a preset loads its gains and turns the EQ on, explicit gains then replace
    // those gains, and enabled has the last word. Example: a preset with enabled false stores the
    // preset's gains with the EQ off. An unknown preset fails before anything changes.
    if (preset) {
        auto gains = find_eq_preset(settings.custom_eq_presets, *preset);
        if (!gains)
            return std::unexpected(
                AgentError::not_found(fmt::format("No EQ preset named '{}'.", *preset)));
        settings.eq_gains_db = *gains;
        settings.eq_enabled = true;
    }
    if (gains_db)
        settings.eq_gains_db = *gains_db;
    if (enabled)
        settings.eq_enabled = *enabled;
    return Json{{"eq_enabled", settings.eq_enabled},
                {"eq_gains_db", eq_gains_json(settings.eq_gains_db)}};
}

Json set_crossfade(Settings& settings, std::uint32_t ms) {
    settings.crossfade_ms = std::min(ms, settings::MAX_CROSSFADE_MS);
    return {{"crossfade_ms", settings.crossfade_ms}};
}

Json set_preamp(Settings& settings, float db) {
    settings.preamp_db = fit_preamp(db);
    return {{"preamp_db", float_or_null(settings.preamp_db)}};
}

AgentResult<Json> save_eq_preset(Settings& settings, std::string_view name) {
    // Saving replaces a preset with exactly the same trimmed name, letter case included, and
    // appends the new one at the end. Its gains come from settings::eq_gains rather than the raw
    // field.
    std::string trimmed(util::trim(name));
    if (trimmed.empty())
        return std::unexpected(AgentError::invalid_params("Give the preset a name."));
    std::erase_if(settings.custom_eq_presets,
                  [&](const EqPreset& preset) { return preset.name == trimmed; });
    settings.custom_eq_presets.push_back({trimmed, settings::eq_gains(settings)});
    return Json{{"saved", trimmed}};
}

Json delete_eq_preset(Settings& settings, std::string_view name) {
    // The name is compared exactly, without trimming; "deleted" is false when nothing matched.
    std::size_t removed = std::erase_if(
        settings.custom_eq_presets, [&](const EqPreset& preset) { return preset.name == name; });
    return {{"deleted", removed > 0}};
}

AgentResult<SettingsPatch> apply_settings_patch(Settings& settings, Queue& queue,
                                                const Json& patch) {
    // Handlers write to the copy, so a failing key leaves the stored settings as before, including
    // keys that had already succeeded.
    Settings next = settings;
    // A patch that is not an object changes nothing, but it still syncs the queue and returns the
    // full settings.
    if (patch.is_object()) {
        // The object is a map sorted by key, so this walk is in byte order.
        for (const auto& [key, value] : patch.items()) {
            auto handler = patch_keys().find(key);
            if (handler == patch_keys().end())
                continue;
            // The first failure in byte order of keys ends the walk and is the only error
            // returned.
            if (auto done = handler->second(next, value); !done)
                return std::unexpected(done.error());
        }
    }
    // Compared before the commit, so the caller learns whether folder watching was switched.
    bool folders_changed = next.watch_folders != settings.watch_folders;
    settings = std::move(next);

    // Shuffle is set again only when it differs from the queue, while repeat and smart shuffle are
    // written every time.
    if (settings.shuffle != queue.shuffle)
        follow_shuffle(queue, settings.shuffle);
    queue.repeat = settings.repeat;
    queue::set_smart_shuffle(queue, settings.smart_shuffle);
    return SettingsPatch{settings_json(settings), folders_changed};
}

} // namespace fenwa::agent::dispatch
