/*
 * Tests the pure text helpers of search: the word and byte limits, escaping of the LIKE special
 * characters, and building one lowercased %...% pattern per word.
 */
#include "db/search_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenwa::db {
namespace {

// Builds n one-letter words joined by sep, to probe the 64-word limit with various separators.
std::string words(std::size_t n, std::string_view sep = " ") {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            text.append(sep);
        text.append("w");
    }
    return text;
}

TEST(SearchLimits, AcceptsUpToTheLimitsAndRefusesBeyond) {
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // Exactly SEARCH_MAX_BYTES long, the largest text accepted.
    std::string at_bytes(SEARCH_MAX_BYTES, 'a');
    for (const Case& c : {
             // U+3000 and tabs separate words, padding adds no words, and 16385 spaces are refused
             // although they hold no word, so bytes are counted on the raw text.
             Case{"empty", "", true},
             Case{"64_words", words(64), true},
             Case{"65_words", words(65), false},
             Case{"65_words_split_by_unicode_space", words(65, "\u3000"), false},
             Case{"64_words_with_padding", "  " + words(64, " \t ") + "  ", true},
             Case{"16384_bytes", at_bytes, true},
             Case{"16385_bytes", at_bytes + "a", false},
             Case{"16385_bytes_of_space", std::string(SEARCH_MAX_BYTES + 1, ' '), false},
         }) {
        auto result = check_search_limits(c.text);
        EXPECT_EQ(result.has_value(), c.accepted) << c.name;
        if (!result) {
            auto* message = result.error().get_if<AppError::Message>();
            ASSERT_NE(message, nullptr) << c.name;
            EXPECT_EQ(message->text, "Search supports up to 64 words and 16 KiB of text. Please "
                                     "shorten your search.");
        }
    }
}

TEST(EscapeLike, EscapesOnlyTheThreeSpecialCharacters) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : {
             // Each backslash, % and _ gets a backslash before it; brackets, * and ? pass through
             // unchanged, as LIKE gives them no meaning.
             Case{"100%_pure\\x", "100\\%\\_pure\\\\x"},
             Case{"plain é [a]*?", "plain é [a]*?"},
             Case{"", ""},
             Case{"%%__\\\\", "\\%\\%\\_\\_\\\\\\\\"},
         })
        EXPECT_EQ(escape_like(c.in), c.out);
}

TEST(LikePatterns, LowerCasesEscapesAndWrapsEachWord) {
    // Each word is lowercased (é included), escaped, then wrapped in %; like_pattern instead keeps
    // the whole text as one pattern, space included.
    EXPECT_EQ(like_patterns("  Beyoncé 50% A_B\tC:\\D  "),
              (std::vector<std::string>{"%beyoncé%", "%50\\%%", "%a\\_b%", "%c:\\\\d%"}));
    EXPECT_TRUE(like_patterns(" \t\u3000").empty());
    EXPECT_EQ(like_pattern("Daft Punk"), "%daft punk%");
}

} // namespace
} // namespace fenwa::db
