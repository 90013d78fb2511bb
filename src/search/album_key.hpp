#pragma once

#include <string>
#include <string_view>

namespace fenwa::search {

// Separates the artist part from the album part of an album key.
inline constexpr char ALBUM_KEY_SEPARATOR = '\x1f';

// The text that groups tracks into albums: the trimmed album artist (or, when that is blank, the
// trimmed artist), lower-cased, U+001F, then the trimmed, lower-cased album.
std::string album_key(std::string_view album_artist, std::string_view artist,
                      std::string_view album);

// Whether the album part of a key is not blank; false for a text without the separator.
bool album_key_has_album(std::string_view key);

} // namespace fenwa::search
