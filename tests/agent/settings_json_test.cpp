/*
 * Checks settings_json, which turns a Settings value into a flat JSON object of 27 keys and fits
 * stored values into their ranges on the way out, while leaving the Settings untouched.
 */
#include "agent/dispatch/settings_json.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace fenwa::agent::dispatch {
namespace {

TEST(SettingsJson, DefaultsShowAllTwentySevenKeys) {
    Json json = settings_json(settings::default_settings());
    EXPECT_EQ(json.size(), 27u);
    // The volume default is a float widened to double, hence 0.800000011920929 rather than 0.8.
    EXPECT_EQ(json, Json::parse(R"({
        "volume": 0.800000011920929, "muted": false, "shuffle": false, "repeat": "off",
        "gapless": true, "crossfade_ms": 0, "eq_enabled": false,
        "eq_gains_db": [0.0, 0.0, 0.0, 0.0, 0.0], "replaygain": true,
        "smart_crossfade": true, "smart_shuffle": false, "follow_current": true,
        "visualiser": true, "preamp_db": 0.0, "max_volume": 1.0, "theme": "ice",
        "accent": "ice", "density": "comfortable", "watch_folders": true,
        "auto_remove_missing": true, "remember_session": true, "restore_playback": true,
        "minimize_to_tray": false, "output_device": null, "custom_eq_presets": [],
        "agent_enabled": false, "agent_allow_destructive": false})"));
}

// Crossfade is capped at 8000 ms, EQ gains are kept within ±12 dB with NaN shown as 0, and preamp
// is raised to at least -6. Volume is shown as stored, even above 1. Custom presets appear only as
// their names.
TEST(SettingsJson, StoredValuesAreFittedToTheirRanges) {
    Settings s = settings::default_settings();
    s.crossfade_ms = 9000;
    s.eq_gains_db = {-20.0f, 15.0f, std::nanf(""), 3.5f, -12.0f};
    s.preamp_db = -10.0f;
    s.max_volume = 1.5f;
    s.volume = 1.75f; // shown as stored
    s.repeat = RepeatMode::One;
    s.theme = "Snow";
    s.accent = "gold";
    s.density = "compact";
    s.output_device = "USB DAC";
    s.custom_eq_presets = {{"Mine", {1, 2, 3, 4, 5}}, {"Other", {}}};
    Json json = settings_json(s);
    EXPECT_EQ(json.size(), 27u);
    EXPECT_EQ(json["crossfade_ms"], 8000);
    EXPECT_EQ(json["eq_gains_db"], Json::parse("[-12.0, 12.0, 0.0, 3.5, -12.0]"));
    EXPECT_EQ(json["preamp_db"], -6.0);
    EXPECT_EQ(json["max_volume"], 1.0);
    EXPECT_EQ(json["volume"], 1.75);
    EXPECT_EQ(json["repeat"], "one");
    EXPECT_EQ(json["theme"], "ice");
    EXPECT_EQ(json["accent"], "gold");
    EXPECT_EQ(json["density"], "compact");
    EXPECT_EQ(json["output_device"], "USB DAC");
    EXPECT_EQ(json["custom_eq_presets"], Json::parse(R"(["Mine", "Other"])"));

    // Theme, accent and density are matched with case; for example "Gold" becomes "ice" while
    // "gold" stays. A NaN volume becomes null, but a NaN preamp becomes 0 and a NaN max_volume
    // becomes 1.0.
    s.theme = "snow";
    s.accent = "Gold";
    s.density = "Compact";
    s.repeat = RepeatMode::All;
    s.preamp_db = std::nanf("");
    s.max_volume = std::nanf("");
    s.volume = std::nanf("");
    json = settings_json(s);
    EXPECT_EQ(json["theme"], "snow");
    EXPECT_EQ(json["accent"], "ice");
    EXPECT_EQ(json["density"], "comfortable");
    EXPECT_EQ(json["repeat"], "all");
    EXPECT_EQ(json["preamp_db"], 0.0);
    EXPECT_EQ(json["max_volume"], 1.0);
    EXPECT_TRUE(json["volume"].is_null());
}

} // namespace
} // namespace fenwa::agent::dispatch
