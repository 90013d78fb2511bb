#pragma once

#include "host/host.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fenwa::app {

class App;

// Builds the application object. Fails, with the error's display text, only when the data
// folders can't be created or the library can't be opened.
std::expected<std::unique_ptr<App>, std::string> new_app(host::Context& ctx,
                                                         std::vector<std::filesystem::path> paths);

} // namespace fenwa::app
