/*
 * Decodes cover pictures under a memory budget. `decode_image` recognises the format from the
 * leading bytes and opens a `DecodeBudget` of 64 MiB that lasts for the whole decode. Icons go to
 * `decode_ico`, which picks the largest readable entry. A PNG entry is passed on directly; a
 * bitmap entry is first given the file header it lacks. Everything ends in `decode_stb`, which
 * checks the header's size against the side limit and the expected result size before decoding.
 * stb_image allocates through the decode memory functions, so the result it returns is owned by a
 * `SampleBuffer` that frees it the same way.
 */
#include "artwork/artwork.hpp"
#include "artwork/decode_memory.hpp"

// The decoder is built here, private to this file, so that all it allocates (its result
// included) comes from the decode's own memory, which holds it to its limit.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
// All three hooks must point at the decode memory. Pixels from `stbi_load*` are later released by
// `SampleBuffer`'s `decode_free`, and a block obtained with a different allocator couldn't be
// freed there.
#define STBI_MALLOC(size) ::fenwa::artwork::detail::decode_malloc(size)
#define STBI_REALLOC(block, size) ::fenwa::artwork::detail::decode_realloc(block, size)
#define STBI_FREE(block) ::fenwa::artwork::detail::decode_free(block)
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

namespace fenwa::artwork {

namespace {

enum class Format { Png, Jpeg, Bmp, Ico };

constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// An input shorter than the prefix never matches.
bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// An input matching none of these prefixes gives nothing, which `decode_image` reports as an
// unsupported format.
std::optional<Format> sniff(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 3> JPEG = {0xFF, 0xD8, 0xFF};
    static constexpr std::array<std::uint8_t, 2> BMP = {'B', 'M'};
    static constexpr std::array<std::uint8_t, 4> ICO = {0, 0, 1, 0};
    if (starts_with(bytes, PNG_SIGNATURE))
        return Format::Png;
    if (starts_with(bytes, JPEG))
        return Format::Jpeg;
    if (starts_with(bytes, BMP))
        return Format::Bmp;
    if (starts_with(bytes, ICO))
        return Format::Ico;
    return std::nullopt;
}

// The little-endian readers do no bounds checks; each caller first makes sure the bytes exist.
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
void put_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// `stbi_failure_reason` may return null, and "unknown error" stands in then.
std::string stb_error(const char* what) {
    const char* reason = stbi_failure_reason();
    return std::string(what) + ": " + (reason ? reason : "unknown error");
}

// PNG, JPEG and BMP through stb_image, after checking the header against the limits.
std::expected<DecodedImage, std::string> decode_stb(std::span<const std::uint8_t> bytes,
                                                    std::uint32_t side_limit) {
    // stb_image takes the length as an `int`, so larger inputs are refused before the cast.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::unexpected("picture data is too large");
    const auto* data = bytes.data();
    const int length = static_cast<int>(bytes.size());

    int w = 0;
    int h = 0;
    int comp = 0;
    // Only the header is read here, so oversized pictures are turned away without allocating
    // pixels.
    if (!stbi_info_from_memory(data, length, &w, &h, &comp))
        return std::unexpected(stb_error("picture header could not be read"));
    if (w <= 0 || h <= 0)
        return std::unexpected("picture has no pixels");
    if (static_cast<std::uint32_t>(w) > side_limit || static_cast<std::uint32_t>(h) > side_limit)
        return std::unexpected("picture is " + std::to_string(w) + " by " + std::to_string(h) +
                               " pixels, beyond the limit of " + std::to_string(side_limit));
    const bool sixteen = stbi_is_16_bit_from_memory(data, length) != 0;
    // The result alone: when it can't fit, the decode isn't even begun.
    const std::uint64_t result = std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(comp) *
                                 (sixteen ? 2 : 1);
    if (result > DECODE_MEMORY_LIMIT)
        return std::unexpected("decoding the picture would need more than 64 MiB");

    // The decoder's blocks are counted as they come; one that would pass the limit fails, and
    // with it the decode.
    DecodedImage image;
    int got_w = 0;
    int got_h = 0;
    int channels = 0;
    // A null result with the reason "outofmem" is reported as the budget limit. A result whose
    // size or channel count differs from the header is freed with `decode_free`, because it came
    // from the decode memory.
    const auto check = [&](void* px) -> std::expected<void, std::string> {
        if (!px) {
            const char* reason = stbi_failure_reason();
            if (reason && std::strcmp(reason, "outofmem") == 0)
                return std::unexpected("decoding the picture would need more than 64 MiB");
            return std::unexpected(stb_error("picture could not be decoded"));
        }
        if (got_w != w || got_h != h || channels < 1 || channels > 4) {
            detail::decode_free(px);
            return std::unexpected("picture decoded to an unexpected size");
        }
        return {};
    };
    if (sixteen) {
        stbi_us* px = stbi_load_16_from_memory(data, length, &got_w, &got_h, &channels, 0);
        if (auto ok = check(px); !ok)
            return std::unexpected(ok.error());
        // The count is in samples: width times height times channels, whatever the sample width.
        image.samples16 = SampleBuffer<std::uint16_t>::adopt(
            px, std::size_t(w) * std::size_t(h) * std::size_t(channels));
    } else {
        stbi_uc* px = stbi_load_from_memory(data, length, &got_w, &got_h, &channels, 0);
        if (auto ok = check(px); !ok)
            return std::unexpected(ok.error());
        image.samples8 = SampleBuffer<std::uint8_t>::adopt(
            px, std::size_t(w) * std::size_t(h) * std::size_t(channels));
    }
    image.width = static_cast<std::uint32_t>(w);
    image.height = static_cast<std::uint32_t>(h);
    image.channels = static_cast<std::uint8_t>(channels);
    image.sixteen_bit = sixteen;
    return image;
}

// An icon holds several pictures; the largest is the best cover. Each is a PNG or a bitmap
// without its file header and with its height doubled for the transparency mask.
std::expected<DecodedImage, std::string> decode_ico(std::span<const std::uint8_t> bytes,
                                                    std::uint32_t side_limit) {
    // The icon header is 6 bytes with the entry count at offset 4; each directory entry is 16
    // bytes.
    constexpr std::size_t HEADER = 6;
    constexpr std::size_t ENTRY = 16;
    if (bytes.size() < HEADER)
        return std::unexpected("icon header is truncated");
    const std::size_t count = le16(bytes.data() + 4);
    if (count == 0)
        return std::unexpected("icon holds no pictures");
    if (bytes.size() < HEADER + count * ENTRY)
        return std::unexpected("icon directory is truncated");

    std::optional<std::size_t> best;
    std::uint64_t best_area = 0;
    std::uint16_t best_bits = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* e = bytes.data() + HEADER + i * ENTRY;
        // A width or height byte of 0 stands for 256.
        const std::uint64_t w = e[0] ? e[0] : 256;
        const std::uint64_t h = e[1] ? e[1] : 256;
        const std::uint16_t bits = le16(e + 6);
        const std::uint64_t size = le32(e + 8);
        const std::uint64_t offset = le32(e + 12);
        // The size and offset are 32-bit values held in 64 bits, so their sum can't overflow.
        // Entries with no data, or whose data runs past the input, are skipped.
        if (size == 0 || offset + size > bytes.size())
            continue;
        // The larger area wins, then the higher bit count, and on a full tie the earlier entry
        // stays. A 48 by 48 entry at 32 bits loses to one whose size bytes are 0, since that one
        // is 256 by 256.
        if (!best || w * h > best_area || (w * h == best_area && bits > best_bits)) {
            best = i;
            best_area = w * h;
            best_bits = bits;
        }
    }
    if (!best)
        return std::unexpected("icon holds no readable picture");

