/*
 * Serializes Json into a JsonSink with a recursive Writer in compact or pretty style, and parses
 * text into Json after cheap pre-checks. The Writer stops at the first sink write that returns
 * false and passes that false back up. The text helpers collect output in a string sink.
 * parse_json rejects a byte-order mark, NUL bytes and nesting deeper than MAX_JSON_DEPTH before
 * calling the library parser, and reports every failure as nullopt instead of throwing.
 */
#include "agent/json.hpp"

#include "util/json_write.hpp"

#include <charconv>
#include <exception>

namespace fenwa::agent {

namespace {

class Writer {
public:
    Writer(JsonSink& sink, JsonStyle style) : sink_(sink), pretty_(style == JsonStyle::Pretty) {}

    // Depth only sets the indentation; writing applies no nesting limit of its own.
    bool value(const Json& v, std::size_t depth) {
        switch (v.type()) {
        case Json::value_t::object:
            return object(v, depth);
        case Json::value_t::array:
            return array(v, depth);
        case Json::value_t::string:
            return util::emit_json_string(v.get_ref<const std::string&>(),
                                          [this](std::string_view piece) { return put(piece); });
        case Json::value_t::boolean:
            return put(v.get<bool>() ? "true" : "false");
        case Json::value_t::number_integer:
            return integer(v.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return integer(v.get<std::uint64_t>());
        case Json::value_t::number_float:
            return put(util::format_json_number(v.get<double>()));
        default:
            // null, and the library's binary and discarded values, which no JSON text holds
            return put("null");
        }
    }

private:
    bool put(std::string_view bytes) { return sink_.write(bytes); }

    template <class T> bool integer(T number) {
        // Twenty-four bytes hold any 64-bit integer: the longest, the signed minimum, is 20
        // characters including its sign.
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, number);
        return put(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
    }

    // A line break and the indentation of `depth` in the pretty form; nothing in the compact one.
    bool line(std::size_t depth) {
        if (!pretty_)
            return true;
        // The indentation buffer is reused across calls, so each line break rebuilds it in place,
        // for example "\n    " at depth 2.
        indent_.assign(1, '\n');
        indent_.append(depth * 2, ' ');
        return put(indent_);
    }

    bool object(const Json& v, std::size_t depth) {
        // Empty containers are written as "{}" or "[]" with no line break, even in the pretty
        // style.
        if (v.empty())
            return put("{}");
        if (!put("{"))
            return false;
        bool first = true;
        for (const auto& [key, member] : v.get_ref<const Json::object_t&>()) {
            if (!first && !put(","))
                return false;
            first = false;
            // In the pretty style at depth 0, an object with key "a" and value 1 becomes "{", then
            // a newline, "  \"a\": 1", another newline and "}"; the compact style gives {"a":1}.
            if (!line(depth + 1) ||
                !util::emit_json_string(key,
                                        [this](std::string_view piece) { return put(piece); }) ||
                !put(pretty_ ? ": " : ":") || !value(member, depth + 1))
                return false;
        }
        return line(depth) && put("}");
    }

    bool array(const Json& v, std::size_t depth) {
        if (v.empty())
            return put("[]");
        if (!put("["))
            return false;
        bool first = true;
        for (const auto& element : v) {
            if (!first && !put(","))
                return false;
            first = false;
            if (!line(depth + 1) || !value(element, depth + 1))
                return false;
        }
        return line(depth) && put("]");
    }

    JsonSink& sink_;
    bool pretty_;
    std::string indent_;
};

class StringSink final : public JsonSink {
public:
    // Always succeeds, so to_text can ignore write_json's result and always gets the full text.
    bool write(std::string_view bytes) override {
        text += bytes;
        return true;
    }
    std::string text;
};

std::string to_text(const Json& value, JsonStyle style) {
    StringSink sink;
    write_json(sink, value, style);
    return std::move(sink.text);
}

// Counts brackets in the raw bytes, outside strings only. A backslash skips the next byte, so an
// escaped quote stays inside the string. Closers with no matching opener are ignored, because the
// parser rejects malformed text anyway.
bool too_deep(std::string_view bytes) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : bytes) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace

bool write_json(JsonSink& sink, const Json& value, JsonStyle style) {
    return Writer(sink, style).value(value, 0);
}

std::string compact_text(const Json& value) {
    return to_text(value, JsonStyle::Compact);
}

std::string pretty_text(const Json& value) {
    return to_text(value, JsonStyle::Pretty);
}

std::optional<Json> parse_json(std::string_view bytes) {
    // A leading UTF-8 byte-order mark and any NUL byte are refused outright, before the depth
    // scan.
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.find('\0') != std::string_view::npos ||
        too_deep(bytes))
        return std::nullopt;
    try {
        // With exceptions switched off, a syntax error yields a discarded value. The catch covers
        // any exception the parser throws all the same.
        Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (value.is_discarded())
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace fenwa::agent
