#pragma once

#include "support/support.hpp"
#include "util/log.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fenwa::test {

// A data directory and a home folder of the test's own, so that the default download folder
// and every file the settings module touches stay inside the test.
class SettingsFixture {
protected:
    DataDir data;
    TempDir home;
    ScopedEnv home_env{"HOME", home.path().string()};
    ScopedEnv config_env{"XDG_CONFIG_HOME", (home / "config").string()};
    log::Capture capture;

    // The names in the data directory, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(data.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string golden(const char* name) {
        const char* root = std::getenv("FENWA_TEST_SOURCE_DIR");
        return read_file(fs::path(root ? root : ".") / "tests" / "settings" / "data" / name);
    }
};

} // namespace fenwa::test
