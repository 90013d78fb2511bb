/*
 * Builds the JSON Schema objects the tools publish. Small helpers make single properties: a typed
 * value, integer bounds, a limit from 1 to a maximum, and an integer array. shape wraps named
 * properties into a closed object schema with an optional required list, and each public builder
 * combines these pieces. Every builder returns a newly built Json by value, so paging_properties
 * and the publisher in tools.cpp can change the result without affecting later calls.
 */
#include "agent/tools/schemas.hpp"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace fenwa::agent::tools {

namespace {

using Property = std::pair<std::string_view, Json>;

// Bounds are written as unsigned integers, also for a number-typed argument, so 0 and 1 never
// read 0.0 and 1.0.
Json bound(std::uint64_t value) {
    return Json(value);
}

Json typed(std::string_view type) {
    // {"type": type}, the base every other property starts from.
    return Json::object({{"type", type}});
}

Json integer_min(std::uint64_t minimum) {
    // Example: integer_min(0) gives {"type":"integer","minimum":0}.
    Json p = typed("integer");
    p["minimum"] = bound(minimum);
    return p;
}

Json integer_range(std::uint64_t minimum, std::uint64_t maximum) {
    Json p = integer_min(minimum);
    p["maximum"] = bound(maximum);
    return p;
}

Json limit(std::uint64_t maximum) {
    // Example: limit(200) admits integers from 1 to 200.
    return integer_range(1, maximum);
}

Json track_ids() {
    Json p = typed("array");
    // Sets only the element type; the items carry no range here.
    p["items"] = typed("integer");
    return p;
}

Json shape(std::initializer_list<Property> properties,
           std::initializer_list<std::string_view> required = {}) {
    // If a name appears twice in the list, the later property replaces the earlier one. Every
    // schema built here is closed with additionalProperties false.
    Json schema = Json::object();
    schema["type"] = "object";
    Json props = Json::object();
    for (const auto& [name, property] : properties)
        props[std::string(name)] = property;
    schema["properties"] = std::move(props);
    // An empty list omits the key instead of writing []. So id_schema gets "required":["id"],
    // while empty_schema has no "required" member.
    if (required.size() > 0) {
        Json names = Json::array();
        for (auto name : required)
            names.push_back(name);
        schema["required"] = std::move(names);
    }
    schema["additionalProperties"] = false;
    return schema;
}

} // namespace

Json empty_schema() {
    // Gives {"type":"object","properties":{},"additionalProperties":false}, which admits only an
    // empty argument object.
    return shape({});
}

Json status_schema() {
    return empty_schema();
}

Json id_schema() {
    return shape({{"id", typed("integer")}}, {"id"});
}

Json paging_schema() {
    // Both fields are optional: limit from 1 to 200, offset 0 or more.
    return shape({{"limit", limit(200)}, {"offset", integer_min(0)}});
}

Json path_schema() {
    return shape({{"path", typed("string")}}, {"path"});
}

Json index_schema() {
    return shape({{"index", integer_min(0)}}, {"index"});
}

Json preset_name_schema() {
    return shape({{"name", typed("string")}}, {"name"});
}

Json seek_schema() {
    Json fraction = typed("number");
    // The fraction is bounded from 0 to 1, written as integers through bound. Neither field is
    // required, and the schema does not make them exclusive.
    fraction["minimum"] = bound(0);
    fraction["maximum"] = bound(1);
    return shape({{"position_ms", integer_min(0)}, {"fraction", std::move(fraction)}});
}

Json volume_schema() {
    return shape({{"volume", typed("number")}, {"muted", typed("boolean")}});
}

Json shuffle_schema() {
    return shape({{"on", typed("boolean")}}, {"on"});
}

Json repeat_schema() {
    Json mode = typed("string");
    mode["enum"] = Json::array({"off", "all", "one"});
    return shape({{"mode", std::move(mode)}}, {"mode"});
}

Json eq_schema() {
    Json gains = typed("array");
    gains["items"] = typed("number");
    // Exactly five gains. The gain values themselves have no range in the schema.
    gains["minItems"] = bound(5);
    gains["maxItems"] = bound(5);
    return shape({{"enabled", typed("boolean")},
                  {"gains_db", std::move(gains)},
                  {"preset", typed("string")}});
}

Json device_schema() {
    // The type list allows null. tools.cpp adds maxLength only where "type" is the single string
    // "string", so this name gets no length cap.
    return shape({{"name", Json::object({{"type", Json::array({"string", "null"})}})}});
}

Json sleep_timer_schema() {
    Json minutes = Json::object({{"type", Json::array({"integer", "null"})}});
    // The minimum constrains integer values; null passes on its type alone.
    minutes["minimum"] = bound(1);
    return shape({{"minutes", std::move(minutes)}});
}

Json crossfade_schema() {
    // ms is required and must fall within 0 to 8000 inclusive.
    return shape({{"ms", integer_range(0, 8000)}}, {"ms"});
}

