#include "app/app.hpp"

#include "db/connection.hpp"
#include "error/error.hpp"
#include "paths/paths.hpp"

#include <imgui.h>

namespace fenwa::app {

App::App(db::Connection db, std::vector<std::filesystem::path> paths)
    : db_(std::move(db)), pending_paths_(std::move(paths)) {}

void App::frame_logic(host::Context&) {}

void App::frame_ui(host::Context&) {
    ImGuiIO& io = ImGui::GetIO();
    // #08090C, the dark theme's deepest background.
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), io.DisplaySize,
                                                  IM_COL32(0x08, 0x09, 0x0C, 0xFF));
}

// 12, 12, 12 at alpha 180, premultiplied.
std::array<float, 4> App::clear_color() const {
    return {8.f / 255.f, 8.f / 255.f, 8.f / 255.f, 180.f / 255.f};
}

std::expected<std::unique_ptr<App>, std::string> new_app(host::Context&,
                                                         std::vector<std::filesystem::path> paths) {
    if (auto dirs = paths::ensure_data_dirs(); !dirs)
        return std::unexpected(dirs.error().to_string());
    auto db = db::open(paths::library_db_file());
    if (!db)
        return std::unexpected(error::display_app_error(db.error()));
    return std::make_unique<App>(std::move(*db), std::move(paths));
}

} // namespace fenwa::app
