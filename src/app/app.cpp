#include "app/app.hpp"

#include "db/connection.hpp"
#include "error/error.hpp"
#include "paths/paths.hpp"

#include <imgui.h>

namespace fenwa::app {

// The application object. At this stage it owns the library connection and the paths to
// open, and paints the window in the theme's background colour.
class App final : public host::Application {
public:
    App(db::Connection db, std::vector<std::filesystem::path> paths)
        : db_(std::move(db)), pending_paths_(std::move(paths)) {}

    void frame_logic(host::Context&) override {}

    void frame_ui(host::Context&) override {
        ImGuiIO& io = ImGui::GetIO();
        // #08090C, the dark theme's deepest background.
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), io.DisplaySize,
                                                      IM_COL32(0x08, 0x09, 0x0C, 0xFF));
    }

    // The clear colour 12, 12, 12 at alpha 180, premultiplied.
    std::array<float, 4> clear_color() const override {
        return {8.f / 255.f, 8.f / 255.f, 8.f / 255.f, 180.f / 255.f};
    }

private:
    db::Connection db_;
    std::vector<std::filesystem::path> pending_paths_;
};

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
