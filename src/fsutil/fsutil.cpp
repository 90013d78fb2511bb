#include "fsutil/fsutil.hpp"

#include "fsutil/temp_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::fsutil {

namespace fs = std::filesystem;

IoResult<void> write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes,
                            unsigned mode) {
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return std::unexpected(IoError::from_error_code(ec, folder.string()));

    auto temp = TempFile::create(folder, mode);
    if (!temp)
        return std::unexpected(temp.error());
    if (auto r = write_all(temp->fd(), bytes); !r)
        return r;
    if (::fsync(temp->fd()) != 0)
        return std::unexpected(IoError::from_errno(errno));
    if (::rename(temp->path().c_str(), target.c_str()) != 0)
        return std::unexpected(IoError::from_errno(errno));
    temp->keep();
    // Make the rename itself durable; failure here leaves a complete file either way.
    if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir)
        ::fsync(dir.get());
    return {};
}

IoResult<void> write_atomic(const fs::path& target, std::string_view text, unsigned mode) {
    return write_atomic(
        target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

namespace {

std::unexpected<IoError> not_a_regular_file(const struct stat& st) {
    if (S_ISDIR(st.st_mode))
        return std::unexpected(IoError::from_errno(EISDIR));
    return std::unexpected(IoError::custom(IoError::Kind::InvalidInput, "not a regular file"));
}

} // namespace

IoResult<std::vector<std::uint8_t>> read_capped(const fs::path& path, std::uint64_t limit,
                                                bool follow_links) {
    if (limit == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(
            IoError::custom(IoError::Kind::InvalidInput, "file limit is too large"));
    // Only regular files are read: opening a pipe waits for a writer that may never come, and a
    // device has no end. The look before the open spares devices the open itself; the open
    // never waits, and the open file is checked again since the name may have changed meanwhile.
    struct stat st {};
    const int looked = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (looked == 0 && !S_ISREG(st.st_mode))
        return not_a_regular_file(st);
    int raw = ::open(path.c_str(),
                     O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_links ? 0 : O_NOFOLLOW));
    if (raw < 0)
        return std::unexpected(IoError::from_errno(errno));
    UniqueFd fd(raw);
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(IoError::from_errno(errno));
    if (!S_ISREG(st.st_mode))
        return not_a_regular_file(st);
    auto too_large = [] {
        return std::unexpected(
            IoError::custom(IoError::Kind::InvalidData, "file exceeds the supported size"));
    };
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        return too_large();

    // The buffer grows with what arrives, never with what the file claims: a sparse or
    // shrinking file can't make it take more than it delivers.
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[64 * 1024];
    std::uint64_t wanted = limit + 1;
    while (out.size() < wanted) {
        std::size_t ask =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof(chunk), wanted - out.size()));
        ssize_t n = ::read(fd.get(), chunk, ask);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0)
            break;
        out.insert(out.end(), chunk, chunk + n);
    }
    if (out.size() > limit)
        return too_large();
    return out;
}

} // namespace fenwa::fsutil
