#pragma once

// What agents see of the user settings: 27 keys, each read once from the stored value and
// fitted to its range, so that a hand-edited file never shows an agent an absurd value.

#include "agent/json.hpp"
#include "settings/settings.hpp"

#include <string_view>

namespace fenwa::agent::dispatch {

// "off", "all" or "one".
std::string_view repeat_name(RepeatMode mode);

Json settings_json(const Settings& settings);

} // namespace fenwa::agent::dispatch
