/*
 * Turns raw tag text into the values the library stores: trimmed, length-limited text, unsigned
 * numbers, replay-gain decibels, four-digit years, the latest year a tag may claim at a given
 * time, and the lower-case extension that picks a file's format. Each parser gives nothing, never
 * a partial value, when the text does not wholly fit its form.
 */
#include "metadata/metadata.hpp"

#include "paths/paths.hpp"
#include "util/unicode.hpp"

#include <charconv>
#include <cmath>

namespace fenwa::metadata {

std::string clean_tag_text(std::string_view text, std::size_t limit) {
    return std::string(util::truncate_chars(util::trim(text), limit));
}

// Takes one optional '+' and then only ASCII digits, so "-3", "3/12", "" and "+" give nothing. The
// value is checked after every digit, so "4294967295" passes while "4294967296" fails at its last
// digit instead of wrapping.
std::optional<std::uint32_t> parse_tag_number(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFF'FFFFull)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<float> parse_gain(std::string_view text) {
    text = util::trim(text);
    if (text.size() >= 2) {
        char d = text[text.size() - 2];
        char b = text[text.size() - 1];
        if ((d == 'd' || d == 'D') && (b == 'b' || b == 'B'))
            text = util::trim(text.substr(0, text.size() - 2));
    }
    // from_chars takes no "+"; a second sign after it must still fail.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    float value = 0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Leading space is skipped, then exactly four digits must open the text: "2004-05-06" gives 2004,
// while "12345", "04" and "c2004" give nothing.
std::optional<int> parse_date_year(std::string_view text) {
    text = util::trim_start(text);
    if (text.size() < 4)
        return std::nullopt;
    int year = 0;
    for (int i = 0; i < 4; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        year = year * 10 + (text[i] - '0');
    }
    // A fifth digit means this is no four-digit year.
    if (text.size() > 4 && text[4] >= '0' && text[4] <= '9')
        return std::nullopt;
    return year;
}

// Example: 1700000000 s / 21600 = 78703 quarter days, / 1461 = 53 whole periods, so the result is
// 1972 + 53 = 2025. Any negative time gives 2100.
std::int64_t max_tag_year(std::int64_t unix_seconds) {
    if (unix_seconds < 0)
        return 2100;
    // Whole periods of 365.25 days, counted in quarter days to stay in integers.
    constexpr std::int64_t QUARTER_DAYS_PER_YEAR = 1461;
    constexpr std::int64_t SECONDS_PER_QUARTER_DAY = 21600;
    return 1972 + (unix_seconds / SECONDS_PER_QUARTER_DAY) / QUARTER_DAYS_PER_YEAR;
}

// "Song.MP3" gives "mp3". A name with no dot, with only a leading dot (".flac"), with an extension
// that is not valid UTF-8, or no name at all gives an empty string.
std::string file_format(const std::filesystem::path& path) {
    auto name = paths::file_name_of(path);
    if (!name || *name == "..")
        return {};
    const std::size_t dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string_view ext = std::string_view(*name).substr(dot + 1);
    if (!util::is_valid_utf8(ext))
        return {};
    return util::to_lower(ext);
}

} // namespace fenwa::metadata
