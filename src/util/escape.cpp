#include "util/escape.hpp"

#include "util/unicode.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

namespace fenwa::util {

namespace {

void append_escaped(std::string& out, std::string_view text, bool quote) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        auto c = next_code_point(text, pos);
        // Continuation bytes following the failed decode are skipped, so one run of bad bytes
        // yields a single U+FFFD.
        if (!c) {
            // One replacement per invalid run, as sanitize_utf8 does.
            while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
                ++pos;
            out += "\uFFFD";
            continue;
        }
        switch (*c) {
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\0':
            out += "\\0";
            continue;
        case '"':
        case '\\':
            if (quote)
                out.push_back('\\');
            out.push_back(static_cast<char>(*c));
            continue;
        default:
            break;
        }
        if (is_printable(*c))
            out.append(text.substr(start, pos - start));
        else
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
    }
}

} // namespace

bool is_printable(char32_t c) {
    if (c < 0x80)
        return c >= 0x20 && c < 0x7F;
    // ICU general-category masks of the hidden categories; a character is printable when its own
    // category bit is none of them.
    constexpr std::uint32_t HIDDEN = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK |
                                     U_GC_CN_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_ZS_MASK;
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & HIDDEN) == 0;
}

std::string debug_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    append_escaped(out, text, true);
    out.push_back('"');
    return out;
}

std::string escape_non_printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, false);
    return out;
}

} // namespace fenwa::util
