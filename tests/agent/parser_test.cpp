/*
 * Table-driven tests of parse_tool_call, which turns a tool name and JSON arguments into an
 * AgentCommand or an InvalidParams error with a fixed message. Each Case pairs a tool and its
 * argument text with either the exact command or the exact error text. The loop parses the text as
 * JSON first, then compares both the kind and the text of any error. Further tests check that an
 * unknown name is reported before argument faults, and that each tool in tools::TOOLS parses its
 * minimal schema call into the command alternative at the same index. The last test covers how
 * database errors map to agent errors and the warnings they log.
 */
#include "agent/dispatch/parser.hpp"

#include "agent/dispatch/args.hpp"
#include "agent/tools/tools.hpp"
#include "util/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace fenwa::agent::dispatch {
namespace {

using C = AgentCommand;

struct Case {
    std::string tool;
    // Must itself be valid JSON, since the loop asserts that it parses before the tool call runs.
    std::string arguments; // JSON text
    // Either the command it gives or the message of the InvalidParams error it fails with.
    std::variant<C, std::string> expected;
};

// Builds long values for the length limits, for example repeat("p", 32768) for a path one past its
// limit.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Builds JSON array text with count copies of element: ids(3) gives "[1,1,1]". A quoted element
// such as "\"x\"" shows that the 2000-entry limit is checked before the element types, because
// 2001 strings still report the count. Below that limit, duplicates and negative ids pass through
// untouched. A non-array value counts as missing for queue_add but as a type error for
// playlist_create.
std::string ids(std::size_t count, std::string_view element = "1") {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i)
        out += (i ? "," : "") + std::string(element);
    return out + "]";
}

// Two-byte pieces used in the text cases. A value made only of spaces, tabs, a newline and NBSP
// counts as missing for 'artist'. 128 copies of E_ACUTE take 256 bytes yet pass the 128 limit on
// 'name', while 129 plain letters fail, so the limit counts characters.
const std::string NBSP = "\xc2\xa0";
const std::string E_ACUTE = "\xc3\xa9";

