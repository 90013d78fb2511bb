/*
 * Places a downloaded file in the destination folder without overwriting anything. `save_unique`
 * tries the names "stem.m4a", "stem (1).m4a" and so on, first as a hard link, and moves to the
 * next name when one is taken. Any other link failure falls back to `copy_beside`, which writes a
 * flushed temporary copy in the same folder. That copy is then moved into place by a move that
 * never replaces; it is kept only when the move succeeds.
 */
#include "download/library_import.hpp"

#include "fsutil/temp_file.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace fenwa::download {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t COPY_CHUNK = 8192;

// The copy that stands in for a link: a temporary file in `folder` with every byte of
// `source`, flushed to disk. Dropped unkept, it is deleted.
DlResult<fsutil::TempFile> copy_beside(const fs::path& source, const fs::path& folder) {
    // The temporary file is created in the destination folder itself, with mode 0644.
    auto temp = fsutil::TempFile::create(folder, 0644);
    if (!temp)
        return std::unexpected(io_message(temp.error()));
    fsutil::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return std::unexpected(io_message(IoError::from_errno(errno, source.string())));
    std::array<std::uint8_t, COPY_CHUNK> buffer;
    while (true) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        // Interrupted reads are retried; a read of zero bytes marks the end of the source.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(io_message(IoError::from_errno(errno, source.string())));
        if (n == 0)
            break;
        auto written =
            fsutil::write_all(temp->fd(), std::span(buffer.data(), static_cast<std::size_t>(n)));
        if (!written)
            return std::unexpected(io_message(written.error()));
    }
    // Flushed before the move, so the final name never names a file whose bytes are not yet on
    // disk.
    if (::fsync(temp->fd()) != 0)
        return std::unexpected(io_message(IoError::from_errno(errno)));
    return std::move(*temp);
}

} // namespace

DlResult<fs::path> save_unique(const fs::path& source, const fs::path& folder,
                               std::string_view stem) {
    for (int i = 0; i < MAX_NAME_TRIES; ++i) {
        std::string name(stem);
        if (i > 0)
            name += " (" + std::to_string(i) + ")";
        name += ".m4a";
        const fs::path candidate = folder / name;
        // Any link error other than EEXIST, such as a volume without hard links, goes to the copy
        // path for this same name.
        if (::link(source.c_str(), candidate.c_str()) == 0)
            return candidate;
        if (errno == EEXIST)
            continue;

        // A new copy is made for each name that reaches this point; when the move fails, it is
        // dropped at the end of the iteration.
        auto copy = copy_beside(source, folder);
        if (!copy)
            return std::unexpected(copy.error());
        auto moved = fsutil::move_without_replacing(copy->path(), candidate);
        if (moved) {
            copy->keep();
            return candidate;
        }
        // Another file took this name between the attempts, so the next number is tried.
        if (moved.error().kind == IoError::Kind::AlreadyExists)
            continue;
        return std::unexpected(with_context(
            "Couldn't save audio. Check free space and folder permissions", moved.error()));
    }
    // Reached only when all 1000 names, "stem.m4a" through "stem (999).m4a", are taken.
    return std::unexpected(message("Too many files with this title. Choose another folder."));
}

} // namespace fenwa::download
