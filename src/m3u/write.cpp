/*
 * Builds M3U8 text from library songs and writes it. Each song adds an "#EXTINF:" line of seconds,
 * artist and title, then its path. A path with a line break refuses the whole export, while breaks
 * in artist or title become spaces.
 */
#include "m3u/m3u.hpp"

#include "fsutil/fsutil.hpp"
#include "paths/paths.hpp"
#include "util/unicode.hpp"

namespace fenwa::m3u {

std::string line_breaks_to_spaces(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

Result<std::string> playlist_text(std::span<const db::Track> songs) {
    std::string text = "#EXTM3U\n";
    for (const db::Track& song : songs) {
        // The line-break check runs on the sanitised text, since that is what goes into the file.
        std::string path = util::sanitize_utf8(song.path.native());
        // A line break would split the path into two entries that name other files.
        if (path.find_first_of("\r\n") != std::string::npos)
            return std::unexpected(AppError::Message{
                "That playlist can't be exported because a song's file path contains a line "
                "break."});

        // Whole seconds, truncated: 215999 ms gives 215; -1 marks an unknown length.
        long long seconds =
            song.duration_ms ? static_cast<long long>(*song.duration_ms / 1000) : -1;
        std::string_view artist = util::trim(song.artist);
        std::string_view title = util::trim(song.title);
        std::string stem;
        // stem outlives the loop body's use of title, which is a view into it.
        if (title.empty()) {
            stem = paths::file_stem_string(song.path);
            title = stem;
        }
        text += "#EXTINF:";
        text += std::to_string(seconds);
        text += ',';
        // The EXTINF line can't hold a break, so artist and title are flattened instead of
        // refused.
        text += line_breaks_to_spaces(artist.empty() ? std::string_view("Unknown artist") : artist);
        text += " - ";
        text += line_breaks_to_spaces(title);
        text += '\n';
        text += path;
        text += '\n';
    }
    return text;
}

Result<void> write_playlist(const std::filesystem::path& target, std::span<const db::Track> songs) {
    auto text = playlist_text(songs);
    if (!text)
        return std::unexpected(text.error());
    auto written = fsutil::write_atomic(target, *text);
    if (!written)
        return std::unexpected(AppError(written.error()));
    return {};
}

} // namespace fenwa::m3u
