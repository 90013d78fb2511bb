// AIFF text chunks ("NAME", "AUTH"): TagLib 1.13 reads only the ID3 chunk of an AIFF file.

#include "metadata/tag_files.hpp"

#include "util/unicode.hpp"

#include <cstring>
#include <fstream>

namespace fenwa::metadata {

namespace {

// Text chunks are plain 8-bit text; bytes that are not UTF-8 are read as Latin-1. `cut` when
// only the start of the chunk was read.
std::string chunk_text(const std::string& raw, bool cut) {
    std::string text = raw.substr(0, raw.find('\0'));
    if (util::is_valid_utf8(text))
        return text;
    // The read may have stopped inside a character of UTF-8 text: that is no reason to read the
    // whole text as Latin-1.
    if (cut && text.size() == raw.size()) {
        std::string_view start = text;
        for (int i = 0; i < 3 && !start.empty(); ++i) {
            start.remove_suffix(1);
            if (util::is_valid_utf8(start))
                return std::string(start);
        }
    }
    std::string out;
    for (unsigned char c : text)
        util::append_utf8(out, c);
    return out;
}

std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// Enough for any text that survives the 1,024-character cap.
constexpr std::uint32_t TEXT_READ_LIMIT = 8192;
constexpr int CHUNK_BUDGET = 4096;

} // namespace

std::optional<ReadTag> read_aiff_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char form[12];
    if (!in.read(reinterpret_cast<char*>(form), sizeof form))
        return std::nullopt;
    if (std::memcmp(form, "FORM", 4) != 0 ||
        (std::memcmp(form + 8, "AIFF", 4) != 0 && std::memcmp(form + 8, "AIFC", 4) != 0))
        return std::nullopt;
    const std::uint64_t end = 8 + std::uint64_t{be32(form + 4)};

    ReadTag tag{TagKind::AiffText, {}, {}};
    std::uint64_t offset = 12;
    for (int i = 0; i < CHUNK_BUDGET && offset + 8 <= end; ++i) {
        unsigned char head[8];
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(head), sizeof head))
            break;
        const std::uint32_t size = be32(head + 4);
        const char* key = nullptr;
        if (std::memcmp(head, "NAME", 4) == 0)
            key = TITLE;
        else if (std::memcmp(head, "AUTH", 4) == 0)
            key = ARTIST;
        if (key && !tag.items.contains(key)) {
            std::string raw(std::min(size, TEXT_READ_LIMIT), '\0');
            if (!in.read(raw.data(), static_cast<std::streamsize>(raw.size())))
                break;
            tag.items.emplace(key, chunk_text(raw, size > TEXT_READ_LIMIT));
        }
        offset += 8 + std::uint64_t{size} + (size & 1);
    }
    if (tag.items.empty())
        return std::nullopt;
    return tag;
}

} // namespace fenwa::metadata
