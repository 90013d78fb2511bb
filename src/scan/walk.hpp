#pragma once

// The folder walk of a library scan: symbolic links are followed, there is no depth limit, and
// a failure is reported for the item it concerns while the walk goes on.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace fenwa::scan {

// Folders whose name begins with this hold a download in progress; they are never entered.
inline constexpr std::string_view DOWNLOAD_FOLDER_PREFIX = ".fenwa-download-";

struct WalkCallbacks {
    // A folder that can't be listed, an entry that vanished or can't be read, a link loop.
    std::function<void(const std::string& error)> error;
    // A regular file, after following links; `through_link` when the entry itself is a link
    // (or may be one). Pipes, devices and sockets never reach the scan: opening one could block
    // the scan thread for good.
    std::function<void(std::filesystem::path file, bool through_link)> file;
};

// Walks `root` depth-first, entries in the order the file system lists them. A root that is a
// regular file is reported as the one file. Folders whose name begins with
// DOWNLOAD_FOLDER_PREFIX, and the kernel's /proc, /sys and /dev trees, are not entered; a link
// that leads back into one of its own ancestor folders is an error.
void walk(const std::filesystem::path& root, const WalkCallbacks& callbacks);

// Whether a folder lies in the /proc, /sys or /dev trees: by its real path, and by the file
// system it sits on so that a mount of one of them elsewhere is caught as well.
bool in_system_tree(const std::filesystem::path& folder);

} // namespace fenwa::scan
