#pragma once

#include "error/error.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace fenwa::fsutil {

// Replaces `target` in one step: the bytes go to a ".tmpXXXXXX" file beside it, are forced to
// disk and renamed over it; the folder is synced after. Missing folders are created. On any
// failure the target keeps its old content and the temporary file is removed. The new file gets
// `mode` (0600 for secrets), narrowed by the process's umask as every new file is; the replaced
// file's mode is not carried over.
IoResult<void> write_atomic(const std::filesystem::path& target,
                            std::span<const std::uint8_t> bytes, unsigned mode = 0644);
IoResult<void> write_atomic(const std::filesystem::path& target, std::string_view text,
                            unsigned mode = 0644);

// Reads a whole regular file of at most `limit` bytes. Larger files, also ones that grow while
// being read, give an invalid-data error "file exceeds the supported size". Anything else than a
// regular file (a folder, a pipe, a device) is refused without waiting; memory grows only with
// the bytes read.
// With `follow_links` false a link in the path's last component is refused, for files in shared
// drop folders where someone could plant one.
IoResult<std::vector<std::uint8_t>> read_capped(const std::filesystem::path& path,
                                                std::uint64_t limit, bool follow_links = true);

} // namespace fenwa::fsutil
