#pragma once

namespace fenwa::util {

// Unicode Alphabetic property.
bool is_alphabetic(char32_t c);
// Unicode numeric characters: general categories Nd, Nl and No.
bool is_numeric(char32_t c);

// The value of an ASCII hexadecimal digit, -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace fenwa::util
