/*
 * Drives handle_message with raw request bytes and a FakeHandler, then checks the reply texts and
 * the names of the tools the handler was asked to run. The cases cover parse and validation
 * errors, notifications, batch size and reply budget, resources, prompts and tool calls. It also
 * covers the reply cap of success_response, the shape of tool_result, tools/list and
 * initialize_result. Most replies are compared against a golden transcript, so a change in reply
 * text shows up as a diff of that file.
 */
#include "agent/protocol/jsonrpc.hpp"

#include "agent/protocol/capped_writer.hpp"
#include "agent/protocol/mcp.hpp"
#include "agent/protocol/replies.hpp"
#include "agent/tools/tools.hpp"
#include "fake_handler.hpp"
#include "golden.hpp"
#include "util/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fenwa::agent::protocol {
namespace {

using test::FakeHandler;

// A ping request whose id is the given number.
std::string ping(int id) {
    return R"({"jsonrpc":"2.0","method":"ping","id":)" + std::to_string(id) + "}";
}

// A JSON array of count elements built from ids 1 to count. For example, batch_of(2, ping) gives
// "[" + ping(1) + "," + ping(2) + "]".
std::string batch_of(int count, std::string (*element)(int)) {
    std::string out = "[";
    for (int i = 1; i <= count; ++i)
        out += (i > 1 ? "," : "") + element(i);
    return out + "]";
}

// The request as the transcript shows it: bytes that are not UTF-8 as \xNN, so that the golden
// file stays text.
std::string shown(std::string_view bytes) {
    // Valid text is shown as it is; otherwise every byte at or above 0x80 is escaped, including
    // the bytes of well-formed sequences next to the bad one.
    if (util::is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            static constexpr char HEX[] = "0123456789ABCDEF";
            out += "\\x";
            // High nibble then low nibble, in uppercase hex, so the byte 0xFF shows as \xFF.
            out += HEX[b >> 4];
            out += HEX[b & 0xF];
        }
    }
    return out;
}

// One named request of the golden transcript; the name heads its section.
struct Exchange {
    const char* name;
    std::string request;
};

