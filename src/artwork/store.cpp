/*
 * Keeps embedded artwork in a content-addressed cache. A picture is named by the first 16 bytes of
 * its SHA-256 digest in lowercase hex, and each is re-encoded as two JPEGs: a full-size file and a
 * `_sm` thumbnail. The same name is always derived from the same bytes, so storing a picture
 * already present is cheap. The cache can also be cleared, measured, and read back as RGBA pixels.
 */
#include "artwork/artwork.hpp"

#include "fsutil/fsutil.hpp"
#include "paths/paths.hpp"
#include "util/log.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace fenwa::artwork {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TARGET = "fenwa_music::artwork";
// 32 hex characters encode the first 16 bytes of the SHA-256 digest.
constexpr std::size_t HASH_CHARS = 32;

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An entry whose metadata can be read, links followed.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

} // namespace

std::optional<ArtworkHash> content_hash(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // Fails unless the digest call succeeds and gives at least 16 bytes. Each byte then becomes
    // two lowercase hex digits; for example, 0xA7 becomes "a7".
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
            1 ||
        length < HASH_CHARS / 2)
        return std::nullopt;
    static constexpr char HEX[] = "0123456789abcdef";
    ArtworkHash out;
    out.reserve(HASH_CHARS);
    for (std::size_t i = 0; i < HASH_CHARS / 2; ++i) {
        out.push_back(HEX[digest[i] >> 4]);
        out.push_back(HEX[digest[i] & 0x0F]);
    }
    return out;
}

// Anything other than exactly 32 hex digits, such as a name containing a slash, maps to one fixed
// file name inside `folder` and is never joined into the path. Upper-case hex is accepted as
// given.
fs::path file_path(const fs::path& folder, std::string_view hash, bool thumbnail) {
    const bool valid = hash.size() == HASH_CHARS && std::all_of(hash.begin(), hash.end(), is_hex);
    if (!valid)
        return folder / ".invalid-artwork-hash.jpg";
    return folder / (std::string(hash) + (thumbnail ? "_sm.jpg" : ".jpg"));
}

fs::path full_path(std::string_view hash) {
    return file_path(paths::artwork_dir(), hash, false);
}

fs::path thumbnail_path(std::string_view hash) {
    return file_path(paths::artwork_dir(), hash, true);
}

// Empty input, or input over `MAX_EMBEDDED_BYTES`, is refused before hashing. The hash is returned
// only when both files exist, either already or after writing.
std::optional<ArtworkHash> store_embedded(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > MAX_EMBEDDED_BYTES)
        return std::nullopt;
    const auto hashed = content_hash(bytes);
    if (!hashed) {
        FENWA_WARN(TARGET, "embedded artwork could not be hashed");
        return std::nullopt;
    }
    const ArtworkHash& hash = *hashed;

    const fs::path dir = paths::artwork_dir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        FENWA_WARN(TARGET, "could not create artwork directory", log::text("dir", dir));
        return std::nullopt;
    }

    const fs::path full = file_path(dir, hash, false);
    const fs::path thumb = file_path(dir, hash, true);
    // Decoding is skipped only when both files exist. If only one exists, both are written again.
    if (entry_exists(full) && entry_exists(thumb))
        return hash;

    auto image = decode_image(bytes, STORE_SIDE_LIMIT);
    if (!image) {
        FENWA_DEBUG(TARGET, "embedded artwork could not be decoded");
        return std::nullopt;
    }
    // The full-size file is written first. If the thumbnail then fails, the full file stays, and
    // the next call, finding the thumbnail missing, writes both again.
    if (auto written = write_jpeg(*image, FULL_SIDE, full); !written) {
        FENWA_WARN(TARGET, "failed to write full-size artwork",
                   log::display("error", written.error()));
        return std::nullopt;
    }
    if (auto written = write_jpeg(*image, THUMBNAIL_SIDE, thumb); !written) {
        FENWA_WARN(TARGET, "failed to write artwork thumbnail",
                   log::display("error", written.error()));
        return std::nullopt;
    }
    return hash;
}

// Removes the whole directory with its contents, then creates it again empty. An existing
// directory counts as success for the create step.
IoResult<void> clear_cache() {
    const fs::path dir = paths::artwork_dir();
    std::error_code ec;
    if (entry_exists(dir)) {
        fs::remove_all(dir, ec);
        if (ec)
            return std::unexpected(IoError::from_error_code(ec, dir.string()));
    }
    fs::create_directories(dir, ec);
    if (ec)
        return std::unexpected(IoError::from_error_code(ec, dir.string()));
    return {};
}

// Sums the sizes of files under the directory, without following or counting symlinks and without
// counting directories. Entries that give an error are skipped. A directory that cannot be opened
// gives 0.
std::uint64_t cache_size() {
    std::error_code ec;
    fs::recursive_directory_iterator it(paths::artwork_dir(),
                                        fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return 0;
    std::uint64_t total = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) {
            ec.clear();
            continue;
        }
        std::error_code entry_ec;
        const fs::file_status status = it->symlink_status(entry_ec);
        if (entry_ec || fs::is_directory(status) || fs::is_symlink(status))
            continue;
        const std::uintmax_t size = it->file_size(entry_ec);
        if (!entry_ec)
            total += size;
    }
    return total;
}

std::optional<DisplayImage> load_for_display(const fs::path& path) {
    // Reads at most `MAX_EMBEDDED_BYTES`, the same cap used when storing.
    auto bytes = fsutil::read_capped(path, MAX_EMBEDDED_BYTES);
    if (!bytes)
        return std::nullopt;
    auto image = decode_image(*bytes, DISPLAY_SIDE_LIMIT);
    if (!image)
        return std::nullopt;
    DisplayImage out;
    out.width = image->width;
    out.height = image->height;
    // 8-bit RGBA samples are already in display layout and are copied as they are. Any other
    // layout goes through `to_rgba8`.
    if (image->channels == 4 && !image->sixteen_bit)
        out.pixels.assign(image->samples8.begin(), image->samples8.end());
    else
        out.pixels = to_rgba8(*image);
    return out;
}

} // namespace fenwa::artwork
