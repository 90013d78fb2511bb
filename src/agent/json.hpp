#pragma once

// The agent interface's JSON: values are nlohmann values, whose objects are maps sorted by key,
// so every object is written with its members in ascending byte order of their keys whatever
// order the code built it in. Text is written by our own writer, never by dump(): dump() writes
// "1e+21" and throws on invalid UTF-8.
//
// The written form: strings with the two-character escapes for the quotation mark, backslash,
// backspace, form feed, line feed, carriage return and tab, other bytes below 0x20 as \u00xx,
// everything else (slash, 0x7F, non-ASCII) as it is, and invalid UTF-8 as U+FFFD; integers in
// decimal; other numbers in the shortest form that reads back as the same double, always with a
// fraction or an exponent (1.0, 0.25, 1e21); numbers that are not finite as null.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::agent {

using Json = nlohmann::json;

// Where the writer puts its bytes. A sink may refuse a piece (a size cap); the writer then
// stops at once.
class JsonSink {
public:
    virtual ~JsonSink() = default;
    virtual bool write(std::string_view bytes) = 0;
};

enum class JsonStyle : std::uint8_t {
    // No white space between tokens.
    Compact,
    // Every member and element on its own line, two spaces per level, ": " after a key, empty
    // containers as {} and [], no line break at the end.
    Pretty,
};

// Writes `value` into `sink`; false when the sink refused a piece (nothing more was written).
bool write_json(JsonSink& sink, const Json& value, JsonStyle style);

std::string compact_text(const Json& value);
std::string pretty_text(const Json& value);

// Containers nested deeper than this are refused when a message is read, so that no later
// walk over a value can exhaust the stack.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// Reads one JSON text: white space around one value and nothing else. Refuses (nothing) a
// leading byte-order mark, any NUL byte and nesting deeper than MAX_JSON_DEPTH, which the
// library would otherwise skip, take for the end of the text or recurse into. A key that occurs
// twice in an object keeps its last value.
std::optional<Json> parse_json(std::string_view bytes);

} // namespace fenwa::agent