// Raw message bytes in, reply texts out, against one golden file that shows each request with
// its reply.
TEST(HandleMessage, RepliesMatchTheGoldenExchanges) {
    // The golden file lists these exchanges in this order, so adding, renaming or moving a case
    // means rewriting it with FENWA_UPDATE_GOLDEN=1. The batches of 17 and 16 sit on either side
    // of the batch size limit.
    const Exchange exchanges[] = {
        {"parse error: lone brace", "{"},
        {"parse error: unterminated array", "[1,2"},
        {"parse error: stray letter", R"({"jsonrpc":"2.0","method":"ping","id":1}x)"},
        {"parse error: invalid UTF-8", "{\"jsonrpc\":\"2.0\",\"method\":\"\xff\",\"id\":1}"},
        {"empty batch", "[]"},
        {"batch of 17", batch_of(17, ping)},
        {"batch of 16", batch_of(16, ping)},
        {"a number", "5"},
        {"a string", R"("ping")"},
        {"null", "null"},
        {"empty object", "{}"},
        {"other version", R"({"jsonrpc":"1.0","method":"ping","id":1})"},
        {"version as number", R"({"jsonrpc":2.0,"method":"ping","id":1})"},
        {"no version", R"({"method":"ping","id":1})"},
        {"method not a string", R"({"jsonrpc":"2.0","method":1,"id":1})"},
        {"params null", R"({"jsonrpc":"2.0","method":"ping","id":7,"params":null})"},
        {"params a string", R"({"jsonrpc":"2.0","method":"ping","id":7,"params":"x"})"},
        {"id true", R"({"jsonrpc":"2.0","method":"ping","id":true})"},
        {"id an object", R"({"jsonrpc":"2.0","method":"ping","id":{}})"},
        {"invalid notification", R"({"jsonrpc":"2.0","method":"ping","params":5})"},
        {"ping notification", R"({"jsonrpc":"2.0","method":"ping"})"},
        {"batch of notifications",
         R"([{"jsonrpc":"2.0","method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"}])"},
        {"initialized with id", R"({"jsonrpc":"2.0","method":"notifications/initialized","id":3})"},
        {"initialized without id", R"({"jsonrpc":"2.0","method":"notifications/initialized"})"},
        {"Ping is no method", R"({"jsonrpc":"2.0","method":"Ping","id":1})"},
        {"unknown notification", R"({"jsonrpc":"2.0","method":"notifications/cancelled"})"},
        {"id 1.50", R"({"jsonrpc":"2.0","method":"ping","id":1.50})"},
        {"id string", R"({"jsonrpc":"2.0","method":"ping","id":"a\"b"})"},
        {"id null", R"({"jsonrpc":"2.0","method":"ping","id":null})"},
        {"id u64 max", R"({"jsonrpc":"2.0","method":"ping","id":18446744073709551615})"},
        {"id past u64", R"({"jsonrpc":"2.0","method":"ping","id":99999999999999999999})"},
        {"id negative", R"({"jsonrpc":"2.0","method":"ping","id":-9223372036854775808})"},
        {"logging/setLevel",
         R"({"jsonrpc":"2.0","method":"logging/setLevel","id":1,"params":{"level":"debug"}})"},
        {"resources/templates/list",
         R"({"jsonrpc":"2.0","method":"resources/templates/list","id":1})"},
        {"initialize known version",
         R"({"jsonrpc":"2.0","method":"initialize","id":1,"params":{"protocolVersion":"2024-11-05","capabilities":{}}})"},
        {"initialize unknown version",
         R"({"jsonrpc":"2.0","method":"initialize","id":1,"params":{"protocolVersion":"2025-13-01"}})"},
        {"initialize known version in other spacing",
         R"({"jsonrpc":"2.0","method":"initialize","id":1,"params":{"protocolVersion":" 2025-03-26"}})"},
        {"initialize version not a string",
         R"({"jsonrpc":"2.0","method":"initialize","id":1,"params":{"protocolVersion":5}})"},
        {"initialize without params", R"({"jsonrpc":"2.0","method":"initialize","id":1})"},
        {"resources/list", R"({"jsonrpc":"2.0","method":"resources/list","id":1})"},
        {"read now-playing",
         R"({"jsonrpc":"2.0","method":"resources/read","id":1,"params":{"uri":"fenwa://now-playing"}})"},
        {"read queue",
         R"({"jsonrpc":"2.0","method":"resources/read","id":1,"params":{"uri":"fenwa://queue"}})"},
        {"read settings with a slash",
         R"({"jsonrpc":"2.0","method":"resources/read","id":1,"params":{"uri":"fenwa://settings/"}})"},
        {"read uri 7", R"({"jsonrpc":"2.0","method":"resources/read","id":1,"params":{"uri":7}})"},
        {"prompts/list", R"({"jsonrpc":"2.0","method":"prompts/list","id":1})"},
        {"mood with quote and line break",
         R"({"jsonrpc":"2.0","method":"prompts/get","id":1,"params":{"name":"playlist-from-mood","arguments":{"mood":"rainy \"day\"\nvibes"}}})"},
        {"mood missing",
         R"({"jsonrpc":"2.0","method":"prompts/get","id":1,"params":{"name":"playlist-from-mood"}})"},
        {"smart-queue without seed",
         R"({"jsonrpc":"2.0","method":"prompts/get","id":1,"params":{"name":"smart-queue","arguments":{"seed":5}}})"},
        {"organize-library prompt",
         R"({"jsonrpc":"2.0","method":"prompts/get","id":1,"params":{"name":"organize-library","arguments":{"mood":"x"}}})"},
        {"clean-duplicates prompt",
         R"({"jsonrpc":"2.0","method":"prompts/get","id":1,"params":{"name":"clean-duplicates"}})"},
        {"smart-queue with a seed",
         R"({"jsonrpc":"2.0","method":"prompts/get","id":1,"params":{"name":"smart-queue","arguments":{"seed":"Low"}}})"},
        {"now-playing prompt",
         R"({"jsonrpc":"2.0","method":"prompts/get","id":1,"params":{"name":"now-playing"}})"},
        {"prompt name in capitals",
         R"({"jsonrpc":"2.0","method":"prompts/get","id":1,"params":{"name":"SMART-QUEUE"}})"},
        {"prompt without name", R"({"jsonrpc":"2.0","method":"prompts/get","id":1,"params":[]})"},
        {"tools/call status",
         R"({"jsonrpc":"2.0","method":"tools/call","id":1,"params":{"name":"player_status"}})"},
        {"tools/call array value",
         R"({"jsonrpc":"2.0","method":"tools/call","id":1,"params":{"name":"playlist_list","arguments":{}}})"},
        {"tools/call missing track",
         R"({"jsonrpc":"2.0","method":"tools/call","id":1,"params":{"name":"library_get_track","arguments":{"id":404}}})"},
        {"tools/call destructive refused",
         R"({"jsonrpc":"2.0","method":"tools/call","id":1,"params":{"name":"library_remove_track","arguments":{"id":1}}})"},
        {"tools/call needs the player",
         R"({"jsonrpc":"2.0","method":"tools/call","id":1,"params":{"name":"player_play"}})"},
        {"tools/call arguments a string",
         R"({"jsonrpc":"2.0","method":"tools/call","id":1,"params":{"name":"player_status","arguments":"x"}})"},
        {"tools/call bad argument",
         R"({"jsonrpc":"2.0","method":"tools/call","id":1,"params":{"name":"queue_move","arguments":{}}})"},
        {"tools/call unknown tool",
         R"({"jsonrpc":"2.0","method":"tools/call","id":1,"params":{"name":"no_such_tool","arguments":[]}})"},
        {"tools/call without params", R"({"jsonrpc":"2.0","method":"tools/call","id":1})"},
        {"tools/call params an array",
         R"({"jsonrpc":"2.0","method":"tools/call","id":1,"params":[]})"},
        {"tools/call name 5",
         R"({"jsonrpc":"2.0","method":"tools/call","id":1,"params":{"name":5}})"},
        {"method-named tool", R"({"jsonrpc":"2.0","method":"player_status","id":"s"})"},
        {"method-named tool with a missing track",
         R"({"jsonrpc":"2.0","method":"library_get_track","id":2,"params":{"id":404}})"},
        {"method-named tool refused",
         R"({"jsonrpc":"2.0","method":"library_remove_track","id":2,"params":{"id":1}})"},
        {"method-named tool with bad arguments",
         R"({"jsonrpc":"2.0","method":"queue_get","id":2,"params":[1]})"},
        {"batch: request, number, notification",
         R"([{"jsonrpc":"2.0","method":"library_stats","id":1},5,{"jsonrpc":"2.0","method":"ping"}])"},
    };
    std::string transcript;
    for (const auto& e : exchanges) {
        // A fresh handler per exchange keeps each reply independent of the calls made for earlier
        // cases.
        FakeHandler handler;
        auto reply = handle_message(e.request, handler);
        // Each section is a heading line, the shown request, the reply or "(no reply)", and then a
        // blank line.
        transcript += "### " + std::string(e.name) + "\n" + shown(e.request) + "\n" +
                      (reply ? *reply : "(no reply)") + "\n\n";
    }
    // This leaves a single line break after the last reply. Writing the file adds one more, and
    // golden_text strips that one again on reading, so both sides compare equal.
    transcript.pop_back();
    test::expect_golden("jsonrpc_exchanges.txt", transcript);
}

