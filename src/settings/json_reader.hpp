#pragma once

// A strict pull reader for the settings and session files. Those files are read all or
// nothing, with exact type rules per field (a u32 refuses 8.0, a duplicate key refuses the
// whole file), so the reader hands out one token at a time and the caller decides what each
// position may hold. Every fault ends the read with a JsonReadError whose text names the fault
// and the line and column where reading stopped.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::settings::detail {

class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Skips leading byte-order marks (U+FEFF), then JSON white space.
    void skip_leading_marks();
    void skip_ws();
    bool at_end() const { return pos_ >= text_.size(); }
    // The next byte after white space; -1 at the end.
    int peek();
    // Requires only white space up to the end.
    void expect_end();

    [[noreturn]] void fail(std::string_view message) const;
    // Describes the value at the current position and fails with "invalid type: ..., expected
    // <expected>".
    [[noreturn]] void fail_type(std::string_view expected);

    bool read_bool();
    // True (and the null consumed) when the next value is null.
    bool read_null();
    std::string read_string();
    // Any JSON number that fits a 64-bit float, rounded to the nearest 32-bit float; beyond the
    // 32-bit range it becomes infinite.
    float read_f32();
    std::uint32_t read_u32();
    std::uint64_t read_u64();
    std::int64_t read_i64();
    // Reads and drops one well-formed value of any kind.
    void skip_value();

    // Containers. begin_* consumes the opening bracket (after checking that it is there, else
    // fails with `expected`). next_* is called before each member or element: it consumes the
    // separating comma or the closing bracket and tells whether another item follows.
    void begin_object(std::string_view expected);
    bool next_member();
    // The key of the member; the colon after it is consumed too.
    std::string read_key();
    void begin_array(std::string_view expected);
    bool next_element();

private:
    struct NumberToken {
        std::string_view text;
        bool integer = true; // no fraction and no exponent
        bool negative = false;
    };

    NumberToken scan_number();
    void expect_literal(std::string_view word);
    void skip_value(int depth);
    std::string describe_value();
    template <class T> T read_integer(std::string_view expected);

    std::string_view text_;
    std::size_t pos_ = 0;
    // Per open container: whether its first item is still to come.
    std::vector<bool> first_flags_;
};

} // namespace fenwa::settings::detail
