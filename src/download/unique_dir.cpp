/*
 * Creates a new folder with mkdir, named by the prefix and six characters drawn from 62, using a
 * per-thread generator seeded once from random_device. Only EEXIST makes it draw again, for up to
 * 65536 tries; any other error ends it at once, and the error is reported with the last path
 * tried.
 */
#include "download/unique_dir.hpp"

#include <cerrno>
#include <random>
#include <sys/stat.h>

namespace fenwa::download {

IoResult<std::filesystem::path> create_unique_dir(const std::filesystem::path& parent,
                                                  std::string_view prefix, unsigned mode) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    int error = EEXIST;
    std::filesystem::path path;
    for (int attempt = 0; attempt < 65536 && error == EEXIST; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 6; ++i)
            name.push_back(ALPHABET[rng() % (sizeof(ALPHABET) - 1)]);
        path = parent / name;
        if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0)
            return path;
        error = errno;
    }
    return std::unexpected(IoError::from_errno(error, path.string()));
}

} // namespace fenwa::download
