#include "m3u/m3u.hpp"

#include "fsutil/fsutil.hpp"
#include "util/unicode.hpp"

namespace fenwa::m3u {

namespace {

AppError sentence(std::string text) {
    return AppError::Message{std::move(text)};
}

// Bytes 0x80-0x9F of Windows-1252, the code page that playlists written by Windows programs in
// western languages use when they are not UTF-8. The five unassigned bytes map to the C1
// controls of the same value, as the Windows converter does; 0xA0-0xFF equal Latin-1.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string decode_cp1252(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 2);
    for (std::uint8_t b : bytes) {
        char32_t c = (b >= 0x80 && b < 0xA0) ? CP1252_HIGH[b - 0x80] : b;
        util::append_utf8(text, c);
    }
    return text;
}

// Strict UTF-16 after the byte-order mark.
Result<std::string> decode_utf16(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 2 != 0)
        return std::unexpected(sentence("That playlist has an incomplete UTF-16 character."));
    // decode only calls this after a mark of FF FE or FE FF, so a leading 0xFE means big-endian;
    // the loop starts at 2 to skip the mark itself.
    const bool big_endian = bytes[0] == 0xFE;
    auto unit = [&](std::size_t i) -> char16_t {
        std::uint8_t a = bytes[i], b = bytes[i + 1];
        return big_endian ? static_cast<char16_t>(a << 8 | b) : static_cast<char16_t>(b << 8 | a);
    };
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate in the last unit has no low surrogate to pair with.
            if (i + 2 >= bytes.size())
                return std::unexpected(sentence("That playlist contains invalid UTF-16 text."));
            char16_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::unexpected(sentence("That playlist contains invalid UTF-16 text."));
            // For the pair D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            util::append_utf8(text, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::unexpected(sentence("That playlist contains invalid UTF-16 text."));
        } else {
            util::append_utf8(text, u);
        }
    }
    return text;
}

Result<std::string> decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return decode_utf16(bytes);
    std::string_view as_text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Any byte string decodes as Windows-1252, so UTF-8 has to be tried first; plain ASCII passes
    // here unchanged.
    if (util::is_valid_utf8(as_text))
        return std::string(as_text);
    return decode_cp1252(bytes);
}

bool starts_file_scheme(std::string_view line) {
    if (line.size() < 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i)
        if ((line[i] | 0x20) != "file"[i])
            return false;
    return true;
}

} // namespace

Result<std::vector<std::filesystem::path>> read_playlist(const std::filesystem::path& playlist) {
    auto bytes = fsutil::read_capped(playlist, MAX_PLAYLIST_BYTES);
    if (!bytes) {
        // An InvalidData result is reported to the user as the 64 MiB cap being passed.
        if (bytes.error().kind == IoError::Kind::InvalidData)
            return std::unexpected(sentence("That playlist exceeds the supported size of 64 MiB."));
        return std::unexpected(AppError(bytes.error()));
    }
    auto decoded = decode(*bytes);
    if (!decoded)
        return std::unexpected(decoded.error());
    std::string_view text = *decoded;

    // A bare file name has an empty parent: its relative entries stay relative.
    const std::filesystem::path folder = playlist.parent_path();

    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    // Only the UTF-8 path keeps a mark in the text; the loop also strips a repeated one.
    while (text.starts_with(BOM))
        text.remove_prefix(BOM.size());

    std::vector<std::filesystem::path> entries;
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // A last line without a trailing newline is still read, and the text then ends empty.
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        // CRLF files leave a CR at the end of each line.
        if (line.ends_with('\r'))
            line.remove_suffix(1);

        line = util::trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.find('\0') != std::string_view::npos)
            return std::unexpected(sentence("That playlist contains an invalid filename."));
        // Only kept entries are counted, but the check runs before a line is looked at, so any
        // further non-comment line, even one that would be skipped, fails once 100,000 are kept.
        if (entries.size() >= MAX_PLAYLIST_ENTRIES)
            return std::unexpected(
                sentence("That playlist exceeds the supported limit of 100,000 entries."));

        std::size_t scheme_end = line.find("://");
        if (scheme_end != std::string_view::npos) {
            if (scheme_end != 4 || !starts_file_scheme(line))
                continue;
            // An address that names no local file is dropped without an error.
            if (auto path = file_url_to_path(line))
                entries.push_back(std::move(*path));
            continue;
        }
        std::filesystem::path entry(line);
        if (entry.is_absolute() || folder.empty())
            entries.push_back(std::move(entry));
        else
            entries.push_back(folder / entry);
    }
    return entries;
}

} // namespace fenwa::m3u
