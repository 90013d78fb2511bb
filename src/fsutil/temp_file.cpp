/*
 * Provides the low-level pieces behind atomic saves: a descriptor owner, a loop that writes a
 * whole buffer, exclusive creation of hidden, randomly named temporary files, cleanup of such
 * files left behind by a run that died, and a rename that never overwrites. TempFile::create opens
 * with O_EXCL, so no two creators get the same file. The TempFile unlinks its file when destroyed
 * unless keep() was called once the file was moved into place.
 */
#include "fsutil/temp_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::fsutil {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // A self-move is skipped, since closing first would close the very descriptor being kept.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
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
        // A zero-byte write with bytes left would loop forever, so it ends the loop as an error.
        if (n == 0)
            return std::unexpected(
                IoError::custom(IoError::Kind::Other, "failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

IoResult<void> write_all(int fd, std::string_view text) {
    return write_all(fd,
                     std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {

std::string random_name() {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Each thread seeds its own generator once, so threads creating files at the same time share
    // no state.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string out = ".tmp";
    for (int i = 0; i < 6; ++i)
        out.push_back(ALPHABET[rng() % (sizeof(ALPHABET) - 1)]);
    return out;
}

} // namespace

IoResult<TempFile> TempFile::create(const fs::path& folder_in, unsigned mode) {
    fs::path folder = folder_in.empty() ? fs::path(".") : folder_in;
    // With an absolute folder, path() keeps naming the same file even if the working directory
    // changes later.
    if (folder.is_relative()) {
        std::error_code ec;
        folder = fs::absolute(folder, ec);
        if (ec)
            return std::unexpected(IoError::from_error_code(ec, folder.string()));
    }
    fs::path path;
    int error = 0;
    for (int attempt = 0; attempt < 65536; ++attempt) {
        path = folder / random_name();
        // The mode applies from creation on (narrowed by the umask like any new file), so a
        // secret is never readable by others, not even before it is moved into place.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                        static_cast<mode_t>(mode & 07777));
        if (fd >= 0)
            return TempFile(UniqueFd(fd), path);
        error = errno;
        // Only a name clash draws again. Any other failure, such as a missing folder, stops at
        // once and is reported with the last path tried.
        if (error != EEXIST)
            break;
    }
    // Every try collided, so AlreadyExists is returned with os_code 0 rather than the errno text.
    if (error == EEXIST)
        return std::unexpected(
            IoError{IoError::Kind::AlreadyExists, 0,
                    "too many temporary files exist at path \"" + folder.string() + "\""});
    return std::unexpected(IoError::from_errno(error, path.string()));
}

TempFile::~TempFile() {
    if (!kept_ && !path_.empty() && fd_)
        ::unlink(path_.c_str());
}

bool is_temp_file_name(std::string_view name) {
    // The length is exactly ten: the four-character prefix plus six symbols from random_name's
    // alphabet.
    if (name.size() != 10 || !name.starts_with(".tmp"))
        return false;
    for (char c : name.substr(4))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::size_t remove_stale_temp_files(const fs::path& folder, fs::file_time_type cutoff) {
    std::size_t removed = 0;
    std::error_code ec;
    // An error while opening or advancing the listing ends the scan, and the count so far is
    // returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (!is_temp_file_name(path.filename().native()))
            continue;
        struct stat st {};
        // lstat judges a link by itself, so a link with a temporary name is skipped rather than
        // followed.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        std::error_code time_ec;
        auto changed = fs::last_write_time(path, time_ec);
        // Files changed at or after `cutoff` may belong to a save still running, so they stay.
        if (time_ec || changed >= cutoff)
            continue;
        if (::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

IoResult<void> move_without_replacing(const fs::path& from, const fs::path& to) {
    // With RENAME_NOREPLACE the kernel fails with EEXIST in one step if `to` exists.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // EINVAL or ENOSYS means the file system or kernel lacks the flag. Any other error, EEXIST
    // included, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return std::unexpected(IoError::from_errno(errno, to.string()));
    // File systems without the no-replace rename still refuse a link over an existing name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return std::unexpected(IoError::from_errno(errno, to.string()));
    ::unlink(from.c_str());
    return {};
}

} // namespace fenwa::fsutil
