#include "agent/path_safety.hpp"

#include "paths/paths.hpp"
#include "util/unicode.hpp"
#include "util/user_dirs.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fenwa::agent::security {

namespace fs = std::filesystem;

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

// ":" followed by a decimal number of at most 65535, with an optional "+".
bool is_port_part(std::string_view text) {
    if (text.empty() || text.front() != ':')
        return false;
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535)
            return false;
    }
    return true;
}

std::vector<std::string_view> components(std::string_view key) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t slash = key.find('/', start);
        std::size_t end = slash == std::string_view::npos ? key.size() : slash;
        if (end > start)
            out.push_back(key.substr(start, end - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return out;
}

bool in_linux_system_tree(std::string_view key) {
    if (key == "/")
        return true;
    if (!key.starts_with('/'))
        return false;
    auto parts = components(key);
    if (parts.empty())
        return false;
    std::string_view top = parts.front();
    static constexpr std::array<std::string_view, 8> TREES = {"bin",  "boot", "dev", "etc",
                                                              "proc", "sbin", "sys", "usr"};
    for (auto tree : TREES)
        if (top == tree)
            return true;
    if (top == "var" || top.starts_with("lib"))
        return true;
    // Removable drives are mounted under /run/media; the rest of /run is the system's.
    return top == "run" && !(parts.size() > 1 && parts[1] == "media");
}

// A Windows system folder or recycle bin, as it shows on a mounted Windows drive, where letter
// case does not tell folders apart.
bool has_windows_marker(std::string_view key) {
    auto parts = components(key);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (ascii_iequals(parts[i], "$recycle.bin"))
            return true;
        if (i + 1 < parts.size() && ascii_iequals(parts[i], "windows") &&
            (ascii_iequals(parts[i + 1], "system32") || ascii_iequals(parts[i + 1], "syswow64")))
            return true;
    }
    return false;
}

std::optional<std::string> env_value(const char* name) {
    if (const char* value = std::getenv(name); value && *value)
        return std::string(value);
    return std::nullopt;
}

