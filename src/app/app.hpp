#pragma once

#include "db/connection.hpp"
#include "host/host.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fenwa::app {

// The application object. At this stage it owns the library connection and the paths to open,
// and paints the window in the theme's background colour.
class App final : public host::Application {
public:
    App(db::Connection db, std::vector<std::filesystem::path> paths);

    void frame_logic(host::Context& ctx) override;
    void frame_ui(host::Context& ctx) override;
    std::array<float, 4> clear_color() const override;

private:
    db::Connection db_;
    std::vector<std::filesystem::path> pending_paths_;
};

// Builds the application object. Fails, with the error's display text, only when the data
// folders can't be created or the library can't be opened.
std::expected<std::unique_ptr<App>, std::string> new_app(host::Context& ctx,
                                                         std::vector<std::filesystem::path> paths);

} // namespace fenwa::app
