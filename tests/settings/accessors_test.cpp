/*
 * Checks the readers that fit stored settings for use. Each reader takes a Settings record and
 * returns a value that is clamped or replaced by a fallback, and the stored field keeps whatever
 * was written. Most tests start from default_settings(), put out-of-range, non-finite or unknown
 * values into a field and compare what the reader returns. One test reads such values from a
 * hand-edited settings.json first. The last test checks that the stored enumeration names match
 * the enumerators' numeric order in both directions.
 */
#include "settings/settings.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace fenwa::settings {
namespace {

// Non-finite inputs: the readers below turn them into a usable value instead of clamping them.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The fixture gives each test its own data directory and home, so load_settings in the
// hand-edited-file test reads only the file written there.
class Accessors : public test::SettingsFixture, public ::testing::Test {};

TEST_F(Accessors, ThemeAndAccentFallBackToIce) {
    // Each stored string goes into both theme and accent, and matching is exact. "snow" is a theme
    // but not an accent, and "gold", "rose", "mint" and "violet" are accents only. "Snow", "", and
    // "snow " with a trailing space fall back to "ice" for both.
    struct Case {
        const char* stored;
        const char* theme;
        const char* accent;
    } cases[] = {
        {"ice", "ice", "ice"},   {"snow", "snow", "ice"}, {"gold", "ice", "gold"},
        {"rose", "ice", "rose"}, {"mint", "ice", "mint"}, {"violet", "ice", "violet"},
        {"Snow", "ice", "ice"},  {"Gold", "ice", "ice"},  {"dark", "ice", "ice"},
        {"", "ice", "ice"},      {"snow ", "ice", "ice"},
    };
    for (const auto& c : cases) {
        Settings s = default_settings();
        s.theme = c.stored;
        s.accent = c.stored;
        EXPECT_EQ(theme_name(s), c.theme) << c.stored;
        EXPECT_EQ(accent_name(s), c.accent) << c.stored;
        // The fallback happens only on reading: "dark" still reads back as "dark" from the field
        // itself.
        EXPECT_EQ(s.theme, c.stored);
    }
}

TEST_F(Accessors, EqualizerGainsAreFittedWithoutChangingTheRecord) {
    Settings s = default_settings();
    s.eq_gains_db = {15.0f, -20.0f, NaN, INF, -3.25f};
    // Traced per band: 15 clamps to 12, -20 clamps to -12, NaN and infinity become 0, and -3.25
    // passes, so the band limits are ±12 dB.
    EXPECT_EQ(eq_gains(s), (std::array<float, 5>{12.0f, -12.0f, 0.0f, 0.0f, -3.25f}));
    EXPECT_EQ(s.eq_gains_db[0], 15.0f);
}

// Each fitted reader against the value a consumer must never see.
TEST_F(Accessors, RangesAreFittedForUse) {
    // Each stored value goes into all three fields at once. Volume and the cap clamp to [0, 1] and
    // preamp clamps to [-6, 12]. A non-finite value gives 0 for volume and preamp but 1 for the
    // cap.
    struct Case {
        float stored;
        float volume;
        float preamp;
        float cap;
    } cases[] = {
        {0.5f, 0.5f, 0.5f, 0.5f},   {1.5f, 1.0f, 1.5f, 1.0f},   {-0.25f, 0.0f, -0.25f, 0.0f},
        {20.0f, 1.0f, 12.0f, 1.0f}, {-9.0f, 0.0f, -6.0f, 0.0f}, {NaN, 0.0f, 0.0f, 1.0f},
        {INF, 0.0f, 0.0f, 1.0f},    {-INF, 0.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        Settings s = default_settings();
        s.volume = s.preamp_db = s.max_volume = c.stored;
        EXPECT_EQ(volume(s), c.volume) << c.stored;
        EXPECT_EQ(preamp_db(s), c.preamp) << c.stored;
        EXPECT_EQ(max_volume(s), c.cap) << c.stored;
    }
    // Untouched defaults read back as 0.8, 0 and 1.
    Settings d = default_settings();
    EXPECT_EQ(volume(d), 0.8f);
    EXPECT_EQ(preamp_db(d), 0.0f);
    EXPECT_EQ(max_volume(d), 1.0f);
}

TEST_F(Accessors, CrossfadeIsCappedAtEightSeconds) {
    Settings s = default_settings();
    // The largest uint32 shows that the cap holds at the top of the type: anything above 8000 ms
    // reads as 8000, and 0 passes through.
    for (auto [stored, used] : {std::pair<std::uint32_t, std::uint32_t>{0, 0},
                                {2500, 2500},
                                {8000, 8000},
                                {20000, 8000},
                                {4294967295u, 8000}}) {
        s.crossfade_ms = stored;
        EXPECT_EQ(crossfade_ms(s), used) << stored;
    }
}

TEST_F(Accessors, WindowSizeStaysWithinItsLimits) {
    // The lower bounds are 860 by 560 and the width is capped at 10000, while a height of 9000
    // passes. A non-finite component, positive infinity included, gives that component's lower
    // bound.
    struct Case {
        std::array<float, 2> stored;
        std::array<float, 2> used;
    } cases[] = {
        {{1280.0f, 800.0f}, {1280.0f, 800.0f}},     {{500.0f, 300.0f}, {860.0f, 560.0f}},
        {{20000.0f, 9000.0f}, {10000.0f, 9000.0f}}, {{NaN, INF}, {860.0f, 560.0f}},
        {{-INF, -5.0f}, {860.0f, 560.0f}},
    };
    for (const auto& c : cases) {
        Settings s = default_settings();
        s.restore_size = c.stored;
        EXPECT_EQ(restore_size(s), c.used);
    }
}

// The fitted readers apply to what a hand-edited file can hold, read as stored.
TEST_F(Accessors, AHandEditedFileNeverHandsOnAbsurdValues) {
    // 1e39 and -1e39 overflow float and load as infinities, and 600000 fits a uint32.
    // load_settings keeps these as stored, and only the readers fit them. The height of 0 reads as
    // 560.
    test::write_file(data / "settings.json",
                     R"({"volume": 1e39, "preamp_db": -1e39, "max_volume": 1e300,
                         "crossfade_ms": 600000, "restore_size": [1e39, 0.0]})");
    Settings s = load_settings();
    EXPECT_EQ(s.volume, INF);
    EXPECT_EQ(volume(s), 0.0f);
    EXPECT_EQ(preamp_db(s), 0.0f);
    EXPECT_EQ(max_volume(s), 1.0f);
    EXPECT_EQ(crossfade_ms(s), 8000u);
    EXPECT_EQ(restore_size(s), (std::array<float, 2>{860.0f, 560.0f}));
}

// A plain TEST with no fixture, since nothing touches files. The name arrays are indexed by
// enumerator value, so each name must map back to the enumerator at its index, and Genres at 12
// pins one position. Lookup is exact: a different case, a trailing space or an empty string gives
// no value.
TEST(SettingsNames, StoredNamesMatchTheVariantOrder) {
    EXPECT_EQ(name_of(SortColumn::TrackNumber), "TrackNumber");
    EXPECT_EQ(static_cast<int>(SavedView::Genres), 12);
    EXPECT_EQ(name_of(SavedView::YoutubeDownload), "YoutubeDownload");
    for (std::size_t i = 0; i < SAVED_VIEW_NAMES.size(); ++i)
        EXPECT_EQ(saved_view_from_name(SAVED_VIEW_NAMES[i]), static_cast<SavedView>(i));
    for (std::size_t i = 0; i < SORT_COLUMN_NAMES.size(); ++i)
        EXPECT_EQ(sort_column_from_name(SORT_COLUMN_NAMES[i]), static_cast<SortColumn>(i));
    EXPECT_EQ(repeat_mode_from_name("One"), RepeatMode::One);
    EXPECT_FALSE(repeat_mode_from_name("one"));
    EXPECT_FALSE(sort_column_from_name("Title "));
    EXPECT_FALSE(saved_view_from_name(""));
}

} // namespace
} // namespace fenwa::settings
