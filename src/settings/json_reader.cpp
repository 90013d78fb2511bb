/*
 * Implements the strict pull reader: the caller drives it call by call, and each call skips JSON
 * white space, checks the byte it finds and consumes one token or one whole value from a single
 * shared position. Containers keep one flag per open bracket on a stack. begin_object and
 * begin_array push a flag, and the next_member or next_element call that closes the container pops
 * it, so each begin needs its loop of next calls run until it returns false. Numbers are scanned
 * to the JSON grammar before std::from_chars converts them. Every fault throws through fail, which
 * turns the position into a line and column.
 */
#include "settings/json_reader.hpp"

#include "util/char_class.hpp"
#include "util/unicode.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <system_error>

namespace fenwa::settings::detail {

namespace {

// Nesting deeper than this in a value that is only skipped ends the read, so that a file of
// brackets can't exhaust the stack.
constexpr int MAX_DEPTH = 128;

// Takes an int so that the -1 end marker from peek and from the at lambda is simply not a digit.
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// The decimal exponent of the first significant digit of a well-formed JSON number that is not
// zero: 1500 gives 3, 0.002 gives -3. Tells an overflow from an underflow when the conversion
// reports a result out of range.
long long decimal_magnitude(std::string_view token) {
    // Counts integer digits from the first non-zero one, or, when the integer part is all zeros,
    // the zeros before the first non-zero fraction digit; the exponent then shifts either count.
    std::size_t i = token[0] == '-' ? 1 : 0;
    long long int_digits = 0;
    long long leading_frac_zeros = 0;
    bool significant = false;
    for (; i < token.size() && is_digit(token[i]); ++i) {
        if (token[i] != '0')
            significant = true;
        if (significant)
            ++int_digits;
    }
    if (i < token.size() && token[i] == '.') {
        for (++i; i < token.size() && is_digit(token[i]); ++i) {
            // Once a significant digit is found, later fraction digits can't change the magnitude,
            // so the loop stops and the loop below skips them.
            if (significant || int_digits > 0)
                break;
            if (token[i] != '0')
                significant = true;
            else
                ++leading_frac_zeros;
        }
        while (i < token.size() && is_digit(token[i]))
            ++i;
    }
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool neg = false;
        // scan_number has already required a digit after any sign, so indexing here stays inside
        // the token.
        if (token[i] == '+' || token[i] == '-')
            neg = token[i++] == '-';
        for (; i < token.size(); ++i)
            exponent = std::min<long long>(exponent * 10 + (token[i] - '0'), 1'000'000'000);
        if (neg)
            exponent = -exponent;
    }
    // 1e400 gives 400 + 1 - 1 = 400, an overflow; 0.0001e-400 gives -400 - 3 - 1 = -404, an
    // underflow.
    return int_digits > 0 ? exponent + int_digits - 1 : exponent - leading_frac_zeros - 1;
}

// The nearest 32-bit float, with magnitudes beyond its range going to infinity the way
// round-to-nearest does, without the undefined conversion of an out-of-range double.
float to_f32(double value) {
    constexpr double max = std::numeric_limits<float>::max();
    // Halfway between the largest float and the next power of two: from here on the nearest
    // representable value is infinity.
    constexpr double overflow = 0x1.ffffffp127;
    // Infinities keep the plain cast; only finite values above the float range need the rounding
    // below.
    if (std::isfinite(value) && std::fabs(value) > max) {
        // At exactly halfway, round-to-nearest-even picks infinity because the largest float has
        // an odd last bit; below halfway the largest float is nearer.
        if (std::fabs(value) >= overflow)
            return value > 0 ? std::numeric_limits<float>::infinity()
                             : -std::numeric_limits<float>::infinity();
        return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    }
    return static_cast<float>(value);
}

} // namespace

void JsonReader::skip_leading_marks() {
    static constexpr std::string_view BOM = "\xEF\xBB\xBF";
    // Several marks in a row are all skipped.
    while (text_.substr(pos_).starts_with(BOM))
        pos_ += BOM.size();
    skip_ws();
}

void JsonReader::skip_ws() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            break;
        ++pos_;
    }
}

int JsonReader::peek() {
    skip_ws();
    // The byte is read as unsigned, so bytes from 0x80 up give positive values and never collide
    // with -1.
    return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

void JsonReader::expect_end() {
    if (peek() != -1)
        fail("trailing characters");
}

void JsonReader::fail(std::string_view message) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    std::size_t end = std::min(pos_, text_.size());
    for (std::size_t i = 0; i < end; ++i)
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    throw JsonReadError(
        fmt::format("{} at line {} column {}", message, line, end - line_start + 1));
}

void JsonReader::fail_type(std::string_view expected) {
    std::size_t start = pos_;
    // describe_value consumes a string, literal or number, so the position is put back to make the
    // error point at the start of the value.
    std::string what = describe_value();
    pos_ = start;
    fail(fmt::format("invalid type: {}, expected {}", what, expected));
}

