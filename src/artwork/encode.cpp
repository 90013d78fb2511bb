/*
 * Turns a decoded picture into a JPEG file fitted to a given side, and into RGBA pixels for
 * display. `write_jpeg` checks the picture, sizes it with `fitted_size`, resamples it with
 * stb_image_resize only when the size changes, and flattens it to 8-bit RGB. It then encodes
 * through libjpeg into a growing malloc buffer and writes the bytes in one atomic step. A libjpeg
 * error leaves `encode_rgb` by longjmp to its `setjmp`, which copies the message out. The buffer
 * always ends up owned by `write_jpeg`, whether encoding succeeded or not.
 */
#include "artwork/artwork.hpp"

#include "fsutil/fsutil.hpp"

#include <stb_image_resize.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace fenwa::artwork {

namespace {

// Rounds v·255/65535 to the nearest integer: adding 32767 before the division makes the truncation
// round. For example, 65535 gives 255, 129 gives 1 and 128 gives 0. The largest numerator, about
// 16.7 million, fits easily in 32 bits.
std::uint8_t reduce16(std::uint16_t v) {
    return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
}

// Converts pixel by pixel to `out_channels` (3 or 4) 8-bit channels.
std::vector<std::uint8_t> to_8bit(const DecodedImage& image, int out_channels) {
    // Computed in size_t, so that width × height cannot overflow 32-bit arithmetic.
    const std::size_t pixels = std::size_t(image.width) * image.height;
    const int c = image.channels;
    std::vector<std::uint8_t> out(pixels * out_channels);
    auto sample = [&](std::size_t index) -> std::uint8_t {
        return image.sixteen_bit ? reduce16(image.samples16[index]) : image.samples8[index];
    };
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t in = i * c;
        std::uint8_t r, g, b, a = 255;
        // One or two channels are grey, plus alpha. Three or four are RGB, plus alpha. Alpha stays
        // 255 when the input has none. With three output channels, alpha is simply dropped and
        // never blended into the colour.
        if (c <= 2) {
            r = g = b = sample(in);
            if (c == 2)
                a = sample(in + 1);
        } else {
            r = sample(in);
            g = sample(in + 1);
            b = sample(in + 2);
            if (c == 4)
                a = sample(in + 3);
        }
        std::uint8_t* o = out.data() + i * out_channels;
        o[0] = r;
        o[1] = g;
        o[2] = b;
        if (out_channels == 4)
            o[3] = a;
    }
    return out;
}

