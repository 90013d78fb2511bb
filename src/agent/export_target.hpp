#pragma once

// A checked place for an exported playlist: the folder, held open since it was checked, and the
// file's name in it. Writing goes through the folder's descriptor, never through the path again.

#include "error/error.hpp"
#include "fsutil/temp_file.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace fenwa::agent::security {

struct ExportTarget {
    // The file as the agent is told about it: the checked folder's real path and the name.
    std::filesystem::path path;
    fsutil::UniqueFd folder;
    std::string file_name;
};

// Replaces the file in one step: the text goes to a new temporary file in the held folder, is
// forced to disk and renamed over the name. A link at the name is replaced, not followed. On
// failure the old file is unchanged and the temporary file removed.
IoResult<void> write_export(const ExportTarget& target, std::string_view text);

} // namespace fenwa::agent::security
