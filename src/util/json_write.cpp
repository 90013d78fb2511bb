/*
 * Produces JSON text: floating-point numbers take to_chars' shortest scientific digits and are
 * laid out again as plain decimals or short exponents, strings go through emit_json_string, and
 * JsonWriter builds a pretty-printed document in one buffer. JsonWriter keeps one has-items flag
 * per open container and an after-key flag; before_value uses them to write the comma, line break
 * and indentation before each value, and close puts a bracket on its own line only when its
 * container had items. Callers must keep JSON order: a key before each member value, every begin
 * matched by its end.
 */
#include "util/json_write.hpp"

#include "util/unicode.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace fenwa::util {

namespace {

// Lays out the shortest round-trip digits, which to_chars gives in scientific form
// ("-1.28e+03"), in the notation described in the header.
std::string layout_shortest(std::string_view scientific) {
    std::string out;
    std::size_t i = 0;
    if (scientific[i] == '-') {
        out.push_back('-');
        ++i;
    }
    std::string digits;
    // Collects the significant digits without the point: "-1.28e+03" gives digits "128" and
    // exponent 3.
    for (; i < scientific.size() && scientific[i] != 'e'; ++i)
        if (scientific[i] != '.')
            digits.push_back(scientific[i]);
    int exponent = 0;
    if (i < scientific.size()) {
        std::string_view exp_text = scientific.substr(i + 1);
        // from_chars does not accept a leading '+', so it is dropped; "-07" parses to -7.
        if (!exp_text.empty() && exp_text.front() == '+')
            exp_text.remove_prefix(1);
        std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    }
    const int n = static_cast<int>(digits.size());

    // Exponents -5 to 15 cover magnitudes from 1e-5 up to below 1e16 in plain notation.
    if (exponent >= -5 && exponent < 16) {
        if (exponent >= 0) {
            // Every digit falls left of the point: digits "128" with exponent 3 give "128", one
            // zero and ".0", so "1280.0".
            if (n - 1 <= exponent) {
                out += digits;
                out.append(static_cast<std::size_t>(exponent - (n - 1)), '0');
                out += ".0";
            } else {
                // Digits "12345" with exponent 2 split after three digits: "123.45".
                out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
                out.push_back('.');
                out.append(digits, static_cast<std::size_t>(exponent + 1));
            }
        } else {
            // Exponent -3 with digits "15" gives "0." plus two zeros plus "15": "0.0015".
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return out;
    }
    // Digits "15" with exponent 20 give "1.5e20"; a single digit drops the point, as "1e-7".
    out.push_back(digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(exponent);
    return out;
}

template <class F> std::string format_float(F value) {
    if (!std::isfinite(value))
        return "null";
    char buf[64];
    // scientific format without a precision gives the shortest round-trip digits; 64 bytes hold
    // any float or double in that form.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    return layout_shortest(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

} // namespace

std::string format_json_number(float value) {
    return format_float(value);
}
std::string format_json_number(double value) {
    return format_float(value);
}

void append_json_string(std::string& out, std::string_view text) {
    // The emitter accepts every piece, so the whole string is appended.
    emit_json_string(text, [&out](std::string_view piece) {
        out += piece;
        return true;
    });
}

void JsonWriter::new_line(std::size_t depth) {
    out_.push_back('\n');
    out_.append(depth * static_cast<std::size_t>(indent_), ' ');
}

void JsonWriter::before_value() {
    // A value right after a key stays on the key's line and takes no comma.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_items_.empty())
        return;
    if (has_items_.back())
        out_.push_back(',');
    has_items_.back() = true;
    // Indented by the number of open containers: a member of the top-level object starts at one
    // indent.
    new_line(has_items_.size());
}

void JsonWriter::close(char bracket) {
    // An empty container closes right after its opener, giving "{}"; otherwise the bracket goes on
    // a new line at the opener's depth, taken after the pop.
    bool had_items = has_items_.back();
    has_items_.pop_back();
    if (had_items)
        new_line(has_items_.size());
    out_.push_back(bracket);
}

void JsonWriter::begin_object() {
    before_value();
    out_.push_back('{');
    has_items_.push_back(false);
}

void JsonWriter::end_object() {
    close('}');
}

void JsonWriter::begin_array() {
    before_value();
    out_.push_back('[');
    has_items_.push_back(false);
}

void JsonWriter::end_array() {
    close(']');
}

void JsonWriter::key(std::string_view name) {
    before_value();
    append_json_string(out_, name);
    out_ += ": ";
    // The key has already taken the member's comma and line; the flag makes the next value skip
    // them.
    after_key_ = true;
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::string(std::string_view value) {
    before_value();
    append_json_string(out_, value);
}

void JsonWriter::number(float value) {
    before_value();
    out_ += format_json_number(value);
}

void JsonWriter::number(double value) {
    before_value();
    out_ += format_json_number(value);
}

void JsonWriter::number(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void JsonWriter::number(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
}

} // namespace fenwa::util