// `mgr` must stay the first member: `cinfo->err` points at it, and `on_jpeg_error` casts that
// pointer back to the whole struct to reach `jump` and `message`.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Installed as libjpeg's `error_exit`, which must not return. It stores the formatted text, then
// jumps back to the `setjmp` in `encode_rgb`.
void on_jpeg_error(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// A growing malloc buffer that the caller frees whatever happens, so that an encoder error
// (which leaves by longjmp) can neither leak nor free it twice.
struct MemoryDestination {
    // `pub` must be first, so that `cinfo->dest`, which points at it, can be cast back to
    // `MemoryDestination`.
    jpeg_destination_mgr pub;
    unsigned char* buffer;
    std::size_t capacity;
};

// Doubles the buffer, starting at 64 KiB, keeps the first `used` bytes and points libjpeg just
// past them. For example, 65536 used grows to 131072 with 65536 free. When realloc fails, the old
// buffer stays in `dest->buffer` for the caller to free, and `error_exit` jumps away before the
// lines below run.
void grow(j_compress_ptr cinfo, std::size_t used) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    const std::size_t capacity = dest->capacity ? dest->capacity * 2 : 64 * 1024;
    auto* bigger = static_cast<unsigned char*>(std::realloc(dest->buffer, capacity));
    if (!bigger) {
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    dest->buffer = bigger;
    dest->capacity = capacity;
    dest->pub.next_output_byte = bigger + used;
    dest->pub.free_in_buffer = capacity - used;
}

// `dest` starts zeroed, so capacity 0 makes this first call allocate 64 KiB.
void destination_init(j_compress_ptr cinfo) {
    grow(cinfo, 0);
}

boolean destination_empty(j_compress_ptr cinfo) {
    // libjpeg calls this only when the whole buffer is full.
    grow(cinfo, reinterpret_cast<MemoryDestination*>(cinfo->dest)->capacity);
    // TRUE tells libjpeg the buffer has room again, so compression never suspends.
    return TRUE;
}

// Nothing to flush: the written length is read later as `capacity - free_in_buffer`.
void destination_term(j_compress_ptr) {}

// Only trivially destructible objects live in this frame, so leaving it by longjmp is safe.
bool encode_rgb(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height,
                MemoryDestination* dest, char* message) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = on_jpeg_error;
    err.message[0] = '\0';
    // Non-zero only when `on_jpeg_error` jumps here. The compress object is destroyed on that path
    // too.
    if (setjmp(err.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest->pub.init_destination = destination_init;
    dest->pub.empty_output_buffer = destination_empty;
    dest->pub.term_destination = destination_term;
    // Set after `jpeg_create_compress`, which initialises the struct. The destination callbacks
    // are the ones above.
    cinfo.dest = &dest->pub;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // libjpeg needs `in_color_space` and `input_components` set before `jpeg_set_defaults`, which
    // chooses its defaults from them.
    jpeg_set_defaults(&cinfo);
    // Baseline, standard tables scaled for the quality, JFIF with a 1:1 density and no unit.
    jpeg_set_quality(&cinfo, JPEG_QUALITY, TRUE);
    cinfo.optimize_coding = FALSE;
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 0;
    cinfo.X_density = 1;
    cinfo.Y_density = 1;
    cinfo.write_Adobe_marker = FALSE;
    // Full-resolution chroma: small covers lose visibly with subsampled colour edges.
    for (int i = 0; i < cinfo.num_components; ++i) {
        cinfo.comp_info[i].h_samp_factor = 1;
        cinfo.comp_info[i].v_samp_factor = 1;
    }
    // TRUE writes complete tables, making a self-contained file.
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = std::size_t(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const, so the read-only input needs the cast. Rows are packed
        // with no padding, three bytes per pixel.
        JSAMPROW row = const_cast<JSAMPROW>(rgb + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Can still call `destination_empty` while flushing the last data, and so can still fail by
    // longjmp.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

// Every channel is filtered on its own: colours are kept as they are, never weighted by alpha.
std::expected<DecodedImage, std::string> resample(const DecodedImage& image, std::uint32_t width,
                                                  std::uint32_t height) {
    DecodedImage out;
    out.width = width;
    out.height = height;
    out.channels = image.channels;
    out.sixteen_bit = image.sixteen_bit;
    // Only the buffer that matches the bit depth is sized. If the two sizes do not add up to
    // `count`, that is taken as a failed allocation.
    const std::size_t count = std::size_t(width) * height * image.channels;
    if (image.sixteen_bit)
        out.samples16 = SampleBuffer<std::uint16_t>(count);
    else
        out.samples8 = SampleBuffer<std::uint8_t>(count);
    if (out.samples8.size() + out.samples16.size() != count)
        return std::unexpected("picture could not be resized: out of memory");
    // A stride of 0 means tightly packed rows. Triangle filter, clamped edges and linear colour
    // space mean samples are blended as plain numbers, with no sRGB conversion.
    const int ok =
        image.sixteen_bit
            ? stbir_resize_uint16_generic(image.samples16.data(), int(image.width),
                                          int(image.height), 0, out.samples16.data(), int(width),
                                          int(height), 0, image.channels, STBIR_ALPHA_CHANNEL_NONE,
                                          0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                                          STBIR_COLORSPACE_LINEAR, nullptr)
            : stbir_resize_uint8_generic(image.samples8.data(), int(image.width), int(image.height),
                                         0, out.samples8.data(), int(width), int(height), 0,
                                         image.channels, STBIR_ALPHA_CHANNEL_NONE, 0,
                                         STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                                         STBIR_COLORSPACE_LINEAR, nullptr);
    if (!ok)
        return std::unexpected("picture could not be resized");
    return out;
}

// Scales both sides by one ratio, so that the larger side becomes `side`, with each side at least
// 1. Small pictures are scaled up too. For example, 1200×800 at side 600 gives r = 0.5 and
// 600×400, and 100×50 gives r = 6 and 600×300. A zero side must be rejected before the call, as
// `write_jpeg` does.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t side) {
    if (width == side && height == side)
        return {width, height};
    const double r = std::min(double(side) / double(width), double(side) / double(height));
    auto scale = [r](std::uint32_t v) {
        return static_cast<std::uint32_t>(std::max(1.0, std::round(double(v) * r)));
    };
    return {scale(width), scale(height)};
}

std::vector<std::uint8_t> to_rgb8(const DecodedImage& image) {
    return to_8bit(image, 3);
}
std::vector<std::uint8_t> to_rgba8(const DecodedImage& image) {
    return to_8bit(image, 4);
}

std::expected<void, std::string> write_jpeg(const DecodedImage& image, std::uint32_t side,
                                            const std::filesystem::path& path) {
    if (image.width == 0 || image.height == 0 || image.channels < 1 || image.channels > 4)
        return std::unexpected("picture has no pixels");
    std::vector<std::uint8_t> rgb;
    auto [width, height] = fitted_size(image.width, image.height, side);
    // An unchanged size skips resampling and only converts the samples.
    if (width == image.width && height == image.height) {
        rgb = to_rgb8(image);
    } else {
        auto resized = resample(image, width, height);
        if (!resized)
            return std::unexpected(resized.error());
        rgb = to_rgb8(*resized);
    }

    MemoryDestination dest{};
    char message[JMSG_LENGTH_MAX] = {};
    const bool encoded = encode_rgb(rgb.data(), width, height, &dest, message);
    // Takes the buffer on success and failure alike, so it is freed exactly once. A null buffer
    // after an early error is harmless to free.
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(dest.buffer, &std::free);
    if (!encoded)
        return std::unexpected(std::string("picture could not be encoded: ") + message);
    // Bytes libjpeg actually wrote: the capacity minus the room left.
    const std::size_t jpeg_size = dest.capacity - dest.pub.free_in_buffer;
    const unsigned char* jpeg = dest.buffer;

    if (!path.has_parent_path())
        return std::unexpected("artwork path has no parent");
    auto written = fsutil::write_atomic(path, std::span<const std::uint8_t>(jpeg, jpeg_size));
    if (!written)
        return std::unexpected(written.error().to_string());
    return {};
}

// Decodes with a side limit of 4096, then stretches to a `side`×`side` square without keeping the
// aspect ratio. Any failure gives nullopt.
std::optional<DisplayImage> scaled_rgba(std::span<const std::uint8_t> bytes, std::uint32_t side) {
    auto decoded = decode_image(bytes, 4096);
    if (!decoded)
        return std::nullopt;
    auto resized = resample(*decoded, side, side);
    if (!resized)
        return std::nullopt;
    return DisplayImage{side, side, to_rgba8(*resized)};
}

} // namespace fenwa::artwork
