#include "app/startup.hpp"

#include "error/error.hpp"
#include "paths/paths.hpp"

namespace fenwa::app {

std::expected<std::unique_ptr<App>, std::string> new_app(host::Context&, StartOptions options,
                                                         Services services) {
    if (auto dirs = paths::ensure_data_dirs(); !dirs)
        return std::unexpected(dirs.error().to_string());
    auto db = db::open(paths::library_db_file());
    if (!db)
        return std::unexpected(error::display_app_error(db.error()));
    Settings settings = settings::load_settings();
    return std::make_unique<App>(std::move(services), std::move(*db), std::move(settings),
                                 std::move(options));
}

} // namespace fenwa::app
