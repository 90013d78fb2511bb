// TagLib reads a chapter (CHAP) or table-of-contents (CTOC) frame's embedded frames with the
// same frame factory, one stack frame per level and without a limit: a small tag of chapters
// inside chapters overflows the scan thread's stack. TagLib offers no hook for embedded frames,
// so the tag regions it would parse are found here first, the way it finds them, and the
// chapter frame ids in them are counted. Every nesting level needs a frame header carrying one
// of the two ids, and unsynchronisation only ever inserts bytes after 0xFF, so the count of the
// byte patterns bounds the depth from above.
//
// Not seen by the count: a compressed frame's content, which TagLib inflates before reading the
// frames embedded in it. Ids hidden in compressed data don't show up here.

#include "metadata/tag_files.hpp"

#include <taglib/id3v2header.h>
#include <taglib/mpegheader.h>
#include <taglib/rifffile.h>
#include <taglib/tfile.h>
#include <taglib/tfilestream.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace fenwa::metadata {

namespace {

// Gives TagLib's header classes the file they read from; it has no tag of its own.
class HeaderSource final : public TagLib::File {
public:
    explicit HeaderSource(TagLib::IOStream* stream) : TagLib::File(stream) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }
};

// TagLib's own chunk walk of a RIFF (WAV) or FORM (AIFF) file, without reading any chunk.
class ChunkSource final : public TagLib::RIFF::File {
public:
    ChunkSource(TagLib::IOStream* stream, bool big_endian)
        : TagLib::RIFF::File(stream, big_endian ? BigEndian : LittleEndian) {}
    TagLib::Tag* tag() const override { return nullptr; }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }

    std::vector<long> id3_chunk_offsets() {
        std::vector<long> out;
        for (unsigned i = 0; i < chunkCount(); ++i) {
            const TagLib::ByteVector name = chunkName(i);
            if (name == "ID3 " || name == "id3 ")
                out.push_back(static_cast<long>(chunkOffset(i)));
        }
        return out;
    }
};

constexpr std::size_t BLOCK = 64 * 1024;

// The frames TagLib reads for a tag whose header is at `offset`: the header's size field, as
// TagLib takes it (without checking the "ID3" mark), is all it reads after the header. The
// footer is counted too, which only errs towards refusing.
bool chapters_within(TagLib::File& file, long offset, std::size_t limit) {
    const long length = file.length();
    if (offset < 0 || offset >= length)
        return true;
    file.seek(offset);
    const TagLib::ID3v2::Header header(file.readBlock(TagLib::ID3v2::Header::size()));
    if (header.tagSize() == 0)
        return true;
    const long start = offset + static_cast<long>(TagLib::ID3v2::Header::size());
    const long wanted = static_cast<long>(header.completeTagSize()) -
                        static_cast<long>(TagLib::ID3v2::Header::size());
    const long end = start >= length ? start : start + std::min<long>(wanted, length - start);

    std::size_t count = 0;
    char carry[3] = {};
    std::size_t carried = 0;
    std::vector<char> window;
    for (long pos = start; pos < end;) {
        file.seek(pos);
        const TagLib::ByteVector block =
            file.readBlock(static_cast<unsigned long>(std::min<long>(BLOCK, end - pos)));
        if (block.isEmpty())
            break;
        pos += static_cast<long>(block.size());
        // The three bytes before the block, so that an id across two blocks is seen.
        window.assign(carry, carry + carried);
        window.insert(window.end(), block.begin(), block.end());
        for (std::size_t i = 0; i + 4 <= window.size(); ++i) {
            if (std::memcmp(&window[i], "CHAP", 4) == 0 || std::memcmp(&window[i], "CTOC", 4) == 0)
                if (++count > limit)
                    return false;
        }
        carried = std::min<std::size_t>(3, window.size());
        std::copy(window.end() - static_cast<long>(carried), window.end(), carry);
    }
    return true;
}

bool frame_sync(unsigned char a, unsigned char b) {
    return a == 0xFF && b != 0xFF && (b & 0xE0) == 0xE0;
}

