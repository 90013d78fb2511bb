#include "settings/json_file.hpp"

#include "error/error.hpp"
#include "fsutil/fsutil.hpp"
#include "fsutil/temp_file.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

namespace fenwa::settings {

namespace fs = std::filesystem;

namespace {

constexpr const char* TARGET = "fenwa_music::settings";

// The index of the first byte that doesn't start a valid UTF-8 sequence, if any.
std::optional<std::size_t> invalid_utf8_at(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t at = pos;
        if (!util::next_code_point(text, pos))
            return at;
    }
    return std::nullopt;
}

// Far above any real settings record or queue; a larger file is no file of ours, and reading it
// whole could take the memory the program needs to start.
constexpr std::uint64_t MAX_SAVED_JSON_BYTES = 64ull * 1024 * 1024;

} // namespace

void preserve_corrupt_file(const fs::path& path) {
    fs::path copy = path;
    copy.replace_extension("corrupt.json");
    // An earlier copy holds the first bad file the user had; it is never replaced.
    struct stat st {};
    if (::stat(copy.c_str(), &st) == 0)
        return;
    // Moved, not copied: a rename costs nothing whatever the file's size, and the next save
    // writes a fresh file in its place.
    auto copied = fsutil::move_without_replacing(path, copy);
    if (copied || copied.error().kind == IoError::Kind::AlreadyExists)
        return;
    FENWA_DEBUG(TARGET, "could not preserve the unreadable JSON", log::text("path", copy),
                log::err(copied.error()));
}

namespace detail {

std::optional<std::string> read_json_text(const fs::path& path) {
    auto bytes = fsutil::read_capped(path, MAX_SAVED_JSON_BYTES);
    if (!bytes) {
        if (bytes.error().kind != IoError::Kind::NotFound)
            FENWA_WARN(TARGET, "could not read saved JSON", log::text("path", path),
                       log::err(bytes.error()));
        return std::nullopt;
    }
    std::string text(bytes->begin(), bytes->end());
    if (auto at = invalid_utf8_at(text)) {
        discard_unreadable(path, fmt::format("invalid UTF-8 sequence at byte index {}", *at));
        return std::nullopt;
    }
    return text;
}

void discard_unreadable(const fs::path& path, std::string_view error) {
    FENWA_WARN(TARGET, "discarding unreadable JSON; falling back to defaults",
               log::text("path", path), log::display("error", std::string(error)));
    preserve_corrupt_file(path);
}

} // namespace detail

} // namespace fenwa::settings
