/*
 * Turns numbers into short display texts and checks an optional whole-number field. Sizes step
 * through B, KB, MB and GB in powers of 1024, and durations give hours and minutes with singular
 * or plural words. The parser returns no value, a value, or an error that names the field.
 */
#include "ui/widgets/number_text.hpp"

#include "util/unicode.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace fenwa::ui {

namespace {

// printf rounds the exact binary value to nearest with ties to even, as the sizes want.
std::string fixed(double value, int decimals, const char* unit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f %s", decimals, value, unit);
    return buf;
}

std::string unit_part(std::uint64_t count, std::string_view word) {
    if (count == 1)
        return fmt::format("1 {}", word);
    return fmt::format("{} {}s", count, word);
}

} // namespace

std::string format_size(std::uint64_t bytes) {
    constexpr std::uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024;
    if (bytes < KB)
        return fmt::format("{} B", bytes);
    // Whole kilobytes round ties to even: 1536 bytes is 1.5 and gives "2 KB", and 2560 is 2.5 and
    // also gives "2 KB".
    if (bytes < MB)
        return fixed(static_cast<double>(bytes) / static_cast<double>(KB), 0, "KB");
    if (bytes < GB)
        return fixed(static_cast<double>(bytes) / static_cast<double>(MB), 1, "MB");
    return fixed(static_cast<double>(bytes) / static_cast<double>(GB), 1, "GB");
}

std::string duration_words(std::uint64_t ms) {
    // Minutes are what is left after whole hours: 7,500,000 ms gives 2 hours and 125 % 60 = 5
    // minutes, so "2 hours 5 minutes". 59,999 ms gives "under a minute".
    const std::uint64_t minutes = (ms / 60'000) % 60;
    const std::uint64_t hours = ms / 3'600'000;
    if (hours == 0)
        return minutes == 0 ? std::string("under a minute") : unit_part(minutes, "minute");
    if (minutes == 0)
        return unit_part(hours, "hour");
    return fmt::format("{} {}", unit_part(hours, "hour"), unit_part(minutes, "minute"));
}

} // namespace fenwa::ui

namespace fenwa::ui::palette {

std::expected<std::optional<std::uint32_t>, std::string>
parse_whole_number(std::string_view label, std::string_view input) {
    std::string_view text = util::trim(input);
    if (text.empty())
        return std::optional<std::uint32_t>{};
    auto fail = [&] {
        return std::unexpected(fmt::format("{} must be a whole number, or empty.", label));
    };
    // One leading plus is allowed, but "+" alone fails below; "-5" fails at the digit check.
    if (text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return fail();
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return fail();
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after every digit keeps value under 2^32 × 10, so the 64-bit sum cannot
        // overflow; "4294967296" fails on its last digit, and "007" gives 7.
        if (value > 0xFFFF'FFFFull)
            return fail();
    }
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
}

} // namespace fenwa::ui::palette
