/*
 * Reads the information file yt-dlp writes and picks string members from it, cleans texts for tags
 * and for file names, and writes the title and artist into an MP4 file through TagLib. clean_text
 * and safe_file_stem walk their input one code point at a time, read any undecodable sequence as
 * U+FFFD, drop control characters and stop at a character count. Each failure comes back as a
 * message in DlResult, and no exception leaves these functions.
 */
#include "download/tagging.hpp"

#include "fsutil/temp_file.hpp"
#include "util/unicode.hpp"

#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/tstring.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace fenwa::download {

namespace {

// Covers the C0 controls, and DEL together with the C1 range.
bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_reserved_in_names(char32_t c) {
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
        return true;
    default:
        return false;
    }
}

} // namespace

DlResult<nlohmann::json> read_info_json(const std::filesystem::path& file) {
    fsutil::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(io_message(IoError::from_errno(errno, file.string())));
    std::string bytes;
    std::array<char, 65536> buffer;
    // Each read asks for no more than the room left under MAX_INFO_BYTES, so the text never
    // exceeds it; a longer file is cut at that point and handed to the parser as it is.
    while (bytes.size() < MAX_INFO_BYTES) {
        std::size_t want = std::min(buffer.size(), MAX_INFO_BYTES - bytes.size());
        ssize_t n = ::read(fd.get(), buffer.data(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(io_message(IoError::from_errno(errno, file.string())));
        if (n == 0)
            break;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    try {
        return nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(message(e.what()));
    }
}

std::optional<std::string> string_member(const nlohmann::json& info, std::string_view key) {
    if (!info.is_object())
        return std::nullopt;
    auto it = info.find(key);
    if (it == info.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::string> uploader_field(std::optional<std::string> artist,
                                          const nlohmann::json& info) {
    // An artist that is present wins even when it is empty; the uploader is read only when the
    // artist is absent.
    if (artist)
        return artist;
    return string_member(info, "uploader");
}

std::string clean_text(std::string_view text) {
    std::string kept;
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size() && count < MAX_CLEAN_CHARS) {
        char32_t c = util::next_code_point(text, pos).value_or(U'\uFFFD');
        // Dropped characters don't count toward MAX_CLEAN_CHARS; only kept ones do.
        if (is_control(c))
            continue;
        util::append_utf8(kept, c);
        ++count;
    }
    return std::string(util::trim(kept));
}

std::string safe_file_stem(std::string_view title) {
    std::string stem;
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < title.size() && count < MAX_STEM_CHARS) {
        char32_t c = util::next_code_point(title, pos).value_or(U'\uFFFD');
        if (is_control(c))
            continue;
        std::string piece;
        // Reserved characters become "_" before the byte check, so the limit counts what is
        // actually kept.
        util::append_utf8(piece, is_reserved_in_names(c) ? U'_' : c);
        // A file name holds at most 255 bytes; the id, a copy number and ".m4a" still follow.
        if (stem.size() + piece.size() > MAX_STEM_BYTES)
            break;
        stem += piece;
        ++count;
    }
    // Leading dots would hide the file (and the library scan passes hidden files over).
    std::string_view view = stem;
    // Repeats until a pass changes nothing, since each cut can expose another. " .a. ." trims to
    // ".a. .", loses its trailing dots and blanks to become ".a", then loses its leading dot to
    // become "a", and the next pass finds nothing left to do.
    while (true) {
        std::string_view before = view;
        view = util::trim(view);
        while (!view.empty() && (view.back() == '.' || view.back() == ' '))
            view.remove_suffix(1);
        while (!view.empty() && view.front() == '.')
            view.remove_prefix(1);
        if (view == before)
            break;
    }
    if (view.empty())
        return "YouTube audio";
    return std::string(view);
}

DlResult<void> write_title_artist(const std::filesystem::path& path, const std::string& title,
                                  const std::string& artist) {
    // false tells TagLib not to read audio properties; only the tags are needed.
    TagLib::FileRef ref(path.c_str(), false);
    if (ref.isNull() || !ref.file()->isValid())
        return std::unexpected(message("the audio file couldn't be read for tagging"));
    // The cast gives null for any file TagLib opened as another type.
    auto* mp4 = dynamic_cast<TagLib::MP4::File*>(ref.file());
    if (!mp4 || !mp4->tag())
        return std::unexpected(message("the file type has no MP4 metadata"));
    if (mp4->readOnly())
        return std::unexpected(message("the audio file is not writable"));
    TagLib::MP4::Tag* tag = mp4->tag();
    tag->setItem("\251nam", TagLib::StringList(TagLib::String(title, TagLib::String::UTF8)));
    tag->setItem("\251ART", TagLib::StringList(TagLib::String(artist, TagLib::String::UTF8)));
    if (!mp4->save())
        return std::unexpected(message("the tags couldn't be written to the audio file"));
    return {};
}

} // namespace fenwa::download
