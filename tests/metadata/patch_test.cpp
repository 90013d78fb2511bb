/*
 * Tests the metadata patch helpers: validation of edited fields, trimming, emptiness, merging, and
 * reading an optional number from JSON text. Fields are Clearable values that are absent, cleared,
 * or holding a value, and the tests rely on those three states staying distinct through each
 * helper. Validation runs as a parameterised suite that checks both whether a patch passes and
 * which single message is reported first when several fields fail.
 */
#include "db/metadata_patch.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace fenwa::metadata {
namespace {

using Number = Clearable<std::uint32_t>;
using Lyrics = Clearable<std::string>;

// Concatenates piece the given number of times, to build texts exactly at and just over a length
// limit.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// One validation scenario: name becomes the test name, edit sets fields on an empty patch, and
// error holds the exact expected message.
struct ValidationCase {
    const char* name;
    std::function<void(MetadataPatch&)> edit;
    std::optional<std::string> error; // nothing: valid
};

class ValidatePatch : public testing::TestWithParam<ValidationCase> {};

// Only the first failing rule is reported, so each error case asserts the full text of the
// AppError::Message rather than just a failure.
TEST_P(ValidatePatch, GivesTheFirstFailingSentence) {
    MetadataPatch patch;
    GetParam().edit(patch);
    auto result = validate_patch(patch);
    if (!GetParam().error) {
        EXPECT_TRUE(result.has_value()) << error::user_message(result.error());
        return;
    }
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(result.error().is<AppError::Message>());
    EXPECT_EQ(result.error().get_if<AppError::Message>()->text, *GetParam().error);
}

// Shows that limits count characters, not bytes: 1024 copies are 4096 bytes yet still pass.
const std::string EMOJI = "\xF0\x9F\x8E\xB5"; // one character, four bytes

// The cases pin down the rules. Text length is counted in characters after trimming, including
// U+3000, except for lyrics, which are counted untrimmed. Control characters are checked on the
// untrimmed text, so a trailing tab fails. Lyrics allow tab, CR and LF but not form feed or
// U+0085. A field's length error is reported before its control-character error.
INSTANTIATE_TEST_SUITE_P(
    Rules, ValidatePatch,
    testing::Values(
        ValidationCase{"empty", [](MetadataPatch&) {}, std::nullopt},
        ValidationCase{"title_1024", [](MetadataPatch& p) { p.title = repeat("a", 1024); },
                       std::nullopt},
        ValidationCase{"title_1025", [](MetadataPatch& p) { p.title = repeat("a", 1025); },
                       "Song title must be at most 1024 characters."},
        ValidationCase{"title_1024_with_spaces",
                       [](MetadataPatch& p) { p.title = "  " + repeat("a", 1024) + " \u3000"; },
                       std::nullopt},
        ValidationCase{"emoji_is_one_character",
                       [](MetadataPatch& p) { p.album = repeat(EMOJI, 1024); }, std::nullopt},
        ValidationCase{"emoji_1025", [](MetadataPatch& p) { p.album = repeat(EMOJI, 1025); },
                       "Album must be at most 1024 characters."},
        ValidationCase{"album_artist_too_long",
                       [](MetadataPatch& p) { p.album_artist = repeat("b", 1025); },
                       "Album artist must be at most 1024 characters."},
        ValidationCase{"blank_title", [](MetadataPatch& p) { p.title = "   "; },
                       "Enter a song title before saving."},
        ValidationCase{"empty_artist_allowed", [](MetadataPatch& p) { p.artist = ""; },
                       std::nullopt},
        ValidationCase{"artist_with_tab", [](MetadataPatch& p) { p.artist = "A\tB"; },
                       "Artist contains an unsupported control character."},
        ValidationCase{"untrimmed_trailing_tab", [](MetadataPatch& p) { p.artist = "AB\t"; },
                       "Artist contains an unsupported control character."},
        ValidationCase{"genre_with_next_line", [](MetadataPatch& p) { p.genre = "Art\u0085Rock"; },
                       "Genre contains an unsupported control character."},
        ValidationCase{"title_with_delete", [](MetadataPatch& p) { p.title = "A\x7F"; },
                       "Song title contains an unsupported control character."},
        ValidationCase{"track_0", [](MetadataPatch& p) { p.track_number = 0u; },
                       "Track number must be between 1 and 99999, or empty."},
        ValidationCase{"track_100000", [](MetadataPatch& p) { p.track_number = 100000u; },
                       "Track number must be between 1 and 99999, or empty."},
        ValidationCase{"track_bounds",
                       [](MetadataPatch& p) {
                           // 1 and 99999 are inclusive bounds: the track's lower end and the
                           // disc's upper end both pass.
                           p.track_number = 1u;
                           p.disc_number = 99999u;
                       },
                       std::nullopt},
        ValidationCase{"disc_0", [](MetadataPatch& p) { p.disc_number = 0u; },
                       "Disc number must be between 1 and 99999, or empty."},
        ValidationCase{"year_999", [](MetadataPatch& p) { p.year = 999u; },
                       "Year must contain four digits, or be empty."},
        ValidationCase{"year_10000", [](MetadataPatch& p) { p.year = 10000u; },
                       "Year must contain four digits, or be empty."},
        ValidationCase{"year_1000", [](MetadataPatch& p) { p.year = 1000u; }, std::nullopt},
        ValidationCase{"year_9999", [](MetadataPatch& p) { p.year = 9999u; }, std::nullopt},
        ValidationCase{"clears_always_valid",
                       [](MetadataPatch& p) {
                           // A cleared value carries no number or text, so none of the range or
                           // length rules apply and this patch passes.
                           p.year = Number::cleared();
                           p.track_number = Number::cleared();
                           p.disc_number = Number::cleared();
                           p.lyrics = Lyrics::cleared();
                       },
                       std::nullopt},
        ValidationCase{"artist_before_year",
                       [](MetadataPatch& p) {
                           // Both fields fail and the artist's control character is the message
                           // reported, so the artist is checked before the year's range.
                           p.artist = "A\x01";
                           p.year = 5u;
                       },
                       "Artist contains an unsupported control character."},
        ValidationCase{"length_before_control",
                       [](MetadataPatch& p) { p.genre = repeat("g", 1025) + "\x02"; },
                       "Genre must be at most 1024 characters."},
        ValidationCase{"blank_title_after_bad_genre",
                       [](MetadataPatch& p) {
                           // An empty title alone would fail as blank, yet the genre's control
                           // character is reported, so the blank-title check runs after the genre
                           // checks.
                           p.title = "";
                           p.genre = "\x1F";
                       },
                       "Genre contains an unsupported control character."},
        ValidationCase{"lyrics_65536", [](MetadataPatch& p) { p.lyrics = repeat("l", 65536); },
                       std::nullopt},
        ValidationCase{"lyrics_65537", [](MetadataPatch& p) { p.lyrics = repeat("l", 65537); },
                       "Lyrics must be at most 65536 characters."},
        ValidationCase{"lyrics_counted_untrimmed",
                       [](MetadataPatch& p) { p.lyrics = repeat("l", 65536) + " "; },
                       "Lyrics must be at most 65536 characters."},
        ValidationCase{"lyrics_line_breaks_and_tabs",
                       [](MetadataPatch& p) { p.lyrics = "one\r\ntwo\tthree\nfour"; },
                       std::nullopt},
        ValidationCase{"lyrics_next_line", [](MetadataPatch& p) { p.lyrics = "a\u0085b"; },
                       "Lyrics contain an unsupported control character."},
        ValidationCase{"lyrics_form_feed", [](MetadataPatch& p) { p.lyrics = "a\fb"; },
                       "Lyrics contain an unsupported control character."}),
    [](const testing::TestParamInfo<ValidationCase>& info) {
        // Test names come from the case names, which gtest requires to be unique and made only of
        // letters, digits and underscores.
        return std::string(info.param.name);
    });

// trim_patch returns a trimmed copy. Surrounding whitespace, including U+00A0, is removed. An
// all-blank artist stays present as an empty string, and lyrics that trim to nothing become a
// clear rather than an empty text.
TEST(TrimPatch, TrimsTextsAndTurnsBlankLyricsIntoAClear) {
    MetadataPatch patch;
    patch.title = " \u00A0Intro\t";
    patch.artist = "   ";
    patch.year = 1999u;
    patch.track_number = Number::cleared();
    patch.lyrics = "\n\n\n";

    MetadataPatch trimmed = trim_patch(patch);
    EXPECT_EQ(trimmed.title, "Intro");
    EXPECT_EQ(trimmed.artist, ""); // stays present
    EXPECT_FALSE(trimmed.album);
    EXPECT_EQ(trimmed.year, Number(1999u));
    EXPECT_TRUE(trimmed.track_number.is_clear());
    EXPECT_TRUE(trimmed.disc_number.is_absent());
    EXPECT_TRUE(trimmed.lyrics.is_clear());
    EXPECT_EQ(patch.title, " \u00A0Intro\t"); // the argument is untouched

    // Lyrics are trimmed only at their outer ends: the indent of the second line survives, while
    // the first line's indent and the trailing spaces and newline go.
    patch.lyrics = "  line one\n  line two  \n";
    EXPECT_EQ(trim_patch(patch).lyrics, Lyrics("line one\n  line two"));
    patch.lyrics = Lyrics::cleared();
    EXPECT_TRUE(trim_patch(patch).lyrics.is_clear());
}

// The trailing tab fails validation because control characters are checked before trimming;
// trimming first removes it, and the patch passes.
TEST(TrimPatch, MakesAnUntrimmedControlCharacterEditValid) {
    MetadataPatch patch;
    patch.artist = "Artist\t";
    EXPECT_FALSE(validate_patch(patch).has_value());
    EXPECT_TRUE(validate_patch(trim_patch(patch)).has_value());
}

// A cleared field and an empty string both count as present, so only a patch with every field
// absent is empty.
TEST(PatchIsEmpty, OnlyWhenEveryFieldIsAbsent) {
    MetadataPatch patch;
    EXPECT_TRUE(patch_is_empty(patch));
    patch.lyrics = Lyrics::cleared();
    EXPECT_FALSE(patch_is_empty(patch));
    patch = {};
    patch.genre = "";
    EXPECT_FALSE(patch_is_empty(patch));
    patch = {};
    patch.disc_number = 2u;
    EXPECT_FALSE(patch_is_empty(patch));
}

// Merging goes field by field. An absent field in newer leaves the stored field alone, while a
// value or a clear replaces it, so merging an empty patch changes nothing.
TEST(MergePatch, NewerPresentFieldsWinClearsIncluded) {
    MetadataPatch stored;
    stored.title = "Old";
    stored.artist = "Kept";
    stored.year = 1999u;
    stored.lyrics = "words";

    MetadataPatch before = stored;
    merge_patch(stored, MetadataPatch{});
    EXPECT_EQ(stored, before);

    MetadataPatch newer;
    newer.title = "New";
    newer.year = Number::cleared();
    newer.track_number = 4u;
    newer.lyrics = Lyrics::cleared();
    merge_patch(stored, newer);

    EXPECT_EQ(stored.title, "New");
    EXPECT_EQ(stored.artist, "Kept");
    EXPECT_TRUE(stored.year.is_clear());
    EXPECT_EQ(stored.track_number, Number(4u));
    EXPECT_TRUE(stored.disc_number.is_absent());
    EXPECT_TRUE(stored.lyrics.is_clear());
}

// end is the index just past the token, so trailing text such as a comma or brace is left for the
// caller.
struct NumberCase {
    std::string json;
    std::optional<Number> expected; // nothing: an error
    std::size_t end = 0;            // where the reader stops on success
};

class DeserializeOptionalNumber : public testing::TestWithParam<NumberCase> {};

// The reader skips leading whitespace, then accepts null or a plain decimal up to 4294967295 with
// no sign, fraction, exponent, leading zero or quotes; every failure carries a non-empty message.
TEST_P(DeserializeOptionalNumber, ReadsNullOrAnUnsigned32BitInteger) {
    const NumberCase& c = GetParam();
    std::size_t pos = 0;
    auto got = deserialize_optional_number(c.json, pos);
    if (!c.expected) {
        ASSERT_FALSE(got.has_value()) << c.json;
        EXPECT_FALSE(got.error().empty());
        return;
    }
    ASSERT_TRUE(got.has_value()) << c.json << ": " << got.error();
    EXPECT_EQ(*got, *c.expected) << c.json;
    EXPECT_EQ(pos, c.end) << c.json;
}

// In the expected positions, the whitespace case stops at 8, four blanks plus null, and 2001}
// stops at 4, before the brace; 4294967296 is rejected as one past the 32-bit maximum.
INSTANTIATE_TEST_SUITE_P(
    Tokens, DeserializeOptionalNumber,
    testing::Values(NumberCase{"null", Number::cleared(), 4},
                    NumberCase{" \t\r\nnull,", Number::cleared(), 8},
                    NumberCase{"0", Number(0u), 1}, NumberCase{"2001}", Number(2001u), 4},
                    NumberCase{"4294967295", Number(4294967295u), 10},
                    NumberCase{"4294967296", std::nullopt}, NumberCase{"-1", std::nullopt},
                    NumberCase{"2001.0", std::nullopt}, NumberCase{"2e3", std::nullopt},
                    NumberCase{"01", std::nullopt}, NumberCase{"\"2001\"", std::nullopt},
                    NumberCase{"nul", std::nullopt}, NumberCase{"none", std::nullopt},
                    NumberCase{"true", std::nullopt}, NumberCase{"", std::nullopt},
                    NumberCase{"   ", std::nullopt}));

} // namespace
} // namespace fenwa::metadata