TEST(HandleMessage, NotificationsRunButGetNoReply) {
    FakeHandler handler;
    // A notification still runs its tool and only the reply is withheld. The tools/call form and
    // the method-named form are both recorded under the tool's own name, in call order.
    EXPECT_FALSE(handle_message(
        R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"library_stats"}})", handler));
    EXPECT_FALSE(handle_message(R"({"jsonrpc":"2.0","method":"app_get_settings"})", handler));
    EXPECT_EQ(handler.tools, (std::vector<std::string>{"library_stats", "app_get_settings"}));
}

TEST(HandleMessage, BatchesRunInOrderUpToSixteenAndNoneBeyond) {
    auto stats = [](int id) {
        return R"({"jsonrpc":"2.0","method":"library_stats","id":)" + std::to_string(id) + "}";
    };
    FakeHandler sixteen;
    // All sixteen elements run, and their replies keep request order, shown by ids 1 to 16 at
    // indexes 0 to 15.
    auto reply = handle_message(batch_of(16, stats), sixteen);
    ASSERT_TRUE(reply);
    EXPECT_EQ(sixteen.tools.size(), 16u);
    auto replies = parse_json(*reply);
    ASSERT_TRUE(replies && replies->size() == 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((*replies)[i]["id"], i + 1);

    FakeHandler seventeen;
    // Seventeen elements exceed the limit, so the whole batch is refused and not one element runs.
    handle_message(batch_of(17, stats), seventeen);
    EXPECT_TRUE(seventeen.tools.empty());
}

TEST(HandleMessage, RequestsThatFailTheirChecksNeverReachTheHandler) {
    FakeHandler handler;
    // Null params, a version other than 2.0 and missing queue_move arguments are each rejected
    // before any tool is asked for.
    handle_message(R"({"jsonrpc":"2.0","method":"library_stats","id":1,"params":null})", handler);
    handle_message(R"({"jsonrpc":"1.0","method":"library_stats","id":1})", handler);
    handle_message(R"({"jsonrpc":"2.0","method":"queue_move","id":1,"params":{}})", handler);
    EXPECT_TRUE(handler.tools.empty());
}

TEST(HandleMessage, ResourcesRunTheirToolsCommand) {
    FakeHandler handler;
    // Reading a resource runs the tool behind it and wraps that tool's compact JSON as text, with
    // the uri and a JSON mime type.
    auto reply = handle_message(
        R"({"jsonrpc":"2.0","method":"resources/read","id":1,"params":{"uri":"fenwa://playlists"}})",
        handler);
    EXPECT_EQ(handler.tools, (std::vector<std::string>{"playlist_list"}));
    EXPECT_EQ(
        *reply,
        R"({"id":1,"jsonrpc":"2.0","result":{"contents":[{"mimeType":"application/json","text":"[]","uri":"fenwa://playlists"}]}})");
}

TEST(HandleMessage, BatchRepliesStayWithinTheirBudget) {
    // Two replies of 3 MB fit in the budget of 7,323,648 bytes; the third does not and becomes
    // an error with its element's id, in its place; a small reply after it is still kept.
    FakeHandler handler;
    // The first reply's result is checked below to be a string of exactly this many bytes.
    handler.big_size = 3'000'000;
    auto big = [](int id) {
        return R"({"jsonrpc":"2.0","method":"library_search","params":{"query":"big"},"id":)" +
               std::to_string(id) + "}";
    };
    const std::string message = "[" + big(1) + "," + big(2) + "," + big(3) + "," + ping(4) + "]";
    auto reply = handle_message(message, handler);
    ASSERT_TRUE(reply);
    // The third search still runs; only its reply is replaced by the error.
    EXPECT_EQ(handler.tools.size(), 3u);
    EXPECT_LE(reply->size(), BATCH_REPLY_LIMIT);
    auto replies = parse_json(*reply);
    ASSERT_TRUE(replies && replies->size() == 4);
    EXPECT_EQ((*replies)[0]["result"].get<std::string>().size(), 3'000'000u);
    EXPECT_EQ((*replies)[1]["id"], 2);
    EXPECT_EQ(
        compact_text((*replies)[2]),
        R"({"error":{"code":-32603,"message":"Batch response is too large. Use smaller pages or separate requests."},"id":3,"jsonrpc":"2.0"})");
    EXPECT_EQ(compact_text((*replies)[3]), R"({"id":4,"jsonrpc":"2.0","result":{}})");
    // the joined texts are the canonical form of the array
    EXPECT_EQ(compact_text(*replies), *reply);
}

TEST(SuccessResponse, AReplyOfExactlyTheCapIsSentAndOneByteMoreIsRefused) {
    // overhead is the envelope around an empty result. Padding the result to MAX_REPLY_BYTES minus
    // overhead fills the cap exactly, and one byte more turns the reply into an internal error
    // that carries the same id.
    const std::size_t overhead = success_response(1, "").size();
    const std::string exact = success_response(1, std::string(MAX_REPLY_BYTES - overhead, 'x'));
    EXPECT_EQ(exact.size(), MAX_REPLY_BYTES);
    EXPECT_EQ(
        success_response(1, std::string(MAX_REPLY_BYTES - overhead + 1, 'x')),
        R"({"error":{"code":-32603,"message":"Result exceeds the transport limit. Use a smaller page."},"id":1,"jsonrpc":"2.0"})");
}

TEST(ToolResult, WrapsTheValueAsPrettyTextAndStructuredContent) {
    EXPECT_EQ(
        compact_text(tool_result(Json::object({{"a", 1}}), false)),
        R"({"content":[{"text":"{\n  \"a\": 1\n}","type":"text"}],"isError":false,"structuredContent":{"a":1}})");
    // structuredContent is kept for objects only; arrays, strings, numbers, null and booleans get
    // the text item alone.
    for (Json value : {Json::array({1}), Json("s"), Json(2), Json(nullptr), Json(true)})
        EXPECT_FALSE(tool_result(value, false).contains("structuredContent"));
}