std::string JsonReader::describe_value() {
    int c = peek();
    switch (c) {
    case -1:
        // fail never returns, so no case falls through to the next one.
        fail("EOF while parsing a value");
    case '"': {
        // The string is shown decoded; a malformed string ends the read inside read_string with
        // that fault instead.
        std::string value = read_string();
        std::string quoted;
        quoted.reserve(value.size() + 2);
        quoted.push_back('"');
        quoted += value;
        quoted.push_back('"');
        return "string " + quoted;
    }
    case 't':
    case 'f':
        return fmt::format("boolean `{}`", read_bool());
    case 'n':
        expect_literal("null");
        return "null";
    case '[':
        return "sequence";
    case '{':
        return "map";
    default:
        if (c == '-' || is_digit(c)) {
            NumberToken token = scan_number();
            return fmt::format("{} `{}`", token.integer ? "integer" : "floating point", token.text);
        }
        fail("expected value");
    }
}

void JsonReader::expect_literal(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) {
        // Point at the first byte that differs, as far as the text goes.
        std::size_t i = 0;
        // "nux" stops at x and reports expected ident, while "nu" at the end of the text stops
        // there and reports EOF.
        while (pos_ + i < text_.size() && i < word.size() && text_[pos_ + i] == word[i])
            ++i;
        pos_ += i;
        fail(pos_ >= text_.size() ? "EOF while parsing a value" : "expected ident");
    }
    pos_ += word.size();
}

bool JsonReader::read_bool() {
    int c = peek();
    if (c == 't') {
        expect_literal("true");
        return true;
    }
    if (c == 'f') {
        expect_literal("false");
        return false;
    }
    fail_type("a boolean");
}

bool JsonReader::read_null() {
    if (peek() != 'n')
        return false;
    expect_literal("null");
    return true;
}

std::string JsonReader::read_string() {
    if (peek() != '"')
        fail_type("a string");
    ++pos_;
    std::string out;
    for (;;) {
        if (pos_ >= text_.size())
            fail("EOF while parsing a string");
        char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return out;
        }
        // Raw bytes below 0x20 must be escaped; bytes from 0x80 up are copied as they stand.
        if (static_cast<unsigned char>(c) < 0x20)
            fail("control character (\\u0000-\\u001F) found while parsing a string");
        if (c != '\\') {
            out.push_back(c);
            ++pos_;
            continue;
        }
        ++pos_;
        if (pos_ >= text_.size())
            fail("EOF while parsing a string");
        char e = text_[pos_++];
        switch (e) {
        case '"':
        case '\\':
        case '/':
            out.push_back(e);
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            auto hex4 = [&]() -> char32_t {
                char32_t v = 0;
                for (int i = 0; i < 4; ++i) {
                    if (pos_ >= text_.size())
                        fail("EOF while parsing a string");
                    int h = util::hex_digit_value(text_[pos_]);
                    if (h < 0)
                        fail("invalid escape");
                    v = v * 16 + static_cast<char32_t>(h);
                    ++pos_;
                }
                return v;
            };
            char32_t cp = hex4();
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                fail("lone trailing surrogate in hex escape");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (text_.substr(pos_, 2) != "\\u")
                    fail("lone leading surrogate in hex escape");
                pos_ += 2;
                char32_t low = hex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    fail("lone leading surrogate in hex escape");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            util::append_utf8(out, cp);
            break;
        }
        default:
            fail("invalid escape");
        }
    }
}

JsonReader::NumberToken JsonReader::scan_number() {
    std::size_t start = pos_;
    NumberToken token;
    auto at = [&](std::size_t i) -> int {
        return i < text_.size() ? static_cast<unsigned char>(text_[i]) : -1;
    };
    if (at(pos_) == '-') {
        token.negative = true;
        ++pos_;
    }
    if (!is_digit(at(pos_)))
        fail("invalid number");
    // A leading zero may not be followed by more digits, so "01" fails while "0.5" and "0e1" pass.
    if (at(pos_) == '0') {
        ++pos_;
        if (is_digit(at(pos_)))
            fail("invalid number");
    } else {
        while (is_digit(at(pos_)))
            ++pos_;
    }
    if (at(pos_) == '.') {
        token.integer = false;
        ++pos_;
        // A dot or exponent marker needs at least one digit after it, so "1." and "1e+" fail.
        if (!is_digit(at(pos_)))
            fail("invalid number");
        while (is_digit(at(pos_)))
            ++pos_;
    }
    if (at(pos_) == 'e' || at(pos_) == 'E') {
        token.integer = false;
        ++pos_;
        if (at(pos_) == '+' || at(pos_) == '-')
            ++pos_;
        if (!is_digit(at(pos_)))
            fail("invalid number");
        while (is_digit(at(pos_)))
            ++pos_;
    }
    // The token text is a view into the same buffer the reader was built on.
    token.text = text_.substr(start, pos_ - start);
    return token;
}