bool key_in_system_folder(const std::string& key) {
    for (const char* name :
         {"WINDIR", "SystemRoot", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"})
        if (auto value = env_value(name);
            value && paths::key_is_under(key, paths::path_key(*value)))
            return true;
    return in_linux_system_tree(key) || has_windows_marker(key);
}

bool key_in_export_roots(const std::string& key, std::span<const fs::path> library_folders) {
    std::vector<fs::path> roots;
    for (auto [name, fallback] :
         {std::pair{"MUSIC", "Music"}, std::pair{"DOCUMENTS", "Documents"},
          std::pair{"DESKTOP", "Desktop"}, std::pair{"DOWNLOAD", "Downloads"}})
        if (auto dir = util::user_dir(name, fallback))
            roots.push_back(*dir);
    roots.push_back(paths::agent_exports_dir());
    roots.push_back(paths::data_dir());
    roots.insert(roots.end(), library_folders.begin(), library_folders.end());

    // A root of the whole home folder or the whole disk would let an agent write anywhere.
    std::optional<std::string> home_key;
    if (auto home = env_value("HOME"))
        home_key = paths::path_key(*home);
    for (const fs::path& root : roots) {
        std::string root_key = paths::path_key(root);
        if (root_key == "/" || (home_key && root_key == *home_key))
            continue;
        if (paths::key_is_under(key, root_key))
            return true;
    }
    return false;
}

// The real path of an open folder, as the system resolves its descriptor.
std::optional<std::string> real_path_of(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buffer(4096, '\0');
    for (;;) {
        ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    if (!buffer.starts_with('/'))
        return std::nullopt;
    return buffer;
}

struct OpenFolder {
    fsutil::UniqueFd fd;
    std::string key; // the real path of what was opened
};

// Opens a folder and names it by what was opened, not by the path that led there, so that the
// checks that follow judge the folder that will be written into.
std::optional<OpenFolder> open_folder(const fs::path& resolved) {
    fsutil::UniqueFd fd(::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    auto key = real_path_of(fd.get());
    if (!key)
        return std::nullopt;
    return OpenFolder{std::move(fd), util::sanitize_utf8(*key)};
}

std::optional<std::string> resolve(const fs::path& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::nullopt;
    std::string out = real;
    std::free(real);
    return out;
}

// A single name: one component, no separator, not "." or "..".
bool is_plain_name(std::string_view text) {
    return text.find('/') == std::string_view::npos && text != "." && text != "..";
}

// The extension is what follows the last dot, unless the name's only dot is its first
// character.
bool has_playlist_extension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    std::string_view ext = name.substr(dot + 1);
    return ascii_iequals(ext, "m3u") || ascii_iequals(ext, "m3u8");
}

// The folder part of a path text with its last name (and trailing separators or "." parts)
// removed; empty when the text names no folder.
std::string parent_text(std::string text) {
    for (;;) {
        if (text.size() > 1 && text.back() == '/')
            text.pop_back();
        else if (text.size() > 2 && text.ends_with("/."))
            text.resize(text.size() - 2);
        else
            break;
    }
    auto slash = text.rfind('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return text.substr(0, slash);
}

constexpr const char* NO_NAME = "Give the playlist a file name.";
constexpr const char* BAD_EXTENSION = "Exported playlists have to end in .m3u or .m3u8.";
constexpr const char* NOT_USABLE = "That export path is not usable.";
constexpr const char* NO_FOLDER = "The folder you want to export into does not exist.";
constexpr const char* SYSTEM_FOLDER = "Fenwa Music will not write a playlist into a system folder.";
constexpr const char* NOT_A_ROOT =
    "Playlists can only be saved to Music, Documents, Desktop, Downloads, your library folders, "
    "or Fenwa Music's own exports folder.";
constexpr const char* DATA_STREAM = "Alternate data streams are not playlist files.";
constexpr const char* NO_PATH = "That path does not exist.";
constexpr const char* OUTSIDE = "That playlist points outside the allowed folders.";

} // namespace

bool is_loopback_host(std::string_view text) {
    std::string host_text(util::trim(text));
    if (host_text.empty())
        return false;
    for (char& c : host_text)
        c = ascii_lower(c);
    std::string_view view = host_text;
    std::string_view host;
    if (view.front() == '[') {
        auto close = view.find(']');
        if (close == std::string_view::npos)
            return false;
        host = view.substr(1, close - 1);
        std::string_view rest = view.substr(close + 1);
        if (!rest.empty() && !is_port_part(rest))
            return false;
    } else if (view == "::1") {
        return true;
    } else if (auto colon = view.find(':'); colon != std::string_view::npos) {
        host = view.substr(0, colon);
        if (!is_port_part(view.substr(colon)))
            return false;
    } else {
        host = view;
    }
    return host == "localhost" || host == "localhost." || host == "127.0.0.1" || host == "::1";
}

bool is_system_folder(const fs::path& path) {
    return key_in_system_folder(paths::path_key(path));
}

bool in_export_roots(const fs::path& path, std::span<const fs::path> library_folders) {
    return key_in_export_roots(paths::path_key(path), library_folders);
}

std::expected<ExportTarget, std::string>
check_export_path(std::string_view text, std::span<const fs::path> library_folders) {
    auto refuse = [](const char* message) { return std::unexpected(std::string(message)); };

    std::string trimmed(util::trim(text));
    if (trimmed.empty())
        return refuse(NO_NAME);
    // The system would end the path at a NUL, so the checks and the write could see different
    // paths.
    if (trimmed.find('\0') != std::string::npos)
        return refuse(NOT_USABLE);

    fs::path path;
    if (is_plain_name(trimmed)) {
        fs::path exports = paths::agent_exports_dir();
        // A folder that can't be made shows below as a folder that does not exist.
        (void)paths::create_private_dirs(exports);
        path = exports / trimmed;
    } else {
        path = fs::path(trimmed);
    }

    auto name = paths::file_name_of(path);
    if (!name || !has_playlist_extension(*name))
        return refuse(BAD_EXTENSION);
    std::string parent = parent_text(path.string());
    if (parent.empty())
        return refuse(NOT_USABLE);

    auto resolved_parent = resolve(parent);
    if (!resolved_parent)
        return refuse(NO_FOLDER);
    auto folder = open_folder(*resolved_parent);
    if (!folder)
        return refuse(NO_FOLDER);
    if (key_in_system_folder(folder->key))
        return refuse(SYSTEM_FOLDER);
    if (!key_in_export_roots(folder->key, library_folders))
        return refuse(NOT_A_ROOT);
    if (name->find(':') != std::string::npos)
        return refuse(DATA_STREAM);

    fs::path target = fs::path(folder->key) / *name;
    struct stat st {};
    if (::fstatat(folder->fd.get(), name->c_str(), &st, 0) != 0)
        return ExportTarget{std::move(target), std::move(folder->fd), std::move(*name)};

    // Something is there already: writing over it must stay within the same bounds, wherever
    // a link at the name leads.
    auto resolved = resolve(target);
    if (!resolved)
        return refuse(NO_PATH);
    fs::path resolved_path(*resolved);
    auto resolved_name = paths::file_name_of(resolved_path);
    auto resolved_folder = open_folder(resolved_path.parent_path());
    if (!resolved_name || !resolved_folder)
        return refuse(OUTSIDE);
    struct stat target_st {};
    if (::fstatat(resolved_folder->fd.get(), resolved_name->c_str(), &target_st,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(target_st.st_mode))
        return refuse(OUTSIDE);
    fs::path final_path = fs::path(resolved_folder->key) / *resolved_name;
    if (key_in_system_folder(final_path.string()) ||
        !key_in_export_roots(resolved_folder->key, library_folders))
        return refuse(OUTSIDE);
    return ExportTarget{std::move(final_path), std::move(resolved_folder->fd),
                        std::move(*resolved_name)};
}

} // namespace fenwa::agent::security