    const std::uint8_t* e = bytes.data() + HEADER + *best * ENTRY;
    auto entry = bytes.subspan(le32(e + 12), le32(e + 8));
    // A PNG entry carries its own header, so the side limit is checked on it directly.
    if (starts_with(entry, PNG_SIGNATURE))
        return decode_stb(entry, side_limit);

    // Give the bitmap the file header it lacks, with the real height, so the bitmap decoder
    // reads the colour rows and ignores the mask behind them.
    constexpr std::size_t FILE_HEADER = 14;
    if (entry.size() < 40)
        return std::unexpected("icon bitmap header is truncated");
    const std::uint32_t info_size = le32(entry.data());
    const std::uint16_t bits = le16(entry.data() + 14);
    std::uint32_t palette_colours = le32(entry.data() + 32);
    if (info_size < 40 || info_size > entry.size())
        return std::unexpected("icon bitmap header is invalid");
    // A palette count of 0 at 8 bits or fewer means a full palette: 4 bits give 16 colours, 64
    // bytes.
    if (palette_colours == 0 && bits <= 8)
        palette_colours = 1u << bits;
    if (palette_colours > 256)
        return std::unexpected("icon bitmap palette is invalid");
    // The stored height covers the colour rows and the mask together, so it must be positive and
    // even. A 64 by 64 icon stores 128.
    const std::int32_t doubled = static_cast<std::int32_t>(le32(entry.data() + 8));
    if (doubled <= 0 || doubled % 2 != 0)
        return std::unexpected("icon bitmap height is invalid");

    // Counted like the decoder's own blocks: it is held while the bitmap decodes.
    SampleBuffer<std::uint8_t> bmp(FILE_HEADER + entry.size());
    if (bmp.size() != FILE_HEADER + entry.size())
        return std::unexpected("decoding the picture would need more than 64 MiB");
    std::memset(bmp.data(), 0, FILE_HEADER);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put_le32(bmp.data() + 2, static_cast<std::uint32_t>(bmp.size()));
    // The pixel data starts after both headers and the palette. A 40-byte header with 256 colours
    // gives 14 + 40 + 1024 = 1078.
    put_le32(bmp.data() + 10,
             static_cast<std::uint32_t>(FILE_HEADER + info_size + palette_colours * 4));
    std::memcpy(bmp.data() + FILE_HEADER, entry.data(), entry.size());
    // The height inside the copied info header is halved, so the decoder stops before the mask
    // rows.
    put_le32(bmp.data() + FILE_HEADER + 8, static_cast<std::uint32_t>(doubled / 2));
    return decode_stb(std::span<const std::uint8_t>(bmp.data(), bmp.size()), side_limit);
}

} // namespace

std::expected<DecodedImage, std::string> decode_image(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t side_limit) {
    auto format = sniff(bytes);
    if (!format)
        return std::unexpected("picture format is not supported");
    // The budget lives until `decode_image` returns, so both the icon copy and every allocation of
    // stb_image count against it.
    detail::DecodeBudget budget(DECODE_MEMORY_LIMIT);
    if (*format == Format::Ico)
        return decode_ico(bytes, side_limit);
    return decode_stb(bytes, side_limit);
}

} // namespace fenwa::artwork
