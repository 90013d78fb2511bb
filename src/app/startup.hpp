#pragma once

#include "app/app.hpp"

#include <expected>
#include <memory>
#include <string>

namespace fenwa::app {

// Builds the application object. Fails, with the error's display text, only when the data
// folders can't be created or the library can't be opened.
std::expected<std::unique_ptr<App>, std::string> new_app(host::Context& ctx, StartOptions options,
                                                         Services services);

} // namespace fenwa::app
