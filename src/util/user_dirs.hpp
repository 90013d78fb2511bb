#pragma once

// The user's standard folders (Music, Documents, Desktop, Downloads) as the desktop names them:
// the entries of $XDG_CONFIG_HOME/user-dirs.dirs, else the conventional folder in the home
// folder when it exists.

#include <filesystem>
#include <optional>
#include <string_view>

namespace fenwa::util {

// `key` is the user-dirs name without its decoration ("MUSIC" for XDG_MUSIC_DIR), `fallback`
// the folder name under the home folder ("Music"). An entry that names the home folder itself
// means "not set". Nothing when neither gives a folder. Reads the disk each time.
std::optional<std::filesystem::path> user_dir(std::string_view key, std::string_view fallback);

} // namespace fenwa::util
