#pragma once

// The stand-in downloader and its script (see tests/fake_downloader).

#include "support/support.hpp"

#include <string>
#include <vector>

namespace fenwa::test {

inline const char* fake_downloader_path() {
    return FENWA_FAKE_DOWNLOADER;
}

// Writes the script and points FENWA_FAKE_SCRIPT at it while the object lives.
class FakeScript {
public:
    FakeScript(const fs::path& file, const std::vector<std::string>& lines)
        : env_("FENWA_FAKE_SCRIPT", write(file, lines)) {}

private:
    static std::string write(const fs::path& file, const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        write_file(file, text);
        return file.string();
    }
    ScopedEnv env_;
};

} // namespace fenwa::test