TEST(ToolsList, AnswersAllToolsWhateverTheParams) {
    FakeHandler handler;
    // The cursor param is ignored. The result must equal the stored tools_list.json text, so that
    // golden file changes whenever a tool's listing changes.
    auto reply = handle_message(
        R"({"jsonrpc":"2.0","method":"tools/list","id":1,"params":{"cursor":"abc"}})", handler);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply,
              R"({"id":1,"jsonrpc":"2.0","result":)" + test::golden_text("tools_list.json") + "}");
}

TEST(Initialize, InstructionsNameThisPlatform) {
    // The instructions are pinned by their length of 778 bytes and their opening words, so any
    // edit to the text must also update this count.
    const std::string text = initialize_result(nullptr)["instructions"].get<std::string>();
    EXPECT_EQ(text.size(), 778u);
    EXPECT_TRUE(text.starts_with("You are connected to Fenwa Music, a local Linux music player"));
    const std::string compact = compact_text(initialize_result(nullptr));
    // Members come in key byte order, so capabilities opens the object and serverInfo closes it.
    EXPECT_TRUE(compact.starts_with(
        R"({"capabilities":{"prompts":{"listChanged":false},"resources":{"listChanged":false,"subscribe":false})"));
    EXPECT_TRUE(compact.ends_with(
        R"("serverInfo":{"name":"fenwa-music","title":"Fenwa Music","version":"1.0.0"}})"));
}

} // namespace
} // namespace fenwa::agent::protocol
