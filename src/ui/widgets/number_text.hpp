#pragma once

// Short texts for numbers: a byte count as a size, a length of time in words, and the check of
// an optional whole-number field.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::ui {

// "{} B", "{:.0} KB", "{:.1} MB" or "{:.1} GB", in multiples of 1024.
std::string format_size(std::uint64_t bytes);
// "under a minute", "1 minute", "2 hours 5 minutes"…; seconds are dropped.
std::string duration_words(std::uint64_t milliseconds);

} // namespace fenwa::ui

namespace fenwa::ui::palette {

// An empty field (after trimming) gives no value; "+" and decimal digits up to 4,294,967,295 give
// the value; anything else gives "{label} must be a whole number, or empty."
std::expected<std::optional<std::uint32_t>, std::string> parse_whole_number(std::string_view label,
                                                                            std::string_view input);

} // namespace fenwa::ui::palette