float JsonReader::read_f32() {
    int c = peek();
    if (c != '-' && !is_digit(c))
        fail_type("f32");
    NumberToken token = scan_number();
    double value = 0;
    const char* first = token.text.data();
    const char* last = first + token.text.size();
    // The scanned token follows the JSON grammar, which the general format covers; a conversion
    // that stops short of the token's end still fails.
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // from_chars leaves value untouched on this error, so the zero is stored explicitly with the
    // token's sign: 1e-400 reads as 0, while 1e400 fails.
    if (ec == std::errc::result_out_of_range) {
        // Too small for a double is zero, which fits; too large does not.
        if (decimal_magnitude(token.text) >= 0)
            fail("number out of range");
        value = token.negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != last) {
        fail("invalid number");
    }
    return to_f32(value);
}

template <class T> T JsonReader::read_integer(std::string_view expected) {
    int c = peek();
    if (c != '-' && !is_digit(c))
        fail_type(expected);
    std::size_t start = pos_;
    NumberToken token = scan_number();
    // The position goes back to the number's start so fail_type describes it whole: 8.0 gives
    // "invalid type: floating point `8.0`, expected u32".
    if (!token.integer) {
        pos_ = start;
        fail_type(expected);
    }
    const bool is_unsigned = !std::numeric_limits<T>::is_signed;
    T value{};
    const char* first = token.text.data();
    const char* last = first + token.text.size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    // Values that don't fit T, such as 4294967296 for u32, and any negative token for an unsigned
    // type end here with the number in the message.
    if ((is_unsigned && token.negative) || ec != std::errc() || ptr != last)
        fail(fmt::format("invalid value: integer `{}`, expected {}", token.text, expected));
    return value;
}

std::uint32_t JsonReader::read_u32() {
    return read_integer<std::uint32_t>("u32");
}
std::uint64_t JsonReader::read_u64() {
    return read_integer<std::uint64_t>("u64");
}
std::int64_t JsonReader::read_i64() {
    return read_integer<std::int64_t>("i64");
}

void JsonReader::skip_value() {
    skip_value(0);
}

void JsonReader::skip_value(int depth) {
    // Each nested container adds one to depth, and the read fails as soon as depth passes
    // MAX_DEPTH inside a skipped value.
    if (depth > MAX_DEPTH)
        fail("recursion limit exceeded");
    int c = peek();
    switch (c) {
    case -1:
        fail("EOF while parsing a value");
    case '"':
        read_string();
        return;
    case 't':
        expect_literal("true");
        return;
    case 'f':
        expect_literal("false");
        return;
    case 'n':
        expect_literal("null");
        return;
    case '[':
        begin_array("a sequence");
        // Skipped containers go through the same next and key calls, so their commas and brackets
        // are checked just as strictly, though duplicate keys are not looked for.
        while (next_element())
            skip_value(depth + 1);
        return;
    case '{':
        begin_object("a map");
        while (next_member()) {
            read_key();
            skip_value(depth + 1);
        }
        return;
    default:
        if (c == '-' || is_digit(c)) {
            scan_number();
            return;
        }
        fail("expected value");
    }
}

void JsonReader::begin_object(std::string_view expected) {
    if (peek() != '{')
        fail_type(expected);
    ++pos_;
    // Pushed here and popped by the next_member or next_element call that meets the closing
    // bracket.
    first_flags_.push_back(true);
}

void JsonReader::begin_array(std::string_view expected) {
    if (peek() != '[')
        fail_type(expected);
    ++pos_;
    first_flags_.push_back(true);
}

bool JsonReader::next_member() {
    int c = peek();
    if (c == '}') {
        ++pos_;
        first_flags_.pop_back();
        return false;
    }
    if (c == -1)
        fail("EOF while parsing an object");
    // The first item needs no comma; a comma in its place makes the caller's next read fail
    // instead.
    if (first_flags_.back()) {
        first_flags_.back() = false;
        return true;
    }
    if (c != ',')
        fail("expected `,` or `}`");
    ++pos_;
    // A comma directly before the closing bracket is refused rather than read as the end.
    if (peek() == '}')
        fail("trailing comma");
    return true;
}

std::string JsonReader::read_key() {
    int c = peek();
    if (c == -1)
        fail("EOF while parsing an object");
    if (c != '"')
        fail("key must be a string");
    std::string key = read_string();
    int colon = peek();
    if (colon == -1)
        fail("EOF while parsing an object");
    if (colon != ':')
        fail("expected `:`");
    ++pos_;
    return key;
}

bool JsonReader::next_element() {
    int c = peek();
    if (c == ']') {
        ++pos_;
        first_flags_.pop_back();
        return false;
    }
    if (c == -1)
        fail("EOF while parsing a list");
    if (first_flags_.back()) {
        first_flags_.back() = false;
        return true;
    }
    if (c != ',')
        fail("expected `,` or `]`");
    ++pos_;
    if (peek() == ']')
        fail("trailing comma");
    return true;
}

} // namespace fenwa::settings::detail
