#include "download/link.hpp"

#include "download/url.hpp"
#include "util/unicode.hpp"

#include <array>

namespace fenwa::download {

namespace {

constexpr std::string_view SHORT_LINK_HOST = "youtu.be";
constexpr std::array<std::string_view, 4> MAIN_HOSTS = {"youtube.com", "www.youtube.com",
                                                        "m.youtube.com", "music.youtube.com"};

const char* const LINK_FORM = "Use a youtube.com/watch, shorts, live, embed or youtu.be video link";
const char* const NOT_A_LINK = "Paste a valid YouTube video URL.";
const char* const NOT_DIRECT = "Use a direct YouTube video link.";
const char* const BAD_ID = "The YouTube video ID is invalid.";

// Works on decoded code points, catching C0 controls (up to 0x1F), DEL and C1 controls (0x7F to
// 0x9F); a position that yields no code point is not counted.
bool has_control_character(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = util::next_code_point(text, pos);
        if (c && (*c <= 0x1F || (*c >= 0x7F && *c <= 0x9F)))
            return true;
    }
    return false;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char ch = text[i];
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
        if (ch != prefix[i])
            return false;
    }
    return true;
}

bool is_valid_id(std::string_view id) {
    if (id.size() != 11)
        return false;
    for (char ch : id) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                  (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
        if (!ok)
            return false;
    }
    return true;
}

// The video id by the host's rule, or nothing when the path is not a video link's.
std::optional<std::string> video_id(const url::Url& link, std::string_view path) {
    if (link.host == SHORT_LINK_HOST) {
        // Dropping the leading '/' leaves the id; "/AAAAAAAAAAA/x" still holds a slash and is
        // rejected.
        std::string_view rest = path.substr(1);
        if (rest.find('/') != std::string_view::npos)
            return std::nullopt;
        return std::string(rest);
    }
    // Only `v` is taken, so list, time and other parameters are ignored; a missing `v` gives no id
    // and the link-form message.
    if (path == "/watch")
        return url::form_value(link.query.value_or(""), "v");
    // The id is everything after the prefix, so "/shorts/abc/x" yields "abc/x", which
    // `is_valid_id` then rejects.
    for (std::string_view prefix : {"/shorts/", "/live/", "/embed/"})
        if (path.starts_with(prefix))
            return std::string(path.substr(prefix.size()));
    return std::nullopt;
}

} // namespace

DownloadError invalid_url_error(std::string fault) {
    return {"Paste a valid YouTube video URL", std::move(fault)};
}

DlResult<std::string> canonical_video_url(std::string_view text) {
    std::string_view trimmed = util::trim(text);
    // Both limits apply to the trimmed text before any parsing; the length limit is MAX_LINK_BYTES
    // bytes.
    if (trimmed.size() > MAX_LINK_BYTES || has_control_character(trimmed))
        return std::unexpected(message(NOT_A_LINK));

    std::string candidate;
    if (starts_with_ascii_ci(trimmed, "https://") || starts_with_ascii_ci(trimmed, "http://"))
        candidate = trimmed;
    else
        candidate = "https://" + std::string(trimmed);

    auto parsed = url::parse(candidate);
    if (!parsed)
        return std::unexpected(invalid_url_error(parsed.error()));
    const url::Url& link = *parsed;
    // User info or an explicit port is refused even on a YouTube host.
    if ((link.scheme != "http" && link.scheme != "https") || !link.username.empty() ||
        !link.password.empty() || link.port)
        return std::unexpected(message(NOT_DIRECT));

    std::string_view path = link.path;
    // One trailing slash is dropped but a bare "/" is kept, so "/shorts/ID/" and "/shorts/ID" are
    // treated alike.
    if (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);

    bool main_host = false;
    // Hosts must match one of the four names exactly; any other subdomain falls through to the
    // link-form message.
    for (auto host : MAIN_HOSTS)
        main_host = main_host || link.host == host;
    if (!main_host && link.host != SHORT_LINK_HOST)
        return std::unexpected(message(LINK_FORM));
    auto id = video_id(link, path);
    if (!id)
        return std::unexpected(message(LINK_FORM));
    if (!is_valid_id(*id))
        return std::unexpected(message(BAD_ID));
    // Built from the id alone, so "youtu.be/AAAAAAAAAAA?t=5" becomes CANONICAL_WATCH_PREFIX
    // followed by "AAAAAAAAAAA".
    return std::string(CANONICAL_WATCH_PREFIX) + *id;
}

} // namespace fenwa::download
