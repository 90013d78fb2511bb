/*
 * Works out where the app keeps its data and the files inside it, creates those folders private to
 * the user, and reduces paths to the text keys and names the library compares. data_dir reads the
 * environment at every call, so each path getter follows a change to it. file_name_of,
 * key_is_under, is_audio_file and file_stem_string work on '/'-separated text alone; path_key is
 * the one that asks the file system.
 */
#include "paths/paths.hpp"

#include "util/log.hpp"
#include "util/unicode.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace fenwa::paths {

namespace {

constexpr const char* TARGET = "fenwa_music::paths";

// XDG_DATA_HOME counts only when set, not empty and absolute; a relative value falls through to
// HOME.
std::optional<fs::path> platform_data_root() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
        return fs::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local" / "share";
    return std::nullopt;
}

} // namespace

// The override is used as given, even when relative, and gets no "FenwaMusic" appended.
fs::path data_dir() {
    if (const char* env = std::getenv("FENWA_MUSIC_DATA_DIR"); env && *env)
        return fs::path(env);
    if (auto root = platform_data_root())
        return *root / "FenwaMusic";
    FENWA_WARN(TARGET, "the platform gave no data folder; falling back to the current directory "
                       "for app data");
    return fs::path(".") / "FenwaMusic";
}

// stat follows symlinks, so a link to a folder counts as an existing folder. An existing
// non-folder gives EEXIST naming `dir`.
IoResult<void> create_private_dirs(const fs::path& dir) {
    if (dir.empty())
        return {};
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        return std::unexpected(IoError::from_errno(EEXIST, dir.string()));
    }
    // Only a missing folder is made; a file on the way (ENOTDIR) or a denied look is reported.
    if (int err = errno; err != ENOENT)
        return std::unexpected(IoError::from_errno(err, dir.string()));
    // Create from the outermost missing folder inwards, each private to the user from the
    // moment it exists.
    fs::path parent = dir.parent_path();
    // The parent_path of "/" is "/" and that of a bare relative name is empty, so the recursion
    // stops at either.
    if (!parent.empty() && parent != dir) {
        if (auto r = create_private_dirs(parent); !r)
            return r;
    }
    if (::mkdir(dir.c_str(), 0700) != 0) {
        int err = errno;
        // Another thread or process may have made it meanwhile; that is no error.
        if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return {};
        return std::unexpected(IoError::from_errno(err, dir.string()));
    }
    return {};
}

IoResult<void> ensure_data_dirs() {
    // The empty name stands for the data folder itself, made first; data_dir is read anew for each
    // entry.
    for (const char* sub : {"", "artwork", "logs", "agent"}) {
        fs::path dir = *sub ? data_dir() / sub : data_dir();
        if (auto r = create_private_dirs(dir); !r)
            return r;
    }
    return {};
}

fs::path artwork_dir() {
    return data_dir() / "artwork";
}
fs::path logs_dir() {
    return data_dir() / "logs";
}
fs::path library_db_file() {
    return data_dir() / "library.db";
}
fs::path hwnd_file() {
    return data_dir() / "hwnd";
}
fs::path agent_token_file() {
    return data_dir() / "agent" / "token";
}
fs::path agent_exports_dir() {
    return data_dir() / "agent" / "exports";
}
fs::path agent_listen_file() {
    return data_dir() / "agent" / "listen.json";
}

// realpath works only for a path that exists; otherwise the text is kept unresolved, so "a/../b"
// keeps its "..". Either way the key passes through sanitize_utf8.
std::string path_key(const fs::path& path) {
    std::string text;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        text = real;
        std::free(real);
    } else {
        text = path.string();
    }
    return util::sanitize_utf8(text);
}

// Trailing slashes on the folder key are dropped except for a lone "/": "/music/" holds
// "/music/a.mp3", and "/" holds every key that starts with '/'.
bool key_is_under(std::string_view key, std::string_view folder_key) {
    if (folder_key.empty())
        return false;
    while (folder_key.size() > 1 && folder_key.back() == '/')
        folder_key.remove_suffix(1);
    if (key.size() < folder_key.size() || key.substr(0, folder_key.size()) != folder_key)
        return false;
    if (key.size() == folder_key.size())
        return true;
    return folder_key == "/" || key[folder_key.size()] == '/';
}

// Trace of "a/b.mp3/./": the last '/' goes, then "/." is cut, leaving "a/b.mp3", whose name is
// "b.mp3". "/", "." and "a/.." give nothing.
std::optional<std::string> file_name_of(const fs::path& path) {
    std::string text = path.string();
    if (text.empty())
        return std::nullopt;
    // Trailing separators and "." parts do not hide the last name ("a/b.mp3/." names b.mp3).
    for (;;) {
        if (text.size() > 1 && text.back() == '/')
            text.pop_back();
        else if (text.size() > 2 && text.ends_with("/."))
            text.resize(text.size() - 2);
        else
            break;
    }
    if (text == "/" || text == ".")
        return std::nullopt;
    auto slash = text.rfind('/');
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name.empty() || name == "..")
        return std::nullopt;
    return name;
}

namespace {

// Where the extension starts: after the last dot, unless that dot is the first character.
std::optional<std::size_t> extension_dot(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    return dot;
}

} // namespace

// ".mp3" has its dot first, so it has no extension and is rejected, as is "song." with an empty
// extension. Only ASCII letters are lowered before the comparison.
bool is_audio_file(const fs::path& path) {
    auto name = file_name_of(path);
    if (!name)
        return false;
    auto dot = extension_dot(*name);
    if (!dot)
        return false;
    std::string ext = name->substr(*dot + 1);
    if (ext.empty() || !util::is_valid_utf8(ext))
        return false;
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::array<std::string_view, 11> AUDIO = {
        "mp3", "wav", "wave", "aac", "m4a", "mp4", "ogg", "oga", "aif", "aiff", "flac"};
    for (auto a : AUDIO)
        if (ext == a)
            return true;
    return false;
}

// "song.tar.mp3" gives "song.tar"; ".bashrc" stays whole because its only dot opens the name.
std::string file_stem_string(const fs::path& path) {
    auto name = file_name_of(path);
    if (!name)
        return util::sanitize_utf8(path.string());
    auto dot = extension_dot(*name);
    return util::sanitize_utf8(dot ? name->substr(0, *dot) : *name);
}

} // namespace fenwa::paths
