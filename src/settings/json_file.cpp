#include "settings/json_file.hpp"

#include "error/error.hpp"
#include "fsutil/fsutil.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::settings {

namespace fs = std::filesystem;

namespace {

constexpr const char* TARGET = "fenwa_music::settings";

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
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

// A new, empty file beside the copy, removed again unless it is given the copy's name.
class TempFile {
public:
    explicit TempFile(const fs::path& folder) {
        static constexpr char ALPHABET[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        thread_local std::mt19937_64 rng{std::random_device{}()};
        for (int attempt = 0; attempt < 256; ++attempt) {
            std::string name = ".tmp";
            for (int i = 0; i < 6; ++i)
                name.push_back(ALPHABET[rng() % (sizeof(ALPHABET) - 1)]);
            path_ = folder / name;
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ >= 0 || errno != EEXIST)
                break;
        }
        if (fd_ < 0)
            error_ = errno;
    }
    ~TempFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!kept_ && error_ == 0)
            ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }
    const fs::path& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    fs::path path_;
    int fd_ = -1;
    int error_ = 0;
    bool kept_ = false;
};

// Gives the temporary file the copy's name unless something already has it.
int move_without_replacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the no-replace rename still refuse a link over an existing name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// Steps 3 to 7 of keeping the copy; the errno of the first failure, 0 on success.
int copy_aside(const fs::path& source, const fs::path& copy) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return errno;
    fs::path folder = copy.parent_path();
    if (folder.empty())
        folder = ".";
    TempFile temp(folder);
    if (temp.fd() < 0)
        return temp.error();
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(temp.fd(), buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
        }
    }
    if (::fsync(temp.fd()) != 0)
        return errno;
    if (int err = move_without_replacing(temp.path(), copy); err != 0)
        return err;
    temp.keep();
    return 0;
}

} // namespace

void preserve_corrupt_file(const fs::path& path) {
    fs::path copy = path;
    copy.replace_extension("corrupt.json");
    // An earlier copy holds the first bad file the user had; it is never replaced.
    struct stat st {};
    if (::stat(copy.c_str(), &st) == 0)
        return;
    int err = copy_aside(path, copy);
    if (err == 0 || err == EEXIST)
        return;
    FENWA_DEBUG(TARGET, "could not preserve the unreadable JSON", log::text("path", copy),
                log::err(IoError::from_errno(err)));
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
