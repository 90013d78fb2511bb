#pragma once

// The configuration text that registers this program as a local MCP server (started with
// "--mcp") in an AI client's own configuration format. It holds no token: the started program
// finds the running player and its token through the agent folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::agent::setup {

// The snippet for a client kind, numbered as the AI-integration page lists them: 0 Claude Desktop,
// 1 Claude Code, 2 Codex (TOML lines, each ending in a line feed), 3 Gemini CLI, 4 Cursor, 5 VS
// Code with GitHub Copilot (pretty JSON without a final line end). The data directory is given
// only when it was moved with FENWA_MUSIC_DATA_DIR. Kinds past the list get the form of kind 0.
std::string client_config(std::uint8_t kind, std::string_view program_path,
                          std::optional<std::string_view> data_dir);

} // namespace fenwa::agent::setup
