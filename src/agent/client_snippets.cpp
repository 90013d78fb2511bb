/*
 * Builds the text that registers the program with one AI client. Codex gets TOML lines. Every
 * other kind gets a two-space-indented JSON object that names the server under "servers" for VS
 * Code or "mcpServers" otherwise, and holds the "--mcp" argument, the program path, the optional
 * data-directory environment and, for some kinds, a "stdio" type.
 */
#include "agent/client_snippets.hpp"

#include "util/json_write.hpp"

namespace fenwa::agent::setup {

namespace {

constexpr std::uint8_t CLAUDE_CODE = 1;
constexpr std::uint8_t CODEX = 2;
constexpr std::uint8_t CURSOR = 4;
constexpr std::uint8_t VS_CODE = 5;

std::string toml_snippet(std::string_view program_path, std::optional<std::string_view> data_dir) {
    std::string out = "[mcp_servers.fenwa-music]\n";
    out += "command = ";
    // The path is written as a quoted, escaped JSON string and used as the TOML string value.
    util::append_json_string(out, program_path);
    out += "\nargs = [\"--mcp\"]\n";
    if (data_dir) {
        out += "env = { FENWA_MUSIC_DATA_DIR = ";
        util::append_json_string(out, *data_dir);
        out += " }\n";
    }
    return out;
}

} // namespace

std::string client_config(std::uint8_t kind, std::string_view program_path,
                          std::optional<std::string_view> data_dir) {
    if (kind == CODEX)
        return toml_snippet(program_path, data_dir);

    util::JsonWriter json(2);
    json.begin_object();
    json.key(kind == VS_CODE ? "servers" : "mcpServers");
    json.begin_object();
    json.key("fenwa-music");
    json.begin_object();
    json.key("args");
    json.begin_array();
    json.string("--mcp");
    json.end_array();
    json.key("command");
    json.string(program_path);
    if (data_dir) {
        json.key("env");
        json.begin_object();
        json.key("FENWA_MUSIC_DATA_DIR");
        json.string(*data_dir);
        json.end_object();
    }
    // Kinds 0 and 3, and any number past the list, get no "type" member; kind 2 never reaches
    // here.
    if (kind == CLAUDE_CODE || kind == CURSOR || kind == VS_CODE) {
        json.key("type");
        json.string("stdio");
    }
    json.end_object();
    json.end_object();
    json.end_object();
    return json.take();
}

} // namespace fenwa::agent::setup
