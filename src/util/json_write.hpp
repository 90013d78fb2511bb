#pragma once

// A small JSON writer for files whose exact text matters (the settings and session files):
// pretty layout with a fixed indent, numbers in their shortest exact form, strings escaped the
// same way every time. nlohmann's dump() writes "1e+21" and throws on bad UTF-8, so it is not
// used where a file's bytes are compared.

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
