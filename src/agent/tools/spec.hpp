#pragma once

#include "agent/tools/schemas.hpp"

#include <string_view>

namespace fenwa {

// One tool of the agent interface. Its position in the tool table is its index everywhere: the
// command variant, the order of the tool list and of the names that app_info reports.
struct ToolSpec {
    std::string_view name;
    // Sent to clients byte for byte.
    std::string_view description;
    agent::tools::SchemaBuilder input_schema;
    // Deletes or resets stored data, or ends the program: runs only while the user allows it.
    bool destructive;
    // Acts on live playback or the player window: only the running player can carry it out.
    bool needs_player;
};

} // namespace fenwa
