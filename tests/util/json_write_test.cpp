/*
 * Tests JSON output. format_json_number prints floats and doubles in the shortest text that reads
 * back to the same bits, append_json_string quotes and escapes strings, and JsonWriter builds
 * nested arrays and objects with a chosen indent width. Expected texts are spelled out in full, so
 * any change of layout shows as a direct mismatch rather than passing through a parser.
 */
#include "util/json_write.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace fenwa::util {
namespace {

struct FloatCase {
    float value;
    const char* text;
};

TEST(JsonNumber, FloatsTakeTheirShortestExactForm) {
    // Whole values keep a ".0" so they read as floating point. Plain decimals are used from 1e-5
    // up to 1e15 and exponent form outside that range, with no plus sign or leading zeros in the
    // exponent (1e-6, 1e16). The largest float and the smallest denormal print in their shortest
    // exact digits.
    const FloatCase cases[] = {
        {0.8f, "0.8"},
        {220.0f, "220.0"},
        {1280.0f, "1280.0"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {-12.0f, "-12.0"},
        {0.1f, "0.1"},
        {3.5f, "3.5"},
        {123456.7f, "123456.7"},
        {1e-5f, "0.00001"},
        {1e-6f, "1e-6"},
        {1e15f, "1000000000000000.0"},
        {1e16f, "1e16"},
        {1.5e20f, "1.5e20"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_json_number(c.value), c.text) << c.text;
}

TEST(JsonNumber, NonFiniteValuesHaveNoNumberForm) {
    // JSON has no literal for infinity or NaN, so both the float and the double overloads write
    // null.
    EXPECT_EQ(format_json_number(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(format_json_number(-std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(format_json_number(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(format_json_number(std::numeric_limits<double>::quiet_NaN()), "null");
}

// Whatever the layout, the text must read back as the very same bits.
TEST(JsonNumber, EveryFormReadsBackExactly) {
    // The fixed seed keeps the 20000 bit patterns the same on every run; non-finite patterns are
    // skipped, since they print as null.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t bits = rng();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            continue;
        std::string text = format_json_number(value);
        float back = 0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(res.ec, std::errc()) << text;
        // from_chars must consume the whole text, so nothing may follow the number.
        ASSERT_EQ(res.ptr, text.data() + text.size()) << text;
        std::uint32_t back_bits;
        std::memcpy(&back_bits, &back, sizeof back);
        ASSERT_EQ(back_bits, bits) << text;
    }
    // The double overload is checked on a few values too, including its smallest denormal and
    // 1e21.
    for (double value : {0.1, 1e300, 5e-324, 2.5, 1e21}) {
        std::string text = format_json_number(value);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
    }
    EXPECT_EQ(format_json_number(1e21), "1e21");
    EXPECT_EQ(format_json_number(2.5), "2.5");
}

TEST(JsonString, EscapesQuotesBackslashesAndControls) {
    struct Case {
        std::string_view in;
        const char* out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"C:\\Music\\YouTube Downloads", "\"C:\\\\Music\\\\YouTube Downloads\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"tab\there\nnew\rline", "\"tab\\there\\nnew\\rline\""},
        {std::string_view("\x01\x1f\b\f", 4), "\"\\u0001\\u001f\\b\\f\""},
        {std::string_view("nul\0", 4), "\"nul\\u0000\""},
        {"slash / and DEL \x7f", "\"slash / and DEL \x7f\""},
        {"Bj\xc3\xb6rk \xe2\x99\xab", "\"Bj\xc3\xb6rk \xe2\x99\xab\""},
        // A byte that can't start a character must not reach the file.
        {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
    };
    for (const auto& c : cases) {
        std::string out;
        // append_json_string writes onto the end of out and adds the surrounding quotes itself.
        append_json_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

TEST(JsonWriter, PrettyLayoutNestsByTwoSpaces) {
    JsonWriter w(2);
    w.begin_object();
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("nested");
    w.begin_array();
    w.begin_array();
    w.string("a");
    w.begin_array();
    w.number(1.0f);
    w.number(std::int64_t{-2});
    w.end_array();
    w.end_array();
    w.end_array();
    w.key("obj");
    w.begin_object();
    w.end_object();
    w.key("n");
    w.null();
    w.key("b");
    w.boolean(false);
    w.key("u");
    w.number(std::uint64_t{18446744073709551615u});
    w.end_object();
    // Empty containers stay on one line as [] and {}, every other element goes on its own line,
    // and each key is followed by ": ". 1.0f prints as "1.0", and the largest uint64 prints
    // exactly.
    EXPECT_EQ(w.text(), "{\n"
                        "  \"empty\": [],\n"
                        "  \"nested\": [\n"
                        "    [\n"
                        "      \"a\",\n"
                        "      [\n"
                        "        1.0,\n"
                        "        -2\n"
                        "      ]\n"
                        "    ]\n"
                        "  ],\n"
                        "  \"obj\": {},\n"
                        "  \"n\": null,\n"
                        "  \"b\": false,\n"
                        "  \"u\": 18446744073709551615\n"
                        "}");
}

TEST(JsonWriter, TopLevelScalarsAndArrays) {
    JsonWriter w(4);
    w.begin_array();
    w.number(std::int32_t{3});
    w.end_array();
    // take hands back the finished text; here the indent step is four spaces.
    EXPECT_EQ(w.take(), "[\n    3\n]");
}

} // namespace
} // namespace fenwa::util
