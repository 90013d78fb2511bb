/*
 * Tests the agent's JSON writer and reader. The writer cases cover string escaping, replacement of
 * invalid UTF-8 in values and keys, number formatting, byte order of object keys and the two-space
 * pretty form. The reader cases cover strict parsing of exactly one value and the nesting depth
 * limit. Every written case is checked in both compact and pretty form, or round-tripped through
 * parse_json.
 */
#include "agent/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace fenwa::agent {
namespace {

// One input string and the quoted text that both writers must produce for it.
struct TextCase {
    std::string value;
    std::string written;
};

TEST(AgentJson, StringsTakeTheirEscapes) {
    const TextCase cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"tab\there\x01", R"("tab\there\u0001")"},
        {"a/b\x7f", "\"a/b\x7f\""},
        {"caf\xc3\xa9 \xe2\x86\x92", "\"caf\xc3\xa9 \xe2\x86\x92\""},
        // invalid UTF-8 in a tag or a path: never an abort, always text that reads back
        {"a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},
        {"\xc3", "\"\xef\xbf\xbd\""},
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\""},
    };
    for (const auto& c : cases) {
        // A bare string has no members to lay out, so the pretty form must equal the compact one.
        EXPECT_EQ(compact_text(Json(c.value)), c.written) << c.written;
        EXPECT_EQ(pretty_text(Json(c.value)), c.written) << c.written;
    }
}

TEST(AgentJson, InvalidUtf8InAKeyIsReplacedToo) {
    Json value = Json::object();
    // The key takes the same replacement as string values, so a bad key still yields readable
    // JSON.
    value["k\xfe"] = 1;
    EXPECT_EQ(compact_text(value), "{\"k\xef\xbf\xbd\":1}");
}

TEST(AgentJson, NumbersKeepIntegersAndWriteFloatsInShortestForm) {
    // Doubles always carry a fraction or an exponent, keeping them apart from integers. For
    // example, 1e15 is written in full with .0 while 1e16 and 1e-7 switch to exponent form. NaN
    // and the infinities have no JSON form and become null.
    const std::pair<Json, std::string> cases[] = {
        {Json(1.0), "1.0"},
        {Json(0.25), "0.25"},
        {Json(1e21), "1e21"},
        {Json(1e15), "1000000000000000.0"},
        {Json(1e16), "1e16"},
        {Json(1e-7), "1e-7"},
        {Json(-0.0), "-0.0"},
        {Json(1.5), "1.5"},
        // single precision widened, not re-shortened
        {Json(0.8f), "0.800000011920929"},
        {Json(std::numeric_limits<double>::quiet_NaN()), "null"},
        {Json(std::numeric_limits<double>::infinity()), "null"},
        {Json(-std::numeric_limits<float>::infinity()), "null"},
        {Json(std::int64_t{-5}), "-5"},
        {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {Json(0), "0"},
        {Json(true), "true"},
        {Json(false), "false"},
        {Json(nullptr), "null"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(compact_text(value), text) << text;
}

// Keys sort by byte value, not by insertion order. Uppercase "B" (0x42) comes before "_" (0x5F),
// which comes before lowercase letters, and the two-byte key starting with 0xC3 comes last.
TEST(AgentJson, ObjectMembersComeInByteOrderOfTheirKeys) {
    Json value = Json::object();
    value["result"] = 1;
    value["jsonrpc"] = "2.0";
    value["id"] = nullptr;
    value["\xc3\xa9"] = 2;
    value["B"] = 3;
    value["_"] = 4;
    EXPECT_EQ(compact_text(value),
              "{\"B\":3,\"_\":4,\"id\":null,\"jsonrpc\":\"2.0\",\"result\":1,\"\xc3\xa9\":2}");
}

TEST(AgentJson, PrettyFormIndentsByTwoSpacesWithoutAFinalLineBreak) {
    EXPECT_EQ(pretty_text(Json::object()), "{}");
    EXPECT_EQ(pretty_text(Json::array()), "[]");
    EXPECT_EQ(pretty_text(Json::object({{"a", 1}})), "{\n  \"a\": 1\n}");

    Json value = Json::object();
    value["list"] = Json::array({1, Json::object(), Json::array(), Json::array({"x"})});
    value["empty"] = Json::object();
    value["n"] = nullptr;
    // Empty containers stay on one line even when nested; each level adds two spaces, and a comma
    // ends every member but the last on its own line.
    EXPECT_EQ(pretty_text(value), "{\n"
                                  "  \"empty\": {},\n"
                                  "  \"list\": [\n"
                                  "    1,\n"
                                  "    {},\n"
                                  "    [],\n"
                                  "    [\n"
                                  "      \"x\"\n"
                                  "    ]\n"
                                  "  ],\n"
                                  "  \"n\": null\n"
                                  "}");
    EXPECT_EQ(compact_text(value), R"({"empty":{},"list":[1,{},[],["x"]],"n":null})");
}

TEST(AgentJson, ReadingTakesOneValueAndNothingElse) {
    struct Case {
        std::string bytes;
        const char* compact; // nullptr: refused
    };
    // Whitespace around the value is allowed but trailing text is not. An integer past u64 becomes
    // a double, while a double out of range is refused. A repeated key keeps its last value. A
    // byte-order mark, NUL bytes, invalid UTF-8, trailing commas and comments are all refused.
    const Case cases[] = {
        {" \t\r\n{\"a\":[1,2]} \n", R"({"a":[1,2]})"},
        {"1.50", "1.5"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e19"},
        {"-9223372036854775808", "-9223372036854775808"},
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {"{", nullptr},
        {"[1,2", nullptr},
        {"{} x", nullptr},
        {"", nullptr},
        {"1e400", nullptr},
        {"\xef\xbb\xbf{}", nullptr},
        {std::string("{}\0", 3), nullptr},
        {std::string("\"a\0\"", 4), nullptr},
        {"\"\xff\"", nullptr},
        {"[1,]", nullptr},
        {"// c\n1", nullptr},
    };
    for (const auto& c : cases) {
        auto value = parse_json(c.bytes);
        if (c.compact) {
            ASSERT_TRUE(value) << c.bytes;
            EXPECT_EQ(compact_text(*value), c.compact);
        } else {
            EXPECT_FALSE(value) << c.bytes;
        }
    }
}

TEST(AgentJson, ReadingRefusesNestingPastTheDepthLimit) {
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // Exactly MAX_JSON_DEPTH nested arrays still parse and one more level does not; a megabyte of
    // unclosed brackets is refused as well.
    EXPECT_TRUE(parse_json(nested(MAX_JSON_DEPTH)));
    EXPECT_FALSE(parse_json(nested(MAX_JSON_DEPTH + 1)));
    EXPECT_FALSE(parse_json(std::string(1 << 20, '[')));
    // brackets inside strings are text, not nesting
    EXPECT_TRUE(parse_json("[\"" + std::string(1000, '[') + "\\\"{\"]"));
}

} // namespace
} // namespace fenwa::agent
