#pragma once

#include <filesystem>

namespace fenwa::test {

// Where screenshot scenes write their pictures: "screenshots" in the build folder when the test
// runs under CTest, else in the system's temporary folder.
std::filesystem::path screenshot_dir();

} // namespace fenwa::test
