/*
 * Estimates the bit rate of an MP4 sound track by reading box headers only, never box contents.
 * mp4_audio_bitrate walks the top-level boxes and adds up the payload sizes of every mdat box. It
 * requires exactly one moov, and inside it exactly one trak whose mdia holds exactly one hdlr
 * naming a sound handler. read_mp4_box_header checks that each box fits inside its parent. It also
 * spends one unit of a budget on every call, and that budget is shared by the top-level walk and
 * all nested child searches, so any file is walked with at most MP4_BOX_BUDGET header reads.
 */
#include "metadata/file_bytes.hpp"
#include "metadata/metadata.hpp"

#include <cerrno>
#include <cstring>
#include <memory>

namespace fenwa::metadata {

namespace {

// Only the four type bytes are compared; the literal's terminating zero is ignored.
bool is_type(const Mp4BoxHeader& box, const char (&type)[5]) {
    return std::memcmp(box.type.data(), type, 4) == 0;
}

// The one child of `type` inside [begin, end): nothing when it is missing, doubled or a child
// header can't be read.
std::optional<Mp4BoxHeader> only_child(std::FILE* file, std::uint64_t begin, std::uint64_t end,
                                       const char (&type)[5], std::uint32_t& budget) {
    std::optional<Mp4BoxHeader> found;
    std::uint64_t offset = begin;
    while (offset < end) {
        auto child = read_mp4_box_header(file, offset, end, budget);
        if (!child)
            return std::nullopt;
        if (is_type(*child, type)) {
            // A second match makes the result empty, so a moov with two trak boxes is not taken as
            // a single track.
            if (found)
                return std::nullopt;
            found = child;
        }
        // Every accepted header has size of at least 8, so the offset always moves forward and the
        // loop ends.
        offset = child->end;
    }
    return found;
}

bool is_single_sound_track(std::FILE* file, const Mp4BoxHeader& moov, std::uint32_t& budget) {
    // A moov with no content, such as one that is only its 8-byte header, has no tracks to
    // inspect.
    if (moov.payload >= moov.end)
        return false;
    auto trak = only_child(file, moov.payload, moov.end, "trak", budget);
    if (!trak)
        return false;
    auto mdia = only_child(file, trak->payload, trak->end, "mdia", budget);
    if (!mdia)
        return false;
    auto hdlr = only_child(file, mdia->payload, mdia->end, "hdlr", budget);
    // The hdlr content starts with a version byte and three flag bytes, then four more bytes, then
    // the handler type at bytes 8 to 11, so fewer than 12 bytes can't name a handler.
    if (!hdlr || hdlr->end - hdlr->payload < 12)
        return false;
    unsigned char head[12];
    if (!read_exact_at(file, hdlr->payload, head, sizeof head))
        return false;
    // Only version 0 with the handler type "soun" counts as a sound track.
    return head[0] == 0 && std::memcmp(head + 8, "soun", 4) == 0;
}

} // namespace

std::optional<Mp4BoxHeader> read_mp4_box_header(std::FILE* file, std::uint64_t offset,
                                                std::uint64_t parent_end, std::uint32_t& budget) {
    // The budget is spent before any other check, so failed reads use it up as well.
    if (budget == 0)
        return std::nullopt;
    --budget;
    // The header needs 8 bytes of room; testing parent_end < offset first keeps the subtraction
    // from wrapping.
    if (parent_end < offset || parent_end - offset < 8)
        return std::nullopt;
    unsigned char head[8];
    if (!read_exact_at(file, offset, head, sizeof head))
        return std::nullopt;
    // A 32-bit big-endian size of 0 means the box runs to its parent's end; a size of 1 means a
    // 64-bit size follows the type.
    std::uint64_t size = read_be(head, 4);
    std::uint64_t header = 8;
    if (size == 0) {
        size = parent_end - offset;
    } else if (size == 1) {
        if (parent_end - offset < 16)
            return std::nullopt;
        unsigned char large[8];
        if (!read_exact_at(file, offset + 8, large, sizeof large))
            return std::nullopt;
        size = read_be(large, 8);
        header = 16;
    }
    std::uint64_t end = 0;
    // Rejects, for example, a size of 4, which can't hold its own header, and any end that would
    // wrap or go past the parent.
    if (size < header || __builtin_add_overflow(offset, size, &end) || end > parent_end)
        return std::nullopt;
    Mp4BoxHeader box;
    box.payload = offset + header;
    box.end = end;
    std::memcpy(box.type.data(), head + 4, 4);
    return box;
}

std::optional<std::uint32_t> mp4_audio_bitrate(const std::filesystem::path& path,
                                               std::uint64_t duration_ms) {
    // A duration of zero would otherwise be a divisor below.
    if (duration_ms == 0)
        return std::nullopt;
    FilePtr file(std::fopen(path.c_str(), "rbe"));
    if (!file || ::fseeko(file.get(), 0, SEEK_END) != 0)
        return std::nullopt;
    const off_t length = ::ftello(file.get());
    if (length < 0)
        return std::nullopt;

    // The same budget is passed into is_single_sound_track, so the nested child searches also draw
    // on it.
    std::uint32_t budget = MP4_BOX_BUDGET;
    std::uint64_t mdat_total = 0;
    bool sound_track = false;
    std::uint64_t offset = 0;
    const auto end = static_cast<std::uint64_t>(length);
    while (offset < end) {
        auto box = read_mp4_box_header(file.get(), offset, end, budget);
        if (!box)
            return std::nullopt;
        if (is_type(*box, "mdat")) {
            if (__builtin_add_overflow(mdat_total, box->end - box->payload, &mdat_total))
                return std::nullopt;
        } else if (is_type(*box, "moov")) {
            // A second moov rejects the file, even if the first one passed.
            if (sound_track || !is_single_sound_track(file.get(), *box, budget))
                return std::nullopt;
            sound_track = true;
        }
        offset = box->end;
    }
    if (!sound_track || mdat_total == 0)
        return std::nullopt;
    // mdat_total * 8 / duration without overflowing for any file size.
    const unsigned __int128 kbps = static_cast<unsigned __int128>(mdat_total) * 8 / duration_ms;
    // Example: an 8,000,000-byte mdat over 400,000 ms gives 64,000,000 / 400,000 = 160 kbit/s; 100
    // bytes over 1,000 ms gives 0 and is rejected.
    if (kbps < 1 || kbps > 0xFFFF'FFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(kbps);
}

} // namespace fenwa::metadata
