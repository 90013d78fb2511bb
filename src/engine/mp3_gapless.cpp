#include "engine/mp3_gapless.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::engine {

namespace {

constexpr std::size_t ID3V2_HEADER = 10;
// The decoder's own delay, which the reader adds to the encoder's at both ends.
constexpr std::int64_t DECODER_DELAY = 529;

bool read_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Where the audio begins: after every ID3v2 tag that follows the one before it directly, each
// taken as the reader takes it (a footer counts only in version 4).
std::uint64_t after_id3v2_tags(int fd) {
    std::uint64_t offset = 0;
    for (;;) {
        std::uint8_t h[ID3V2_HEADER];
        if (!read_at(fd, offset, h, sizeof h))
            return offset;
        const bool tag = h[0] == 'I' && h[1] == 'D' && h[2] == '3' && h[3] != 0xFF &&
                         h[4] != 0xFF && ((h[6] | h[7] | h[8] | h[9]) & 0x80) == 0;
        if (!tag)
            return offset;
        std::uint64_t size = (std::uint64_t{h[6]} << 21) | (std::uint64_t{h[7]} << 14) |
                             (std::uint64_t{h[8]} << 7) | h[9];
        if (h[3] == 4 && (h[5] & 0x10))
            size += ID3V2_HEADER;
        offset += ID3V2_HEADER + size;
    }
}

} // namespace

std::optional<std::int64_t> mp3_gapless_frames(int fd) {
    const std::uint64_t base = after_id3v2_tags(fd);
    // Frame header, side information, then the Xing or Info tag and the LAME extension.
    std::array<std::uint8_t, 4 + 32 + 8 + 4 + 4 + 100 + 4 + 9 + 12 + 3> b{};
    if (!read_at(fd, base, b.data(), b.size()))
        return std::nullopt;
    const std::uint32_t header = be32(b.data());
    const bool valid = (header & 0xFFE00000u) == 0xFFE00000u && ((header >> 19) & 3) != 1 &&
                       ((header >> 17) & 3) == 1 && ((header >> 12) & 0xF) != 0xF &&
                       ((header >> 10) & 3) != 3;
    if (!valid) // not a layer III frame
        return std::nullopt;
    const bool lsf = !(header & (1u << 20)) || !(header & (1u << 19));
    const bool mono = ((header >> 6) & 3) == 3;
    const std::int64_t samples_per_frame = lsf ? 576 : 1152;

    std::size_t at = 4 + (lsf ? (mono ? 9 : 17) : (mono ? 17 : 32));
    if (std::memcmp(&b[at], "Xing", 4) != 0 && std::memcmp(&b[at], "Info", 4) != 0)
        return std::nullopt;
    const std::uint32_t flags = be32(&b[at + 4]);
    at += 8;
    if (!(flags & 1))
        return std::nullopt; // no frame count: the reader cuts no end
    const std::int64_t frames = be32(&b[at]);
    at += 4;
    if (flags & 2) {
        // A file far longer than the tag says is taken for several files joined together;
        // the reader then ignores the frame count and cuts no end.
        const std::uint64_t stated = be32(&b[at]);
        struct stat st {};
        if (stated > 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
            const auto size = static_cast<std::uint64_t>(st.st_size);
            const std::uint64_t rest = size > base + 4 ? size - (base + 4) : 0;
            if (rest > stated && rest - stated > stated >> 4)
                return std::nullopt;
        }
        at += 4;
    }
    if (flags & 4)
        at += 100; // seek table
    if (flags & 8)
        at += 4; // quality
    const std::uint8_t* version = &b[at];
    const bool known = std::memcmp(version, "LAME", 4) == 0 ||
                       std::memcmp(version, "Lavf", 4) == 0 ||
                       std::memcmp(version, "Lavc", 4) == 0;
    if (!known || frames == 0)
        return std::nullopt;
    // Version (9), revision, low-pass, peak (4), two gains (2 each), flags, bit rate: then the
    // delay and the filler, 12 bits each.
    at += 9 + 12;
    const std::uint32_t delays = (std::uint32_t{b[at]} << 16) | (std::uint32_t{b[at + 1]} << 8) |
                                 std::uint32_t{b[at + 2]};
    const std::int64_t start_pad = delays >> 12;
    const std::int64_t end_pad = delays & 0xFFF;

    const std::int64_t total = frames * samples_per_frame;
    const std::int64_t first_cut = total - end_pad + DECODER_DELAY;
    const std::int64_t skipped = start_pad + DECODER_DELAY;
    return std::max<std::int64_t>(0, std::min(total, first_cut) - skipped);
}

} // namespace fenwa::engine
