/*
 * Turns a tool call's JSON arguments into checked values. Each arg_ function finds its key through
 * member(), which treats a missing key, a null and a non-object argument set alike as absent. It
 * then checks type and range and returns the value, an empty optional when the argument is
 * optional and absent, or an InvalidParams error whose text names the key. The required variants
 * wrap the optional ones and turn absence into a "Missing" error. db_error logs a library failure
 * and maps it to one of two fixed agent errors.
 */
#include "agent/dispatch/args.hpp"

#include "util/log.hpp"
#include "util/unicode.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

namespace fenwa::agent::dispatch {

namespace {

constexpr std::string_view LOG_TARGET = "fenwa_music::agent::dispatch";

// Builds messages of the form 'key' plus the rest; for example, "limit" and " must be an integer."
// give "'limit' must be an integer."
AgentError invalid(std::string_view key, std::string_view rest) {
    std::string text;
    text.reserve(key.size() + rest.size() + 2);
    text += '\'';
    text += key;
    text += '\'';
    text += rest;
    return AgentError::invalid_params(std::move(text));
}

AgentError missing(std::string_view key) {
    return AgentError::invalid_params("Missing '" + std::string(key) + "'.");
}

// The member of `key`, or nothing when it is absent or null.
const Json* member(const Json& args, std::string_view key) {
    if (!args.is_object())
        return nullptr;
    auto it = args.find(key);
    if (it == args.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Only values the JSON stores as integers pass: floating values such as 3.0, non-numbers, and
// unsigned values from 2^63 up (which would turn negative in an int64) all give nothing.
std::optional<std::int64_t> as_integer(const Json& value) {
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.type() == Json::value_t::number_integer)
        return value.get<std::int64_t>();
    return std::nullopt;
}

// Rounds to the nearest 32-bit float; nothing when that is infinite. From 2^128 - 2^103, the
// midpoint between the largest float and 2^128, rounding gives infinity.
std::optional<float> to_finite_f32(double value) {
    constexpr double OVERFLOW_FROM = 3.4028235677973366e38;
    if (!std::isfinite(value) || std::fabs(value) >= OVERFLOW_FROM)
        return std::nullopt;
    // Values above FLT_MAX but below the midpoint are set to FLT_MAX with their sign kept, the
    // value that rounding gives.
    if (std::fabs(value) > FLT_MAX)
        return std::copysign(FLT_MAX, static_cast<float>(value > 0 ? 1 : -1));
    return static_cast<float>(value);
}

AgentResult<std::uint32_t> to_u32(std::int64_t value, std::string_view key) {
    // The range is checked in int64 before narrowing, so both -1 and 4294967296 are refused
    // instead of wrapping.
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(invalid(key, " must be between 0 and 4294967295."));
    return static_cast<std::uint32_t>(value);
}

// Only A to Z are lowered; other bytes, including UTF-8 sequences, stay as they are, so only ASCII
// spellings match the name tables.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

AgentResult<std::vector<std::int64_t>> read_track_ids(const Json& list) {
    if (list.size() > MAX_TRACK_IDS)
        return std::unexpected(invalid("track_ids", " accepts at most 2000 track IDs per call."));
    std::vector<std::int64_t> ids;
    ids.reserve(list.size());
    // A single non-integer element refuses the whole list; negative and repeated IDs pass through
    // unchanged.
    for (const auto& element : list) {
        auto id = as_integer(element);
        if (!id)
            return std::unexpected(invalid("track_ids", " must be integers."));
        ids.push_back(*id);
    }
    return ids;
}

} // namespace

// arg_string compares these limits with util::char_count, so they count characters, not bytes.
std::size_t max_text_chars(std::string_view key) {
    if (key == "name" || key == "preset")
        return 128;
    if (key == "path")
        return 32767;
    return 4096;
}

// A present value that is not an integer, such as "5" or 5.5, is an error, not absence.
AgentResult<std::optional<std::int64_t>> arg_integer(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    if (!value)
        return std::nullopt;
    auto integer = as_integer(*value);
    if (!integer)
        return std::unexpected(invalid(key, " must be an integer."));
    return integer;
}

AgentResult<std::int64_t> arg_id(const Json& args) {
    auto id = arg_integer(args, "id");
    if (!id)
        return std::unexpected(std::move(id.error()));
    // The result is nested: the outer layer carries the error and the inner optional carries
    // absence, so an absent or null id becomes "Missing 'id'."
    if (!*id)
        return std::unexpected(missing("id"));
    return **id;
}

AgentResult<std::optional<std::int64_t>> arg_non_negative(const Json& args, std::string_view key) {
    auto value = arg_integer(args, key);
    // Errors and absence pass through unchanged; only a present negative value is refused.
    if (value && *value && **value < 0)
        return std::unexpected(invalid(key, " must be \u2265 0."));
    return value;
}

AgentResult<std::optional<std::uint32_t>> arg_u32(const Json& args, std::string_view key) {
    auto value = arg_integer(args, key);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (!*value)
        return std::nullopt;
    auto narrow = to_u32(**value, key);
    if (!narrow)
        return std::unexpected(std::move(narrow.error()));
    return *narrow;
}

AgentResult<std::uint32_t> arg_required_u32(const Json& args, std::string_view key) {
    auto value = arg_u32(args, key);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (!*value)
        return std::unexpected(missing(key));
    return **value;
}

AgentResult<std::size_t> arg_required_index(const Json& args, std::string_view key) {
    auto value = arg_required_u32(args, key);
    if (!value)
        return std::unexpected(std::move(value.error()));
    return static_cast<std::size_t>(*value);
}

AgentResult<std::uint32_t> arg_offset(const Json& args) {
    auto value = arg_u32(args, "offset");
    if (!value)
        return std::unexpected(std::move(value.error()));
    return value->value_or(0);
}

// An absent, zero or negative value gives the fallback, and a value above maximum gives maximum;
// the cast comes after the clamp, so it cannot wrap.
std::uint32_t page_limit(std::optional<std::int64_t> value, std::uint32_t fallback,
                         std::uint32_t maximum) {
    if (!value || *value <= 0)
        return fallback;
    if (*value > maximum)
        return maximum;
    return static_cast<std::uint32_t>(*value);
}

// Negative limits fail here before page_limit sees them, so from this path only 0 or absence
// reaches the fallback.
AgentResult<std::uint32_t> arg_limit(const Json& args) {
    auto value = arg_non_negative(args, "limit");
    if (!value)
        return std::unexpected(std::move(value.error()));
    return page_limit(*value, DEFAULT_LIMIT, MAX_LIMIT);
}

AgentResult<std::optional<float>> arg_number(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        return std::unexpected(invalid(key, " must be a number."));
    // get<double> also accepts integers, so 5 and 5.0 both give 5.0f; a value that rounds to
    // infinity, such as 1e39, is refused.
    auto number = to_finite_f32(value->get<double>());
    if (!number)
        return std::unexpected(invalid(key, " must be a finite number in range."));
    return number;
}

AgentResult<float> arg_db(const Json& args) {
    auto value = arg_number(args, "db");
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (!*value)
        return std::unexpected(missing("db"));
    return **value;
}

AgentResult<std::optional<bool>> arg_bool(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        return std::unexpected(invalid(key, " must be true or false."));
    return value->get<bool>();
}

AgentResult<bool> arg_required_bool(const Json& args, std::string_view key) {
    auto value = arg_bool(args, key);
    if (!value)
        return std::unexpected(std::move(value.error()));
    if (!*value)
        return std::unexpected(missing(key));
    return **value;
}

AgentResult<std::optional<std::string>> arg_string(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        return std::unexpected(invalid(key, " must be a string."));
    const auto& text = value->get_ref<const std::string&>();
    // The NUL test looks at bytes while the length test counts characters, so a 128-character name
    // made of multi-byte letters still passes.
    if (text.find('\0') != std::string::npos || util::char_count(text) > max_text_chars(key))
        return std::unexpected(invalid(key, " is too long or contains a NUL character."));
    return text;
}

AgentResult<std::string> arg_required_string(const Json& args, std::string_view key) {
    auto value = arg_string(args, key);
    if (!value)
        return std::unexpected(std::move(value.error()));
    // A string of only whitespace counts as missing, but when it is not, the untrimmed text is
    // returned.
    if (!*value || util::trim(**value).empty())
        return std::unexpected(missing(key));
    return std::move(**value);
}

AgentResult<std::vector<std::int64_t>> arg_track_ids(const Json& args) {
    const Json* value = member(args, "track_ids");
    // An absent or null track_ids is an empty list, not an error.
    if (!value)
        return std::vector<std::int64_t>{};
    if (!value->is_array())
        return std::unexpected(invalid("track_ids", " must be an array."));
    return read_track_ids(*value);
}

AgentResult<std::vector<std::int64_t>> arg_required_track_ids(const Json& args) {
    const Json* value = member(args, "track_ids");
    // Here a non-array counts as missing rather than as a type error; an empty array passes.
    if (!value || !value->is_array())
        return std::unexpected(missing("track_ids"));
    return read_track_ids(*value);
}

AgentResult<std::optional<std::array<float, 5>>> arg_eq_gains(const Json& args) {
    const Json* value = member(args, "gains_db");
    if (!value)
        return std::nullopt;
    if (!value->is_array() || value->size() != 5)
        return std::unexpected(
            AgentError::invalid_params("gains_db must be an array of 5 numbers."));
    std::array<float, 5> gains{};
    for (std::size_t band = 0; band < gains.size(); ++band) {
        const Json& gain = (*value)[band];
        if (!gain.is_number())
            return std::unexpected(AgentError::invalid_params("EQ gains must be numbers."));
        double db = gain.get<double>();
        // Each gain is clamped to the range -12 to 12 dB instead of being refused, so 15 becomes
        // 12 and -20 becomes -12, before the cast to float.
        gains[band] = static_cast<float>(db < -12.0 ? -12.0 : db > 12.0 ? 12.0 : db);
    }
    return gains;
}

AgentResult<SortColumn> parse_sort_column(std::optional<std::string_view> text) {
    // With no sort given, results are ordered by album.
    if (!text)
        return SortColumn::Album;
    const std::string name = ascii_lower(util::trim(*text));
    // Several aliases map to one column; for example, " Date_Added" trims and lowers to
    // "date_added" and gives DateAdded, while the error text quotes the untrimmed original.
    static constexpr std::pair<std::string_view, SortColumn> NAMES[] = {
        {"title", SortColumn::Title},
        {"artist", SortColumn::Artist},
        {"album", SortColumn::Album},
        {"added", SortColumn::DateAdded},
        {"date_added", SortColumn::DateAdded},
        {"length", SortColumn::Duration},
        {"duration", SortColumn::Duration},
        {"track", SortColumn::TrackNumber},
        {"track_number", SortColumn::TrackNumber},
        {"plays", SortColumn::PlayCount},
        {"play_count", SortColumn::PlayCount},
        {"year", SortColumn::Year},
        {"rating", SortColumn::Rating},
    };
    for (const auto& [known, column] : NAMES)
        if (name == known)
            return column;
    return std::unexpected(
        AgentError::invalid_params("Unknown sort '" + std::string(*text) + "'."));
}

AgentResult<RepeatMode> parse_repeat_mode(std::string_view text) {
    // Matching ignores ASCII case and the trimmed edges, so " ALL " gives All.
    const std::string mode = ascii_lower(util::trim(text));
    if (mode == "off")
        return RepeatMode::Off;
    if (mode == "all")
        return RepeatMode::All;
    if (mode == "one")
        return RepeatMode::One;
    return std::unexpected(AgentError::invalid_params("Repeat must be off, all or one."));
}

AgentError db_error(AppError error) {
    // The full error only goes to the log; the client sees "not found" for a missing row and an
    // internal error for every other failure.
    FENWA_WARN(LOG_TARGET, "agent db", log::err(error));
    if (error.is_no_rows())
        return AgentError::not_found("That library item no longer exists.");
    return AgentError::internal("Fenwa Music couldn't read or write the library.");
}

} // namespace fenwa::agent::dispatch
