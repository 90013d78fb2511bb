#include "fsutil/fsutil.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::fsutil {

namespace fs = std::filesystem;

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string random_suffix() {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string out;
    for (int i = 0; i < 6; ++i)
        out.push_back(ALPHABET[rng() % (sizeof(ALPHABET) - 1)]);
    return out;
}

IoResult<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(IoError::from_errno(errno));
        }
        if (n == 0)
            return std::unexpected(
                IoError::custom(IoError::Kind::Other, "failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

} // namespace

IoResult<void> write_atomic(const fs::path& target, std::span<const std::uint8_t> bytes,
                            unsigned mode) {
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return std::unexpected(IoError::from_error_code(ec, folder.string()));
    if (folder.is_relative()) {
        folder = fs::absolute(folder, ec);
        if (ec)
            return std::unexpected(IoError::from_error_code(ec, folder.string()));
    }

    fs::path temp;
    int raw = -1;
    int open_error = 0;
    for (int attempt = 0; attempt < 65536; ++attempt) {
        temp = folder / (".tmp" + random_suffix());
        // The mode applies from creation on (narrowed by the umask like any new file), so a
        // secret is never readable by others, not even before the move.
        raw = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                     static_cast<mode_t>(mode & 07777));
        open_error = raw < 0 ? errno : 0;
        if (raw >= 0 || open_error != EEXIST)
            break;
    }
    if (raw < 0) {
        if (open_error == EEXIST)
            return std::unexpected(
                IoError{IoError::Kind::AlreadyExists, 0,
                        "too many temporary files exist at path \"" + folder.string() + "\""});
        return std::unexpected(IoError::from_errno(open_error, temp.string()));
    }
    Fd fd(raw);

    auto fail = [&](IoError error) -> IoResult<void> {
        ::unlink(temp.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto r = write_all(fd.get(), bytes); !r)
        return fail(r.error());
    if (::fsync(fd.get()) != 0)
        return fail(IoError::from_errno(errno));
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return fail(IoError::from_errno(errno));
    // Make the rename itself durable; failure here leaves a complete file either way.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

IoResult<void> write_atomic(const fs::path& target, std::string_view text, unsigned mode) {
    return write_atomic(
        target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode);
}

IoResult<std::vector<std::uint8_t>> read_capped(const fs::path& path, std::uint64_t limit) {
    if (limit == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(
            IoError::custom(IoError::Kind::InvalidInput, "file limit is too large"));
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0)
        return std::unexpected(IoError::from_errno(errno));
    Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(IoError::from_errno(errno));
    if (S_ISDIR(st.st_mode))
        return std::unexpected(IoError::from_errno(EISDIR));
    auto too_large = [] {
        return std::unexpected(
            IoError::custom(IoError::Kind::InvalidData, "file exceeds the supported size"));
    };
    if (static_cast<std::uint64_t>(st.st_size) > limit)
        return too_large();

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(st.st_size));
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
