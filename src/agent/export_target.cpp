/*
 * Writes an export by creating a uniquely named temporary file in the held folder, filling it and
 * forcing it to disk, then renaming it over the target name. Every step is relative to the folder
 * descriptor, never to the path.
 */
#include "agent/export_target.hpp"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <stdio.h>
#include <unistd.h>

namespace fenwa::agent::security {

namespace {

// Builds ".tmp" plus six characters from the 62-symbol alphabet, such as ".tmpAb3xZ9". The
// generator is seeded once per thread from random_device.
std::string temporary_name() {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string out = ".tmp";
    for (int i = 0; i < 6; ++i)
        out.push_back(ALPHABET[rng() % (sizeof(ALPHABET) - 1)]);
    return out;
}

} // namespace

IoResult<void> write_export(const ExportTarget& target, std::string_view text) {
    const int dir = target.folder.get();
    std::string temp;
    fsutil::UniqueFd file;
    // Tries up to 1024 names. Only a name collision (EEXIST) moves on to the next name; any other
    // open error fails at once.
    for (int attempt = 0; attempt < 1024 && !file; ++attempt) {
        temp = temporary_name();
        // O_EXCL with O_NOFOLLOW ensures that an existing file or link at the temporary name is
        // never opened or written through.
        file = fsutil::UniqueFd(::openat(
            dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file && errno != EEXIST)
            return std::unexpected(IoError::from_errno(errno, target.path.string()));
    }
    // All 1024 names collided, so the call reports EEXIST against the target path.
    if (!file)
        return std::unexpected(IoError::from_errno(EEXIST, target.path.string()));

    // Removes the temporary file before reporting, so a failed export leaves no stray file and the
    // target untouched.
    auto fail = [&](IoError error) -> IoResult<void> {
        ::unlinkat(dir, temp.c_str(), 0);
        return std::unexpected(std::move(error));
    };
    if (auto written = fsutil::write_all(file.get(), text); !written)
        return fail(written.error());
    // The data is synced before the rename, so the name never points at a file whose content is
    // not yet on disk.
    if (::fsync(file.get()) != 0)
        return fail(IoError::from_errno(errno, target.path.string()));
    if (::renameat(dir, temp.c_str(), dir, target.file_name.c_str()) != 0)
        return fail(IoError::from_errno(errno, target.path.string()));
    // Make the rename itself durable; failure here leaves a complete file either way.
    ::fsync(dir);
    return {};
}

} // namespace fenwa::agent::security
