/*
 * Classifies code points: ASCII by direct range checks, anything above through ICU's Alphabetic
 * property or the numeric general categories.
 */
#include "util/char_class.hpp"

#include <unicode/uchar.h>

namespace fenwa::util {

bool is_alphabetic(char32_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    if (c < 0x80)
        return c >= '0' && c <= '9';
    switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

} // namespace fenwa::util
