#pragma once

#include "error/error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>

namespace fenwa::fsutil {

// An open file descriptor, closed with its owner.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// Writes every byte, repeating partial writes.
IoResult<void> write_all(int fd, std::span<const std::uint8_t> bytes);
IoResult<void> write_all(int fd, std::string_view text);

// A new file named ".tmp" and six random letters or digits, created exclusively in `folder`.
// It is deleted when dropped unless kept.
class TempFile {
public:
    // Draws fresh names while a name is taken, at most 65,536 times. A relative folder is
    // first made absolute.
    static IoResult<TempFile> create(const std::filesystem::path& folder, unsigned mode);

    TempFile(TempFile&&) noexcept = default;
    TempFile& operator=(TempFile&&) noexcept = default;
    ~TempFile();

    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }
    // The file now belongs elsewhere (it was renamed or linked into place).
    void keep() { kept_ = true; }

private:
    TempFile(UniqueFd fd, std::filesystem::path path)
        : fd_(std::move(fd)), path_(std::move(path)) {}

    UniqueFd fd_;
    std::filesystem::path path_;
    bool kept_ = false;
};

// Whether `name` has the form of our temporary files: ".tmp" and six letters or digits.
bool is_temp_file_name(std::string_view name);

// Deletes the temporary files of an earlier run that died mid-save: files in `folder` (not
// below it) with a temporary file's name, owned by this user and last changed before `cutoff`.
// Links, folders and other users' files are left alone. Returns how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& folder,
                                    std::filesystem::file_time_type cutoff);

// Gives `from` the name `to` unless something already has that name (then "already exists").
IoResult<void> move_without_replacing(const std::filesystem::path& from,
                                      const std::filesystem::path& to);

} // namespace fenwa::fsutil
