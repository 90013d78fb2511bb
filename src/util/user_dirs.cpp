#include "util/user_dirs.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// The whole text of the desktop's folder list; empty when it is missing, unreadable, larger
// than any real list, or no regular file (a pipe there must not hold the caller).
std::string read_dirs_file(const fs::path& path) {
    constexpr std::size_t LIMIT = 1024 * 1024;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(n));
            if (text.size() > LIMIT) {
                text.clear();
                break;
            }
        }
    }
    ::close(fd);
    return text;
}

bool same_folder(const fs::path& a, const fs::path& b) {
    return a.lexically_normal() / "" == b.lexically_normal() / "";
}

} // namespace

std::optional<fs::path> user_dir(std::string_view key, std::string_view fallback) {
    auto home = home_dir();
    fs::path config = config_home(home);
    if (!config.empty()) {
        const std::string text = read_dirs_file(config / "user-dirs.dirs");
        std::string wanted = "XDG_" + std::string(key) + "_DIR";
        std::optional<fs::path> found;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string_view view = std::string_view(text).substr(start, end - start);
            start = end + 1;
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