Json preamp_schema() {
    return shape({{"db", typed("number")}}, {"db"});
}

Json play_tracks_schema() {
    return shape({{"track_ids", track_ids()}, {"start_id", typed("integer")}}, {"track_ids"});
}

Json queue_add_schema() {
    return shape({{"track_ids", track_ids()}, {"play_next", typed("boolean")}}, {"track_ids"});
}

Json queue_move_schema() {
    return shape({{"from", integer_min(0)}, {"to", integer_min(0)}}, {"from", "to"});
}

Json save_queue_schema() {
    return shape({{"name", typed("string")}});
}

Json play_album_schema() {
    return shape(
        {{"album_key", typed("string")}, {"album", typed("string")}, {"artist", typed("string")}});
}

Json artist_schema() {
    return shape({{"artist", typed("string")}}, {"artist"});
}

Json genre_schema() {
    return shape({{"genre", typed("string")}}, {"genre"});
}

Json play_search_schema() {
    // Search limits stop at 100, where the paging schemas allow 200.
    return shape({{"query", typed("string")}, {"shuffle", typed("boolean")}, {"limit", limit(100)}},
                 {"query"});
}

Json search_schema() {
    return shape({{"query", typed("string")}, {"limit", limit(100)}}, {"query"});
}

Json list_tracks_schema() {
    return shape({{"sort", typed("string")},
                  {"limit", limit(200)},
                  {"offset", integer_min(0)},
                  {"favorites_only", typed("boolean")}});
}

Json album_tracks_schema() {
    // album_key is required; paging_properties adds the optional limit and offset.
    return paging_properties(shape({{"album_key", typed("string")}}, {"album_key"}));
}

Json artist_tracks_schema() {
    // Starts from artist_schema, so "artist" stays required next to the added paging fields.
    return paging_properties(artist_schema());
}

Json genre_tracks_schema() {
    return paging_properties(genre_schema());
}

Json favorite_schema() {
    return shape({{"id", typed("integer")}, {"favorite", typed("boolean")}}, {"id", "favorite"});
}

Json rating_schema() {
    return shape({{"id", typed("integer")}, {"rating", integer_range(0, 5)}}, {"id", "rating"});
}

Json playlist_get_schema() {
    // Neither id nor name is required here; both are optional, as are the paging fields.
    return paging_properties(shape({{"id", typed("integer")}, {"name", typed("string")}}));
}

Json playlist_create_schema() {
    return shape({{"name", typed("string")}, {"track_ids", track_ids()}}, {"name"});
}

Json playlist_rename_schema() {
    return shape({{"id", typed("integer")}, {"name", typed("string")}}, {"id", "name"});
}

Json playlist_add_tracks_schema() {
    return shape({{"id", typed("integer")}, {"track_ids", track_ids()}}, {"id", "track_ids"});
}

Json playlist_remove_track_schema() {
    return shape({{"id", typed("integer")}, {"index", integer_min(0)}}, {"id", "index"});
}

Json playlist_reorder_schema() {
    return shape({{"id", typed("integer")}, {"from", integer_min(0)}, {"to", integer_min(0)}},
                 {"id", "from", "to"});
}

Json playlist_export_schema() {
    return shape({{"id", typed("integer")}, {"path", typed("string")}}, {"id", "path"});
}

Json settings_patch_schema() {
    static constexpr std::pair<std::string_view, std::string_view> KEYS[] = {
        {"volume", "number"},
        {"muted", "boolean"},
        {"shuffle", "boolean"},
        {"repeat", "string"},
        {"gapless", "boolean"},
        {"crossfade_ms", "integer"},
        {"eq_enabled", "boolean"},
        {"replaygain", "boolean"},
        {"smart_crossfade", "boolean"},
        {"smart_shuffle", "boolean"},
        {"follow_current", "boolean"},
        {"visualiser", "boolean"},
        {"preamp_db", "number"},
        {"max_volume", "number"},
        {"theme", "string"},
        {"accent", "string"},
        {"density", "string"},
        {"watch_folders", "boolean"},
        {"auto_remove_missing", "boolean"},
        {"remember_session", "boolean"},
        {"restore_playback", "boolean"},
        {"minimize_to_tray", "boolean"},
    };
    // Starts from a closed object with no required list, so a patch may name any subset of the
    // keys.
    Json schema = shape({});
    for (const auto& [key, type] : KEYS)
        schema["properties"][std::string(key)] = typed(type);
    return schema;
}

Json paging_properties(Json schema) {
    // Writes through a reference to the "properties" member, which operator[] creates if absent.
    // Example: artist_schema() comes out with artist, limit and offset, and "required" is still
    // ["artist"].
    Json& properties = schema["properties"];
    properties["limit"] = limit(200);
    properties["offset"] = integer_min(0);
    return schema;
}

} // namespace fenwa::agent::tools
