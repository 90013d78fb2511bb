/*
 * Turns a track's stored fields into display text: a title that falls back to the file name, and a
 * duration as clock text.
 */
#include "search/display.hpp"

#include "paths/paths.hpp"
#include "util/unicode.hpp"

#include <fmt/format.h>

namespace fenwa::search {

std::string display_title(const db::Track& track) {
    std::string_view title = util::trim(track.title);
    if (!title.empty())
        return std::string(title);
    return paths::file_stem_string(track.path);
}

std::string format_duration(std::optional<std::uint64_t> duration_ms) {
    if (!duration_ms)
        return "--:--";
    std::uint64_t ms = *duration_ms;
    std::uint64_t s = ms / 1000;
    // For 3,725,000 ms, s is 3725: hours 1, then (3725 % 3600) / 60 = 2 and 3725 % 60 = 5, giving
    // "1:02:05".
    if (ms >= 3'600'000)
        return fmt::format("{}:{:02}:{:02}", ms / 3'600'000, (s % 3600) / 60, s % 60);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

} // namespace fenwa::search
