#include "util/user_dirs.hpp"

#include <cstdlib>
#include <fstream>
#include <string>

namespace fenwa::util {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home);
    return std::nullopt;
}

fs::path config_home(const std::optional<fs::path>& home) {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
        xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    return home ? *home / ".config" : fs::path();
}

// One value of user-dirs.dirs: a double-quoted text that begins with "$HOME/" or "/", with
// backslash escapes. Anything else is not a usable entry.
std::optional<fs::path> parse_entry(std::string_view value, const std::optional<fs::path>& home) {
    if (value.size() < 2 || value.front() != '"')
        return std::nullopt;
    std::string text;
    std::size_t i = 1;
    for (; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size())
            ++i;
        text.push_back(value[i]);
    }
    if (i >= value.size())
        return std::nullopt;
    if (text == "$HOME" || text == "$HOME/")
        return home;
    if (text.starts_with("$HOME/")) {
        if (!home)
            return std::nullopt;
        return *home / text.substr(6);
    }
    if (text.starts_with('/'))
        return fs::path(text);
    return std::nullopt;
}

bool same_folder(const fs::path& a, const fs::path& b) {
    return a.lexically_normal() / "" == b.lexically_normal() / "";
}

} // namespace

std::optional<fs::path> user_dir(std::string_view key, std::string_view fallback) {
    auto home = home_dir();
    fs::path config = config_home(home);
    if (!config.empty()) {
        std::ifstream in(config / "user-dirs.dirs");
        std::string wanted = "XDG_" + std::string(key) + "_DIR";
        std::optional<fs::path> found;
        for (std::string line; std::getline(in, line);) {
            std::string_view view(line);
            while (!view.empty() && (view.front() == ' ' || view.front() == '\t'))
                view.remove_prefix(1);
            if (view.starts_with('#'))
                continue;
            auto eq = view.find('=');
            if (eq == std::string_view::npos || view.substr(0, eq) != wanted)
                continue;
            // The last assignment wins, as the shell that the file is written for would have it.
            found = parse_entry(view.substr(eq + 1), home);
        }
        if (found && !(home && same_folder(*found, *home)))
            return found;
    }
    if (home) {
        fs::path candidate = *home / fallback;
        std::error_code ec;
        if (fs::is_directory(candidate, ec))
            return candidate;
    }
    return std::nullopt;
}

} // namespace fenwa::util