// Names are trimmed and matched without regard to case: " ALL " is RepeatMode::All and "Plays"
// maps to PlayCount. Only the first faulty field in the tool's own reading order is reported, not
// the first in JSON key order. So library_list_tracks reports the bad sort rather than the
// negative limit, and playlist_reorder reports 'from' before 'to'. Arguments of null act as an
// empty object and unknown keys are ignored. app_set_settings passes its patch through unchecked.
TEST(ParseToolCall, ReadsArgumentsByTheirRules) {
    // A limit of 0 or null takes the tool's default: 40 for queue_get, 25 for the searches. A
    // larger limit is clamped to 200 or 100 rather than refused, while negatives, 5.0 and "5" are
    // refused. Offsets, minutes and ratings must fit an unsigned 32-bit value, and a rating of 9
    // is then clamped to 5. Ids take the full signed 64-bit range, and one past the top is
    // reported as not an integer. EQ gains are clamped to ±12 dB, and a volume must fit a finite
    // float.
    const Case cases[] = {
        // page sizes and offsets
        {"queue_get", R"({"limit":0})", C{C::QueueGet{.limit = 40, .offset = 0}}},
        {"queue_get", R"({"limit":500,"offset":7})", C{C::QueueGet{.limit = 200, .offset = 7}}},
        {"queue_get", R"({"limit":null})", C{C::QueueGet{.limit = 40, .offset = 0}}},
        {"queue_get", R"({"limit":-1})", "'limit' must be \u2265 0."},
        {"queue_get", R"({"limit":5.0})", "'limit' must be an integer."},
        {"queue_get", R"({"limit":"5"})", "'limit' must be an integer."},
        {"queue_get", R"({"offset":4294967295})",
         C{C::QueueGet{.limit = 40, .offset = 4294967295u}}},
        {"queue_get", R"({"offset":4294967296})", "'offset' must be between 0 and 4294967295."},
        {"queue_get", R"({"offset":-1})", "'offset' must be between 0 and 4294967295."},
        {"library_search", R"({"query":"x"})", C{C::LibrarySearch{.query = "x", .limit = 25}}},
        {"library_search", R"({"query":" a ","limit":1000})",
         C{C::LibrarySearch{.query = " a ", .limit = 100}}},
        {"library_search", R"({"query":"   "})", "Missing 'query'."},
        {"play_search", R"({"query":"x","limit":0})",
         C{C::PlaySearch{.query = "x", .shuffle = false, .limit = 25}}},
        // ids at the 64-bit bounds
        {"library_get_track", R"({"id":9223372036854775807})",
         C{C::LibraryGetTrack{.id = INT64_MAX}}},
        {"library_get_track", R"({"id":-9223372036854775808})",
         C{C::LibraryGetTrack{.id = INT64_MIN}}},
        {"library_get_track", R"({"id":9223372036854775808})", "'id' must be an integer."},
        {"library_get_track", R"({"id":1.0})", "'id' must be an integer."},
        {"library_get_track", R"({"id":"1"})", "'id' must be an integer."},
        {"library_get_track", R"({"id":true})", "'id' must be an integer."},
        {"library_get_track", R"({"id":[]})", "'id' must be an integer."},
        {"library_get_track", R"({"id":null})", "Missing 'id'."},
        // texts: length in characters, NUL, blank
        {"playlist_create", R"({"name":")" + repeat(E_ACUTE, 128) + R"("})",
         C{C::PlaylistCreate{.name = repeat(E_ACUTE, 128), .track_ids = {}}}},
        {"playlist_create", R"({"name":")" + repeat("a", 129) + R"("})",
         "'name' is too long or contains a NUL character."},
        {"playlist_create", R"({"name":"a\u0000b"})",
         "'name' is too long or contains a NUL character."},
        {"playlist_create", R"({"name":7})", "'name' must be a string."},
        {"queue_save_as_playlist", R"({"name":""})", C{C::QueueSaveAsPlaylist{.name = ""}}},
        {"play_artist", R"({"artist":" \t\n)" + NBSP + R"("})", "Missing 'artist'."},
        {"play_artist", R"({"artist":" Low "})", C{C::PlayArtist{.artist = " Low "}}},
        {"library_add_folder", R"({"path":")" + repeat("p", 32767) + R"("})",
         C{C::LibraryAddFolder{.path = repeat("p", 32767)}}},
        {"library_add_folder", R"({"path":")" + repeat("p", 32768) + R"("})",
         "'path' is too long or contains a NUL character."},
        // track-id lists
        {"queue_add", R"({"track_ids":[]})", C{C::QueueAdd{.track_ids = {}, .play_next = false}}},
        {"queue_add", R"({"track_ids":[3,-1,3],"play_next":true})",
         C{C::QueueAdd{.track_ids = {3, -1, 3}, .play_next = true}}},
        {"queue_add", R"({"track_ids":"1,2"})", "Missing 'track_ids'."},
        {"queue_add", R"({"track_ids":{}})", "Missing 'track_ids'."},
        {"queue_add", R"({"track_ids":)" + ids(2001) + "}",
         "'track_ids' accepts at most 2000 track IDs per call."},
        {"queue_add", R"({"track_ids":)" + ids(2001, "\"x\"") + "}",
         "'track_ids' accepts at most 2000 track IDs per call."},
        {"queue_add", R"({"track_ids":[1,2.5]})", "'track_ids' must be integers."},
        {"playlist_create", R"({"name":"n","track_ids":"1"})", "'track_ids' must be an array."},
        // numbers
        {"player_set_eq", R"({"gains_db":[20,-20,0,1.5,3]})",
         C{C::PlayerSetEq{.gains_db = std::array<float, 5>{12, -12, 0, 1.5f, 3}}}},
        {"player_set_eq", R"({"gains_db":[100,-100,0.25,0,12],"preset":"Warm","enabled":true})",
         C{C::PlayerSetEq{.enabled = true,
                          .gains_db = std::array<float, 5>{12, -12, 0.25f, 0, 12},
                          .preset = "Warm"}}},
        {"player_set_eq", R"({"gains_db":[1,2,3,4]})", "gains_db must be an array of 5 numbers."},
        {"player_set_eq", R"({"gains_db":{}})", "gains_db must be an array of 5 numbers."},
        {"player_set_eq", R"({"gains_db":[1,null,3,4,5]})", "EQ gains must be numbers."},
        {"player_set_volume", R"({"volume":50})", C{C::PlayerSetVolume{.volume = 50.0f}}},
        {"player_set_volume", R"({"volume":3.4028234e38})",
         C{C::PlayerSetVolume{.volume = 3.4028234e38f}}},
        {"player_set_volume", R"({"volume":3.5e38})", "'volume' must be a finite number in range."},
        {"player_set_volume", R"({"volume":1e39})", "'volume' must be a finite number in range."},
        {"player_set_volume", R"({"volume":"1"})", "'volume' must be a number."},
        {"player_set_volume", R"({"muted":1})", "'muted' must be true or false."},
        {"player_set_preamp", R"({})", "Missing 'db'."},
        {"player_seek", R"({"position_ms":-1})", "'position_ms' must be \u2265 0."},
        {"player_sleep_timer", R"({"minutes":0})", C{C::PlayerSleepTimer{.minutes = 0u}}},
        {"player_sleep_timer", R"({"minutes":4294967295})",
         C{C::PlayerSleepTimer{.minutes = 4294967295u}}},
        {"player_sleep_timer", R"({"minutes":-1})", "'minutes' must be between 0 and 4294967295."},
        {"player_sleep_timer", R"({"minutes":4294967296})",
         "'minutes' must be between 0 and 4294967295."},
        {"player_set_shuffle", R"({"on":"true"})", "'on' must be true or false."},
        {"library_set_rating", R"({"id":1,"rating":9})",
         C{C::LibrarySetRating{.id = 1, .rating = 5}}},
        {"library_set_rating", R"({"id":1,"rating":-1})",
         "'rating' must be between 0 and 4294967295."},
        {"library_set_rating", R"({"rating":3})", "Missing 'id'."},
        // names
        {"player_set_repeat", R"({"mode":" ALL "})",
         C{C::PlayerSetRepeat{.mode = RepeatMode::All}}},
        {"player_set_repeat", R"({"mode":"loud"})", "Repeat must be off, all or one."},
        {"library_list_tracks", R"({})",
         C{C::LibraryListTracks{.sort = SortColumn::Album, .limit = 40}}},
        {"library_list_tracks", R"({"sort":" DURATION ","favorites_only":true})",
         C{C::LibraryListTracks{
             .sort = SortColumn::Duration, .limit = 40, .favorites_only = true}}},
        {"library_list_tracks", R"({"sort":"Plays"})",
         C{C::LibraryListTracks{.sort = SortColumn::PlayCount, .limit = 40}}},
        {"library_list_tracks", R"({"sort":""})", "Unknown sort ''."},
        // the first faulty field in reading order wins
        {"queue_move", R"({})", "Missing 'from'."},
        {"library_list_tracks", R"({"limit":-1,"sort":" Bogus "})", "Unknown sort ' Bogus '."},
        {"playlist_reorder", R"({"to":-1,"from":"x","id":1})", "'from' must be an integer."},
        {"playlist_export", R"({"path":"","id":"x"})", "'id' must be an integer."},
        // arguments as a whole
        {"player_status", "null", C{C::PlayerStatus{}}},
        {"player_status", R"({"unrelated":[1,2]})", C{C::PlayerStatus{}}},
        {"player_status", "[]", "Arguments must be an object."},
        {"player_status", R"("x")", "Arguments must be an object."},
        {"player_status", "5", "Arguments must be an object."},
        {"app_set_settings", "null", C{C::AppSetSettings{.patch = Json::object()}}},
        {"app_set_settings", R"({"volume":"loud"})",
         C{C::AppSetSettings{.patch = Json::object({{"volume", "loud"}})}}},
        {"playlist_get", R"({"name":"Mix"})",
         C{C::PlaylistGet{.name = "Mix", .limit = 40, .offset = 0}}},
    };
    for (const auto& c : cases) {
        // The trace is cut at 120 characters because some argument texts hold paths over 32000
        // characters long.
        SCOPED_TRACE(c.tool + " " + c.arguments.substr(0, 120));
        auto arguments = parse_json(c.arguments);
        ASSERT_TRUE(arguments);
        auto parsed = parse_tool_call(c.tool, std::move(*arguments));
        if (const auto* command = std::get_if<C>(&c.expected)) {
            ASSERT_TRUE(parsed) << parsed.error().text;
            // EXPECT_TRUE on == is used, so a mismatch prints no values; the command types only
            // need equality.
            EXPECT_TRUE(*parsed == *command);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().kind, AgentError::InvalidParams);
            EXPECT_EQ(parsed.error().text, std::get<std::string>(c.expected));
        }
    }
}

