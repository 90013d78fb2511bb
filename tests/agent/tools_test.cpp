/*
 * Pins the published tool list: list_tools output is compared with a golden file byte for byte and
 * with exact descriptors, and the TOOLS table is checked for count, order, flag totals and lookup
 * by name. Each descriptor carries a name, a description, an inputSchema and annotations.
 * Publishing adds length, item and range bounds to the schemas, and the builder functions are
 * checked to produce schemas without them. find_tool is expected to match names exactly and return
 * a pointer into TOOLS.
 */
#include "agent/tools/tools.hpp"

#include "golden.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace fenwa::agent::tools {
namespace {

// Wraps the descriptors in an object under "tools", the shape that the golden file and
// descriptor_of expect.
Json tool_list_result() {
    Json tools = Json::array();
    for (auto& descriptor : list_tools())
        tools.push_back(std::move(descriptor));
    return Json::object({{"tools", std::move(tools)}});
}

// Returns the first descriptor with that name; when none matches it records a test failure and
// returns a static null Json, so the caller can go on.
const Json& descriptor_of(const Json& result, std::string_view name) {
    for (const auto& d : result["tools"])
        if (d["name"] == name)
            return d;
    static const Json none;
    ADD_FAILURE() << "no tool " << name;
    return none;
}

TEST(ToolList, MatchesTheGoldenAnswerByteForByte) {
    // Keys appear sorted in compact_text output, as the expected strings below show, so any new
    // bound or tool, or any reordering, changes the bytes compared here.
    test::expect_golden("tools_list.json", compact_text(tool_list_result()));
}

TEST(ToolList, LibrarySearchDescriptorIsExact) {
    EXPECT_EQ(
        compact_text(descriptor_of(tool_list_result(), "library_search")),
        R"({"annotations":{"destructiveHint":false,"readOnlyHint":true},"description":"Search tracks. Supports free text and filters: artist:, album:, genre:, year:. Default 25 hits, max 100.","inputSchema":{"additionalProperties":false,"properties":{"limit":{"maximum":100,"minimum":1,"type":"integer"},"query":{"maxLength":4096,"type":"string"}},"required":["query"],"type":"object"},"name":"library_search"})");
}

TEST(ToolList, SixtySevenToolsInTableOrderWithFourKeysEach) {
    auto list = list_tools();
    ASSERT_EQ(list.size(), 67u);
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Json& d = list[k];
        // The four keys are name, description, inputSchema and annotations, as the library_search
        // descriptor shows.
        EXPECT_EQ(d.size(), 4u);
        EXPECT_EQ(d["name"], TOOLS[k].name);
        EXPECT_EQ(d["annotations"].size(), 2u);
        EXPECT_EQ(d["annotations"]["destructiveHint"], TOOLS[k].destructive);
        // every lookup of a published name finds its own entry
        EXPECT_EQ(find_tool(d["name"].get<std::string>()), &TOOLS[k]);
        // a schema with nothing required has no "required" at all
        const Json& schema = d["inputSchema"];
        if (schema.contains("required")) {
            EXPECT_FALSE(schema["required"].empty()) << TOOLS[k].name;
        }
        EXPECT_EQ(schema["additionalProperties"], false);
        EXPECT_EQ(schema["type"], "object");
    }
    EXPECT_EQ(list.front()["name"], "player_status");
    EXPECT_EQ(list.back()["name"], "app_quit");
}

// Fifteen names in all: the queue reader, the library readers, app_info and app_show_window.
TEST(ToolList, ExactlyFifteenToolsAreReadOnly) {
    const std::set<std::string> expected = {
        "queue_get",
        "library_search",
        "library_get_track",
        "library_list_tracks",
        "library_list_albums",
        "library_list_artists",
        "library_list_genres",
        "library_album_tracks",
        "library_artist_tracks",
        "library_genre_tracks",
        "library_stats",
        "library_duplicates",
        "library_folders",
        "app_info",
        "app_show_window",
    };
    std::set<std::string> read_only;
    for (const auto& d : list_tools())
        if (d["annotations"]["readOnlyHint"] == true)
            read_only.insert(d["name"].get<std::string>());
    EXPECT_EQ(read_only, expected);
}

TEST(ToolList, FlagsCountAsTheTableSays) {
    int destructive = 0, needs_player = 0, both = 0;
    for (const auto& spec : TOOLS) {
        // Booleans count as 0 or 1, so each sum is the number of table rows with that flag.
        destructive += spec.destructive;
        needs_player += spec.needs_player;
        both += spec.destructive && spec.needs_player;
    }
    EXPECT_EQ(destructive, 5);
    EXPECT_EQ(needs_player, 18);
    EXPECT_EQ(both, 1);
    // app_quit is the one row that is both destructive and needs the player.
    EXPECT_TRUE(find_tool("app_quit")->destructive && find_tool("app_quit")->needs_player);
}

