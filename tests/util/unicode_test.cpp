/*
 * These tests check the Unicode helpers on UTF-8 strings: full default case mapping, trimming by
 * the White_Space property, validation, replacing invalid sequences with U+FFFD, and counting,
 * truncating and encoding by code point. Tables of input and expected output drive most of them,
 * and the input is streamed on failure to name the case.
 */
#include "util/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenwa::util {
namespace {

// An input string and the output expected from it.
struct Pair {
    std::string in;
    std::string out;
};

TEST(Unicode, LowerCaseIsTheFullDefaultMapping) {
    const Pair cases[] = {
        {"", ""},
        {"Track 01.MP3", "track 01.mp3"},
        {"ÀÉÎÕÜ", "àéîõü"},
        // Final sigma at the end of a word, plain sigma elsewhere.
        {"ΟΔΟΣ", "οδος"},
        {"ΣΑΣ ΣΑΣ.", "σας σας."},
        {"Σ", "σ"},
        // Mappings that change the length of the text.
        {"İstanbul", "i\u0307stanbul"},
        {"ẞ", "ß"},
        {"ǅ", "ǆ"},
        {"ＡＢＣ", "ａｂｃ"},
        {"ДЖЕМ", "джем"},
        {"Mixed ÆSIR and ascii", "mixed æsir and ascii"},
        // Root locale: no Turkish dotless i for a plain I.
        {"I", "i"},
        {"a\xff"
         "B",
         "a\uFFFD"
         "b"},
    };
    // Invalid bytes come out as U+FFFD while the text around them is still mapped, as the last
    // case shows.
    for (const auto& c : cases)
        EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Unicode, UpperCaseIsTheFullDefaultMapping) {
    // Upper case can grow the text too: ß becomes SS, and both sigma forms map to the one capital.
    const Pair cases[] = {{"abc", "ABC"}, {"straße", "STRASSE"}, {"οδος", "ΟΔΟΣ"}, {"ǆ", "Ǆ"}};
    for (const auto& c : cases)
        EXPECT_EQ(to_upper(c.in), c.out) << c.in;
}

TEST(Unicode, TrimRemovesWhiteSpaceOnlyAtTheEnds) {
    const Pair cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t\n\v\f\r x y \r\n", "x y"},
        {"\u00A0Song\u3000", "Song"},
        {"\u0085\u2028\u2029\u1680\u2000\u200A\u202F\u205Fx\u00A0", "x"},
        // Not White_Space: zero-width space and the byte order mark stay.
        {"\u200Bx\uFEFF", "\u200Bx\uFEFF"},
        {" a \u00A0 b ", "a \u00A0 b"},
        // Invalid bytes are not white space.
        {" \xff ", "\xff"},
    };
    // trim returns a view into its input, so it is copied into a string for the comparison.
    for (const auto& c : cases)
        EXPECT_EQ(std::string(trim(c.in)), c.out) << c.in;
    // trim_start leaves trailing space, and trim_end keeps a leading no-break space.
    EXPECT_EQ(std::string(trim_start("\u00A0a ")), "a ");
    EXPECT_EQ(std::string(trim_end("\u00A0a\u00A0")), "\u00A0a");
}

TEST(Unicode, WhiteSpaceProperty) {
    // The property includes the C1 next-line character, no-break and ideographic spaces, and the
    // line and paragraph separators.
    for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u1680',
                       U'\u2007', U'\u2028', U'\u2029', U'\u3000'})
        EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
    // NUL, other control characters and format characters that look blank are all outside the
    // property.
    for (char32_t c : {U'a', U'\0', U'\u001F', U'\u200B', U'\u180E', U'\uFEFF', U'\u00AD'})
        EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
}

TEST(Unicode, Utf8Validation) {
    struct Case {
        std::string text;
        bool valid;
    };
    // An embedded NUL byte is valid UTF-8; each invalid case is rejected as a whole.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"n\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x8E\xB5", true},
        {"\xF4\x8F\xBF\xBF", true},
        {std::string("a\0b", 3), true},
        {"\xC3", false},             // cut short
        {"\xE2\x82", false},         // cut short
        {"\xC0\xAF", false},         // overlong slash
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false}, // no such lead byte
        {"\x80", false},             // lone continuation
        {"\xFF", false},
        {"ok\xE2\x28\xA1", false}, // bad continuation
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

TEST(Unicode, SanitizeReplacesInvalidSequences) {
    // A truncated multibyte sequence becomes one U+FFFD, and so does an encoded surrogate.
    const Pair cases[] = {
        {"fine é", "fine é"},
        {"a\xFF"
         "b",
         "a\uFFFD"
         "b"},
        {"\xE2\x82", "\uFFFD"},
        {"x\xED\xA0\x80y", "x\uFFFDy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_utf8(c.in), c.out) << ::testing::PrintToString(c.in);
        // Whatever the input, the output must pass validation.
        EXPECT_TRUE(is_valid_utf8(sanitize_utf8(c.in)));
    }
}

TEST(Unicode, CodePointsCountAndTruncate) {
    // Four code points taking 1, 2, 4 and 1 bytes.
    std::string text = "né🎵x";
    EXPECT_EQ(char_count(text), 4u);
    // truncate_chars counts code points, so the cut never splits a sequence, and a limit past the
    // end returns the whole text.
    EXPECT_EQ(std::string(truncate_chars(text, 2)), "né");
    EXPECT_EQ(std::string(truncate_chars(text, 3)), "né🎵");
    EXPECT_EQ(std::string(truncate_chars(text, 10)), text);
    EXPECT_EQ(std::string(truncate_chars(text, 0)), "");

    // pos is a byte offset: é starts at byte 1 and takes two bytes, so pos moves on to 3.
    std::size_t pos = 1;
    EXPECT_EQ(next_code_point(text, pos), U'é');
    EXPECT_EQ(pos, 3u);
    std::string out;
    // Each code point is encoded in one to four bytes.
    for (char32_t c : {U'a', U'é', U'€', U'🎵'})
        append_utf8(out, c);
    EXPECT_EQ(out, "aé€🎵");
}

} // namespace
} // namespace fenwa::util
