/*
 * Picks the screenshot folder from FENWA_TEST_BINARY_DIR when that is set and non-empty, otherwise
 * a fixed folder under the temporary directory, and creates it, ignoring errors.
 */
#include "support/screenshots.hpp"

#include <cstdlib>

namespace fenwa::test {

std::filesystem::path screenshot_dir() {
    const char* build = std::getenv("FENWA_TEST_BINARY_DIR");
    std::filesystem::path dir = build && *build
                                    ? std::filesystem::path(build) / "screenshots"
                                    : std::filesystem::temp_directory_path() / "fenwa-screenshots";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

} // namespace fenwa::test
