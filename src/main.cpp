#include "logging/logging.hpp"
#include "util/log.hpp"

int main(int, char**) {
    auto guard = fenwa::main::init_logging();
    FENWA_INFO("fenwa_music", "starting Fenwa Music",
               fenwa::log::text("version", std::string_view(FENWA_VERSION)));
    return 0;
}
