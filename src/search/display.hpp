#pragma once

#include "db/track.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace fenwa::search {

// The trimmed title, or the file name without its extension when the title is blank.
std::string display_title(const db::Track& track);

// Clock text of a duration, cut rather than rounded: "--:--" when unknown, "m:ss" below an hour,
// "h:mm:ss" from an hour on.
std::string format_duration(std::optional<std::uint64_t> duration_ms);

} // namespace fenwa::search