TEST(ToolList, PublishedBoundsFollowTheArgumentNames) {
    const Json result = tool_list_result();
    auto prop = [&](std::string_view tool, const char* name) {
        return descriptor_of(result, tool)["inputSchema"]["properties"][name];
    };
    struct Case {
        std::string_view tool;
        const char* property;
        const char* schema;
    };
    // String properties gain a maxLength by argument name: 128 for names and presets, 32767 for
    // paths and 4096 otherwise. The nullable device name and the numeric properties get no length
    // bound.
    const Case cases[] = {
        {"player_set_device", "name", R"({"type":["string","null"]})"},
        {"playlist_rename", "name", R"({"maxLength":128,"type":"string"})"},
        {"playlist_export", "path", R"({"maxLength":32767,"type":"string"})"},
        {"player_set_repeat", "mode",
         R"({"enum":["off","all","one"],"maxLength":4096,"type":"string"})"},
        {"player_set_eq", "preset", R"({"maxLength":128,"type":"string"})"},
        {"player_set_eq", "gains_db",
         R"({"items":{"type":"number"},"maxItems":5,"minItems":5,"type":"array"})"},
        {"queue_add", "track_ids",
         R"({"items":{"type":"integer"},"maxItems":2000,"type":"array"})"},
        {"playlist_create", "track_ids",
         R"({"items":{"type":"integer"},"maxItems":2000,"type":"array"})"},
        {"player_seek", "fraction", R"({"maximum":1,"minimum":0,"type":"number"})"},
        {"player_sleep_timer", "minutes", R"({"minimum":1,"type":["integer","null"]})"},
        {"player_set_crossfade", "ms", R"({"maximum":8000,"minimum":0,"type":"integer"})"},
        {"library_set_rating", "rating", R"({"maximum":5,"minimum":0,"type":"integer"})"},
        {"queue_play_tracks", "start_id", R"({"type":"integer"})"},
        {"app_set_settings", "theme", R"({"maxLength":4096,"type":"string"})"},
        {"app_set_settings", "volume", R"({"type":"number"})"},
        {"library_list_tracks", "sort", R"({"maxLength":4096,"type":"string"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compact_text(prop(c.tool, c.property)), c.schema) << c.tool << "." << c.property;

    // A tool without arguments publishes an empty properties object and no required list.
    EXPECT_EQ(compact_text(descriptor_of(result, "library_stats")["inputSchema"]),
              R"({"additionalProperties":false,"properties":{},"type":"object"})");
    EXPECT_EQ(
        compact_text(descriptor_of(result, "playlist_get")["inputSchema"]),
        R"({"additionalProperties":false,"properties":{"id":{"type":"integer"},"limit":{"maximum":200,"minimum":1,"type":"integer"},"name":{"maxLength":128,"type":"string"},"offset":{"minimum":0,"type":"integer"}},"type":"object"})");
    EXPECT_EQ(
        compact_text(descriptor_of(result, "library_genre_tracks")["inputSchema"]["required"]),
        R"(["genre"])");
    EXPECT_EQ(descriptor_of(result, "app_set_settings")["inputSchema"]["properties"].size(), 22u);
}

TEST(ToolList, BuildersLeaveThePublishingBoundsOut) {
    // The builders return the bare schemas: the repeat mode keeps its enum but not the 4096
    // maxLength that publishing adds.
    EXPECT_EQ(
        compact_text(repeat_schema()),
        R"({"additionalProperties":false,"properties":{"mode":{"enum":["off","all","one"],"type":"string"}},"required":["mode"],"type":"object"})");
    // status_schema takes no arguments and is the same schema as empty_schema.
    EXPECT_EQ(compact_text(status_schema()), compact_text(empty_schema()));
    EXPECT_FALSE(settings_patch_schema().contains("required"));
    // paging_properties replaces an existing limit with the bounded one, 1 to 200, and adds an
    // offset that starts at 0.
    EXPECT_EQ(
        compact_text(
            paging_properties(Json::object({{"properties", Json::object({{"limit", 1}})}}))),
        R"({"properties":{"limit":{"maximum":200,"minimum":1,"type":"integer"},"offset":{"minimum":0,"type":"integer"}}})");
}

TEST(FindTool, MatchesNamesExactly) {
    EXPECT_EQ(find_tool("player_status"), &TOOLS[0]);
    // A change of case, a trailing space, a missing letter and the empty name all fail, so lookup
    // does no folding, trimming or prefix matching.
    EXPECT_EQ(find_tool("Player_status"), nullptr);
    EXPECT_EQ(find_tool("player_status "), nullptr);
    EXPECT_EQ(find_tool("player_statu"), nullptr);
    EXPECT_EQ(find_tool(""), nullptr);
}

} // namespace
} // namespace fenwa::agent::tools
