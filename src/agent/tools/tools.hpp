#pragma once

// The table of the 67 agent tools. An entry's index is the tool's index everywhere: the
// variant index of AgentCommand, the order of the "tools/list" answer and of app_info's names.

#include "agent/json.hpp"
#include "agent/tools/app_tools.hpp"
#include "agent/tools/library_tools.hpp"
#include "agent/tools/player_tools.hpp"
#include "agent/tools/playlist_tools.hpp"
#include "agent/tools/queue_tools.hpp"
#include "agent/tools/spec.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace fenwa::agent::tools {

namespace detail {

template <std::size_t... N>
constexpr std::array<ToolSpec, (N + ...)> join(const std::array<ToolSpec, N>&... parts) {
    std::array<ToolSpec, (N + ...)> all{};
    std::size_t i = 0;
    (
        (void)[&] {
            for (const auto& spec : parts)
                all[i++] = spec;
        }(),
        ...);
    return all;
}

} // namespace detail

inline constexpr std::size_t TOOL_COUNT = 67;

inline constexpr std::array<ToolSpec, TOOL_COUNT> TOOLS =
    detail::join(detail::PLAYER_TOOLS, detail::QUEUE_TOOLS, detail::LIBRARY_TOOLS,
                 detail::PLAYLIST_TOOLS, detail::APP_TOOLS);

// The 67 descriptors of "tools/list", in table order, built anew on every call: name,
// description, the input schema with the published length bounds, and the two hints.
std::vector<Json> list_tools();

// The entry whose name equals `name` exactly (case and length), or nothing.
const ToolSpec* find_tool(std::string_view name);

// Whether a tool publishes readOnlyHint: not destructive, and no action word in its name.
bool read_only_hint(const ToolSpec& spec);

} // namespace fenwa::agent::tools
