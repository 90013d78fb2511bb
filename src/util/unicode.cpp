/*
 * Decodes and encodes UTF-8 by hand and leaves full case mapping to ICU's UTF-8 case map.
 * next_code_point() is the single decoder: trimming, validation, sanitizing, counting and
 * truncation all step through text with it. They therefore agree on what counts as a sequence, and
 * each invalid byte moves them on by one. Case mapping skips ICU when every byte is ASCII, and
 * otherwise replaces invalid sequences with U+FFFD before calling it.
 */
#include "util/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utypes.h>

#include <memory>

namespace fenwa::util {

namespace {

bool is_ascii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// One case map per thread, created on first use and closed when the thread ends.
UCaseMap* case_map() {
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
    }();
    return map.get();
}

using CaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view text, CaseFn fn) {
    std::string input = is_valid_utf8(text) ? std::string(text) : sanitize_utf8(text);
    // Starts at 1.5 times the input plus 8 bytes, because case mapping can lengthen text. For
    // example, 10 input bytes give a 23-byte buffer.
    std::string out(input.size() + input.size() / 2 + 8, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = fn(case_map(), out.data(), static_cast<int32_t>(out.size()), input.data(),
                            static_cast<int32_t>(input.size()), &status);
        // On overflow ICU reports the length it needs, so the second attempt uses a buffer of that
        // length plus one. A second overflow ends the loop, and then, as with any other failure,
        // the sanitized input is returned unmapped.
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status))
            return input;
        // Cuts the buffer down to exactly the mapped bytes.
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return input;
}

} // namespace

std::string to_lower(std::string_view text) {
    // Pure ASCII is mapped byte by byte; every byte outside A–Z is copied as it is.
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return map_case(text, &ucasemap_utf8ToLower);
}

std::string to_upper(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    return map_case(text, &ucasemap_utf8ToUpper);
}

bool is_white_space(char32_t c) {
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        auto c = next_code_point(text, next);
        // An invalid byte also stops the scan, so it is kept rather than trimmed.
        if (!c || !is_white_space(*c))
            break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    // Walk forward, remembering where the last non-space character ended.
    std::size_t pos = 0;
    std::size_t end = 0;
    while (pos < text.size()) {
        // An invalid byte counts as non-space. Example: for "ab  ", end becomes 2 after 'b' and
        // stays there through the spaces, giving "ab".
        auto c = next_code_point(text, pos);
        if (!c || !is_white_space(*c))
            end = pos;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
    return trim_end(trim_start(text));
}

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
    if (pos >= text.size())
        return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t len;
    char32_t cp;
    char32_t min;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and above would start
    // values past U+10FFFF, so all of them fall to the invalid branch.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    // A sequence cut off by the end of the text moves pos on by one byte only, so the caller
    // resumes at the next byte.
    if (pos + len > text.size()) {
        ++pos;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below the 0x800 minimum), values above
    // U+10FFFF, and surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += len;
    return cp;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        if (!next_code_point(text, pos))
            return false;
    }
    return true;
}

// Picks 1 to 4 bytes by the value's range, and makes no check that c is a scalar value.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string sanitize_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        // A valid sequence is copied as its original bytes, not re-encoded.
        if (auto c = next_code_point(text, pos)) {
            out.append(text.substr(start, pos - start));
        } else {
            // One replacement per maximal invalid run of continuation bytes.
            while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
                ++pos;
            // Examples: C3 28 gives U+FFFD and then '(', while a lone 80 80 80 gives a single
            // U+FFFD for all three bytes.
            append_utf8(out, 0xFFFD);
        }
    }
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Each call moves pos on by at least one byte, so the loop always ends.
        next_code_point(text, pos);
        ++count;
    }
    return count;
}

std::string_view truncate_chars(std::string_view text, std::size_t max_chars) {
    std::size_t pos = 0;
    // A valid sequence is never split, and an invalid byte uses up one of max_chars. A max_chars
    // of 0 gives an empty view.
    for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n)
        next_code_point(text, pos);
    return text.substr(0, pos);
}

} // namespace fenwa::util
