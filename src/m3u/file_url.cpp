// "file:" addresses as the URL Standard parses them, reduced to what a local path needs: the
// host (only none or "localhost" is this machine) and the path segments with "." and ".."
// resolved, query and fragment dropped, then each segment percent-decoded.

#include "m3u/m3u.hpp"

#include "util/char_class.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <optional>

namespace fenwa::m3u {

namespace {

bool ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return ascii_lower(x) == ascii_lower(y);
           });
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && util::hex_digit_value(text[i + 1]) >= 0 &&
            util::hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(util::hex_digit_value(text[i + 1]) * 16 +
                                            util::hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_single_dot(std::string_view s) {
    return s == "." || iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// The forbidden host code points of the URL Standard; '%' is checked after decoding.
bool forbidden_in_host(char c) {
    switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case '%':
        return true;
    default:
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    }
}

// Whether the host names this machine. Anything that isn't a valid host, or is another machine,
// has no local path here.
bool host_is_local(std::string_view raw_host) {
    if (raw_host.empty())
        return true;
    std::string host = percent_decode(raw_host);
    if (!util::is_valid_utf8(host))
        return false;
    for (char c : host)
        if (forbidden_in_host(c))
            return false;
    return iequals(host, "localhost");
}

} // namespace

std::optional<std::filesystem::path> file_url_to_path(std::string_view url) {
    // Leading and trailing C0 controls and spaces go, and tabs and line breaks anywhere.
    while (!url.empty() && static_cast<unsigned char>(url.front()) <= 0x20)
        url.remove_prefix(1);
    while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20)
        url.remove_suffix(1);
    std::string input;
    input.reserve(url.size());
    for (char c : url)
        if (c != '\t' && c != '\n' && c != '\r')
            input.push_back(c);

    if (input.size() < 5 || !iequals(std::string_view(input).substr(0, 5), "file:"))
        return std::nullopt;
    std::string_view rest = std::string_view(input).substr(5);
    auto is_slash = [](char c) { return c == '/' || c == '\\'; };

    // Host: after two slashes, up to the next slash, "?" or "#".
    std::vector<std::string> segments;
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
        rest.remove_prefix(2);
        std::size_t end = 0;
        while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#')
            ++end;
        std::string_view host = rest.substr(0, end);
        // "file://C:/..." has no host: the drive letter is the first segment.
        if (!is_windows_drive_letter(host)) {
            if (!host_is_local(host))
                return std::nullopt;
            rest.remove_prefix(end);
        }
    }

    // Path: segments up to "?" or "#".
    std::size_t stop = rest.find_first_of("?#");
    std::string_view path = rest.substr(0, stop);
    if (!path.empty() && is_slash(path.front()))
        path.remove_prefix(1);
    std::size_t pos = 0;
    while (true) {
        std::size_t end = pos;
        while (end < path.size() && !is_slash(path[end]))
            ++end;
        std::string_view segment = path.substr(pos, end - pos);
        bool last = end >= path.size();
        if (is_double_dot(segment)) {
            // A drive letter at the start of the path is never taken off.
            if (!segments.empty() &&
                !(segments.size() == 1 && is_windows_drive_letter(segments[0])))
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            std::string kept(segment);
            if (segments.empty() && is_windows_drive_letter(kept))
                kept[1] = ':';
            segments.push_back(std::move(kept));
        }
        if (last)
            break;
        pos = end + 1;
    }

    std::string local;
    for (const std::string& segment : segments) {
        std::string decoded = percent_decode(segment);
        // A segment that isn't text, or holds a NUL, would name a file other than the one meant.
        if (!util::is_valid_utf8(decoded) || decoded.find('\0') != std::string::npos)
            return std::nullopt;
        local += '/';
        local += decoded;
    }
    if (local.empty())
        local = "/";
    return std::filesystem::path(local);
}

} // namespace fenwa::m3u