enum class Found { Frame, Tag, Nothing };

struct Search {
    Found found = Found::Nothing;
    long at = -1;
};

// TagLib's byte-by-byte search from `from`, in its order: a frame at the sync ending at a byte is
// taken before a tag mark ending at the same byte (marks count only when `marks` is set). Unlike
// TagLib's, it ends MPEG_FRAME_REACH bytes after `from`, so that a file's size doesn't decide
// its cost.
Search search_forward(HeaderSource& file, long from, bool marks) {
    unsigned char last[3] = {};
    long seen = 0;
    const long end = from + MPEG_FRAME_REACH;
    for (long pos = from; pos < end;) {
        file.seek(pos);
        const TagLib::ByteVector block =
            file.readBlock(static_cast<unsigned long>(std::min<long>(BLOCK, end - pos)));
        if (block.isEmpty())
            break;
        const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
        for (unsigned i = 0; i < block.size(); ++i, ++seen) {
            last[0] = last[1];
            last[1] = last[2];
            last[2] = bytes[i];
            const long here = pos + static_cast<long>(i);
            if (seen >= 1 && frame_sync(last[1], last[2]) &&
                TagLib::MPEG::Header(&file, here - 1, true).isValid())
                return {Found::Frame, here - 1};
            if (marks && seen >= 2 && std::memcmp(last, "ID3", 3) == 0)
                return {Found::Tag, here - 2};
        }
        pos += static_cast<long>(block.size());
    }
    return {};
}

struct MpegStart {
    std::optional<long> tag;  // where TagLib takes the ID3v2 tag from
    bool frame_found = false; // a frame lies within reach of the start or of the tag's end
};

// Where TagLib looks for the ID3v2 tag of an MPEG file: at the start, or after leading junk up
// to the first MPEG frame that TagLib takes as valid; the first frame comes next, after the tag.
MpegStart mpeg_start(HeaderSource& file) {
    MpegStart out;
    file.seek(0);
    if (file.readBlock(3) == TagLib::ID3v2::Header::fileIdentifier()) {
        out.tag = 0;
    } else if (TagLib::MPEG::Header(&file, 0, true).isValid()) {
        out.frame_found = true;
        return out;
    } else {
        const Search first = search_forward(file, 0, true);
        if (first.found == Found::Frame)
            out.frame_found = true;
        if (first.found == Found::Tag)
            out.tag = first.at;
        if (first.found != Found::Tag)
            return out;
    }
    file.seek(*out.tag);
    const TagLib::ID3v2::Header header(file.readBlock(TagLib::ID3v2::Header::size()));
    const long after = *out.tag + static_cast<long>(header.completeTagSize());
    out.frame_found = search_forward(file, after, false).found == Found::Frame;
    return out;
}

} // namespace

bool id3v2_chapters_within(const std::filesystem::path& path, FileType type, std::size_t limit) {
    TagLib::FileStream stream(path.c_str(), true);
    if (!stream.isOpen())
        return true; // TagLib then fails to open it as well
    switch (type) {
    case FileType::Mpeg: {
        HeaderSource file(&stream);
        const auto offset = mpeg_start(file).tag;
        return !offset || chapters_within(file, *offset, limit);
    }
    case FileType::Aac:
    case FileType::Flac: {
        HeaderSource file(&stream);
        file.seek(0);
        if (file.readBlock(3) != TagLib::ID3v2::Header::fileIdentifier())
            return true;
        return chapters_within(file, 0, limit);
    }
    case FileType::Wav:
    case FileType::Aiff: {
        ChunkSource file(&stream, type == FileType::Aiff);
        for (long offset : file.id3_chunk_offsets())
            if (!chapters_within(file, offset, limit))
                return false;
        return true;
    }
    default:
        return true;
    }
}

bool mpeg_frame_within_reach(const std::filesystem::path& path) {
    TagLib::FileStream stream(path.c_str(), true);
    if (!stream.isOpen())
        return true;
    HeaderSource file(&stream);
    return mpeg_start(file).frame_found;
}

} // namespace fenwa::metadata
