#pragma once

// What an agent may name: hosts that are this machine, and folders and files outside the
// system's own trees. Agents are not trusted, so each check refuses what it cannot judge.
//
// Paths are compared by their keys (paths::path_key: the real path, case kept) and by whole
// components; "\" is an ordinary character of a name.

#include "agent/export_target.hpp"

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace fenwa::agent::security {

// A Host header or an Origin without its scheme that names this machine: "localhost",
// "localhost.", "127.0.0.1" or "::1", optionally bracketed and with a port of 0 to 65535.
bool is_loopback_host(std::string_view text);

// The path is, or lies in, a system folder: the folders named by WINDIR, SystemRoot,
// ProgramFiles, ProgramFiles(x86) and ProgramW6432 where set, the root folder itself, /bin,
// /boot, /dev, /etc, /lib*, /proc, /run (but not /run/media), /sbin, /sys, /usr and /var, and
// any folder below a Windows system folder or recycle bin on a mounted Windows drive.
bool is_system_folder(const std::filesystem::path& path);

// The path lies in a folder that agents may export into: the user's Music, Documents, Desktop
// and Downloads folders, the agent exports folder, the data directory and the library folders.
// The home folder and the root folder are never such a folder.
bool in_export_roots(const std::filesystem::path& path,
                     std::span<const std::filesystem::path> library_folders);

// Where to write a playlist an agent exports, or the sentence that refuses it. A plain file
// name goes to the agent exports folder (created when missing). The folder is held open from
// the moment it was checked, and the playlist is written through it (write_export), so a link
// swapped into the path afterwards can't redirect the write.
std::expected<ExportTarget, std::string>
check_export_path(std::string_view text, std::span<const std::filesystem::path> library_folders);

} // namespace fenwa::agent::security
