#pragma once

namespace fenwa::util {

// Unicode Alphabetic property.
bool is_alphabetic(char32_t c);
// Unicode numeric characters: general categories Nd, Nl and No.
bool is_numeric(char32_t c);

} // namespace fenwa::util
