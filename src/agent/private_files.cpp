/*
 * Keeps the agent folder at 0700 and its files at 0600. ensure_agent_dir creates the data folders,
 * then opens the agent folder and narrows it through that descriptor. write_private_file runs
 * ensure_agent_dir before replacing the target atomically with mode 0600.
 */
#include "agent/private_files.hpp"

#include "fsutil/fsutil.hpp"
#include "fsutil/temp_file.hpp"
#include "paths/paths.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fenwa::agent {

namespace {

// Narrows through the descriptor, so that what is changed is what was looked at.
IoResult<void> narrow(int fd, mode_t wanted, const std::string& context) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::unexpected(IoError::from_errno(errno, context));
    // Only this user's file with some group or other bit set is changed. For example, 0640 has 040
    // set, so fchmod replaces the whole mode with `wanted`.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0)
        return {};
    if (::fchmod(fd, wanted) != 0)
        return std::unexpected(IoError::from_errno(errno, context));
    return {};
}

} // namespace

IoResult<void> ensure_agent_dir() {
    if (auto made = paths::ensure_data_dirs(); !made)
        return made;
    std::filesystem::path dir = paths::agent_token_file().parent_path();
    // O_NOFOLLOW makes the open fail when a link sits at the folder's name.
    fsutil::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::unexpected(IoError::from_errno(errno, dir.string()));
    return narrow(fd.get(), 0700, dir.string());
}

IoResult<void> make_file_private(int fd) {
    return narrow(fd, 0600, {});
}

IoResult<void> write_private_file(const std::filesystem::path& target, std::string_view text) {
    if (auto dir = ensure_agent_dir(); !dir)
        return dir;
    return fsutil::write_atomic(target, text, 0600);
}

} // namespace fenwa::agent
