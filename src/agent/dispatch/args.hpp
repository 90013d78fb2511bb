#pragma once

// Readers of single tool arguments. Each looks its key up in the arguments object (an absent
// member and a null one are the same), checks the JSON type and range, and gives the value or
// an InvalidParams error whose short sentence quotes the key. The wording is what AI clients
// read. Texts and lists are copied out; the arguments object is never changed.

#include "agent/error.hpp"
#include "agent/json.hpp"
#include "error/error.hpp"
#include "settings/types.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::agent::dispatch {

inline constexpr std::size_t MAX_TRACK_IDS = 2000;
inline constexpr std::uint32_t DEFAULT_LIMIT = 40;
inline constexpr std::uint32_t MAX_LIMIT = 200;
inline constexpr std::uint32_t DEFAULT_SEARCH_LIMIT = 25;
inline constexpr std::uint32_t MAX_SEARCH_LIMIT = 100;

// The longest text a key takes, in Unicode scalar values.
std::size_t max_text_chars(std::string_view key);

// Integers: a number without fraction or exponent within the signed 64-bit range.
AgentResult<std::optional<std::int64_t>> arg_integer(const Json& args, std::string_view key);
AgentResult<std::int64_t> arg_id(const Json& args);
AgentResult<std::optional<std::int64_t>> arg_non_negative(const Json& args, std::string_view key);
AgentResult<std::optional<std::uint32_t>> arg_u32(const Json& args, std::string_view key);
AgentResult<std::uint32_t> arg_required_u32(const Json& args, std::string_view key);
AgentResult<std::size_t> arg_required_index(const Json& args, std::string_view key);
// 0 when absent.
AgentResult<std::uint32_t> arg_offset(const Json& args);
// 40 when absent or 0, at most 200.
AgentResult<std::uint32_t> arg_limit(const Json& args);
// The page-size rule on a count already read: absent or 0 gives `fallback`, larger values are
// lowered to `maximum`.
std::uint32_t page_limit(std::optional<std::int64_t> value, std::uint32_t fallback,
                         std::uint32_t maximum);

// Any JSON number that rounds to a finite 32-bit float.
AgentResult<std::optional<float>> arg_number(const Json& args, std::string_view key);
AgentResult<float> arg_db(const Json& args);

AgentResult<std::optional<bool>> arg_bool(const Json& args, std::string_view key);
AgentResult<bool> arg_required_bool(const Json& args, std::string_view key);

// A string within the key's length limit and without NUL, as sent.
AgentResult<std::optional<std::string>> arg_string(const Json& args, std::string_view key);
// As arg_string, and not blank; the text is returned untrimmed.
AgentResult<std::string> arg_required_string(const Json& args, std::string_view key);

// At most 2000 integers, in order, duplicates kept; an empty list when absent.
AgentResult<std::vector<std::int64_t>> arg_track_ids(const Json& args);
// As arg_track_ids, but absent, null and any value that is not an array are missing.
AgentResult<std::vector<std::int64_t>> arg_required_track_ids(const Json& args);

// Five numbers, each clamped to -12..12 dB.
AgentResult<std::optional<std::array<float, 5>>> arg_eq_gains(const Json& args);

// Sort names in any letter case and with surrounding white space; nothing gives Album.
AgentResult<SortColumn> parse_sort_column(std::optional<std::string_view> text);
AgentResult<RepeatMode> parse_repeat_mode(std::string_view text);

// A failed library operation of an agent command, logged ("agent db") and turned into NotFound
// for a missing row, Internal for anything else.
AgentError db_error(AppError error);

} // namespace fenwa::agent::dispatch
