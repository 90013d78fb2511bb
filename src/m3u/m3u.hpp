#pragma once

// M3U and M3U8 playlists: reading any of them into the file paths they name, and writing
// library songs as M3U8.

#include "db/track.hpp"
#include "error/error.hpp"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::m3u {

// Files larger than this are refused whole.
inline constexpr std::uint64_t MAX_PLAYLIST_BYTES = 64ULL * 1024 * 1024;
inline constexpr std::size_t MAX_PLAYLIST_ENTRIES = 100'000;

// The paths a playlist names, in file order, neither checked nor normalised. Relative entries
// are joined onto the playlist's folder; "file:" addresses become local paths; other addresses,
// comments and directives are passed over. A file that is too large, has too many entries,
// broken UTF-16 or a NUL in an entry fails with a sentence for the user.
Result<std::vector<std::filesystem::path>> read_playlist(const std::filesystem::path& playlist);

// The M3U8 text of the songs. A song whose path holds a line break is refused, since the file
// would name other files than the songs.
Result<std::string> playlist_text(std::span<const db::Track> songs);

// Writes playlist_text() in one step (the target is replaced or left as it was); nothing is
// written when the text is refused.
Result<void> write_playlist(const std::filesystem::path& target, std::span<const db::Track> songs);

// Every CR and LF becomes one space.
std::string line_breaks_to_spaces(std::string_view text);

// The local path of a "file:" address, or nothing when it names no local file or can't be
// parsed.
std::optional<std::filesystem::path> file_url_to_path(std::string_view url);

} // namespace fenwa::m3u
