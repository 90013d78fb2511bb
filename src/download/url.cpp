/*
 * Parses absolute http and https URLs into a Url. The text is decoded to code points, control
 * characters and spaces are cut from both ends and tabs and line breaks from inside, and the rest
 * is read as scheme, authority, path, query and fragment in that order. parse_authority fills the
 * user information, host and port. Path, query, fragment and user information are stored
 * percent-encoded with the matching set, and dot segments in the path are resolved. form_value
 * separately reads one named value from a query written as form pairs.
 */
#include "download/url.hpp"

#include "util/char_class.hpp"
#include "util/unicode.hpp"

#include <vector>

namespace fenwa::download::url {

namespace {

// at() returns this past the end; no code point has this value, so it fails every character test.
constexpr char32_t END = 0xFFFFFFFF;

bool is_ascii_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}

char32_t ascii_lower(char32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = util::next_code_point(text, pos);
        // An undecodable sequence becomes U+FFFD, so decoding never fails.
        out.push_back(c ? *c : U'\uFFFD');
    }
    return out;
}

// The percent-encode sets of the standard, as predicates over one code point.
bool in_c0_control_set(char32_t c) {
    // Besides the C0 controls this set holds DEL and every non-ASCII code point, so all of those
    // are always encoded.
    return c <= 0x1F || c > 0x7E;
}
bool in_fragment_set(char32_t c) {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(char32_t c) {
    return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(char32_t c) {
    return in_query_set(c) || c == '\'';
}
bool in_path_set(char32_t c) {
    return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}
bool in_userinfo_set(char32_t c) {
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
           (c >= '[' && c <= '^') || c == '|';
}

// A code point in the set is written as its UTF-8 bytes, each in %XX form with upper-case hex: a
// space in a path gives "%20" and "é" gives "%C3%A9". Code points outside the set are copied as
// UTF-8.
void percent_encode(std::string& out, char32_t c, bool (*in_set)(char32_t)) {
    std::string bytes;
    util::append_utf8(bytes, c);
    if (!in_set(c)) {
        out += bytes;
        return;
    }
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (unsigned char b : bytes) {
        out.push_back('%');
        out.push_back(HEX[b >> 4]);
        out.push_back(HEX[b & 0xF]);
    }
}

bool is_special_slash(char32_t c) {
    return c == '/' || c == '\\';
}

// A path segment that stands for the current or the parent folder, percent-encoded dots
// included.
std::string ascii_lower_copy(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}
bool is_single_dot(std::string_view segment) {
    auto s = ascii_lower_copy(segment);
    return s == "." || s == "%2e";
}
bool is_double_dot(std::string_view segment) {
    auto s = ascii_lower_copy(segment);
    // Checked on the already-encoded segment, so "%2E%2E" counts as ".." after lower-casing.
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// The authority: user information, host and port, from the code points up to the first "/",
// "\", "?" or "#".
std::expected<void, std::string> parse_authority(std::u32string_view authority, Url& url) {
    // Each "@" moves what came before it into the user information; the host is what follows
    // the last one.
    std::size_t last_at = authority.rfind(U'@');
    std::u32string_view host_and_port = authority;
    if (last_at != std::u32string_view::npos) {
        bool password_seen = false;
        std::size_t start = 0;
        bool first_chunk = true;
        // Each chunk up to an "@" is added in turn, the later ones with "%40" in front for the "@"
        // that ended the chunk before. The first ":" anywhere switches from user name to password.
        // "a@b@host" gives user name "a%40b", and "u:p:q@h" gives user name "u" and password
        // "p%3Aq".
        while (start <= last_at) {
            std::size_t at = authority.find(U'@', start);
            std::u32string chunk;
            if (!first_chunk)
                chunk = U"%40";
            chunk += authority.substr(start, at - start);
            for (char32_t c : chunk) {
                if (c == ':' && !password_seen) {
                    password_seen = true;
                    continue;
                }
                percent_encode(password_seen ? url.password : url.username, c, in_userinfo_set);
            }
            first_chunk = false;
            start = at + 1;
        }
        host_and_port = authority.substr(last_at + 1);
        // An "@" with nothing after it leaves no host.
        if (host_and_port.empty())
            return std::unexpected("empty host");
    }

    bool inside_brackets = false;
    std::size_t colon = std::u32string_view::npos;
    // The port colon is the first one outside brackets, so "[::1]:8080" splits into "[::1]" and
    // "8080".
    for (std::size_t i = 0; i < host_and_port.size(); ++i) {
        char32_t c = host_and_port[i];
        if (c == ':' && !inside_brackets) {
            colon = i;
            break;
        }
        if (c == '[')
            inside_brackets = true;
        else if (c == ']')
            inside_brackets = false;
    }
    std::u32string_view host_text = host_and_port.substr(0, colon);
    if (host_text.empty())
        return std::unexpected("empty host");
    auto host = parse_host(host_text);
    if (!host)
        return std::unexpected(host.error());
    url.host = std::move(*host);

    if (colon != std::u32string_view::npos) {
        std::u32string_view digits = host_and_port.substr(colon + 1);
        std::uint32_t port = 0;
        for (char32_t c : digits) {
            if (!is_ascii_digit(c))
                return std::unexpected("invalid port number");
            // Checked after every digit, so the value is refused as soon as it passes 65535,
            // however many digits follow.
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            if (port > 65535)
                return std::unexpected("invalid port number");
        }
        if (!digits.empty()) {
            std::uint32_t default_port = url.scheme == "https" ? 443 : 80;
            if (port != default_port)
                url.port = static_cast<std::uint16_t>(port);
        }
    }
    return {};
}

} // namespace

std::expected<Url, std::string> parse(std::string_view input) {
    std::u32string all = decode_utf8(input);
    std::size_t begin = 0;
    std::size_t end = all.size();
    // Every code point up to U+0020 is cut from both ends; tabs and line breaks are then removed
    // from the middle too.
    while (begin < end && all[begin] <= 0x20)
        ++begin;
    while (end > begin && all[end - 1] <= 0x20)
        --end;
    std::u32string s;
    s.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        if (all[i] != '\t' && all[i] != '\n' && all[i] != '\r')
            s.push_back(all[i]);

    auto at = [&](std::size_t i) { return i < s.size() ? s[i] : END; };

    Url url;
    std::size_t p = 0;
    // The scheme is lower-cased as it is read, so "HTTPS:" is accepted as "https".
    if (!is_ascii_alpha(at(0)))
        return std::unexpected("relative URL without a base");
    while (p < s.size() && (is_ascii_alpha(s[p]) || is_ascii_digit(s[p]) || s[p] == '+' ||
                            s[p] == '-' || s[p] == '.'))
        url.scheme.push_back(static_cast<char>(ascii_lower(s[p++])));
    if (at(p) != ':')
        return std::unexpected("relative URL without a base");
    if (url.scheme != "http" && url.scheme != "https")
        return std::unexpected("unsupported scheme");
    ++p;
    // A special URL skips every slash, either way round, before its authority.
    while (is_special_slash(at(p)))
        ++p;

    std::size_t authority_end = p;
    while (authority_end < s.size()) {
        char32_t c = s[authority_end];
        if (is_special_slash(c) || c == '?' || c == '#')
            break;
        ++authority_end;
    }
    auto authority = parse_authority(std::u32string_view(s).substr(p, authority_end - p), url);
    if (!authority)
        return std::unexpected(authority.error());
    p = authority_end;

    // The path start takes one slash; the path runs to "?", "#" or the end.
    if (is_special_slash(at(p)))
        ++p;
    std::vector<std::string> segments;
    std::string buffer;
    for (;; ++p) {
        char32_t c = at(p);
        if (c == END || is_special_slash(c) || c == '?' || c == '#') {
            bool slash = is_special_slash(c);
            // A ".." drops the segment before it, and a "." drops only itself. Either one at the
            // end of the path leaves an empty segment, so the path ends in "/". "/a/b/../c" gives
            // "/a/c", "/a/.." gives "/", and no path at all gives "/" from one empty segment.
            if (is_double_dot(buffer)) {
                if (!segments.empty())
                    segments.pop_back();
                if (!slash)
                    segments.emplace_back();
            } else if (is_single_dot(buffer)) {
                if (!slash)
                    segments.emplace_back();
            } else {
                segments.push_back(buffer);
            }
            buffer.clear();
            if (!slash)
                break;
        } else {
            percent_encode(buffer, c, in_path_set);
        }
    }
    for (const auto& segment : segments)
        url.path += "/" + segment;

    if (at(p) == '?') {
        ++p;
        std::string query;
        // The query runs to the first "#" and uses the special-query set, which adds "'", since
        // both allowed schemes are special.
        while (p < s.size() && s[p] != '#')
            percent_encode(query, s[p++], in_special_query_set);
        url.query = std::move(query);
    }
    if (at(p) == '#') {
        ++p;
        std::string fragment;
        while (p < s.size())
            percent_encode(fragment, s[p++], in_fragment_set);
        url.fragment = std::move(fragment);
    }
    return url;
}

std::optional<std::string> form_value(std::string_view query, std::string_view name) {
    // "+" becomes a space, and "%" is decoded only when two hex digits follow; otherwise it is
    // kept as it is. The bytes are then made valid UTF-8.
    auto decode = [](std::string_view text) {
        std::string bytes;
        bytes.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            char ch = text[i];
            if (ch == '+') {
                bytes.push_back(' ');
            } else if (ch == '%' && i + 2 < text.size() &&
                       util::hex_digit_value(text[i + 1]) >= 0 &&
                       util::hex_digit_value(text[i + 2]) >= 0) {
                bytes.push_back(static_cast<char>(util::hex_digit_value(text[i + 1]) * 16 +
                                                  util::hex_digit_value(text[i + 2])));
                i += 2;
            } else {
                bytes.push_back(ch);
            }
        }
        return util::sanitize_utf8(bytes);
    };
    std::size_t start = 0;
    // Pairs are split at "&", and empty pairs are skipped. A key without "=" has an empty value.
    // The first pair whose decoded key equals name wins: for "a+b=c%20d&t=1", the name "a b" gives
    // "c d".
    while (start <= query.size()) {
        std::size_t amp = query.find('&', start);
        if (amp == std::string_view::npos)
            amp = query.size();
        std::string_view pair = query.substr(start, amp - start);
        if (!pair.empty()) {
            std::size_t eq = pair.find('=');
            std::string_view key = pair.substr(0, eq);
            std::string_view value =
                eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
            if (decode(key) == name)
                return decode(value);
        }
        // After the last pair, start passes query.size() and the loop ends; an empty query is a
        // single empty pair.
        start = amp + 1;
    }
    return std::nullopt;
}

} // namespace fenwa::download::url
