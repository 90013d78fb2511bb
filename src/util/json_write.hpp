#pragma once

// A small JSON writer for files whose exact text matters (the settings and session files):
// pretty layout with a fixed indent, numbers in their shortest exact form, strings escaped the
// same way every time. nlohmann's dump() writes "1e+21" and throws on bad UTF-8, so it is not
// used where a file's bytes are compared.

#include "util/unicode.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::util {

// The shortest decimal text that reads back as the same value. A whole number keeps ".0"
// (1280 is "1280.0"); magnitudes from 1e-5 up to below 1e16 are written without an exponent,
// others as "1.5e20" or "1e-7". Not-a-number and infinities have no JSON form: they give "null".
std::string format_json_number(float value);
std::string format_json_number(double value);

// Appends `text` as a JSON string: quotes, backslash escapes for the double quote, the
// backslash and the control characters; every other character as it is. Invalid UTF-8
// sequences are written as U+FFFD so that the output always reads back.
void append_json_string(std::string& out, std::string_view text);

// The same text as append_json_string, handed to `emit` in pieces (the quotes, runs of plain
// bytes, single escapes) for writers that check every piece against a limit. Stops at the
// first piece that `emit` refuses by returning false, and returns false then.
template <class Emit> bool emit_json_string(std::string_view text, Emit&& emit) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string sanitized;
    if (!is_valid_utf8(text)) {
        sanitized = sanitize_utf8(text);
        text = sanitized;
    }
    if (!emit(std::string_view("\"", 1)))
        return false;
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        char unicode[6];
        switch (c) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case '\b':
            escape = "\\b";
            break;
        case '\f':
            escape = "\\f";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\t':
            escape = "\\t";
            break;
        default:
            if (c >= 0x20)
                continue;
        }
        if (i > run && !emit(text.substr(run, i - run)))
            return false;
        run = i + 1;
        std::string_view piece;
        if (escape) {
            piece = escape;
        } else {
            unicode[0] = '\\';
            unicode[1] = 'u';
            unicode[2] = '0';
            unicode[3] = '0';
            unicode[4] = HEX[c >> 4];
            unicode[5] = HEX[c & 0xF];
            piece = std::string_view(unicode, 6);
        }
        if (!emit(piece))
            return false;
    }
    if (run < text.size() && !emit(text.substr(run)))
        return false;
    return emit(std::string_view("\"", 1));
}

// Builds a JSON text in a pretty layout: every member and element on a line of its own,
// indented by `indent` spaces per level, closing brackets at the level of their opener, empty
// containers as "{}" and "[]", no line break at the end.
class JsonWriter {
public:
    explicit JsonWriter(int indent = 2) : indent_(indent) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next member; a value must follow.
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void string(std::string_view value);
    void number(float value);
    void number(double value);
    void number(std::int64_t value);
    void number(std::uint64_t value);
    void number(std::int32_t value) { number(static_cast<std::int64_t>(value)); }
    void number(std::uint32_t value) { number(static_cast<std::uint64_t>(value)); }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void new_line(std::size_t depth);
    void close(char bracket);

    int indent_;
    std::string out_;
    // One entry per open container: whether it has members yet.
    std::vector<bool> has_items_;
    bool after_key_ = false;
};

} // namespace fenwa::util