TEST(ParseToolCall, AnUnknownToolBeatsBadArguments) {
    // Names match exactly, with no case folding or trimming. An array is never valid arguments,
    // yet unknown_method is reported first.
    for (const char* name : {"nope", "Player_status", "player_status ", ""}) {
        auto parsed = parse_tool_call(name, Json::array());
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), AgentError::unknown_method());
    }
}

// A value of the published type for each required argument: every tool parses from the
// smallest call its schema allows, into the command at its own index.
TEST(ParseToolCall, EveryToolParsesItsSmallestValidCallIntoItsOwnCommand) {
    // Only required properties get values. An enum takes its first entry, an integer 1, a number
    // 0.5, a boolean true and a string "x"; any other type gets the array [1]. A parse failure
    // therefore means a schema and its parser disagree.
    const auto list = tools::list_tools();
    for (std::size_t k = 0; k < list.size(); ++k) {
        const Json& schema = list[k]["inputSchema"];
        Json arguments = Json::object();
        for (const auto& name : schema.value("required", Json::array())) {
            const Json& property = schema["properties"][name.get<std::string>()];
            const std::string type = property["type"].get<std::string>();
            if (property.contains("enum"))
                arguments[name] = property["enum"][0];
            else if (type == "integer")
                arguments[name] = 1;
            else if (type == "number")
                arguments[name] = 0.5;
            else if (type == "boolean")
                arguments[name] = true;
            else if (type == "string")
                arguments[name] = "x";
            else
                arguments[name] = Json::array({1});
        }
        auto parsed = parse_tool_call(tools::TOOLS[k].name, arguments);
        ASSERT_TRUE(parsed) << tools::TOOLS[k].name << ": " << parsed.error().text;
        // The variant index must equal the tool's position, so TOOLS and the AgentCommand
        // alternatives have to stay in the same order.
        EXPECT_EQ(parsed->index(), k);
        EXPECT_EQ(tool_name(*parsed), tools::TOOLS[k].name);
        // Equal data pointers show that tool_name returns a view of the TOOLS entry's own text,
        // not a copy.
        EXPECT_EQ(tool_name(*parsed).data(), tools::TOOLS[k].name.data());
    }
}

TEST(DbError, MissingRowsAreNotFoundAndEverythingElseInternal) {
    // Captures log output for this test so the warnings can be counted.
    log::Capture capture;
    EXPECT_EQ(db_error(AppError(DbError::no_rows())),
              AgentError::not_found("That library item no longer exists."));
    EXPECT_EQ(db_error(AppError(DbError{5, "database is locked"})),
              AgentError::internal("Fenwa Music couldn't read or write the library."));
    // Both mappings log one WARN each under the dispatch target. The database detail appears only
    // in the log, never in the text given to the agent.
    EXPECT_EQ(capture.count({"WARN", "fenwa_music::agent::dispatch", "agent db"}), 2u);
    EXPECT_TRUE(capture.contains({"agent db", "database is locked"}));
}

} // namespace
} // namespace fenwa::agent::dispatch
