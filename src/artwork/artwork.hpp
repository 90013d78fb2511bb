#pragma once

// The artwork store: embedded cover pictures kept as two small JPEG files in the data directory's
// "artwork" folder, named by a hash of the picture's bytes, so that songs sharing a cover share
// the files and the interface never has to open an audio file to show a cover.

#include "artwork/decode_memory.hpp"
#include "error/error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fenwa {

// 32 lower-case hex characters: the first 16 bytes of the SHA-256 of the picture's bytes.
using ArtworkHash = std::string;

namespace artwork {

inline constexpr std::uint64_t MAX_EMBEDDED_BYTES = 8 * 1024 * 1024;
inline constexpr std::uint32_t STORE_SIDE_LIMIT = 4096;
inline constexpr std::uint32_t DISPLAY_SIDE_LIMIT = 360;
inline constexpr std::uint64_t DECODE_MEMORY_LIMIT = 64 * 1024 * 1024;
inline constexpr std::uint32_t FULL_SIDE = 360;
inline constexpr std::uint32_t THUMBNAIL_SIDE = 80;
inline constexpr int JPEG_QUALITY = 82;

// Samples in one block of the decoder's memory: the decoder's own result is kept as it is,
// never copied. Holding a count of samples, not bytes.
template <class T> class SampleBuffer {
public:
    SampleBuffer() = default;
    // Room for `count` samples, not initialised; empty when the memory can't be had.
    explicit SampleBuffer(std::size_t count)
        : block_(count <= SIZE_MAX / sizeof(T)
                     ? static_cast<T*>(detail::decode_malloc(count * sizeof(T)))
                     : nullptr),
          size_(block_ ? count : 0) {}
    // Takes a block from `detail::decode_malloc` holding `count` samples.
    static SampleBuffer adopt(T* block, std::size_t count) {
        SampleBuffer out;
        out.block_.reset(block);
        out.size_ = count;
        return out;
    }

    T* data() { return block_.get(); }
    const T* data() const { return block_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return block_.get()[i]; }
    const T& operator[](std::size_t i) const { return block_.get()[i]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }

private:
    struct Free {
        void operator()(T* block) const { detail::decode_free(block); }
    };
    std::unique_ptr<T, Free> block_;
    std::size_t size_ = 0;
};

// A decoded picture in the layout its decoder produced: 1 (grey), 2 (grey and alpha), 3 (RGB)
// or 4 (RGBA) channels of 8 or 16 bits, rows top to bottom without padding. 16-bit samples are
// held in `samples16`, 8-bit ones in `samples8`.
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;
    bool sixteen_bit = false;
    SampleBuffer<std::uint8_t> samples8;
    SampleBuffer<std::uint16_t> samples16;
};

// What the interface makes a texture from: 8-bit RGBA, rows top to bottom without padding.
struct DisplayImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Stores both files of an embedded picture and gives their hash; failures go to the log.
std::optional<ArtworkHash> store_embedded(std::span<const std::uint8_t> bytes);

// Nothing when the digest can't be computed: a made-up name could link a song to another
// song's cover.
std::optional<ArtworkHash> content_hash(std::span<const std::uint8_t> bytes);

// "<hash>.jpg" or "<hash>_sm.jpg" in `folder`; a text that is not 32 hex digits gives
// ".invalid-artwork-hash.jpg" so that it can never name a stored file.
std::filesystem::path file_path(const std::filesystem::path& folder, std::string_view hash,
                                bool thumbnail);
std::filesystem::path full_path(std::string_view hash);
std::filesystem::path thumbnail_path(std::string_view hash);

// PNG, JPEG, BMP or ICO, told apart by their leading bytes. Width and height above `side_limit`
// are refused from the header; a decode that would hold more than 64 MiB at once, its result
// and the decoder's own buffers together, fails when it reaches the limit.
std::expected<DecodedImage, std::string> decode_image(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t side_limit);

// Fits the image into a `side` square (enlarging small pictures) and writes it as a baseline
// JPEG at quality 82 without chroma subsampling, replacing `path` in one step.
std::expected<void, std::string> write_jpeg(const DecodedImage& image, std::uint32_t side,
                                            const std::filesystem::path& path);

// The size the picture gets when fitted into a `side` square: aspect kept, longer edge = side.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t side);

// The image scaled to `width` by `height` with a triangle filter, every channel on its own.
std::expected<DecodedImage, std::string> resample(const DecodedImage& image, std::uint32_t width,
                                                  std::uint32_t height);

// Picture bytes decoded and scaled to a `side` square as 8-bit RGBA; nothing when they can't be
// decoded or scaled.
std::optional<DisplayImage> scaled_rgba(std::span<const std::uint8_t> bytes, std::uint32_t side);

// 8-bit RGB or RGBA of a decoded image: alpha dropped or added (opaque), grey spread to three
// channels, 16-bit samples reduced to 8 bits.
std::vector<std::uint8_t> to_rgb8(const DecodedImage& image);
std::vector<std::uint8_t> to_rgba8(const DecodedImage& image);

// Removes the artwork folder with everything in it, then creates it again.
IoResult<void> clear_cache();

// Bytes of the files below the artwork folder; unreadable entries count 0.
std::uint64_t cache_size();

// A stored file as RGBA pixels, or nothing when it can't be read, exceeds 8 MiB, can't be
// decoded or is larger than 360 pixels a side.
std::optional<DisplayImage> load_for_display(const std::filesystem::path& path);

} // namespace artwork
} // namespace fenwa
