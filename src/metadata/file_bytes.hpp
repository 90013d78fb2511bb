#pragma once

// Small reads at fixed offsets, shared by the readers that walk a file's structure themselves.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <sys/types.h>

namespace fenwa::metadata {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Exactly `size` bytes at `offset`, or false (end of file, an error, an offset out of range).
inline bool read_exact_at(std::FILE* file, std::uint64_t offset, unsigned char* out,
                          std::size_t size) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    for (;;) {
        errno = 0;
        if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0)
            break;
        if (errno != EINTR)
            return false;
    }
    std::size_t done = 0;
    while (done < size) {
        errno = 0;
        done += std::fread(out + done, 1, size - done, file);
        if (done == size)
            break;
        if (std::ferror(file) && errno == EINTR) {
            std::clearerr(file);
            continue;
        }
        return false;
    }
    return true;
}

// An unsigned big-endian number of `bytes` bytes (at most 8).
inline std::uint64_t read_be(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace fenwa::metadata
