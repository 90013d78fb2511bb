/*
 * Turns the tool table into the descriptors clients receive, and looks tools up by name.
 * list_tools walks TOOLS in order and builds each input schema fresh. It then adds string-length
 * and track-id bounds and attaches the destructive hint and the name-derived read-only hint.
 * Compile-time checks keep names unique and pin the first and last entries.
 */
#include "agent/tools/tools.hpp"

#include <algorithm>

namespace fenwa::agent::tools {

namespace {

// Matched as plain substrings: "play" inside "player" and "playlist", "set" inside "settings"
// count too.
constexpr std::string_view ACTION_WORDS[] = {
    "set",    "play",   "add",    "remove", "create",  "delete", "clear", "move",
    "rename", "import", "export", "save",   "shuffle", "jump",   "quit",  "rescan",
};

// Example: "path" gets 32767, "name" and "preset" get 128, and any other string, such as "query"
// or "album_key", gets 4096.
std::uint64_t max_length(std::string_view property) {
    if (property == "path")
        return 32767;
    if (property == "name" || property == "preset")
        return 128;
    return 4096;
}

// The bounds the argument readers enforce, told to clients: a length for each string argument
// (not for one that may also be null) and the size of a track-id list.
void add_published_bounds(Json& schema) {
    auto properties = schema.find("properties");
    if (properties == schema.end() || !properties->is_object())
        return;
    for (auto& [name, property] : properties->get_ref<Json::object_t&>()) {
        if (!property.is_object())
            continue;
        auto type = property.find("type");
        if (type != property.end() && type->is_string() &&
            type->get_ref<const std::string&>() == "string")
            property["maxLength"] = max_length(name);
        // The check uses the property name alone, so any property called track_ids gets the 2000
        // cap whatever its type.
        if (name == "track_ids")
            property["maxItems"] = std::uint64_t{2000};
    }
}

// A pairwise check run at compile time. Because names are unique, the first match find_tool
// returns is the only one.
constexpr bool names_are_unique() {
    for (std::size_t i = 0; i < TOOLS.size(); ++i)
        for (std::size_t j = i + 1; j < TOOLS.size(); ++j)
            if (TOOLS[i].name == TOOLS[j].name)
                return false;
    return true;
}
static_assert(names_are_unique());
static_assert(TOOLS.front().name == "player_status" && TOOLS.back().name == "app_quit");

} // namespace

bool read_only_hint(const ToolSpec& spec) {
    // A destructive tool is never read-only. Otherwise a tool is read-only only if no action word
    // occurs anywhere in its name: "queue_get" is, "player_status" is not.
    if (spec.destructive)
        return false;
    return std::none_of(std::begin(ACTION_WORDS), std::end(ACTION_WORDS),
                        [&](std::string_view word) { return spec.name.contains(word); });
}

std::vector<Json> list_tools() {
    std::vector<Json> descriptors;
    descriptors.reserve(TOOLS.size());
    for (const auto& spec : TOOLS) {
        Json schema = spec.input_schema();
        add_published_bounds(schema);
        Json descriptor = Json::object();
        descriptor["name"] = spec.name;
        descriptor["description"] = spec.description;
        descriptor["inputSchema"] = std::move(schema);
        descriptor["annotations"] = Json::object(
            {{"destructiveHint", spec.destructive}, {"readOnlyHint", read_only_hint(spec)}});
        descriptors.push_back(std::move(descriptor));
    }
    return descriptors;
}

// Linear scan; returns nullptr for a name not in the table.
const ToolSpec* find_tool(std::string_view name) {
    for (const auto& spec : TOOLS)
        if (spec.name == name)
            return &spec;
    return nullptr;
}

} // namespace fenwa::agent::tools
