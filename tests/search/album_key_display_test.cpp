#include "search/album_key.hpp"
#include "search/display.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenwa::search {
namespace {

const std::string SEP = "\x1f";

struct KeyCase {
    const char* name;
    std::string album_artist, artist, album;
    std::string expected;
};

class AlbumKey : public testing::TestWithParam<KeyCase> {};

TEST_P(AlbumKey, JoinsLowerCasedTrimmedParts) {
    const auto& c = GetParam();
    EXPECT_EQ(album_key(c.album_artist, c.artist, c.album), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Keys, AlbumKey, testing::Values(
    KeyCase{"album_artist_trimmed", "  Queen \t", "Freddie", "A Night at the Opera",
            "queen" + SEP + "a night at the opera"},
    KeyCase{"blank_album_artist_uses_artist", "   ", " Freddie ", "Solo", "freddie" + SEP + "solo"},
    KeyCase{"unicode_white_space_is_blank", "\u3000\u00a0", "X", "Y", "x" + SEP + "y"},
    KeyCase{"no_tags", "", "", "", SEP},
    KeyCase{"full_unicode_lower_case", "BEYONCÉ", "", " ΣΑΣ ", "beyoncé" + SEP + "σας"},
    KeyCase{"inner_spaces_kept", "", "A  B", "C  D", "a  b" + SEP + "c  d"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(AlbumKeyHasAlbum, NeedsANonBlankAlbumPart) {
    struct Case {
        std::string key;
        bool expected;
    };
    for (const Case& c : {
             Case{"queen" + SEP + "opera", true},
             Case{SEP + "opera", true},
             Case{SEP, false},
             Case{"queen" + SEP, false},
             Case{"queen" + SEP + " ", false},
             Case{"queen" + SEP + "\u3000\t", false},
             Case{"queen opera", false},
             Case{"", false},
             Case{"a" + SEP + " " + SEP + "b", true},
         })
        EXPECT_EQ(album_key_has_album(c.key), c.expected) << c.key;
}

TEST(DisplayTitle, TrimmedTitleElseTheFileStem) {
    struct Case {
        std::string title, path, expected;
    };
    for (const Case& c : {
             Case{"  Halo\t", "/m/x.mp3", "Halo"},
             Case{"   ", "/Music/01 Intro.mp3", "01 Intro"},
             Case{"", "/Music/Été.final.flac", "Été.final"},
             Case{"\u3000", "/Music/noext", "noext"},
         }) {
        db::Track track;
        track.title = c.title;
        track.path = c.path;
        EXPECT_EQ(display_title(track), c.expected) << c.path;
    }
}

TEST(FormatDuration, CutsToClockText) {
    struct Case {
        std::optional<std::uint64_t> ms;
        const char* expected;
    };
    for (const Case& c : {
             Case{std::nullopt, "--:--"},
             Case{0, "0:00"},
             Case{999, "0:00"},
             Case{59'999, "0:59"},
             Case{61'000, "1:01"},
             Case{3'599'999, "59:59"},
             Case{3'600'000, "1:00:00"},
             Case{36'061'000, "10:01:01"},
             Case{UINT64_MAX, "5124095576030:25:51"},
         })
        EXPECT_EQ(format_duration(c.ms), c.expected);
}

} // namespace
} // namespace fenwa::search
