/*
 * Checks the writers the agent uses to change settings, each of which fits its value, stores it
 * and returns a JSON reply. Shuffle and repeat writes reach both the Settings and the Queue;
 * shuffling moves the current song to the front and repoints `current` to it. EQ presets are
 * looked up across built-ins and custom entries, then saved or deleted by name.
 * apply_settings_patch validates a whole JSON patch before changing anything, then fits each
 * value, skips unknown or guarded keys and reports whether folder watching changed.
 */
#include "agent/dispatch/settings_writes.hpp"

#include "agent/dispatch/settings_json.hpp"
#include "eq/params.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace fenwa::agent::dispatch {
namespace {

// An empty `volume` or `muted` means that argument is left out; `stored` and `stored_muted` are
// the expected results.
struct VolumeCase {
    std::optional<float> volume;
    std::optional<bool> muted;
    float stored;
    bool stored_muted;
};

TEST(SettingsWrites, VolumeReadsValuesAboveOneAsPercent) {
    // Values above 1 are read as percent, then clamped to the 0 to 1 range: 50 gives 0.5, 1.5
    // gives 0.015 and 250 gives 1.0, while 1.0 stays 1.0. An omitted argument keeps the default,
    // which is 0.8 and not muted.
    const VolumeCase cases[] = {
        {50.0f, {}, 0.5f, false},  {1.0f, {}, 1.0f, false},   {1.5f, {}, 0.015f, false},
        {250.0f, {}, 1.0f, false}, {-3.0f, {}, 0.0f, false},  {0.25f, true, 0.25f, true},
        {{}, true, 0.8f, true},    {{}, {}, 0.8f, false},
    };
    for (const auto& c : cases) {
        Settings s = settings::default_settings();
        Json reply = set_volume(s, c.volume, c.muted);
        EXPECT_FLOAT_EQ(s.volume, c.stored) << c.volume.value_or(-1);
        EXPECT_EQ(s.muted, c.stored_muted);
        EXPECT_EQ(reply, (Json{{"volume", static_cast<double>(c.stored)},
                               {"muted", c.stored_muted}}));
    }
}

// Song ids run from 1 to n and the play order starts as the identity 0 to n-1. `current` is a
// position in that order.
Queue queue_of(std::size_t n, std::optional<std::size_t> current) {
    Queue q;
    q.ids.resize(n);
    std::iota(q.ids.begin(), q.ids.end(), 1);
    q.order.resize(n);
    std::iota(q.order.begin(), q.order.end(), 0);
    q.current = current;
    return q;
}

TEST(SettingsWrites, ShuffleKeepsTheCurrentSongFirst) {
    Settings s = settings::default_settings();
    // Current position 7 is song index 7; after shuffling it must sit at order[0], with `current`
    // moved to 0.
    Queue q = queue_of(20, 7);
    EXPECT_EQ(set_shuffle(s, q, true), (Json{{"shuffle", true}}));
    EXPECT_TRUE(s.shuffle);
    EXPECT_TRUE(q.shuffle);
    ASSERT_EQ(q.order.size(), 20u);
    EXPECT_EQ(q.current, 0u);
    EXPECT_EQ(q.order[0], 7u);

    // The same value again leaves the play order alone.
    auto order = q.order;
    set_shuffle(s, q, true);
    EXPECT_EQ(q.order, order);
}

TEST(SettingsWrites, ShuffleOffWithNothingCurrentLeavesListOrder) {
    Settings s = settings::default_settings();
    // Turning shuffle off restores the identity order, and with nothing current, `current` stays
    // empty.
    Queue q = queue_of(5, std::nullopt);
    q.shuffle = true;
    q.order = {3, 1, 4, 0, 2};
    set_shuffle(s, q, false);
    EXPECT_FALSE(q.shuffle);
    EXPECT_EQ(q.order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(q.current);
}

TEST(SettingsWrites, RepeatGoesToSettingsAndQueue) {
    Settings s = settings::default_settings();
    Queue q;
    EXPECT_EQ(set_repeat(s, q, RepeatMode::One), (Json{{"repeat", "one"}}));
    EXPECT_EQ(s.repeat, RepeatMode::One);
    EXPECT_EQ(q.repeat, RepeatMode::One);
}

// Built-ins are matched without ASCII case and win over the custom "Warm". Of the custom "Mine"
// and "MINE", the first listed wins. Names are not trimmed, so " Mine" finds nothing.
TEST(SettingsWrites, PresetLookupPrefersBuiltInsAndIgnoresAsciiCase) {
    std::vector<EqPreset> custom = {{"Warm", {9, 9, 9, 9, 9}}, {"Mine", {1, 2, 3, 4, 5}},
                                    {"MINE", {5, 4, 3, 2, 1}}};
    EXPECT_EQ(find_eq_preset(custom, "warm"), eq::preset_gains("Warm"));
    EXPECT_EQ(find_eq_preset(custom, "bass boost"), eq::preset_gains("Bass boost"));
    EXPECT_EQ(find_eq_preset(custom, "mine"), (std::array<float, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(find_eq_preset(custom, " Mine"), std::nullopt);
    EXPECT_EQ(find_eq_preset(custom, "Nope"), std::nullopt);
}

TEST(SettingsWrites, SetEqAppliesPresetGainsAndEnabledInOrder) {
    Settings s = settings::default_settings();
    auto bass = set_eq(s, "bass boost", {}, {});
    ASSERT_TRUE(bass);
    EXPECT_TRUE(s.eq_enabled);
    EXPECT_EQ(s.eq_gains_db, *eq::preset_gains("Bass boost"));
    EXPECT_EQ((*bass)["eq_enabled"], true);
    EXPECT_EQ((*bass)["eq_gains_db"].size(), 5u);

    s = settings::default_settings();
    ASSERT_TRUE(set_eq(s, "Warm", {}, false));
    EXPECT_FALSE(s.eq_enabled);
    EXPECT_EQ(s.eq_gains_db, *eq::preset_gains("Warm"));

    std::array<float, 5> mine{1, -2, 3, -4, 5};
    // Explicit gains override the preset's gains.
    ASSERT_TRUE(set_eq(s, "Warm", mine, {}));
    EXPECT_EQ(s.eq_gains_db, mine);

    Settings before = s;
    // The preset is looked up before anything is written, so a missing name leaves the Settings
    // untouched, even though gains and enabled were given.
    auto missing = set_eq(s, "Nope", mine, true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AgentError::not_found("No EQ preset named 'Nope'."));
    EXPECT_EQ(s, before);
}

TEST(SettingsWrites, CrossfadeAndPreampAreFitted) {
    Settings s = settings::default_settings();
    // Crossfade is capped at 8000 ms; preamp is kept between -6 and 12 dB, and NaN becomes 0.
    EXPECT_EQ(set_crossfade(s, 20000), (Json{{"crossfade_ms", 8000}}));
    EXPECT_EQ(set_crossfade(s, 1200), (Json{{"crossfade_ms", 1200}}));
    EXPECT_EQ(set_preamp(s, 40.0f), (Json{{"preamp_db", 12.0}}));
    EXPECT_EQ(set_preamp(s, -7.0f), (Json{{"preamp_db", -6.0}}));
    EXPECT_EQ(set_preamp(s, std::nanf("")), (Json{{"preamp_db", 0.0}}));
}

TEST(SettingsWrites, SavingAPresetReplacesItsNameAndMovesItLast) {
    Settings s = settings::default_settings();
    s.eq_gains_db = {1, 2, 3, 4, 20};
    // The name is trimmed before it is stored. Gains are fitted on save, so the stored 20 becomes
    // 12 and NaN becomes 0.
    EXPECT_EQ(*save_eq_preset(s, "  Night "), (Json{{"saved", "Night"}}));
    ASSERT_TRUE(save_eq_preset(s, "Other"));
    s.eq_gains_db = {0, 0, 0, 0, std::nanf("")};
    // Saving an existing name removes the old entry and appends the new one, so "Other" moves
    // ahead of "Night".
    ASSERT_TRUE(save_eq_preset(s, "Night"));
    ASSERT_EQ(s.custom_eq_presets.size(), 2u);
    EXPECT_EQ(s.custom_eq_presets[0].name, "Other");
    EXPECT_EQ(s.custom_eq_presets[0].gains_db, (std::array<float, 5>{1, 2, 3, 4, 12}));
    EXPECT_EQ(s.custom_eq_presets[1].name, "Night");
    EXPECT_EQ(s.custom_eq_presets[1].gains_db, (std::array<float, 5>{}));

    EXPECT_EQ(save_eq_preset(s, " \t ").error(),
              AgentError::invalid_params("Give the preset a name."));
}

TEST(SettingsWrites, DeletingAPresetMatchesTheNameExactly) {
    Settings s = settings::default_settings();
    s.custom_eq_presets = {{"Warm", {9, 9, 9, 9, 9}}, {"Night", {}}};
    // Deletion matches the name exactly with case, so "night" does not remove "Night".
    EXPECT_EQ(delete_eq_preset(s, "night"), (Json{{"deleted", false}}));
    EXPECT_EQ(delete_eq_preset(s, "Warm"), (Json{{"deleted", true}}));
    ASSERT_EQ(s.custom_eq_presets.size(), 1u);
    // The built-in Warm is still found after the custom one is gone.
    EXPECT_EQ(find_eq_preset(s.custom_eq_presets, "Warm"), eq::preset_gains("Warm"));
}

struct PatchCase {
    const char* patch;
    const char* error; // empty when the patch applies
};

TEST(SettingsPatch, WrongTypesFailWithNothingChanged) {
    // Whole-number floats such as 2000.0 and 2e3 are refused for crossfade_ms. When both volume
    // and muted are wrong, the error expected is the one for muted.
    const PatchCase cases[] = {
        {R"({"volume": "x", "muted": 3})", "'muted' must be true or false."},
        {R"({"volume": "x"})", "volume must be a number."},
        {R"({"preamp_db": true})", "preamp_db must be a number."},
        {R"({"max_volume": null})", "max_volume must be a number."},
        {R"({"repeat": 1})", "repeat must be a string."},
        {R"({"repeat": "twice"})", "Repeat must be off, all or one."},
        {R"({"crossfade_ms": 2000.0})", "crossfade_ms must be a non-negative integer."},
        {R"({"crossfade_ms": -5})", "crossfade_ms must be a non-negative integer."},
        {R"({"crossfade_ms": 2e3})", "crossfade_ms must be a non-negative integer."},
        {R"({"shuffle": true, "watch_folders": "yes"})", "'watch_folders' must be true or false."},
    };
    for (const auto& c : cases) {
        Settings s = settings::default_settings();
        // The queue is checked too, because a valid shuffle key must not reach the queue when
        // another key in the same patch fails.
        Queue q = queue_of(4, 1);
        const Settings before_s = s;
        const Queue before_q = q;
        auto result = apply_settings_patch(s, q, Json::parse(c.patch));
        ASSERT_FALSE(result) << c.patch;
        EXPECT_EQ(result.error(), AgentError::invalid_params(c.error)) << c.patch;
        EXPECT_EQ(s, before_s) << c.patch;
        EXPECT_EQ(q.order, before_q.order);
        EXPECT_EQ(q.shuffle, before_q.shuffle);
    }
}

TEST(SettingsPatch, ValuesAreFittedAndUnknownOrGuardedKeysIgnored) {
    Settings s = settings::default_settings();
    Queue q = queue_of(3, 0);
    // Volume follows the percent rule (1.5 gives 0.015), and repeat is trimmed and matched without
    // case. Theme "dark" falls back to "ice" and "Compact" to "comfortable". The capitalised
    // "Muted" is an unknown key and is ignored, and both agent_* keys cannot be set through a
    // patch.
    auto result = apply_settings_patch(s, q, Json::parse(R"({
        "volume": 1.5, "crossfade_ms": 99999, "preamp_db": -20, "max_volume": 3,
        "repeat": "  ALL ", "theme": "dark", "accent": "gold", "density": "Compact",
        "Muted": true, "agent_enabled": true, "agent_allow_destructive": true,
        "gapless": false})"));
    ASSERT_TRUE(result);
    EXPECT_FLOAT_EQ(s.volume, 0.015f);
    EXPECT_EQ(s.crossfade_ms, 8000u);
    EXPECT_EQ(s.preamp_db, -6.0f);
    EXPECT_EQ(s.max_volume, 1.0f);
    EXPECT_EQ(s.repeat, RepeatMode::All);
    EXPECT_EQ(q.repeat, RepeatMode::All);
    EXPECT_EQ(s.theme, "ice");
    EXPECT_EQ(s.accent, "gold");
    EXPECT_EQ(s.density, "comfortable");
    EXPECT_FALSE(s.muted);
    EXPECT_FALSE(s.agent_enabled);
    EXPECT_FALSE(s.agent_allow_destructive);
    EXPECT_FALSE(s.gapless);
    EXPECT_EQ(result->reply, settings_json(s));
    EXPECT_FALSE(result->folders_changed);
}

TEST(SettingsPatch, EmptyPatchRepliesWithUnchangedSettings) {
    Settings s = settings::default_settings();
    Queue q = queue_of(3, 0);
    auto result = apply_settings_patch(s, q, Json::object());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->reply, settings_json(settings::default_settings()));
    EXPECT_EQ(s, settings::default_settings());
}

TEST(SettingsPatch, ReportsFolderWatchingOnlyWhenItChanged) {
    Settings s = settings::default_settings();
    Queue q;
    ASSERT_TRUE(s.watch_folders);
    // folders_changed is true only when the stored value really changes: true again reports
    // nothing, false reports a change.
    EXPECT_FALSE(apply_settings_patch(s, q, Json{{"watch_folders", true}})->folders_changed);
    EXPECT_TRUE(apply_settings_patch(s, q, Json{{"watch_folders", false}})->folders_changed);
    EXPECT_FALSE(s.watch_folders);
}

TEST(SettingsPatch, ShuffleAndSmartShuffleFollowIntoTheQueue) {
    Settings s = settings::default_settings();
    // As with set_shuffle, the song at position 5 moves to order[0] and `current` becomes 0.
    Queue q = queue_of(12, 5);
    ASSERT_TRUE(
        apply_settings_patch(s, q, Json{{"shuffle", true}, {"smart_shuffle", true}}).has_value());
    EXPECT_TRUE(q.shuffle);
    EXPECT_TRUE(q.smart_shuffle);
    ASSERT_EQ(q.order.size(), 12u);
    EXPECT_EQ(q.current, 0u);
    EXPECT_EQ(q.order[0], 5u);
}

} // namespace
} // namespace fenwa::agent::dispatch
