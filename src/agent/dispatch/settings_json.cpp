/*
 * Renders the stored settings as the flat object agents read. Most fields go out as stored.
 * Crossfade, EQ gains, preamp, maximum volume, theme and accent come through their settings::
 * accessors rather than the raw fields, and density is forced to one of two names.
 */
#include "agent/dispatch/settings_json.hpp"

#include "agent/dispatch/row_json.hpp"

#include <cmath>

namespace fenwa::agent::dispatch {

std::string_view repeat_name(RepeatMode mode) {
    // Off breaks out of the switch, so Off and any value outside the three enumerators both reach
    // the final "off".
    switch (mode) {
    case RepeatMode::All:
        return "all";
    case RepeatMode::One:
        return "one";
    case RepeatMode::Off:
        break;
    }
    return "off";
}

Json settings_json(const Settings& settings) {
    Json out = Json::object();
    // Volume is not clamped here; only infinity or NaN is turned into null.
    out["volume"] =
        std::isfinite(settings.volume) ? Json(static_cast<double>(settings.volume)) : Json(nullptr);
    out["muted"] = settings.muted;
    out["shuffle"] = settings.shuffle;
    out["repeat"] = repeat_name(settings.repeat);
    out["gapless"] = settings.gapless;
    out["crossfade_ms"] = settings::crossfade_ms(settings);
    out["eq_enabled"] = settings.eq_enabled;
    out["eq_gains_db"] = eq_gains_json(settings::eq_gains(settings));
    out["replaygain"] = settings.replaygain;
    out["smart_crossfade"] = settings.smart_crossfade;
    out["smart_shuffle"] = settings.smart_shuffle;
    out["follow_current"] = settings.follow_current;
    out["visualiser"] = settings.visualiser;
    out["preamp_db"] = static_cast<double>(settings::preamp_db(settings));
    out["max_volume"] = static_cast<double>(settings::max_volume(settings));
    out["theme"] = settings::theme_name(settings);
    out["accent"] = settings::accent_name(settings);
    // Any stored density other than exactly "compact", including an empty one, reads as
    // "comfortable".
    out["density"] = settings.density == "compact" ? "compact" : "comfortable";
    out["watch_folders"] = settings.watch_folders;
    out["auto_remove_missing"] = settings.auto_remove_missing;
    out["remember_session"] = settings.remember_session;
    out["restore_playback"] = settings.restore_playback;
    out["minimize_to_tray"] = settings.minimize_to_tray;
    out["output_device"] = settings.output_device ? Json(*settings.output_device) : Json(nullptr);
    Json presets = Json::array();
    // Only preset names are listed; their gains are not part of this object.
    for (const EqPreset& preset : settings.custom_eq_presets)
        presets.push_back(preset.name);
    out["custom_eq_presets"] = std::move(presets);
    out["agent_enabled"] = settings.agent_enabled;
    out["agent_allow_destructive"] = settings.agent_allow_destructive;
    return out;
}

} // namespace fenwa::agent::dispatch
