/*
 * Builds the album grouping key from trimmed, lower-cased artist and album text around the
 * separator, and checks a key for a non-blank album part.
 */
#include "search/album_key.hpp"

#include "util/unicode.hpp"

namespace fenwa::search {

std::string album_key(std::string_view album_artist, std::string_view artist,
                      std::string_view album) {
    std::string_view who = util::trim(album_artist);
    // When both artists are blank, the key starts with the separator.
    if (who.empty())
        who = util::trim(artist);
    std::string key = util::to_lower(who);
    key.push_back(ALBUM_KEY_SEPARATOR);
    key.append(util::to_lower(util::trim(album)));
    return key;
}

bool album_key_has_album(std::string_view key) {
    auto sep = key.find(ALBUM_KEY_SEPARATOR);
    if (sep == std::string_view::npos)
        return false;
    return !util::trim(key.substr(sep + 1)).empty();
}

} // namespace fenwa::search
