#pragma once

// Opening a folder or an address with the desktop's default handler: xdg-open, started with an
// argument vector and never through a shell.

#include "error/error.hpp"

#include <filesystem>
#include <string>

namespace fenwa::win {

// Opens the folder (or file). Only an absolute path is passed on, so it can never be read as
// one of xdg-open's options.
Result<void> open_path(const std::filesystem::path& path, const std::string& program = "xdg-open");

// Opens a full http or https address.
Result<void> open_address(const std::string& url, const std::string& program = "xdg-open");

} // namespace fenwa::win
