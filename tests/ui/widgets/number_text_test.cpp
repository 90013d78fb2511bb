/*
 * Table-driven tests for format_size, duration_words and palette::parse_whole_number. Each row
 * pairs an input with the exact expected text or value. The input is streamed into the failure
 * message so the failing row can be identified.
 */
#include "ui/widgets/number_text.hpp"

#include <gtest/gtest.h>

namespace fenwa::ui {
namespace {

TEST(NumberText, FormatSize) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Units step by 1024. Bytes and KB are whole numbers rounded half to even, so 1536 (1.5) gives
    // 2. MB and GB keep one decimal. The unit is picked from the raw byte count, so 1,048,575
    // stays "1024 KB". GB is the largest unit, even at UINT64_MAX.
    const Case cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {2560, "2 KB"}, // 2.5, tie to even
        {1'048'575, "1024 KB"},
        {1'048'576, "1.0 MB"},
        {1'310'720, "1.2 MB"}, // 1.25, tie to even
        {1'073'741'823, "1024.0 MB"},
        {1'073'741'824, "1.0 GB"},
        {5'000'000'000'000ull, "4656.6 GB"},
        {UINT64_MAX, "17179869184.0 GB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(NumberText, DurationWords) {
    struct Case {
        std::uint64_t ms;
        const char* text;
    };
    // Minutes are truncated, so 119,999 ms is still one minute. A zero minute part is left out,
    // and 90,000,000 ms stays "25 hours", with no larger unit.
    const Case cases[] = {
        {0, "under a minute"},  {59'999, "under a minute"},       {60'000, "1 minute"},
        {119'999, "1 minute"},  {120'000, "2 minutes"},           {3'599'999, "59 minutes"},
        {3'600'000, "1 hour"},  {3'660'000, "1 hour 1 minute"},   {3'659'999, "1 hour"},
        {7'200'000, "2 hours"}, {7'320'000, "2 hours 2 minutes"}, {90'000'000, "25 hours"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(duration_words(c.ms), c.text) << c.ms;
}

TEST(NumberText, ParseWholeNumber) {
    const std::string bad = "Year must be a whole number, or empty.";
    struct Case {
        const char* input;
        std::optional<std::uint32_t> value;
        bool error;
    };
    // Empty or whitespace-only input, including no-break and em spaces, gives no value and no
    // error. A leading plus and leading zeros are accepted, up to 4294967295. Signs alone, a
    // minus, inner spaces, decimals and overflow are errors.
    const Case cases[] = {
        {"", std::nullopt, false},
        {"   ", std::nullopt, false},
        {"\u00A0\t", std::nullopt, false},
        {" 2024 ", 2024u, false},
        {"+7", 7u, false},
        {"007", 7u, false},
        {"4294967295", 4'294'967'295u, false},
        {"\u20032024\u2003", 2024u, false},
        {"-1", std::nullopt, true},
        {"+", std::nullopt, true},
        {"-", std::nullopt, true},
        {"1 000", std::nullopt, true},
        {"12a", std::nullopt, true},
        {"4294967296", std::nullopt, true},
        {"99999999999999999999999", std::nullopt, true},
        {"++1", std::nullopt, true},
        {"1.5", std::nullopt, true},
        {"\xD9\xA3", std::nullopt, true}, // an Arabic-Indic digit is no decimal digit here
    };
    for (const Case& c : cases) {
        auto r = palette::parse_whole_number("Year", c.input);
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.input;
            EXPECT_EQ(r.error(), bad);
        } else {
            ASSERT_TRUE(r.has_value()) << c.input;
            EXPECT_EQ(*r, c.value) << c.input;
        }
    }
    // The error message is built from the field name passed in.
    EXPECT_EQ(palette::parse_whole_number("Disc number", "x").error(),
              "Disc number must be a whole number, or empty.");
}

} // namespace
} // namespace fenwa::ui
