/*
 * Answers the protocol methods other than tool calls from fixed tables: the initialize result, a
 * table of read-only resources and a table of prompts. Each resource pairs a uri with a function
 * that builds an ordinary AgentCommand. Reading a resource runs that command through the caller's
 * CommandHandler and wraps the pretty-printed JSON value as the resource's contents. Each prompt
 * is stored as text before and after its one optional argument, so filling it is plain
 * concatenation. Lookups are linear searches by exact string over the tables, and nothing is kept
 * between calls.
 */
#include "agent/protocol/mcp.hpp"

#include <algorithm>

namespace fenwa::agent::protocol {

namespace {

using C = AgentCommand;

// The program runs on Linux here, so the instructions say so.
constexpr std::string_view INSTRUCTIONS =
    "You are connected to Fenwa Music, a local Linux music player with optional YouTube audio "
    "downloads. You can search the user's local library, build and edit playlists and the queue, "
    "rate and favourite tracks, control playback, and adjust the equalizer and other settings. "
    "Prefer library_search (it understands artist:, album:, genre:, year: filters) over listing "
    "the whole library. Caps: list tools return at most 200 rows, search at most 100. "
    "Destructive tools (playlist_delete, library_remove_track, library_clear_missing, "
    "library_clear_play_history, app_quit) are refused unless the user has enabled them in "
    "Other \u2192 A.I. Never ask the user for the agent token. These tools work only on the "
    "local library and player; none of them download or fetch anything from the internet.";

// One readable resource. `command` is a plain function pointer, which the captureless lambdas
// below convert to, and it builds a fresh command on every read.
struct Resource {
    std::string_view uri;
    std::string_view name;
    std::string_view description;
    C (*command)();
};

// The order here is the order of the resource list. The queue and playlist entries read only the
// first 40 rows from offset 0, so a longer queue or playlist list is cut short in the resource,
// while the tools take their own limit and offset.
constexpr Resource RESOURCES[] = {
    {"fenwa://now-playing", "Now playing", "The current track and transport state.",
     [] { return C{C::PlayerStatus{}}; }},
    {"fenwa://queue", "Queue", "What is lined up to play next.",
     [] { return C{C::QueueGet{.limit = 40, .offset = 0}}; }},
    {"fenwa://library/stats", "Library stats", "Counts, duration and size of the library.",
     [] { return C{C::LibraryStats{}}; }},
    {"fenwa://playlists", "Playlists", "Every playlist in the library.",
     [] { return C{C::PlaylistList{.limit = 40, .offset = 0}}; }},
    {"fenwa://settings", "Settings", "Non-secret player settings.",
     [] { return C{C::AppGetSettings{}}; }},
};

// The one argument a prompt may take, as listed to the client. `required` is only reported:
// get_prompt fills in a default instead of refusing.
struct PromptArgument {
    std::string_view name;
    std::string_view description;
    bool required;
};

// A prompt with at most one argument. `argument` is null for prompts that take none; their `after`
// is then empty and never used.
struct Prompt {
    std::string_view name;
    std::string_view description;
    // The message, in two parts around the one argument it takes (when it takes one).
    std::string_view before;
    std::string_view after;
    // Points at one of the constexpr arguments below. get_prompt compares it by address to choose
    // the default.
    const PromptArgument* argument;
};

// When absent, this argument is filled with the empty text.
constexpr PromptArgument MOOD = {
    "mood", "A short mood, genre or activity (e.g. 'late night jazz', 'workout').", true};
// When absent, this argument is filled with "now", which the smart-queue text itself treats as the
// current track.
constexpr PromptArgument SEED = {
    "seed", "A search string, artist, album or 'now' for the current track.", false};

// The order here is the order of the prompt list. Entries with an argument are built as before +
// argument + after; for example, playlist-from-mood with mood 'workout' gives "Create a playlist
// for this mood: 'workout'. Search the library ...".
constexpr Prompt PROMPTS[] = {
    {"organize-library",
     "Inspect the library and propose playlists (decades, genres, favourites, neglected albums).",
     "Look at library_stats, library_list_genres, library_list_artists (limit 40) and "
     "playlist_list. Propose 3\u20136 playlists the library does not already have, with a "
     "one-line reason each. After I confirm a name, use library_search and playlist_create to "
     "build it. Do not delete anything.",
     "", nullptr},
    {"playlist-from-mood",
     "Search the library for a mood or genre the user names and save a playlist.",
     "Create a playlist for this mood: '",
     "'. Search the library (artist:/genre:/year: filters are allowed), pick 15\u201330 strong "
     "matches, playlist_create with those ids, and tell me the name and how many songs made it.",
     &MOOD},
    {"now-playing",
     "Describe what is playing and what is coming up, then offer a next-step (similar album, add "
     "to a playlist, rate).",
     "Read player_status and queue_get. Tell me the song, artist, album, remaining time and what "
     "is next. Then offer one useful next step (play the rest of the album, favourite it, rate "
     "it, or queue similar tracks).",
     "", nullptr},
    {"clean-duplicates",
     "List duplicate groups and, with the user's OK, drop the extras from the library (files "
     "stay on disk).",
     "Call library_duplicates. Summarise each group (title, artist, path, size). Ask which copy "
     "to keep. Only call library_remove_track after I confirm \u2014 it is destructive and only "
     "removes the library row, never the file.",
     "", nullptr},
    {"smart-queue",
     "Build a queue from a starting song, album or search, using shuffle or artist-spread as "
     "asked.",
     "Build a listening queue from '",
     "'. If it is 'now', start from the current track's album. Otherwise library_search, then "
     "queue_play_tracks or play_album / play_artist. Keep it to a size a person would actually "
     "sit through (one album, or ~20 tracks).",
     &SEED},
};

// The string member `key` of an object, or nothing.
const std::string* string_member(const Json& object, std::string_view key) {
    // A params that is not an object (null, array or absent) yields no member rather than an
    // error, so callers treat it as missing.
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    // A member that is present but not a string counts as missing too.
    if (it == object.end() || !it->is_string())
        return nullptr;
    // The pointer points into `object` and is valid only while that Json lives unchanged.
    return &it->get_ref<const std::string&>();
}

} // namespace

// Cannot fail: every params shape leads to some version, and the capabilities say that prompts,
// resources and tools never send change notifications and that resources take no subscriptions.
Json initialize_result(const Json& params) {
    std::string_view version = DEFAULT_PROTOCOL_VERSION;
    // If the client names a listed version, that version is echoed back. Any other string gets
    // LATEST_PROTOCOL_VERSION, and a missing or non-string protocolVersion leaves
    // DEFAULT_PROTOCOL_VERSION.
    if (const std::string* asked = string_member(params, "protocolVersion"))
        version = std::ranges::find(PROTOCOL_VERSIONS, *asked) != PROTOCOL_VERSIONS.end()
                      ? std::string_view(*asked)
                      : LATEST_PROTOCOL_VERSION;
    Json result = Json::object();
    result["capabilities"] = Json::object({
        {"prompts", Json::object({{"listChanged", false}})},
        {"resources", Json::object({{"listChanged", false}, {"subscribe", false}})},
        {"tools", Json::object({{"listChanged", false}})},
    });
    result["instructions"] = INSTRUCTIONS;
    result["protocolVersion"] = version;
    result["serverInfo"] =
        Json::object({{"name", "fenwa-music"}, {"title", "Fenwa Music"}, {"version", "1.0.0"}});
    return result;
}

// Each resource is typed as JSON because read_resource always returns the command's value as
// pretty JSON text.
Json resource_descriptor(std::string_view uri, std::string_view name,
                         std::string_view description) {
    return Json::object({{"description", description},
                         {"mimeType", "application/json"},
                         {"name", name},
                         {"uri", uri}});
}

// Builds one descriptor per RESOURCES entry, in table order. No command runs here.
std::vector<Json> list_resources() {
    std::vector<Json> list;
    for (const auto& r : RESOURCES)
        list.push_back(resource_descriptor(r.uri, r.name, r.description));
    return list;
}

// Requires a string params.uri, and an unknown uri is NotFound. A failing command's error passes
// through as the handler produced it.
AgentResult<Json> read_resource(const Json& params, CommandHandler& handler) {
    const std::string* uri = string_member(params, "uri");
    if (!uri)
        return std::unexpected(AgentError::invalid_params("Missing resource uri."));
    // Exact, case-sensitive match, made by projecting each entry to its uri.
    auto resource = std::ranges::find(RESOURCES, std::string_view(*uri), &Resource::uri);
    if (resource == std::end(RESOURCES))
        return std::unexpected(AgentError::not_found("Unknown resource " + *uri + "."));
    // The command is built only at read time, so every read reflects current state and goes
    // through the same handler checks as a tool call.
    auto value = handler.handle(resource->command());
    if (!value)
        return std::unexpected(std::move(value.error()));
    // The uri echoed back is the client's own string, which matched a table entry exactly.
    Json contents = Json::object(
        {{"mimeType", "application/json"}, {"text", pretty_text(*value)}, {"uri", *uri}});
    return Json::object({{"contents", Json::array({std::move(contents)})}});
}

// The arguments array is always present: empty for prompts without an argument, and one entry
// otherwise.
std::vector<Json> list_prompts() {
    std::vector<Json> list;
    for (const auto& p : PROMPTS) {
        Json arguments = Json::array();
        if (p.argument)
            arguments.push_back(Json::object({{"description", p.argument->description},
                                              {"name", p.argument->name},
                                              {"required", p.argument->required}}));
        list.push_back(Json::object({{"arguments", std::move(arguments)},
                                     {"description", p.description},
                                     {"name", p.name}}));
    }
    return list;
}

// Requires a string params.name. The arguments member is used only when it is an object; any other
// type is ignored as if absent.
AgentResult<Json> get_prompt(const Json& params) {
    const std::string* name = string_member(params, "name");
    if (!name)
        return std::unexpected(AgentError::invalid_params("Missing prompt name."));
    const Json* arguments = nullptr;
    // params is known to be an object here, since string_member found a name in it.
    if (auto it = params.find("arguments"); it != params.end() && it->is_object())
        arguments = &*it;
    auto prompt = std::ranges::find(PROMPTS, std::string_view(*name), &Prompt::name);
    if (prompt == std::end(PROMPTS))
        return std::unexpected(AgentError::not_found("Unknown prompt '" + *name + "'."));

    std::string text(prompt->before);
    // For example, smart-queue without a seed gives "Build a listening queue from 'now'. If it is
    // 'now', ...", while prompts without an argument keep `before` alone.
    if (prompt->argument) {
        // An argument value that is not a string counts as missing.
        const std::string* given =
            arguments ? string_member(*arguments, prompt->argument->name) : nullptr;
        // A missing mood is the empty text, a missing seed "now"; "required" is not enforced.
        text += given ? std::string_view(*given) : prompt->argument == &SEED ? "now" : "";
        text += prompt->after;
    }
    // The reply is a single user message whose text is the filled prompt.
    Json message = Json::object(
        {{"content", Json::object({{"text", text}, {"type", "text"}})}, {"role", "user"}});
    // The description echoed back is the prompt's name, not its listed description.
    return Json::object({{"description", *name}, {"messages", Json::array({std::move(message)})}});
}

} // namespace fenwa::agent::protocol
