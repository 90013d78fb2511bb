#include "settings/json_file.hpp"

#include "error/error.hpp"
#include "fsutil/fsutil.hpp"
#include "fsutil/temp_file.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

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

// Steps 3 to 7 of keeping the copy.
IoResult<void> copy_aside(const fs::path& source, const fs::path& copy) {
    fsutil::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return std::unexpected(IoError::from_errno(errno));
    auto temp = fsutil::TempFile::create(copy.parent_path(), 0600);
    if (!temp)
        return std::unexpected(temp.error());
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0)
            break;
        if (auto w = fsutil::write_all(temp->fd(),
                                       std::string_view(buffer, static_cast<std::size_t>(n)));
            !w)
            return w;
    }
    if (::fsync(temp->fd()) != 0)
        return std::unexpected(IoError::from_errno(errno));
    if (auto moved = fsutil::move_without_replacing(temp->path(), copy); !moved)
        return moved;
    temp->keep();
    return {};
}

} // namespace

void preserve_corrupt_file(const fs::path& path) {
    fs::path copy = path;
    copy.replace_extension("corrupt.json");
    // An earlier copy holds the first bad file the user had; it is never replaced.
    struct stat st {};
    if (::stat(copy.c_str(), &st) == 0)
        return;
    auto copied = copy_aside(path, copy);
    if (copied || copied.error().kind == IoError::Kind::AlreadyExists)
        return;
    FENWA_DEBUG(TARGET, "could not preserve the unreadable JSON", log::text("path", copy),
                log::err(copied.error()));
}

namespace detail {

std::optional<std::string> read_json_text(const fs::path& path) {
    // No real cap: the settings are ours, and a file too large to hold fails the read anyway.
    auto bytes = fsutil::read_capped(path, std::numeric_limits<std::uint64_t>::max() - 1);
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
